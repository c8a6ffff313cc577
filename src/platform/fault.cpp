// A seam for tests: output files that fill up like a full disk after a set number of bytes.
#include "platform/fault.h"

namespace foldercsv::platform {
namespace {

long long remaining_bytes = -1;

}  // namespace

void LimitOutputFileWrites(long long bytes) { remaining_bytes = bytes; }

std::size_t TakeOutputFileAllowance(std::size_t wanted) {
  if (remaining_bytes < 0) return wanted;
  const std::size_t allowed = static_cast<unsigned long long>(remaining_bytes) < wanted
                                  ? static_cast<std::size_t>(remaining_bytes)
                                  : wanted;
  remaining_bytes -= static_cast<long long>(allowed);
  return allowed;
}

}  // namespace foldercsv::platform
