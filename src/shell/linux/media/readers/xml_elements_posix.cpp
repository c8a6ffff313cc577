// The elements of a small XML document, read with expat.
#include "shell/linux/media/readers/xml_elements_posix.h"

#include <expat.h>

#include <climits>

namespace foldercsv {
namespace {

// Expat pushes the document through the handlers below, which share one Parse through the user
// data pointer. Start appends an element and marks it open, Characters adds text to the innermost
// open one, and End closes it. Depth counts every element, kept or not, so the handlers agree on
// which ones lie too deep. ReadXmlElements runs the parse and trims the texts once all pieces are
// in.
struct Parse {
  XML_Parser parser;
  int most_depth;
  int depth = 0;
  std::vector<XmlElement> elements;
  std::vector<std::size_t> open;  // the indices of the kept elements that are open
  bool refused = false;
};

Parse& ParseOf(void* data) { return *static_cast<Parse*>(data); }

void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
  Parse& parse = ParseOf(data);
  ++parse.depth;
  if (parse.depth > parse.most_depth) return;
  XmlElement element{name, parse.depth, {}, {}};
  for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2)
    element.attributes.emplace_back(attribute[0], attribute[1]);
  // The index is taken before the push, so it is the new element's own; unlike a pointer, it stays
  // valid when the vector grows.
  parse.open.push_back(parse.elements.size());
  parse.elements.push_back(std::move(element));
}

void End(void* data, const XML_Char*) {
  Parse& parse = ParseOf(data);
  // Tests the depth before lowering it, as Start does after raising it, so each pop matches a
  // push.
  if (parse.depth <= parse.most_depth) parse.open.pop_back();
  --parse.depth;
}

void Characters(void* data, const XML_Char* text, int length) {
  Parse& parse = ParseOf(data);
  if (parse.depth <= parse.most_depth && !parse.open.empty())
    parse.elements[parse.open.back()].text.append(text, static_cast<std::size_t>(length));
}

void Doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Parse& parse = ParseOf(data);
  parse.refused = true;
  XML_StopParser(parse.parser, XML_FALSE);
}

void Trim(std::string& text) {
  constexpr const char* kSpace = " \t\r\n";
  // For text of white space alone, npos erases everything here, and npos + 1 wraps to 0 below,
  // which is harmless on an empty string.
  text.erase(0, text.find_first_not_of(kSpace));
  text.erase(text.find_last_not_of(kSpace) + 1);
}

}  // namespace

std::optional<std::vector<XmlElement>> ReadXmlElements(std::string_view xml, int most_depth) {
  if (xml.size() > INT_MAX) return std::nullopt;
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  if (parser == nullptr) return std::nullopt;
  Parse parse{parser, most_depth, 0, {}, {}, false};
  XML_SetUserData(parser, &parse);
  XML_SetElementHandler(parser, Start, End);
  XML_SetCharacterDataHandler(parser, Characters);
  XML_SetStartDoctypeDeclHandler(parser, Doctype);
  const bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!parsed || parse.refused) return std::nullopt;
  for (XmlElement& element : parse.elements) Trim(element.text);
  return std::move(parse.elements);
}

}  // namespace foldercsv
