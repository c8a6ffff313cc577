// The shared MIME database's binary cache of one folder, mapped, and the searches of its suffix
// tree that GLib makes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foldercsv {

/// `c`, or `text` into `lower`, with the ASCII capitals in lower case, as GLib folds a name.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline void LowerAscii(std::string_view text, std::string& lower) {
  lower.resize(text.size());
  // Without branches, so that the compiler can make vector instructions of it.
  char* const out = lower.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out[i] = static_cast<char>(c + (static_cast<unsigned>(c - 'A') < 26u ? 'a' - 'A' : 0));
  }
}

inline std::string LowerAscii(std::string_view text) {
  std::string lower;
  LowerAscii(text, lower);
  return lower;
}

/// A file mapped into memory for reading: `opened` tells whether it could be opened, `bytes` holds
/// it when it is a regular file that could be mapped (an empty file maps to nothing).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  bool opened() const { return opened_; }
  std::string_view bytes() const { return bytes_; }

 private:
  bool opened_ = false;
  std::string_view bytes_;
};

/// The shared MIME database's binary cache of one folder, mapped, whose numbers are big-endian
/// 32-bit words and whose strings end with a null byte. Every read is checked against the file's
/// end: a reading past it sets `broken`, which the caches of a database share.
class MimeCache {
 public:
  MimeCache(const std::string& path, bool& broken) : file_(path), broken_(broken) {}

  bool opened() const { return file_.opened(); }
  /// Whether GLib reads the cache: a file of at least four bytes, of version 1.1 or 1.2. (GLib
  /// reads the folder's text files otherwise.)
  bool Readable() const {
    const std::string_view bytes = file_.bytes();
    return bytes.size() >= 4 && Word16(0) == 1 && (Word16(2) == 1 || Word16(2) == 2);
  }
  bool broken() const { return broken_; }

  /// Word `index`, from 0, counted from `offset`.
  std::uint32_t Word(std::uint64_t offset, std::uint64_t index = 0) const {
    const std::string_view bytes = file_.bytes();
    const std::uint64_t at = offset + index * 4;
    if (at + 4 > bytes.size()) {
      broken_ = true;
      return 0;
    }
    const auto* const word = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return std::uint32_t{word[0]} << 24 | std::uint32_t{word[1]} << 16 | std::uint32_t{word[2]} << 8 |
           word[3];
  }

  /// The string at `offset`; its null byte follows it.
  std::string_view String(std::uint32_t offset) const {
    const std::string_view bytes = file_.bytes();
    const std::size_t end = offset < bytes.size() ? bytes.find('\0', offset) : std::string_view::npos;
    if (end == std::string_view::npos) {
      broken_ = true;
      return {};
    }
    return bytes.substr(offset, end - offset);
  }

  /// The number of entries of `size` bytes that a list may hold: a count beyond the file's size
  /// marks the cache broken.
  std::uint32_t Count(std::uint32_t count, std::size_t size) const {
    if (count > file_.bytes().size() / size) {
      broken_ = true;
      return 0;
    }
    return count;
  }

 private:
  std::uint32_t Word16(std::size_t offset) const {
    const std::string_view bytes = file_.bytes();
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset]) << 8 |
                                      static_cast<unsigned char>(bytes[offset + 1]));
  }

  MappedFile file_;
  bool& broken_;
};

// Where the lists sit, as offsets in the cache's header.
constexpr std::uint32_t kAliasListOffset = 4;
constexpr std::uint32_t kLiteralListOffset = 12;
constexpr std::uint32_t kSuffixTreeOffset = 16;
constexpr std::uint32_t kGlobListOffset = 20;

// The weight word of a pattern: the weight in its low byte, and a flag for a pattern that must
// match in case.
constexpr std::uint32_t kWeightMask = 0xFF;
constexpr std::uint32_t kCaseSensitive = 0x100;

/// A name's byte as GLib compares it with a node's character: widened as a signed char, so that
/// a byte beyond ASCII matches no code point of the tree.
inline std::uint32_t TreeCharacter(char c) {
  return static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(c)));
}

/// The node among the `count` children from `first` whose character is `character`, found as
/// GLib's binary search finds it.
std::optional<std::uint32_t> FindChild(const MimeCache& tree, std::uint32_t count, std::uint32_t first,
                                       std::uint32_t character);

/// The root's child for `character`, found once for each byte: `known` holds, for each, 0 while
/// not yet looked for, 1 for none, else the child.
std::optional<std::uint32_t> RootChild(const MimeCache& tree, std::array<std::uint32_t, 256>& known,
                                       std::uint32_t count, std::uint32_t first, std::uint32_t character);

/// Whether the `count` children from `first` are all leaves, so that no byte leads further.
bool HasLeavesAlone(const MimeCache& tree, std::uint32_t count, std::uint32_t first);

}  // namespace foldercsv
