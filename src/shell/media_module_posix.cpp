// The media module's side of its boundary with the program: the readers behind plain functions,
// and their facts handed over as views of the module's own copy.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/media_module_posix.h"

namespace foldercsv {
namespace {

/// One reader of the module and the facts of its last read, which the views handed to the
/// program point into.
struct ModuleReaderState {
  std::unique_ptr<MediaReader> reader;
  MediaFacts facts;
  std::vector<MediaModuleText> list_items[std::size(kModuleLists)];
};

MediaModuleText ViewOf(const std::wstring& text) { return {text.data(), text.size()}; }

/// Points `view` into `state`'s facts.
void View(ModuleReaderState& state, MediaModuleFacts& view) {
  const MediaFacts& facts = state.facts;
  view.date_taken = facts.date_taken.data();
  view.date_taken_length = facts.date_taken.size();
  for (std::size_t i = 0; i < std::size(kModuleTexts); ++i) view.texts[i] = ViewOf(facts.*kModuleTexts[i]);
  for (std::size_t i = 0; i < std::size(kModuleLists); ++i) {
    std::vector<MediaModuleText>& items = state.list_items[i];
    items.clear();
    for (const std::wstring& item : facts.*kModuleLists[i]) items.push_back(ViewOf(item));
    view.lists[i] = {items.data(), items.size()};
  }
  for (std::size_t i = 0; i < std::size(kModuleNumbers); ++i) view.numbers[i] = facts.*kModuleNumbers[i];
  for (std::size_t i = 0; i < std::size(kModuleRationals); ++i) {
    const Rational& rational = facts.*kModuleRationals[i];
    view.rationals[i] = {rational.numerator, rational.denominator};
  }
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
          MediaModuleFacts* facts) noexcept {
  auto& state = *static_cast<ModuleReaderState*>(reader);
  try {
    state.facts = MediaFacts();
    state.reader->Read(fd, std::string_view(content_type, content_type_length), state.facts);
    View(state, *facts);
    return true;
  } catch (...) {
    // A malformed file, or one whose claims ran memory out: it gives no facts, and the next file
    // is read as usual.
    state.facts = MediaFacts();
    return false;
  }
}

void CloseReader(void* reader) noexcept { delete static_cast<ModuleReaderState*>(reader); }

constexpr MediaModuleInterface kInterface = {
    kMediaModuleVersion, sizeof(MediaModuleFacts), OpenReader, Read, CloseReader,
};

}  // namespace
}  // namespace foldercsv

extern "C" __attribute__((visibility("default"))) const foldercsv::MediaModuleInterface*
foldercsv_media_module() noexcept {
  return &foldercsv::kInterface;
}

// The entry point has the type that the program casts it to.
static_assert(std::is_same_v<decltype(&foldercsv_media_module), foldercsv::MediaModuleEntry>);
