// The interface of the stand-in's media readers: each wraps one library and reads one opened
// file into a list of property values. MakeMediaReaders lists them.
#pragma once

#include <memory>
#include <string_view>

#include "shell/linux/media/property_list.h"

namespace foldercsv {

/// Reads the metadata of the files whose content types it names, with one library.
class MediaReader {
 public:
  virtual ~MediaReader() = default;

  /// Loads what the reader needs before it reads a file (a library that it opens itself), for a
  /// process that can open nothing once it is locked down.
  virtual void Prepare() {}

  /// Whether this reader reads files of `content_type` (as the shared MIME database names it,
  /// such as `image/jpeg`).
  virtual bool Reads(std::string_view content_type) const = 0;

  /// Reads the regular file open as `fd` (read-only, at offset 0), of a type that Reads accepts
  /// as `content_type`, adding what it finds to `values`, as yet empty: where two of the file's
  /// sources hold a property, the one to show first. Reads headers and tags only, never the whole
  /// file. Raises whatever the library raises for a file it cannot read; the caller then drops
  /// the values. Writes nothing to the standard streams.
  virtual void Read(int fd, std::string_view content_type, PropertyList& values) = 0;
};

/// The reader of images (Exiv2: EXIF, XMP, IPTC and the pixel size).
std::unique_ptr<MediaReader> MakeExiv2Reader();

/// The reader of audio (TagLib: tags and audio properties).
std::unique_ptr<MediaReader> MakeTagLibReader();

/// The reader of video, and of the songs that TagLib does not read (FFmpeg's libavformat:
/// container and stream headers), which loads the library when it is prepared.
std::unique_ptr<MediaReader> MakeFfmpegReader();

/// The reader of documents (OOXML, OpenDocument and EPUB with minizip and expat, PDF with poppler).
std::unique_ptr<MediaReader> MakeDocumentReader();

}  // namespace foldercsv
