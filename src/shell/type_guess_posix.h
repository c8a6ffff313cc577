// Which file names GLib's content-type guess decides by their ending alone.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace foldercsv {

/// Tells which file names GLib's content-type guess decides by their ending alone: those that no
/// pattern of the shared MIME database can match but endings, of the form `*.ext` (`*.txt`) or
/// longer (`*.tar.gz`, `*~`). A name that a literal (`Makefile`, `core`) or a glob (`README*`,
/// `*.[1-9]`) may match is decided by the whole name.
class TypeGuesser {
 public:
  /// Reads the file-name patterns of the shared MIME database from the folders where GLib looks.
  TypeGuesser();
  TypeGuesser(const TypeGuesser&) = delete;
  TypeGuesser& operator=(const TypeGuesser&) = delete;

  /// The ending of `name` (a name without a folder) that decides its guess, if one does: from its
  /// last full stop, or from the start of the longest ending pattern that matches it where that
  /// starts earlier (an empty view for neither); nothing when the whole name may matter. Two names
  /// with the same deciding ending are guessed alike.
  std::optional<std::string_view> DecidingEnding(std::string_view name);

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
  /// Whether a literal or a glob may match `name`, whose lower case is in `lower_`.
  bool MayMatchLiteralOrGlob(std::string_view name);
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
