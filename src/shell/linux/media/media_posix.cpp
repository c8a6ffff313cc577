// How the POSIX stand-in finds what is inside a photo, song or clip: the reader for an item's
// content type reads its values once.
#include "shell/linux/media/media_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/media/media_types_posix.h"
#include "shell/linux/media/zero_head_posix.h"

#ifndef FOLDERCSV_READER_DIR
#error "FOLDERCSV_READER_DIR: the readers' installed folder, relative to the program's"
#endif

namespace foldercsv {
namespace {

/// How long a reader may take over one file before it is killed.
constexpr std::chrono::milliseconds kReadDeadline{2000};

/// Opens `name` in the folder open as `folder_fd` for reading, without changing its access time
/// where the system allows that (the caller owns the file); the owner is empty when the file
/// cannot be opened. The listing found a regular file there; one replaced since by a FIFO or a
/// folder fails the first read, and the readers take no other than a regular file.
FileDescriptor OpenMediaFile(int folder_fd, const char* name) {
  // O_NONBLOCK: an entry replaced by a FIFO since it was examined must not block the open.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::openat(folder_fd, name, kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::openat(folder_fd, name, kFlags);
  return FileDescriptor(fd);
}

/// The folder of the program's own file, with a trailing slash; empty when the system does not
/// tell. Taken from the kernel, never from argument zero, the working directory or the
/// environment: none of those may choose the code that the program starts.
std::string ProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

std::optional<ReaderPool::Programs> programs_for_testing;

}  // namespace

void SetReaderProgramsForTesting(std::optional<ReaderPool::Programs> programs) {
  programs_for_testing = std::move(programs);
}

ReaderPool::Programs ReaderPrograms() {
  if (programs_for_testing) return *programs_for_testing;
  ReaderPool::Programs programs;
  const std::string folder = ProgramFolder();
  if (folder.empty()) return programs;
  for (const char* kind : {"photo", "heif", "song", "clip", "document"}) {
    const std::string file = std::string("foldercsv-read-") + kind;
    for (const std::string& path : {folder + file, folder + FOLDERCSV_READER_DIR "/" + file}) {
      if (::access(path.c_str(), X_OK) == 0) {
        programs[kind] = path;
        break;
      }
    }
  }
  return programs;
}

const char* ReaderKindOf(std::string_view content_type) {
  if (content_type == "image/heif" || content_type == "image/avif") return "heif";
  if (Holds(kImageTypes, content_type)) return "photo";
  if (Holds(kAudioTypes, content_type)) return "song";
  if (content_type.starts_with("video/") || Holds(kClipAudioTypes, content_type)) return "clip";
  if (FindDocumentType(content_type) != nullptr) return "document";
  return nullptr;
}

MediaDescriber::MediaDescriber() : MediaDescriber(ReaderPrograms()) {}

MediaDescriber::MediaDescriber(ReaderPool::Programs programs) : programs_(std::move(programs)) {}

const char* MediaDescriber::KindFor(std::string_view content_type) {
  if (const char* const* recent = recent_kinds_.Find(content_type)) return *recent;
  const char* kind = ReaderKindOf(content_type);
  recent_kinds_.Keep(content_type, kind);
  return kind;
}

std::optional<Ticket> MediaDescriber::Send(int folder_fd, const char* name, std::string_view content_type) {
  const char* kind = KindFor(content_type);
  if (kind == nullptr) return std::nullopt;
  FileDescriptor file = Open(folder_fd, name);
  if (file.get() < 0) return std::nullopt;
  // Until a file of its kind has gone to a reader, a file of zeros is found here, so that a folder
  // of placeholders starts no reader; after that, its reader finds one, at no cost to the program.
  if (!sent_kinds_.contains(kind)) {
    if (BeginsWithZeros(file.get())) return std::nullopt;
    sent_kinds_.insert(kind);
  }
  if (!pool_) pool_.emplace(programs_, UsableCores(), kReadDeadline);
  const Ticket ticket = pool_->Send(kind, std::move(file), content_type);
  if (kind == std::string_view("song")) songs_[ticket] = {folder_fd, name, std::string(content_type)};
  return ticket;
}

FileDescriptor MediaDescriber::Open(int folder_fd, const char* name) {
  FileDescriptor file = OpenMediaFile(folder_fd, name);
  // Out of descriptors (a low limit, or many cores): each file on its way gives its back when
  // its reader answers.
  while (file.get() < 0 && (errno == EMFILE || errno == ENFILE) && pool_ && pool_->AwaitAnswer())
    file = OpenMediaFile(folder_fd, name);
  return file;
}

std::unique_ptr<PropertyList> MediaDescriber::Take(Ticket ticket) {
  if (!pool_) return nullptr;
  std::unique_ptr<PropertyList> values = pool_->Take(ticket);
  const auto song = songs_.find(ticket);
  if (song == songs_.end()) return values;
  const SentSong sent = std::move(song->second);
  songs_.erase(song);
  // TagLib found the file's tags or format but not its length: FFmpeg may read its audio.
  if (values != nullptr && !values->empty() && !values->Has(Property::kLength)) AddClipValues(sent, *values);
  return values;
}

void MediaDescriber::AddClipValues(const SentSong& song, PropertyList& values) {
  FileDescriptor file = Open(song.folder_fd, song.name.c_str());
  if (file.get() < 0) return;
  const std::unique_ptr<PropertyList> clip =
      pool_->Take(pool_->Send("clip", std::move(file), song.content_type));
  if (clip == nullptr) return;
  const PropertyList found = values;
  for (const PropertyValue& value : clip->values()) {
    if (!found.Has(value.property)) values.AddValue(value);
  }
}

}  // namespace foldercsv
