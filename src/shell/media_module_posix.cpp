// The media module's entry point: the one function that the program resolves from it.
#include <cstring>
#include <type_traits>

#include "shell/media_module_posix.h"

extern "C" __attribute__((visibility("default"))) foldercsv::MediaReader* foldercsv_make_media_reader(
    const char* library, std::size_t facts_size) {
  if (facts_size != sizeof(foldercsv::MediaFacts)) return nullptr;
  // Nothing raised here crosses into a program that may not expect it from a C function.
  try {
    if (std::strcmp(library, "exiv2") == 0) return foldercsv::MakeExiv2Reader().release();
    if (std::strcmp(library, "taglib") == 0) return foldercsv::MakeTagLibReader().release();
  } catch (...) {
  }
  return nullptr;
}

// The factory has the type that the program casts it to.
static_assert(std::is_same_v<decltype(&foldercsv_make_media_reader), foldercsv::MediaReaderFactory>);
