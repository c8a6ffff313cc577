// The content types of file names, and their descriptions, as GLib gives them.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/text_lookup.h"

namespace foldercsv {

class MimeCache;

/// What a content type's file in the shared MIME database (`text/plain.xml`) says of its
/// description, as GLib reads it.
struct MimeComment {
  enum class Outcome {
    kFound,   // `text` is the description
    kNone,    // the file holds no description in any of the languages
    kUnsure,  // the file is not of the plain form read here: GLib's own reading decides
  };
  Outcome outcome = Outcome::kUnsure;
  std::string text;
};

/// Reads from `xml` the description that GLib takes: the text of the first `comment` element in
/// the most desirable of `languages` (most desirable first; a comment without `xml:lang` is in
/// "C"). Unsure of any file beyond the plain XML that the database is written in: CDATA, a
/// DOCTYPE, character references, markup inside a comment, a carriage return, bytes that are
/// not UTF-8, or a document that is not whole.
MimeComment ReadMimeComment(std::string_view xml, const std::vector<std::string>& languages);

/// Guesses content types from file names exactly as GLib's g_content_type_guess does for a name
/// alone, by reading the shared MIME database's binary caches where GLib reads them (the
/// literal names, the suffix tree and the globs), and tells which names are guessed by their
/// ending alone. Describes content types as GLib does. The caches are opened on first need, so
/// that a run that meets no entry never opens them; GLib is asked only where no cache serves or
/// one is broken.
class TypeGuesser {
 public:
  /// Uses the shared MIME database in the folders where GLib looks.
  TypeGuesser();
  /// Uses the databases in `mime_folders` (each ending in `/`), in that order.
  explicit TypeGuesser(std::vector<std::string> mime_folders);
  TypeGuesser(const TypeGuesser&) = delete;
  TypeGuesser& operator=(const TypeGuesser&) = delete;
  ~TypeGuesser();

  /// The ending of `name` (a name without a folder) that decides its guess, if one does: two
  /// names with the same deciding ending are guessed alike. It starts at the name's last full
  /// stop, or earlier where the database's endings reach further (an empty view for a name
  /// without one that no ending matches); nothing when the whole name may matter, as for a
  /// name that a literal (`Makefile`) or a glob (`README*`) may match.
  std::optional<std::string_view> DecidingEnding(std::string_view name);

  /// The content type that g_content_type_guess gives for `name` alone: read from the caches,
  /// else asked of GLib; empty when GLib is then missing.
  std::string Guess(std::string_view name);

  /// The description that g_content_type_get_description gives for `content_type`: read from
  /// the database's file for the type where that is of the plain form, else asked of GLib.
  std::string Describe(const char* content_type);

 private:
  /// A pattern for fnmatch, with what every name that it matches shows, in lower case.
  struct Glob {
    std::string pattern;
    bool plain = true;                // false: too intricate to read, so fnmatch decides alone
    std::string head;                 // the literal text it begins with
    std::string tail;                 // the literal text it ends with
    std::vector<std::string> pieces;  // every literal run
    /// The bytes that each of the name's last characters may be, one set for each of the pattern's
    /// characters after its last `*` (its whole length when it has none).
    std::vector<std::bitset<256>> tail_bytes;
    bool starred = false;  // it holds a `*`, so that names may be longer than `tail_bytes`
  };
  /// The types that a name's lookup has found so far, with their weights.
  struct Matches;

  /// What `pattern` demands of the names it matches.
  static Glob ParseGlob(std::string_view pattern);
  /// Opens the caches of every folder, and reads their literals and globs, the first time only.
  void OpenDatabase();
  /// Whether the caches answer names: one at least is read, and none was found broken.
  bool CachesServe();
  void AddLiteral(const std::string& lower);
  /// Whether a literal or a glob may match `name`, whose lower case is in `lower_`.
  bool MayMatchLiteralOrGlob(std::string_view name);
  bool GlobMayMatch(const Glob& glob, std::string_view name) const;
  /// GLib's lookup of `name`, whose lower case is in `lower_`, in every cache.
  void LookUp(std::string_view name, Matches& matches);
  /// The type of the first literal that is `name`, in the first cache that holds it; with
  /// `any_case` false, one that must match in case stops the search.
  std::optional<std::string_view> LiteralType(std::string_view name, bool any_case);
  /// Walks the tree of cache `cache` down from its root by the bytes of `name` from its last, as
  /// far as they lead, into `suffix_path_`; gives the index of the first byte of `name` on whose
  /// value the walk did not depend.
  std::size_t WalkSuffixTree(std::size_t cache, std::string_view name);
  /// Adds the types of the longest suffix of `name` that each cache's tree holds; with
  /// `any_case` false, of suffixes that match in any case only.
  void AddSuffixMatches(std::string_view name, bool any_case, Matches& matches);
  /// The index of the first byte of `name` on which no cache's walk depended; sets `leaf_seen`
  /// where a walk passed a suffix that some pattern ends with, and `left_open` where one reached
  /// the name's start at a node that leads further.
  std::size_t SuffixStart(std::string_view name, bool& leaf_seen, bool& left_open);
  void AddGlobMatches(std::string_view name, bool any_case, Matches& matches);
  /// The type that `content_type` is an alias of, by the caches' alias lists; else itself.
  std::string_view Unalias(std::string_view content_type) const;
  /// How reading a type's file of one folder went.
  enum class TypeFile {
    kMissing,     // it could not be opened: GLib goes on to the next folder
    kOther,       // not a regular file: GLib finds no description in it (or waits on a FIFO)
    kUnreadable,  // empty, too large to hold, or not read whole: GLib's own reading decides
    kRead,        // its bytes are in `type_file_`
  };
  /// Opens each folder's `mime/` folder, the first time only; the ones missing are not asked again.
  void OpenTypeFolders();
  /// Reads `name` (`text/plain.xml`) from the folder open as `folder` into `type_file_`.
  TypeFile ReadTypeFile(int folder, const std::string& name);
  static std::string GlibGuess(std::string_view name);
  static std::string GlibDescription(const char* content_type);

  std::vector<std::string> mime_folders_;
  bool database_read_ = false;
  std::vector<std::unique_ptr<MimeCache>> caches_;  // the binary caches that GLib reads, in folder order
  bool caches_usable_ = true;                       // no cache was left unread
  bool caches_broken_ = false;                      // a cache was read past its end
  /// For each cache, its suffix tree root's child for each byte, as RootChild keeps them.
  using RootChildren = std::array<std::uint32_t, 256>;
  std::vector<RootChildren> root_children_;
  std::vector<std::string> languages_;  // GLib's language names, once asked for
  bool type_folders_opened_ = false;
  std::vector<FileDescriptor> type_folders_;  // the folders of type files that could be opened, in order
  std::string type_file_;                     // the bytes of the type file read last, its room kept

  std::unordered_set<std::string> literals_;
  std::bitset<64 * 128> literal_shapes_;  // by length and first byte, to pass most names by quickly
  std::vector<Glob> globs_;
  std::string lower_;  // the name being looked at, in lower case
  /// The children of each node that a walk down a suffix tree passed, from the root's.
  struct Children {
    std::uint32_t count;
    std::uint32_t first;
  };
  std::vector<Children> suffix_path_;
  bool walk_left_open_ = false;  // the last walk reached the name's start at a node that leads further
  /// Whether each extension (from a name's last full stop) met lately decides alone: no walk down
  /// a tree looked further.
  RecentTexts<bool, 256> known_extensions_;
};

}  // namespace foldercsv
