// The reader of documents: the properties that OOXML, OpenDocument and EPUB files keep in their
// metadata parts (minizip and expat), PDF files (poppler) and OLE2 compound files (ours).
#include <sys/stat.h>

#include <charconv>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "shell/linux/media/media_reader_posix.h"
#include "shell/linux/media/media_types_posix.h"
#include "shell/linux/media/readers/compound_document_posix.h"
#include "shell/linux/media/readers/descriptor_reader_posix.h"
#include "shell/linux/media/readers/document_values_posix.h"
#include "shell/linux/media/readers/pdf_document_posix.h"
#include "shell/linux/media/readers/xml_elements_posix.h"
#include "shell/linux/media/readers/zip_archive_posix.h"

namespace foldercsv {
namespace {

/// The most bytes that a metadata part may take, declared or inflated: real ones take a few KiB.
constexpr std::size_t kMostPartBytes = std::size_t{1} << 20;

/// How an element's text becomes a value.
enum class Take : std::uint8_t {
  kText,
  kItem,      // one item of a list
  kKeywords,  // items of a list, written as one text split at `;`
  kDate,      // a W3C date
  kCount,
  kMinutes,   // a count of minutes, as a length
  kDuration,  // an ISO 8601 duration, as a length
};

/// An element (`namespace local`, as ReadXmlElements names it) and the property its text gives.
struct Field {
  std::string_view element;
  Property property;
  Take take;
};

#define DC "http://purl.org/dc/elements/1.1/ "
#define CP "http://schemas.openxmlformats.org/package/2006/metadata/core-properties "
#define DCTERMS "http://purl.org/dc/terms/ "
#define EXTENDED "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties "
#define META "urn:oasis:names:tc:opendocument:xmlns:meta:1.0 "
#define XLINK "http://www.w3.org/1999/xlink "

/// docProps/core.xml's children of its root.
constexpr Field kCoreFields[] = {
    {DC "title", Property::kTitle, Take::kText},
    {DC "subject", Property::kSubject, Take::kText},
    {DC "creator", Property::kAuthors, Take::kKeywords},
    {CP "keywords", Property::kTags, Take::kKeywords},
    {DC "description", Property::kComments, Take::kText},
    {CP "category", Property::kCategories, Take::kKeywords},
    {CP "lastModifiedBy", Property::kLastSavedBy, Take::kText},
    {CP "revision", Property::kRevisionNumber, Take::kText},
    {DCTERMS "created", Property::kContentCreated, Take::kDate},
    {DCTERMS "modified", Property::kDateLastSaved, Take::kDate},
    {CP "lastPrinted", Property::kLastPrinted, Take::kDate},
};

/// docProps/app.xml's children of its root.
constexpr Field kAppFields[] = {
    {EXTENDED "Pages", Property::kPages, Take::kCount},
    {EXTENDED "Words", Property::kWordCount, Take::kCount},
    {EXTENDED "Characters", Property::kCharacterCount, Take::kCount},
    {EXTENDED "Application", Property::kProgramName, Take::kText},
    {EXTENDED "Company", Property::kCompany, Take::kText},
    {EXTENDED "Manager", Property::kManager, Take::kText},
    {EXTENDED "TotalTime", Property::kTotalEditingTime, Take::kMinutes},
    {EXTENDED "Template", Property::kTemplate, Take::kText},
};

/// meta.xml's children of office:meta.
constexpr Field kMetaFields[] = {
    {DC "title", Property::kTitle, Take::kText},
    {DC "subject", Property::kSubject, Take::kText},
    {META "initial-creator", Property::kAuthors, Take::kItem},
    {DC "creator", Property::kLastSavedBy, Take::kText},
    {META "keyword", Property::kTags, Take::kItem},
    {DC "description", Property::kComments, Take::kText},
    {META "creation-date", Property::kContentCreated, Take::kDate},
    {DC "date", Property::kDateLastSaved, Take::kDate},
    {META "print-date", Property::kLastPrinted, Take::kDate},
    {META "editing-cycles", Property::kRevisionNumber, Take::kText},
    {META "editing-duration", Property::kTotalEditingTime, Take::kDuration},
    {META "generator", Property::kProgramName, Take::kText},
};

/// The package document's children of its metadata.
constexpr Field kPackageFields[] = {
    {DC "title", Property::kTitle, Take::kText},         {DC "creator", Property::kAuthors, Take::kItem},
    {DC "subject", Property::kTags, Take::kItem},        {DC "description", Property::kComments, Take::kText},
    {DC "publisher", Property::kPublisher, Take::kText}, {DC "rights", Property::kCopyright, Take::kText},
    {DC "date", Property::kContentCreated, Take::kDate},
};

/// The user-defined properties of meta.xml that LibreOffice writes for Office's own.
constexpr struct {
  std::string_view name;
  Property property;
} kUserDefined[] = {
    {"Company", Property::kCompany},
    {"Manager", Property::kManager},
    {"Category", Property::kCategories},
};

/// A count in plain digits; 0 for anything else.
std::int64_t CountOf(std::string_view text) {
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && end == text.data() + text.size() && count > 0 ? count : 0;
}

/// Adds the value of `text` as `take` says, for `property`.
void AddValue(Property property, Take take, std::string_view text, PropertyList& values) {
  switch (take) {
    case Take::kText:
    case Take::kItem:
      values.Add(property, DecodeEscapedUtf8(text));
      break;
    case Take::kKeywords: {
      const std::wstring decoded = DecodeEscapedUtf8(text);
      for (const std::wstring_view item : SplitKeywords(decoded)) values.Add(property, std::wstring(item));
      break;
    }
    case Take::kDate:
      if (const std::optional<std::int64_t> seconds = ParseW3cDate(text)) values.AddDate(property, *seconds);
      break;
    case Take::kCount:
      values.Add(property, CountOf(text));
      break;
    case Take::kMinutes:
      // At most some 17 million years: no product overflows.
      if (const std::int64_t minutes = CountOf(text); minutes < (std::int64_t{1} << 43))
        values.Add(property, minutes * 60000);
      break;
    case Take::kDuration:
      values.Add(property, ParseIsoDuration(text));
      break;
  }
}

/// Adds the values of the elements `depth` deep that `fields` name; a text that an element's kind
/// keeps once is taken from its first element.
template <std::size_t kCount>
void AddFields(const std::vector<XmlElement>& elements, int depth, const Field (&fields)[kCount],
               PropertyList& values) {
  for (const XmlElement& element : elements) {
    if (element.depth != depth) continue;
    for (const Field& field : fields) {
      if (element.name == field.element) AddValue(field.property, field.take, element.text, values);
    }
  }
}

/// The elements of member `name` of `archive`, down to `most_depth`; none when it is missing or
/// unreadable.
std::optional<std::vector<XmlElement>> ReadPart(ZipArchive& archive, const char* name, int most_depth) {
  const std::optional<std::string> bytes = archive.Read(name, kMostPartBytes);
  if (!bytes) return std::nullopt;
  return ReadXmlElements(*bytes, most_depth);
}

void ReadOfficeOpenXml(ZipArchive& archive, PropertyList& values) {
  if (const auto core = ReadPart(archive, "docProps/core.xml", 2)) AddFields(*core, 2, kCoreFields, values);
  if (const auto app = ReadPart(archive, "docProps/app.xml", 2)) AddFields(*app, 2, kAppFields, values);
}

void ReadOpenDocument(ZipArchive& archive, PropertyList& values) {
  const auto meta = ReadPart(archive, "meta.xml", 3);
  if (!meta) return;
  AddFields(*meta, 3, kMetaFields, values);
  for (const XmlElement& element : *meta) {
    if (element.depth != 3) continue;
    if (element.name == META "document-statistic") {
      values.Add(Property::kPages, CountOf(element.Attribute(META "page-count")));
      values.Add(Property::kWordCount, CountOf(element.Attribute(META "word-count")));
      values.Add(Property::kCharacterCount, CountOf(element.Attribute(META "character-count")));
    } else if (element.name == META "template") {
      std::string_view title = element.Attribute(XLINK "title");
      values.Add(Property::kTemplate,
                 DecodeEscapedUtf8(title.empty() ? element.Attribute(XLINK "href") : title));
    } else if (element.name == META "user-defined") {
      for (const auto& [name, property] : kUserDefined) {
        if (element.Attribute(META "name") == name) values.Add(property, DecodeEscapedUtf8(element.text));
      }
    }
  }
}

void ReadEpub(ZipArchive& archive, PropertyList& values) {
  // The container names the package document, whose metadata describes the book.
  const auto container = ReadPart(archive, "META-INF/container.xml", 3);
  if (!container) return;
  std::string package_path;
  for (const XmlElement& element : *container) {
    if (element.depth == 3 && element.name == "urn:oasis:names:tc:opendocument:xmlns:container rootfile") {
      package_path = element.Attribute("full-path");
      break;
    }
  }
  if (package_path.empty()) return;
  if (const auto package = ReadPart(archive, package_path.c_str(), 3))
    AddFields(*package, 3, kPackageFields, values);
}

class DocumentReader final : public MediaReader {
 public:
  void Prepare() override { PreparePdf(); }

