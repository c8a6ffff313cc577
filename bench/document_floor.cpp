// The least that any exporter of a folder's document columns must do: read the folder, and for
// each PDF (poppler, one document kept open all along so that its settings are made once) or DOCX
// (minizip and expat: docProps/core.xml and docProps/app.xml) read the same fields as foldercsv's
// document columns, and write one row to standard output and to a file, each written out at every
// line break. The fields are printed raw, without the columns' forms.
#include <dirent.h>
#include <expat.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <unzip.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The comma goes in front of the value, so a finished row starts with one and main can put the
// quoted file name straight before it.
void Field(std::string& row, const std::string& value) { row += ",\"" + value + "\""; }

std::string Utf8(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::string PdfRow(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The buffer is declared before the document because poppler reads from it without copying; it
  // must outlive the document, and reverse destruction order sees to that.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  // An unreadable or password-locked PDF gives an empty row, which main takes as nothing to write.
  // An opened one always gives nine fields, since a missing info key still adds an empty one.
  if (!document || document->is_locked()) return {};
  std::string row;
  for (const char* key :
       {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"})
    Field(row, Utf8(document->info_key(key)));
  Field(row, std::to_string(document->pages()));
  return row;
}

// State shared by the expat callbacks during one parse, passed to them as user data.
struct Leaves {
  int depth = 0;
  // Character data since the latest start tag, whichever element it belongs to.
  std::string text;
  std::string row;
};

std::string XmlLeaves(const std::string& xml) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  Leaves leaves;
  XML_SetUserData(parser, &leaves);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char*, const XML_Char**) {
        auto& l = *static_cast<Leaves*>(data);
        ++l.depth;
        l.text.clear();
      },
      [](void* data, const XML_Char*) {
        auto& l = *static_cast<Leaves*>(data);
        // The test sees the depth before the decrement: the root is 1 and its children are 2. In
        // <a><b>x</b></a>, closing b finds 2 and adds "x", while closing a finds 1 and adds
        // nothing. Deeper elements add no field of their own.
        if (l.depth-- == 2) Field(l.row, l.text);
      });
  // Expat may hand over one element's text in several pieces, so each is appended rather than
  // assigned.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    static_cast<Leaves*>(data)->text.append(text, static_cast<std::size_t>(length));
  });
  // The whole part is passed at once and marked final. Fields gathered before a parse error stay
  // in the row.
  XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  XML_ParserFree(parser);
  return leaves.row;
}

std::string DocxRow(const std::string& path) {
  unzFile archive = unzOpen64(path.c_str());
  if (archive == nullptr) return {};
  std::string row;
  for (const char* part : {"docProps/core.xml", "docProps/app.xml"}) {
    unz_file_info64 info{};
    // The size must be known before reading, and the entry must be opened before its bytes can be
    // read. A part that fails any of these steps adds no fields, and the other part is still
    // tried.
    if (unzLocateFile(archive, part, 1) != UNZ_OK ||
        unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(archive) != UNZ_OK) {
      continue;
    }
    std::string xml(static_cast<std::size_t>(info.uncompressed_size), '\0');
    // The result is the count of bytes read, or negative on an error; only that many bytes are
    // parsed.
    const int got = unzReadCurrentFile(archive, xml.data(), static_cast<unsigned>(xml.size()));
    unzCloseCurrentFile(archive);
    if (got >= 0) row += XmlLeaves(xml.substr(0, static_cast<std::size_t>(got)));
  }
  unzClose(archive);
  return row;
}

// Compares case-sensitively, so "a.PDF" does not end with ".pdf". The length test comes first
// because the subtraction would wrap for a name shorter than the ending.
bool EndsWith(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending;
}

// A catalog with an empty page tree, enough to have a document to hold open without needing a
// file.
constexpr std::string_view kTinyPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER OUTPUT\n", argv[0]);
    return 2;
  }
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  const std::unique_ptr<poppler::document> kept(
      poppler::document::load_from_raw_data(kTinyPdf.data(), static_cast<int>(kTinyPdf.size())));
  DIR* dir = opendir(argv[1]);
  // Mode "x" makes opening fail when the output already exists, so an earlier result is never
  // overwritten.
  FILE* out = std::fopen(argv[2], "wx");
  if (dir == nullptr || out == nullptr) {
    std::perror("document_floor");
    return 1;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    const std::string path = std::string(argv[1]) + "/" + entry->d_name;
    std::string row;
    if (EndsWith(name, ".pdf")) row = PdfRow(path);
    if (EndsWith(name, ".docx")) row = DocxRow(path);
    // Empty for other extensions, for PDFs that did not open and for DOCX files that gave no
    // fields.
    if (row.empty()) continue;
    row = "\"" + std::string(name) + "\"" + row + "\r\n";
    std::fwrite(row.data(), 1, row.size(), stdout);
    std::fflush(stdout);
    std::fwrite(row.data(), 1, row.size(), out);
    std::fflush(out);
  }
  closedir(dir);
  return std::fclose(out) == 0 ? 0 : 1;
}
