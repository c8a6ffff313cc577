// The content types that the photo, song and document readers read, and the songs that the clip
// reader reads, known to the program without starting a reader, so that asking whether a type is
// read never starts anything.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace foldercsv {

/// The content types whose metadata Exiv2 reads (raw formats are TIFF or BMFF inside).
inline constexpr std::string_view kImageTypes[] = {
    "image/jpeg",
    "image/png",
    "image/tiff",
    "image/webp",
    "image/gif",
    "image/bmp",
    "image/jp2",
    "image/x-tga",
    "image/heif",
    "image/avif",
    "image/x-adobe-dng",
    "image/x-canon-cr2",
    "image/x-canon-cr3",
    "image/x-canon-crw",
    "image/x-fuji-raf",
    "image/x-minolta-mrw",
    "image/x-nikon-nef",
    "image/x-nikon-nrw",
    "image/x-olympus-orf",
    "image/x-panasonic-rw",
    "image/x-panasonic-rw2",
    "image/x-pentax-pef",
    "image/x-samsung-srw",
    "image/x-sony-arw",
    "image/x-sony-sr2",
    "image/vnd.adobe.photoshop",
};

/// The content types whose tags and audio properties TagLib reads, in the order of the audio
/// reader's table of file kinds (which checks that it names the same ones).
inline constexpr std::string_view kAudioTypes[] = {
    "audio/mpeg",       "audio/flac",       "audio/x-flac",      "audio/ogg",    "audio/x-vorbis+ogg",
    "audio/x-opus+ogg", "audio/x-flac+ogg", "audio/x-speex+ogg", "audio/mp4",    "audio/x-m4a",
    "audio/x-m4b",      "audio/x-wav",      "audio/x-aiff",      "audio/x-aifc", "audio/x-ms-wma",
    "audio/x-ape",      "audio/x-wavpack",  "audio/x-musepack",  "audio/x-tta",
};

/// The audio content types that TagLib does not read and the clip reader's library does (ADTS
/// AAC, Matroska audio): the clip reader reads them as songs.
inline constexpr std::string_view kClipAudioTypes[] = {"audio/aac", "audio/x-matroska"};

/// The layouts of the documents that the document reader reads.
enum class DocumentFormat : std::uint8_t { kOfficeOpenXml, kOpenDocument, kEpub, kPdf, kCompoundFile };

/// A content type of documents and its layout.
struct DocumentType {
  std::string_view content_type;
  DocumentFormat format;
};

/// The content types whose properties the document reader reads: Office's (with their macro and
/// template forms), OpenDocument's, EPUB, PDF and Office's older compound files.
inline constexpr DocumentType kDocumentTypes[] = {
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     DocumentFormat::kOfficeOpenXml},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.template",
     DocumentFormat::kOfficeOpenXml},
    {"application/vnd.ms-word.document.macroEnabled.12", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.ms-word.template.macroEnabled.12", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.template", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.ms-excel.sheet.macroEnabled.12", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.ms-excel.template.macroEnabled.12", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
     DocumentFormat::kOfficeOpenXml},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow",
     DocumentFormat::kOfficeOpenXml},
    {"application/vnd.openxmlformats-officedocument.presentationml.template", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.ms-powerpoint.presentation.macroEnabled.12", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.ms-powerpoint.slideshow.macroEnabled.12", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.ms-powerpoint.template.macroEnabled.12", DocumentFormat::kOfficeOpenXml},
    {"application/vnd.oasis.opendocument.text", DocumentFormat::kOpenDocument},
    {"application/vnd.oasis.opendocument.text-template", DocumentFormat::kOpenDocument},
    {"application/vnd.oasis.opendocument.spreadsheet", DocumentFormat::kOpenDocument},
    {"application/vnd.oasis.opendocument.spreadsheet-template", DocumentFormat::kOpenDocument},
    {"application/vnd.oasis.opendocument.presentation", DocumentFormat::kOpenDocument},
    {"application/vnd.oasis.opendocument.presentation-template", DocumentFormat::kOpenDocument},
    {"application/vnd.oasis.opendocument.graphics", DocumentFormat::kOpenDocument},
    {"application/vnd.oasis.opendocument.graphics-template", DocumentFormat::kOpenDocument},
    {"application/epub+zip", DocumentFormat::kEpub},
    {"application/pdf", DocumentFormat::kPdf},
    {"application/msword", DocumentFormat::kCompoundFile},
    {"application/msword-template", DocumentFormat::kCompoundFile},
    {"application/vnd.ms-excel", DocumentFormat::kCompoundFile},
    {"application/vnd.ms-powerpoint", DocumentFormat::kCompoundFile},
};

/// The row of `content_type` in kDocumentTypes; null when it is none of them.
constexpr const DocumentType* FindDocumentType(std::string_view content_type) {
  for (const DocumentType& type : kDocumentTypes)
    if (type.content_type == content_type) return &type;
  return nullptr;
}

/// Whether `types` holds `content_type`.
template <std::size_t kCount>
constexpr bool Holds(const std::string_view (&types)[kCount], std::string_view content_type) {
  return std::find(std::begin(types), std::end(types), content_type) != std::end(types);
}

}  // namespace foldercsv
