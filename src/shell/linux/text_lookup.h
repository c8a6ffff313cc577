// Looking values up by text: hash maps keyed by strings that views can search, and the few values
// last found, at hand without hashing their texts whole.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace foldercsv {

/// Hashes strings and views of them alike, so that a view can look up a string key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

/// The values last kept for texts, each in a slot chosen by the text's length and a few of its
/// bytes: a folder's entries share a few endings and types, which are then found without hashing
/// them whole. A text whose slot another has taken over is simply not found.
template <class Value, std::size_t kSlots>
class RecentTexts {
 public:
  /// The value kept for `text`, or null.
  const Value* Find(std::string_view text) const {
    const Slot& slot = slots_[SlotOf(text)];
    return slot.filled && slot.text == text ? &slot.value : nullptr;
  }

  /// Keeps `value` for `text`, in place of what its slot held.
  void Keep(std::string_view text, Value value) {
    Slot& slot = slots_[SlotOf(text)];
    slot.filled = true;
    slot.text = text;
    slot.value = value;
  }

 private:
  struct Slot {
    bool filled = false;
    std::string text;
    Value value{};
  };

  /// A mix of the text's length, its last byte and its middle one, which sets most texts apart.
  static std::size_t SlotOf(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [](char c) { return std::size_t{static_cast<unsigned char>(c)}; };
    return (text.size() * 31 + byte(text.back()) * 7 + byte(text[text.size() / 2])) % kSlots;
  }

  std::array<Slot, kSlots> slots_;
};

}  // namespace foldercsv
