// The content types that the photo and song readers read, and the songs that the clip reader
// reads, known to the program without loading the readers' module, so that asking whether a type
// is read never loads anything.
#pragma once

#include <algorithm>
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

/// Whether `types` holds `content_type`.
template <std::size_t kCount>
constexpr bool Holds(const std::string_view (&types)[kCount], std::string_view content_type) {
  return std::find(std::begin(types), std::end(types), content_type) != std::end(types);
}

}  // namespace foldercsv