  bool Reads(std::string_view content_type) const override {
    return FindDocumentType(content_type) != nullptr;
  }

  void Read(int fd, std::string_view content_type, PropertyList& values) override {
    const DocumentType* type = FindDocumentType(content_type);
    struct stat status {};
    if (type == nullptr || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
    if (type->format == DocumentFormat::kPdf) return ReadPdf(fd, status.st_size, values);
    DescriptorReader file(fd, status.st_size);
    // An Office file encrypted with a password is a compound file whatever its name.
    if (type->format == DocumentFormat::kCompoundFile ||
        (type->format == DocumentFormat::kOfficeOpenXml && IsCompoundFile(file))) {
      return ReadCompoundDocument(file, values);
    }
    ZipArchive archive(file);
    if (!archive.IsOpen()) return;
    switch (type->format) {
      case DocumentFormat::kOfficeOpenXml:
        ReadOfficeOpenXml(archive, values);
        break;
      case DocumentFormat::kOpenDocument:
        ReadOpenDocument(archive, values);
        break;
      case DocumentFormat::kEpub:
        ReadEpub(archive, values);
        break;
      case DocumentFormat::kPdf:
      case DocumentFormat::kCompoundFile:
        break;
    }
  }
};

}  // namespace

std::unique_ptr<MediaReader> MakeDocumentReader() { return std::make_unique<DocumentReader>(); }

}  // namespace foldercsv
