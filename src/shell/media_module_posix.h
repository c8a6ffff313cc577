// The media module: a shared library of ours that holds the photo and song readers and links
// Exiv2 and TagLib, so that the program loads those (and their dependencies) only when a run
// meets a photo or a song. Its one exported function makes the readers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "shell/media_reader_posix.h"

namespace foldercsv {

/// The module's file name, which the program looks for beside itself and in its private library
/// folder.
inline constexpr char kMediaModuleFile[] = "foldercsv-media.so";

/// The name of the module's factory, a MediaReaderFactory.
inline constexpr char kMediaReaderFactoryName[] = "foldercsv_make_media_reader";

/// Makes the reader that `library` names, "exiv2" or "taglib", for a caller whose MediaFacts is
/// `facts_size` bytes long; null for any other name, for a module built with other facts (an old
/// module beside a newer program), or when it cannot be made. The caller owns the reader. Both sides share
/// one C++ library (the module and the program are built together and link the shared libstdc++), so the
/// reader, the facts it fills and whatever its Read raises pass between them.
using MediaReaderFactory = MediaReader* (*)(const char* library, std::size_t facts_size);

/// The photo and song readers, each a stand-in that loads the module on its first Read (once for
/// all of them) and hands the file to the module's reader. Whether a reader reads a type is known
/// without the module; where the module is missing or cannot be loaded, their files' facts stay
/// empty.
std::vector<std::unique_ptr<MediaReader>> MakeModuleReaders();

/// How many times, in this process, the readers have tried to load the module.
int MediaModuleLoadAttempts();

/// For tests: readers made from now on load the module from `file` instead of looking for it
/// beside the program and in its library folder; an empty name gives those places back.
void SetMediaModuleFileForTesting(std::string file);

}  // namespace foldercsv
