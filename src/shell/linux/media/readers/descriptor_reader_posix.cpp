// Reading an opened file at any offset, through one small buffer, for the media readers.
#include "shell/linux/media/readers/descriptor_reader_posix.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace foldercsv {

std::size_t DescriptorReader::ReadDirect(std::int64_t offset, unsigned char* out, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t DescriptorReader::ReadAt(std::int64_t offset, void* out, std::size_t count) {
  // A read of nothing may come with no buffer at all (an empty TagLib block has none).
  if (offset < 0 || offset >= size_ || count == 0) return 0;
  count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size_ - offset));
  auto* bytes = static_cast<unsigned char*>(out);
  if (count >= buffer_.size()) return ReadDirect(offset, bytes, count);
  const bool inside =
      offset >= buffer_offset_ &&
      offset + static_cast<std::int64_t>(count) <= buffer_offset_ + static_cast<std::int64_t>(buffer_length_);
  if (!inside) {
    buffer_offset_ = offset;
    buffer_length_ = ReadDirect(offset, buffer_.data(), buffer_.size());
  }
  const std::size_t available = std::min(
      count, static_cast<std::size_t>(buffer_offset_ + static_cast<std::int64_t>(buffer_length_) - offset));
  std::memcpy(bytes, buffer_.data() + (offset - buffer_offset_), available);
  return available;
}

}  // namespace foldercsv
