// How a reader process gives up what reading a received file does not need.
#pragma once

#include <cstddef>

namespace foldercsv {

/// Whether this is a build with a sanitizer (the tests' native build), whose runtime needs some
/// calls that a reader otherwise never makes, and writes its reports on standard error.
#ifdef FOLDERCSV_SANITIZED
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

/// The address space that a reader may take, libraries and all.
inline constexpr std::size_t kReaderAddressSpace = std::size_t{1} << 30;

/// How much lower a reader's scheduling priority is than the program's (a nice value).
inline constexpr int kReaderNiceness = 10;

/// Limits the process: at most kReaderAddressSpace of address space (in a build with
/// AddressSanitizer, that much more than it holds), no core file, no file written, and the
/// priority of kReaderNiceness.
void LimitReader();

/// Locks the process down for good: no new privileges, and a system call filter that lets it
/// read, seek and map the descriptors it holds or receives, allocate memory, use its socket and
/// exit, and refuses everything else (opening a path, making a socket, writing a file, starting a
/// program) with EPERM. (A build with a sanitizer also lets it make pipes and write, as the
/// sanitizer must.) Returns whether the filter is in place: false where the system has no
/// such filter (an old kernel, or under valgrind), and the process then runs apart without it.
bool LockDownReader();

}  // namespace foldercsv
