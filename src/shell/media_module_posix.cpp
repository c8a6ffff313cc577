// The media module's side of its boundary with the program: the readers behind plain functions,
// and their values handed over as pairs that point into the module's own copy.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/media_module_posix.h"

namespace foldercsv {
namespace {

/// One reader of the module and the values of its last read, which the pairs handed to the
/// program point into.
struct ModuleReaderState {
  std::unique_ptr<MediaReader> reader;
  PropertyList values;
  std::vector<MediaModuleValue> pairs;
};

/// Points `state`'s pairs into its values.
void View(ModuleReaderState& state, MediaModuleValues& view) {
  state.pairs.clear();
  for (const PropertyValue& value : state.values.values()) {
    state.pairs.push_back({static_cast<std::uint16_t>(value.property), static_cast<std::uint8_t>(value.kind),
                           value.number, value.denominator, value.text.data(), value.text.size()});
  }
  view = {state.pairs.data(), state.pairs.size()};
}

void* OpenReader(const char* library) noexcept {
  try {
    auto state = std::make_unique<ModuleReaderState>();
    if (std::strcmp(library, "exiv2") == 0) {
      state->reader = MakeExiv2Reader();
    } else if (std::strcmp(library, "taglib") == 0) {
      state->reader = MakeTagLibReader();
    } else {
      return nullptr;
    }
    return state.release();
  } catch (...) {
    return nullptr;
  }
}

bool Read(void* reader, int fd, const char* content_type, std::size_t content_type_length,
          MediaModuleValues* values) noexcept {
  auto& state = *static_cast<ModuleReaderState*>(reader);
  try {
    state.values = PropertyList();
    state.reader->Read(fd, std::string_view(content_type, content_type_length), state.values);
    View(state, *values);
    return true;
  } catch (...) {
    // A malformed file, or one whose claims ran memory out: it gives no values, and the next file
    // is read as usual.
    state.values = PropertyList();
    return false;
  }
}

void CloseReader(void* reader) noexcept { delete static_cast<ModuleReaderState*>(reader); }

constexpr MediaModuleInterface kInterface = {
    kMediaModuleVersion, sizeof(MediaModuleValue), OpenReader, Read, CloseReader,
};

}  // namespace
}  // namespace foldercsv

extern "C" __attribute__((visibility("default"))) const foldercsv::MediaModuleInterface*
foldercsv_media_module() noexcept {
  return &foldercsv::kInterface;
}

// The entry point has the type that the program casts it to.
static_assert(std::is_same_v<decltype(&foldercsv_media_module), foldercsv::MediaModuleEntry>);
