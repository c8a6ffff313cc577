// How the POSIX stand-in finds what is inside a photo, song or clip: it opens the file and sends
// it to a reader process of its content type, which answers with the file's values.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shell/linux/media/property_list.h"
#include "shell/linux/media/reader_pool.h"
#include "shell/linux/text_lookup.h"

namespace foldercsv {

/// The reader processes' executables, by kind ("photo", "song", "clip"): those beside the
/// program's own file, or else in its private library folder.
ReaderPool::Programs ReaderPrograms();

/// For tests: ReaderPrograms gives `programs` from now on; none gives the places back.
void SetReaderProgramsForTesting(std::optional<ReaderPool::Programs> programs);

/// The kind of reader that reads `content_type`, or null for a type that none reads.
const char* ReaderKindOf(std::string_view content_type);

/// Sends items' files to the reader processes of their content types, and takes their values.
class MediaDescriber {
 public:
  /// Describes with the readers of ReaderPrograms.
  MediaDescriber();
  /// Describes with the readers of `programs`.
  explicit MediaDescriber(ReaderPool::Programs programs);
  MediaDescriber(const MediaDescriber&) = delete;
  MediaDescriber& operator=(const MediaDescriber&) = delete;

  /// Whether a reader reads `content_type`: Send sends no file of any other type.
  bool Reads(std::string_view content_type) { return KindFor(content_type) != nullptr; }

  /// Sends `name`, a regular file in the folder open as `folder_fd` whose content type is
  /// `content_type`, to a reader of that type; nothing when no reader reads the type (the file is
  /// not opened), when the file cannot be opened, or when it holds no bytes but zeros and is the
  /// first of its kind (one that follows gets no values from its reader).
  std::optional<Ticket> Send(int folder_fd, const char* name, std::string_view content_type);

  /// The values of the file sent as `ticket`: null when it gave none. A song whose reader found
  /// values but no length is read again by the clip reader, which adds the properties that the
  /// song reader left out. Never raises for a file.
  std::unique_ptr<PropertyList> Take(Ticket ticket);

  /// How many files are sent and not yet taken.
  std::size_t pending() const { return pool_ ? pool_->pending() : 0; }

  /// The values of `name`, sent and taken at once.
  std::unique_ptr<PropertyList> ReadValues(int folder_fd, const char* name, std::string_view content_type) {
    const std::optional<Ticket> ticket = Send(folder_fd, name, content_type);
    return ticket ? Take(*ticket) : nullptr;
  }

  /// How many readers have been started.
  int readers_started() const { return pool_ ? pool_->started() : 0; }

 private:
  /// A song sent to the song reader, to be opened again for the clip reader.
  struct SentSong {
    int folder_fd;
    std::string name;
    std::string content_type;
  };

  /// Opens `name` in the folder open as `folder_fd` to be sent, once a descriptor is free.
  FileDescriptor Open(int folder_fd, const char* name);
  /// ReaderKindOf, kept at hand for a folder's few types.
  const char* KindFor(std::string_view content_type);
  /// Adds to `values` the values that the clip reader finds in `song` for properties that
  /// `values` lacks.
  void AddClipValues(const SentSong& song, PropertyList& values);

  ReaderPool::Programs programs_;
  std::optional<ReaderPool> pool_;                      // made when the first file is sent
  std::set<std::string_view, std::less<>> sent_kinds_;  // kinds of which a file has gone to a reader
  std::map<Ticket, SentSong> songs_;                    // the songs sent and not yet taken
  RecentTexts<const char*, 128> recent_kinds_;
};

}  // namespace foldercsv
