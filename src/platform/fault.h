// A seam for tests: output files that fill up like a full disk after a set number of bytes.
#pragma once

#include <cstddef>

namespace foldercsv::platform {

/// Lets output files take `bytes` more bytes in all, then refuses every write, as a full disk
/// does; a negative count lifts the limit (the default).
void LimitOutputFileWrites(long long bytes);

/// How many of the `wanted` bytes an output file may take now; counts them as taken.
std::size_t TakeOutputFileAllowance(std::size_t wanted);

}  // namespace foldercsv::platform
