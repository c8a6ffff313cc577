// Content types guessed from file names as GLib guesses them, kept per extension where that is exact.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace foldercsv {

/// Guesses content types from file names exactly as g_content_type_guess does, and remembers the
/// answer for each extension among the names that no pattern but one of the form `*.ext` can
/// match: the guess for such a name depends on its extension alone. Every other name (one that a
/// literal such as `Makefile`, an ending such as `*.tar.gz` or `*~`, or a glob such as `README*`
/// may match) is handed to GLib each time.
class TypeGuesser {
 public:
  /// Reads the file-name patterns of the shared MIME database from the folders where GLib looks.
  TypeGuesser();
  TypeGuesser(const TypeGuesser&) = delete;
  TypeGuesser& operator=(const TypeGuesser&) = delete;

  /// The content type that g_content_type_guess gives for `name`, a name without a folder.
  const std::string& Guess(const std::string& name);

 private:
  /// A pattern for fnmatch, with what every name that it matches shows, in lower case.
  struct Glob {
    std::string pattern;
    bool plain = true;                 // false: too intricate to read, so fnmatch decides alone
    std::string head;                  // the literal text it begins with
    std::string tail;                  // the literal text it ends with
    std::vector<std::string> pieces;   // every literal run
    std::bitset<256> last;             // the bytes that may end a name
  };

  /// What `pattern` demands of the names it matches.
  static Glob ParseGlob(std::string_view pattern);
  void ReadPatterns(const std::string& mime_folder);
  void AddPattern(std::string_view pattern);
  bool MayMatchBeyondExtension(const std::string& name);
  bool GlobMayMatch(const Glob& glob) const;
  const std::string& GuessWithGlib(const std::string& name);

  bool usable_ = true;  // every pattern file that GLib may read could be read here
  std::unordered_set<std::string> literals_;
  std::array<std::vector<std::string>, 256> endings_;  // by their last byte
  std::unordered_set<std::string> seen_endings_;
  std::vector<Glob> globs_;
  std::unordered_set<std::string> seen_globs_;
  std::unordered_map<std::string, std::string> by_extension_;
  std::string lower_;     // the name being guessed, in lower case
  std::string uncached_;  // the last guess that was not kept
};

}  // namespace foldercsv
