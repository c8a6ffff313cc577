// The properties of a PDF file, read with poppler's C++ interface.
#include "shell/linux/media/readers/pdf_document_posix.h"

#include <poppler-document.h>
#include <poppler-global.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "shell/linux/media/readers/descriptor_reader_posix.h"
#include "shell/linux/media/readers/document_values_posix.h"
#include "shell/linux/media/readers/xml_elements_posix.h"

namespace foldercsv {
namespace {

/// The largest PDF read: all of it is read into memory for poppler.
constexpr std::int64_t kMostPdfBytes = std::int64_t{64} << 20;
/// The most of an XMP packet read.
constexpr std::size_t kMostXmpBytes = std::size_t{1} << 20;

/// A document that stays open for the whole run: poppler makes its global settings when the
/// count of open documents rises from zero and drops them when it falls back, which would cost
/// each file a rebuild (and the files that a rebuild reads, which the locked-down process cannot).
std::unique_ptr<poppler::document> kept_document;

constexpr std::string_view kTinyPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

void Silence(const std::string&, void*) {}

/// `text`, UTF-16 as poppler gives it, as wide text; a lone surrogate becomes U+FFFD.
std::wstring WideOf(const poppler::ustring& text) {
  std::wstring wide;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      wide += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
    } else if (unit >= 0xD800 && unit < 0xE000) {
      wide += L'\uFFFD';
    } else if (unit != 0) {
      wide += static_cast<wchar_t>(unit);
    }
  }
  return wide;
}

/// `text` as ASCII, for a date; any other character becomes `?`.
std::string AsciiOf(std::wstring_view text) {
  std::string ascii;
  for (const wchar_t c : text) ascii += c < 0x80 ? static_cast<char>(c) : '?';
  return ascii;
}

void AddItems(Property property, const std::wstring& text, PropertyList& values) {
  for (const std::wstring_view item : SplitKeywords(text)) values.Add(property, std::wstring(item));
}

void ReadInfo(const poppler::document& document, PropertyList& values) {
  const auto info = [&](const char* key) { return WideOf(document.info_key(key)); };
  values.Add(Property::kTitle, info("Title"));
  values.Add(Property::kSubject, info("Subject"));
  AddItems(Property::kAuthors, info("Author"), values);
  AddItems(Property::kTags, info("Keywords"), values);
  // The program that made the content, else the one that made the PDF of it.
  values.Add(Property::kProgramName, info("Creator"));
  values.Add(Property::kProgramName, info("Producer"));
  if (const auto created = ParsePdfDate(AsciiOf(info("CreationDate"))))
    values.AddDate(Property::kContentCreated, *created);
  if (const auto saved = ParsePdfDate(AsciiOf(info("ModDate"))))
    values.AddDate(Property::kDateLastSaved, *saved);
}

#define DC "http://purl.org/dc/elements/1.1/ "
#define XMP "http://ns.adobe.com/xap/1.0/ "
#define PDF "http://ns.adobe.com/pdf/1.3/ "

/// The XMP properties read where the Info dictionary has none, and how.
constexpr struct {
  std::string_view name;
  Property property;
  bool date;
} kXmpFields[] = {
    {DC "title", Property::kTitle, false},
    {DC "creator", Property::kAuthors, false},
    {DC "subject", Property::kTags, false},
    {DC "description", Property::kComments, false},
    {DC "rights", Property::kCopyright, false},
    {PDF "Keywords", Property::kTags, false},
    {XMP "CreatorTool", Property::kProgramName, false},
    {PDF "Producer", Property::kProgramName, false},
    {XMP "CreateDate", Property::kContentCreated, true},
    {XMP "ModifyDate", Property::kDateLastSaved, true},
};

/// Adds the XMP values of the properties that `had` (the Info dictionary's values) has none of.
void ReadXmp(const poppler::document& document, const PropertyList& had, PropertyList& values) {
  // Poppler hands the packet's bytes over one to a unit; should a later one decode them, the
  // text is made UTF-8 again.
  const poppler::ustring packet = document.metadata();
  if (packet.empty() || packet.size() > kMostXmpBytes) return;
  std::string utf8;
  if (std::all_of(packet.begin(), packet.end(), [](unsigned short unit) { return unit < 0x100; })) {
    for (const unsigned short unit : packet) utf8 += static_cast<char>(unit);
  } else {
    AppendUtf8Lines(WideOf(packet), utf8);
  }
  // x:xmpmeta, rdf:RDF, rdf:Description, a property, rdf:Alt (Seq, Bag), rdf:li.
  const auto elements = ReadXmlElements(utf8, 6);
  if (!elements) return;
  std::string_view property;  // the name of the property whose items follow
  for (const XmlElement& element : *elements) {
    if (element.depth == 4) property = element.name;
    for (const auto& field : kXmpFields) {
      if (had.Has(field.property)) continue;
      std::string_view text;
      if (element.depth == 3) text = element.Attribute(field.name);  // a property as an attribute
      if (element.depth == 4 && element.name == field.name) text = element.text;
      if (element.depth == 6 && property == field.name) text = element.text;
      if (text.empty()) continue;
      if (!field.date) {
        values.Add(field.property, DecodeEscapedUtf8(text));
      } else if (const auto seconds = ParseW3cDate(text)) {
        values.AddDate(field.property, *seconds);
      }
    }
  }
}

}  // namespace

void PreparePdf() {
  poppler::set_debug_error_function(Silence, nullptr);
  kept_document.reset(
      poppler::document::load_from_raw_data(kTinyPdf.data(), static_cast<int>(kTinyPdf.size())));
}

void ReadPdf(int fd, std::int64_t size, PropertyList& values) {
  if (size <= 0 || size > kMostPdfBytes) return;
  DescriptorReader file(fd, size);
  char head[1024];
  const std::size_t head_length = file.ReadAt(0, head, sizeof head);
  if (std::string_view(head, head_length).find("%PDF-") == std::string_view::npos) return;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (file.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) return;
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  // A document locked by a password shows nothing of its encrypted dictionary.
  if (!document || document->is_locked()) return;
  ReadInfo(*document, values);
  PropertyList info = values;
  ReadXmp(*document, info, values);
  values.Add(Property::kPages, std::int64_t{document->pages()});
}

}  // namespace foldercsv
