// Whether a file begins with nothing but zero bytes: no format that the readers know does.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace foldercsv {

/// Whether the file open as `fd` begins with 4 KiB of zero bytes, or holds only zero bytes. Such
/// a file (sparse, or a placeholder) is given to no library, which would search all of the block
/// for a header before giving up.
inline bool BeginsWithZeros(int fd) {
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

}  // namespace foldercsv
