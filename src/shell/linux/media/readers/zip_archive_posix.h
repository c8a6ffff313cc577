// A zip archive read through an opened file's descriptor with minizip, one member at a time, each
// bounded, for the readers of OOXML, OpenDocument and EPUB files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/linux/media/readers/descriptor_reader_posix.h"

namespace foldercsv {

/// The most entries that an archive may claim; one that claims more is not read at all.
inline constexpr unsigned long kZipMostEntries = 50000;

/// One zip archive, read through a DescriptorReader (never by path).
class ZipArchive {
 public:
  /// Opens the archive that `file` reads, which outlives this; IsOpen is false when it is none or
  /// claims more than kZipMostEntries entries.
  explicit ZipArchive(DescriptorReader& file);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool IsOpen() const { return archive_ != nullptr; }

  /// The bytes of member `name`, inflated; none where it is missing, encrypted, damaged, or
  /// declared or inflated larger than `most` bytes. Inflates no other member.
  std::optional<std::string> Read(const char* name, std::size_t most);

  /// Where minizip reads in the file.
  struct Stream {
    DescriptorReader* file;
    std::int64_t position = 0;
  };

 private:
  Stream stream_;
  void* archive_ = nullptr;  // minizip's unzFile
};

}  // namespace foldercsv
