// A seam for tests: the call through which the POSIX stand-in reads a folder's entries, so that a
// test can play a file system that lists one name twice.
#pragma once

#include <dirent.h>

namespace foldercsv {

/// Reads the next entry of a directory stream as readdir does: nullptr at the end, or on a
/// failure with errno set.
using DirectoryReader = dirent* (*)(DIR* dir);

/// Makes the stand-in read every folder's entries through `reader`; nullptr restores readdir
/// (the default).
void SetDirectoryReader(DirectoryReader reader);

}  // namespace foldercsv
