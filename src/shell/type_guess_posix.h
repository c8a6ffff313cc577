// Which file names GLib's content-type guess decides by their extension alone.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace foldercsv {

/// Tells which file names GLib's content-type guess decides by their extension alone: those that
/// no pattern of the shared MIME database can match but ones of the form `*.ext`. A name that a
/// literal (`Makefile`, `core`), an ending beyond the extension (`*.tar.gz`, `*~`) or a glob
/// (`README*`, `*.[1-9]`) may match is decided by the whole name.
class TypeGuesser {
 public:
  /// Reads the file-name patterns of the shared MIME database from the folders where GLib looks.
  TypeGuesser();
  TypeGuesser(const TypeGuesser&) = delete;
  TypeGuesser& operator=(const TypeGuesser&) = delete;

  /// The part of `name` (a name without a folder) from its last full stop, or an empty view when
  /// it has none, if that part alone decides the guess for `name`; nothing when the whole name may
  /// matter. Two names with the same deciding extension are guessed alike.
  std::optional<std::string_view> DecidingExtension(std::string_view name);

  /// The content type that g_content_type_guess gives for `name`.
  static std::string Guess(std::string_view name);

 private:
  /// A pattern for fnmatch, with what every name that it matches shows, in lower case.
  struct Glob {
    std::string pattern;
    bool plain = true;                // false: too intricate to read, so fnmatch decides alone
    std::string head;                 // the literal text it begins with
    std::string tail;                 // the literal text it ends with
    std::vector<std::string> pieces;  // every literal run
    std::bitset<256> last;            // the bytes that may end a name
  };

  /// What `pattern` demands of the names it matches.
  static Glob ParseGlob(std::string_view pattern);
  void ReadPatterns(const std::string& mime_folder);
  void AddPattern(std::string_view pattern);
  bool MayMatchBeyondExtension(std::string_view name);
  bool GlobMayMatch(const Glob& glob) const;

  bool usable_ = true;  // every pattern file that GLib may read could be read here
  std::unordered_set<std::string> literals_;
  std::bitset<64 * 128> literal_shapes_;  // by length and first byte, to pass most names by quickly
  std::array<std::vector<std::string>, 256> endings_;  // by their last byte
  std::unordered_set<std::string> seen_endings_;
  std::vector<Glob> globs_;
  std::unordered_set<std::string> seen_globs_;
  std::string lower_;  // the name being looked at, in lower case
};

}  // namespace foldercsv
