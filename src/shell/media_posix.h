// How the POSIX stand-in finds what is inside a photo, song or clip: the reader for an item's
// content type reads its values once, and each media column's text is a form of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/linux/media/property_list.h"
#include "shell/media_reader_posix.h"
#include "shell/text_lookup.h"

namespace foldercsv {

/// Reads items' values with the reader for their content type.
class MediaDescriber {
 public:
  /// Describes with the readers of MakeMediaReaders.
  MediaDescriber();
  /// Describes with `readers`, asked in that order.
  explicit MediaDescriber(std::vector<std::unique_ptr<MediaReader>> readers);
  MediaDescriber(const MediaDescriber&) = delete;
  MediaDescriber& operator=(const MediaDescriber&) = delete;

  /// The values of `name`, a regular file in the folder open as `folder_fd` whose content type is
  /// `content_type`, as the first reader of that type reads them. Null when no reader reads the
  /// type (the file is not opened), when the file cannot be opened or read, or when it holds no
  /// value that the reader knows. Never raises for a
  /// file: whatever a reader raises is taken as an unreadable file.
  std::unique_ptr<PropertyList> ReadValues(int folder_fd, const char* name, std::string_view content_type);

  /// Whether a reader reads `content_type`: ReadValues gives null for any other type.
  bool Reads(std::string_view content_type) { return ReaderFor(content_type) != nullptr; }

 private:
  /// The first reader of `content_type`, or null; kept per type.
  MediaReader* ReaderFor(std::string_view content_type);

  std::vector<std::unique_ptr<MediaReader>> readers_;
  std::unordered_map<std::string, MediaReader*, TextHash, std::equal_to<>> readers_by_type_;
  /// The reader last found for each of a folder's few types.
  RecentTexts<MediaReader*, 128> recent_readers_;
};

}  // namespace foldercsv
