// Reading an opened file at any offset, through one small buffer, for the media readers.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace foldercsv {

/// Reads a file open as a descriptor, which stays the caller's, at any offset. The libraries ask
/// for a few bytes at a time (magic numbers, headers, markers): those are served from one buffer
/// of the file's bytes around them, which takes a system call only when they fall outside it.
class DescriptorReader {
 public:
  /// Reads the descriptor `fd`, of a regular file `size` bytes long.
  DescriptorReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  DescriptorReader(const DescriptorReader&) = delete;
  DescriptorReader& operator=(const DescriptorReader&) = delete;

  /// Copies up to `count` bytes from `offset` to `out`; returns how many, fewer at the end of the
  /// file or on a read error (0 past the end).
  std::size_t ReadAt(std::int64_t offset, void* out, std::size_t count);

  int fd() const { return fd_; }
  std::int64_t size() const { return size_; }

 private:
  /// Reads directly, retrying interrupted and short reads.
  std::size_t ReadDirect(std::int64_t offset, unsigned char* out, std::size_t count) const;

  int fd_;
  std::int64_t size_;
  std::array<unsigned char, 4096> buffer_;
  std::int64_t buffer_offset_ = 0;
  std::size_t buffer_length_ = 0;
};

}  // namespace foldercsv
