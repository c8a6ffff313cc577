// How the POSIX stand-in finds what is inside a photo, song or clip: the reader for an item's
// content type reads its values once.
#include "shell/media_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "shell/file_descriptor_posix.h"
#include "shell/media_module_posix.h"

namespace foldercsv {
namespace {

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

/// Whether the file open as `fd` begins with 4 KiB of zero bytes, or holds only zero bytes. No
/// format that the readers know begins so; such a file (sparse, or a placeholder) is given to no
/// library, which would search all of the block for a header before giving up.
bool BeginsWithZeros(int fd) {
  unsigned char head[4096];
  ssize_t got;
  do {
    got = ::pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  // Block by block, so that a file's first bytes (a format's signature) settle it; each block in
  // one loop without exits, which the compiler makes vector instructions of.
  constexpr std::size_t kBlock = 256;
  const auto size = static_cast<std::size_t>(got);
  std::size_t start = 0;
  for (; start + kBlock <= size; start += kBlock) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < kBlock; ++i) any |= head[start + i];
    if (any != 0) return false;
  }
  unsigned char any = 0;
  for (std::size_t i = start; i < size; ++i) any |= head[i];
  return any == 0;
}

}  // namespace

std::vector<std::unique_ptr<MediaReader>> MakeMediaReaders() {
  std::vector<std::unique_ptr<MediaReader>> readers = MakeModuleReaders();
  readers.push_back(MakeFfmpegReader());
  return readers;
}

MediaDescriber::MediaDescriber() : MediaDescriber(MakeMediaReaders()) {}

MediaDescriber::MediaDescriber(std::vector<std::unique_ptr<MediaReader>> readers)
    : readers_(std::move(readers)) {}

MediaReader* MediaDescriber::ReaderFor(std::string_view content_type) {
  if (MediaReader* const* recent = recent_readers_.Find(content_type)) return *recent;
  auto known = readers_by_type_.find(content_type);
  if (known == readers_by_type_.end()) {
    MediaReader* chosen = nullptr;
    for (const auto& reader : readers_) {
      if (reader->Reads(content_type)) {
        chosen = reader.get();
        break;
      }
    }
    known = readers_by_type_.emplace(content_type, chosen).first;
  }
  recent_readers_.Keep(content_type, known->second);
  return known->second;
}

std::unique_ptr<PropertyList> MediaDescriber::ReadValues(int folder_fd, const char* name,
                                                         std::string_view content_type) {
  MediaReader* reader = ReaderFor(content_type);
  if (reader == nullptr) return nullptr;
  const FileDescriptor file = OpenMediaFile(folder_fd, name);
  if (file.get() < 0 || BeginsWithZeros(file.get())) return nullptr;
  auto values = std::make_unique<PropertyList>();
  try {
    reader->Read(file.get(), content_type, *values);
  } catch (...) {
    // A malformed file must not end the export: its media fields stay empty. (That includes a
    // length field whose claim ran memory out: the next file may be well formed.)
    return nullptr;
  }
  if (values->empty()) return nullptr;
  return values;
}

}  // namespace foldercsv
