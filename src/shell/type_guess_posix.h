// Which file names GLib's content-type guess decides by their ending alone.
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

namespace foldercsv {

class MappedFile;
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

/// Tells which file names GLib's content-type guess decides by their ending alone: those that no
/// pattern of the shared MIME database can match but endings, of the form `*.ext` (`*.txt`) or
/// longer (`*.tar.gz`, `*~`). A name that a literal (`Makefile`, `core`) or a glob (`README*`,
/// `*.[1-9]`) may match is decided by the whole name. Describes content types as GLib does.
/// The database is read on first need, so that a run that meets no entry never reads it.
class TypeGuesser {
 public:
  /// Uses the shared MIME database in the folders where GLib looks.
  TypeGuesser();
  /// Uses the databases in `mime_folders` (each ending in `/`), in that order.
  explicit TypeGuesser(std::vector<std::string> mime_folders);
  TypeGuesser(const TypeGuesser&) = delete;
  TypeGuesser& operator=(const TypeGuesser&) = delete;
  ~TypeGuesser();

  /// The ending of `name` (a name without a folder) that decides its guess, if one does: from its
  /// last full stop, or from the start of the longest ending pattern that matches it where that
  /// starts earlier (an empty view for neither); nothing when the whole name may matter. Two names
  /// with the same deciding ending are guessed alike.
  std::optional<std::string_view> DecidingEnding(std::string_view name);

  /// The content type that g_content_type_guess gives for `name`.
  static std::string Guess(std::string_view name);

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
    std::bitset<256> last;            // the bytes that may end a name
  };

  /// What `pattern` demands of the names it matches.
  static Glob ParseGlob(std::string_view pattern);
  /// Reads the patterns of every folder, the first time only.
  void ReadDatabase();
  /// Reads the patterns of the database in `mime_folder` (ending in `/`): from its binary cache
  /// where GLib would read that, else from its text files.
  void ReadPatterns(const std::string& mime_folder);
  void ReadCachePatterns(MimeCache& cache);
  /// Reads `count` nodes of the cache's suffix tree from `first`, below the characters
  /// `reversed` (the suffix so far, last character first, holding `dots` full stops).
  void ReadSuffixNodes(MimeCache& cache, std::uint32_t count, std::uint32_t first, std::u32string& reversed,
                       int dots);
  void AddSuffix(const std::u32string& reversed);
  /// Adds a pattern that fnmatch reads: a literal, an ending (`*` and no wildcard) or a glob.
  void AddPattern(std::string_view pattern);
  void AddLiteral(const std::string& lower);
  /// Adds the ending of a pattern `*ending`, in lower case.
  void AddEnding(std::string_view lower);
  /// Whether a literal or a glob may match `name`, whose lower case is in `lower_`.
  bool MayMatchLiteralOrGlob(std::string_view name);
  bool GlobMayMatch(const Glob& glob) const;
  /// The type that `content_type` is an alias of, by the caches' alias lists; else itself.
  std::string_view Unalias(std::string_view content_type) const;
  static std::string GlibDescription(const char* content_type);

  std::vector<std::string> mime_folders_;
  bool database_read_ = false;
  std::vector<std::unique_ptr<MappedFile>> caches_;  // the binary caches read, in folder order
  bool caches_usable_ = true;                        // no cache was left unread
  std::vector<std::string> languages_;               // GLib's language names, once asked for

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
