// The content types of names, which must be those that GLib's content-type guess gives, and which
// names their ending decides: for every such name, GLib's guess must be that for a plain name with
// the same ending.
#include "shell/linux/types/type_guess_posix.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/linux/types/glib_library_posix.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

/// A name that `pattern` matches: each wildcard replaced by a letter, each bracket by its first member.
std::string Instance(const std::string& pattern) {
  // Traced: `[Mm]akefile.*` gives `Makefile.q`, the bracket yielding `M` and the star `q`.
  std::string name;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*' || pattern[i] == '?') {
      // The search for the closing bracket starts two characters on, so a `]` right after the `[`
      // counts as a member of the set. A `[` that is never closed falls through and is copied as
      // it stands.
      name += 'q';
    } else if (pattern[i] == '[' && pattern.find(']', i + 2) != std::string::npos) {
      // A negated set has no member to take, so `first` is npos there and `~` is used as a
      // character presumed to be outside the set.
      const std::size_t first = pattern[i + 1] == '!' || pattern[i + 1] == '^' ? std::string::npos : i + 1;
      name += first == std::string::npos ? '~' : pattern[first];
      // Leaves `i` on the closing bracket; the loop's own increment then steps past it.
      i = pattern.find(']', i + 2);
    } else {
      name += pattern[i];
    }
  }
  return name;
}

/// Every pattern of the database's globs2 files.
std::set<std::string> DatabasePatterns() {
  // A set, since several data folders may list the same pattern. A folder without a globs2 file
  // gives a stream that yields no lines, so an empty result means that no database was found.
  std::set<std::string> patterns;
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    std::ifstream lines(std::string(*dir) + "/mime/globs2");
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      // In `50:text/plain:*.txt` the colons are at 2 and 13 and the pattern is what follows the
      // second, up to a third colon if there are further fields. Without a third colon the count
      // passed to substr is far too large, and substr stops at the end of the line. In a line
      // without a colon `type` is npos, `type + 1` wraps to 0, and the second search fails too, so
      // the line is skipped.
      const std::size_t type = line.find(':');
      const std::size_t pattern = line.find(':', type + 1);
      if (pattern != std::string::npos)
        patterns.insert(line.substr(pattern + 1, line.find(':', pattern + 1) - pattern - 1));
    }
  }
  return patterns;
}

// Changes ASCII letters alone and ignores the locale, so the bytes of a UTF-8 name such as `ü.txt`
// stay valid.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

/// `text` with its first byte in upper case, as in `Makefile` or `Readme.txt`.
std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

/// The content type that GLib's g_content_type_guess gives for `name` alone.
std::string GlibGuess(const std::string& name) {
  // With no data and a size of 0 GLib has only the name to go by. The string it returns belongs to
  // the caller, so it is copied before g_free releases it.
  char* const type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  std::string guess = type;
  g_free(type);
  return guess;
}

/// Expects the guesser's type for `name` to be GLib's, and that where it lets the ending of
/// `name` decide, a plain name with that ending gets the same guess from GLib.
void ExpectGuessedAsGlibGuesses(TypeGuesser& guesser, const std::string& name) {
  EXPECT_EQ(guesser.Guess(name), GlibGuess(name)) << name;
  // No value means that the whole name decides, so there is no ending whose promise could be
  // checked.
  const std::optional<std::string_view> ending = guesser.DecidingEnding(name);
  if (!ending) return;
  // For `foo.tar.gz` with the ending `.tar.gz` the plain name is `plain.tar.gz`; for an empty
  // ending it is just `plain`.
  const std::string plain = "plain" + std::string(*ending);
  // The comparison below shows something only if the plain name is itself decided by that ending.
  // A failure here leaves this function but not the test, so the caller goes on with its next
  // name.
  ASSERT_EQ(guesser.DecidingEnding(plain), *ending) << plain;
  EXPECT_EQ(GlibGuess(name), GlibGuess(plain)) << name;
}

TEST(TypeGuesser, DecidesByEndingOnlyWhereGlibAgreesForNamesMatchedWhole) {
  // Chosen for the ways a name can match: whole names in several cases, double extensions, a
  // trailing `~`, hidden files, non-ASCII bytes, names with nothing after the last dot, and the
  // empty name. The expected types are not listed, since they come from GLib at run time.
  const std::string names[] = {
      "Makefile",       "makefile",    "GNUmakefile", "Makefile.am",   "Makefile.in", "README",   "README.md",
      "readme.txt",     "core",        "Core",        "foo.tar.gz",    "foo.gz",      "x.tar.GZ", "file~",
      "notes.txt~",     "x,v",         "libfoo.so.1", "libfoo.so.1.2", "ls.1",        "x.anim3",  "123.vdr",
      "CMakeLists.txt", "meson.build", "a.txt",       ".profile",      "x.profile",   "noext",    "",
      "\xC3\xBC.txt",   "UPPER.TXT",   "a.C",         "a.c",           "foo.",        ".",        "..x",
      "SConscript.py",  "x.7z.001",    "x.pdf.bz2",   "Cargo.lock",
  };
  TypeGuesser guesser;
  for (const std::string& name : names) ExpectGuessedAsGlibGuesses(guesser, name);
}

TEST(TypeGuesser, LetsTheEndingDecideForOrdinaryNames) {
  TypeGuesser guesser;
  // An empty ending and no ending differ: `noext` gives "", so every name decided by the empty
  // ending shares its guess, while `Makefile` gives nullopt because the name as a whole matters.
  // The endings keep the case of the name, as `.JPG` shows.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"file0012345.txt", ".txt"},
      {"photo.JPG", ".JPG"},
      {"a.b.c", ".c"},
      {"noext", ""},
      {"x.tar.gz", ".tar.gz"},
      {"X.TAR.GZ", ".TAR.GZ"},
      {"notes.txt~", ".txt~"},
      {"file~", "~"},
      {"x.tar.gz.txt", ".txt"},
      {"Makefile", std::nullopt},
      {"README.md", std::nullopt},
      {"\xC3\xBC.txt", ".txt"},
  };
  for (const auto& [name, ending] : cases) EXPECT_EQ(guesser.DecidingEnding(name), ending) << name;
}

TEST(TypeGuesser, DecidesByEndingOnlyWhereGlibAgreesForEveryDatabasePattern) {
  const std::set<std::string> patterns = DatabasePatterns();
  if (patterns.empty()) GTEST_SKIP() << "no shared MIME database";
  TypeGuesser guesser;
  // Twice over, so that what the guesser keeps of each name meets every other name.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& pattern : patterns) {
      // For `*.tar.gz` this is `q.tar.gz`. Its variants include `Q.TAR.GZ`, `xq.tar.gz` and, with
      // the leading `q` dropped, `.tar.gz`, a name that is the extension alone.
      const std::string name = Instance(pattern);
      // The pattern's own name in other cases and with more around it, and after a glob's or a
      // literal's beginning, so that several patterns match it.
      for (const std::string& variant :
           {name, Upper(name), Capitalised(name), "x" + name, "x." + name, name + "x", name + ".x",
            "README" + name, "Makefile." + name, "core" + name, name.substr(name.starts_with('q') ? 1 : 0)}) {
        ExpectGuessedAsGlibGuesses(guesser, variant);
      }
    }
  }
}

/// A binary cache of the shared MIME database as update-mime-database writes it: big-endian
/// words, strings ending in a null byte, the suffixes in a tree from their last character.
class CacheBuilder {
 public:
  // The aliases are kept in a map, so they are written sorted by alias, and a second call for the
  // same alias replaces its type.
  CacheBuilder& Alias(const std::string& alias, const std::string& type) {
    aliases_[alias] = type;
    return *this;
  }
  // Literals are written in the order of the calls, repeats included, unlike the aliases and
  // suffixes, which their containers sort and keep unique.
  CacheBuilder& Literal(const std::string& literal) {
    literals_.push_back(literal);
    return *this;
  }
  // The set drops a repeated suffix; each suffix ends in one leaf of the tree.
  CacheBuilder& Suffix(const std::string& suffix) {
    suffixes_.insert(suffix);
    return *this;
  }
  CacheBuilder& Glob(const std::string& glob) {
    globs_.push_back(glob);
    return *this;
  }

  /// The cache's bytes, of version `major`.`minor`.
  std::string Build(int major = 1, int minor = 2) {
    // The header is ten words. Those at 0, 4, 12, 16 and 20 are filled in below, as the place of
    // each list becomes known; the others stay zero. Assigning anew also lets Build be called more
    // than once on the same builder.
    bytes_.assign(40, '\0');
    // Version 1.2 becomes 0x00010002, the major number in the upper half of the word.
    Set(0, static_cast<std::uint32_t>(major << 16 | minor));
    // An offset is noted before the list's count is appended, so it points at the count, with the
    // entries right behind it. The literals and globs below follow the same order.
    Set(4, Size());
    Word(static_cast<std::uint32_t>(aliases_.size()));
    // The entries of all three lists are reserved, as zeros, before a string is written. The
    // strings go to the end of the bytes, so writing them earlier would break up entries that must
    // lie side by side.
    const std::uint32_t alias_entries = Reserve(2 * aliases_.size());
    Set(12, Size());
    Word(static_cast<std::uint32_t>(literals_.size()));
    const std::uint32_t literal_entries = Reserve(3 * literals_.size());
    Set(20, Size());
    Word(static_cast<std::uint32_t>(globs_.size()));
    const std::uint32_t glob_entries = Reserve(3 * globs_.size());
    std::uint32_t at = alias_entries;
    for (const auto& [alias, type] : aliases_) {
      // String appends to `bytes_` before Set runs, which may move the buffer. That does no harm,
      // because places are held as offsets and not as pointers.
      Set(at, String(alias));
      Set(at + 4, String(type));
      at += 8;
    }
    at = literal_entries;
    // Entry returns the place of the next entry, so `at` walks through the reserved block.
    for (const std::string& literal : literals_) at = Entry(at, literal);
    at = glob_entries;
    for (const std::string& glob : globs_) at = Entry(at, glob);
    // Reversed, suffixes with a common end share a common beginning: `.gz` and `.tar.gz` become
    // `zg.` and `zg.rat.`, and so share their first three nodes.
    std::set<std::string> reversed;
    for (const std::string& suffix : suffixes_) reversed.insert(std::string(suffix.rbegin(), suffix.rend()));
    Set(16, Size());
    // The tree starts with two words, the count of the root nodes and their offset. Both are known
    // only once Nodes has returned, so the room is reserved first and filled afterwards.
    const std::uint32_t tree = Reserve(2);
    const auto [count, first] = Nodes(std::vector<std::string>(reversed.begin(), reversed.end()), 0);
    Set(tree, count);
    Set(tree + 4, first);
    return bytes_;
  }

 private:
  std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes_.size()); }
  void Set(std::uint32_t at, std::uint32_t value) {
    // Highest byte first: 50 is written as 0, 0, 0, 50. The four bytes from `at` must already
    // exist, since this overwrites and does not extend.
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>(value >> (24 - 8 * i));
  }
  void Word(std::uint32_t value) {
    bytes_.append(4, '\0');
    Set(Size() - 4, value);
  }
  // Appends that many zero words and gives the offset of the first. With 0 words it appends
  // nothing and gives the current end.
  std::uint32_t Reserve(std::size_t words) {
    const std::uint32_t at = Size();
    bytes_.append(4 * words, '\0');
    return at;
  }
  // Appends the text with its closing null and gives its offset. Equal strings are stored again
  // each time.
  std::uint32_t String(const std::string& text) {
    const std::uint32_t at = Size();
    bytes_ += text;
    bytes_ += '\0';
    return at;
  }
  /// Writes a literal's or a glob's entry at `at`: the pattern, a type and weight 50.
  std::uint32_t Entry(std::uint32_t at, const std::string& pattern) {
    // An entry is three words, 12 bytes in all: the offset of the pattern, the offset of the type,
    // and the weight.
    Set(at, String(pattern));
    Set(at + 4, String("text/x-test"));
    Set(at + 8, 50);
    return at + 12;
  }
  /// Writes the nodes for the reversed suffixes, all of which share their first `depth`
  /// characters; gives their count and where they start.
  std::pair<std::uint32_t, std::uint32_t> Nodes(const std::vector<std::string>& reversed, std::size_t depth) {
    // Groups the suffixes by their next character; each group becomes one node here and one
    // recursive call. The recursion ends because `depth` grows by one each time and no suffix
    // reaches past its own length.
    std::map<char, std::vector<std::string>> children;
    bool leaf = false;
    for (const std::string& suffix : reversed) {
      if (suffix.size() == depth) {
        // At depth 3, of `zg.` and `zg.rat.` the first ends here and makes a leaf, while the
        // second goes on under `r`.
        leaf = true;
      } else {
        children[suffix[depth]].push_back(suffix);
      }
    }
    const std::uint32_t count = static_cast<std::uint32_t>(children.size() + (leaf ? 1 : 0));
    // All siblings are reserved together before the recursion appends the nodes below them, so
    // that a parent can name them by one offset and a count.
    const std::uint32_t first = Reserve(3 * count);
    std::uint32_t at = first;
    // The leaf comes first among its siblings. Its first word stays zero from Reserve, which tells
    // it from a node for a character; the other two hold the type and the weight.
    if (leaf) {
      Set(at + 4, String("text/x-test"));
      Set(at + 8, 50);
      at += 12;
    }
    for (const auto& [character, below] : children) {
      const auto [below_count, below_first] = Nodes(below, depth + 1);
      // Through unsigned char, so that a byte above 127 is not sign-extended into the upper bytes
      // of the word.
      Set(at, static_cast<unsigned char>(character));
      Set(at + 4, below_count);
      Set(at + 8, below_first);
      at += 12;
    }
    return {count, first};
  }

  std::string bytes_;
  std::map<std::string, std::string> aliases_;
  std::vector<std::string> literals_;
  std::set<std::string> suffixes_;
  std::vector<std::string> globs_;
};

// These tests give the guesser its folders with a slash at the end.
std::string Folder(const testing::TempFolder& folder) { return folder.path().string() + "/"; }

TEST(TypeGuesser, ReadsThePatternsOfTheBinaryCache) {
  // Declared before the guesser, so it is destroyed after it and the files last as long as the
  // guesser does.
  testing::TempFolder mime;
  mime.AddFile("mime.cache", CacheBuilder()
                                 .Literal("makefile")
                                 .Literal("a\\b")
                                 .Suffix(".txt")
                                 .Suffix(".tar.gz")
                                 .Suffix("~")
                                 .Suffix("\\x")
                                 .Glob("readme*")
                                 .Build());
  TypeGuesser guesser({Folder(mime)});
  // The endings can be longer or shorter than a suffix in the cache. `y.gz` gives `.gz` though
  // only `.tar.gz` is listed, and `a.txt~` gives `.txt~` though `~` is a suffix by itself.
  // `Makefile` and `README.md` have no ending because they match the literal `makefile` and the
  // glob `readme*` despite their case. The backslashes are plain bytes of the patterns, not
  // escapes.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"a.txt", ".txt"},      {"x.tar.gz", ".tar.gz"},
      {"y.gz", ".gz"},        {"notes~", "~"},
      {"a.txt~", ".txt~"},    {"ab\\x", "\\x"},
      {"noext", ""},          {"Makefile", std::nullopt},
      {"a\\b", std::nullopt}, {"README.md", std::nullopt},
  };
  for (const auto& [name, ending] : cases) EXPECT_EQ(guesser.DecidingEnding(name), ending) << name;
}

TEST(TypeGuesser, DoesNotLetAnExtensionDecideAfterANameThatIsTheExtensionAlone) {
  testing::TempFolder mime;
  // In the tree the node for the `.` of `.gz` has two children: a leaf that ends `.gz`, and `r`,
  // which leads on to `.tar.gz`.
  mime.AddFile("mime.cache", CacheBuilder().Suffix(".gz").Suffix(".tar.gz").Build());
  TypeGuesser guesser({Folder(mime)});
  // The walk for `.gz` ends at the name's start, where `*.tar.gz` leads on: the whole name decides.
  EXPECT_EQ(guesser.DecidingEnding(".gz"), std::nullopt);
  EXPECT_EQ(guesser.DecidingEnding("x.tar.gz"), ".tar.gz");
  // The order of these calls matters, as this name comes after the bare `.gz`. The ending must
  // then be the whole `y.gz` and not `.gz`, while `x.tar.gz` still gets its full extension.
  EXPECT_EQ(guesser.DecidingEnding("y.gz"), "y.gz");
}

TEST(TypeGuesser, DecidesNothingByEndingsFromABrokenCache) {
  const std::string whole = CacheBuilder().Suffix(".tar.gz").Literal("makefile").Build();
  // Cut in the literal list, and in the suffix tree, whose offset is the header's fifth word.
  std::size_t tree = 0;
  // Puts the big-endian word at bytes 16 to 19 together again, which gives the offset of the
  // suffix tree.
  for (int i = 16; i < 20; ++i) tree = tree << 8 | static_cast<unsigned char>(whole[i]);
  // The header takes 40 bytes and the empty alias list one word, so the literal list begins at 44
  // and the first cut leaves nothing of it. In the tree, 8 bytes of count and offset are followed
  // by nodes of 12 bytes, the first at +8 and the second at +20, so the cut at +30 falls inside
  // the last word of the second node.
  for (const std::size_t length : {std::size_t{44}, tree + 30}) {
    testing::TempFolder mime;
    mime.AddFile("mime.cache", whole.substr(0, length));
    TypeGuesser guesser({Folder(mime)});
    EXPECT_EQ(guesser.DecidingEnding("x.tar.gz"), std::nullopt) << length;
  }
}

TEST(TypeGuesser, AsksGlibBesideACacheOfAnotherVersion) {
  testing::TempFolder mime;
  // The cache is well formed apart from its version word, so the version alone must keep it from
  // being used.
  mime.AddFile("mime.cache", CacheBuilder().Build(2, 0));
  mime.AddFile("globs2", "50:text/x-test:*.foo.bar\n");
  TypeGuesser guesser({Folder(mime)});
  EXPECT_EQ(guesser.DecidingEnding("a.foo.bar"), std::nullopt);
  // GlibGuess uses this process's own data folders and not `mime`, so the type in the globs2 file
  // above is not what is expected here.
  EXPECT_EQ(guesser.Guess("a.foo.bar"), GlibGuess("a.foo.bar"));
}

TEST(TypeGuesser, DescribesFromTheFirstFolderWithACommentAndThroughAliases) {
  testing::TempFolder first;
  testing::TempFolder second;
  // The alias stands in the first folder and the file of its new name in the second, so the
  // description of `text/x-old` needs both. The second folder has no cache at all.
  first.AddFile("mime.cache", CacheBuilder().Alias("text/x-old", "text/x-new").Build());
  std::filesystem::create_directory(first / "text");
  std::filesystem::create_directory(second / "text");
  // The only comment here is in a language that the test expects not to be asked for, so the file
  // exists but gives no description, and the search must go on to the second folder.
  first.AddFile("text/x-foreign.xml", "<mime-type><comment xml:lang=\"tlh\">Klingon</comment></mime-type>");
  second.AddFile("text/x-foreign.xml", "<mime-type><comment>second folder's</comment></mime-type>");
  second.AddFile("text/x-new.xml", "<mime-type><comment>new name's</comment></mime-type>");
  TypeGuesser guesser({Folder(first), Folder(second)});
  EXPECT_EQ(guesser.Describe("text/x-foreign"), "second folder's");
  EXPECT_EQ(guesser.Describe("text/x-old"), "new name's");
}

TEST(TypeGuesser, DescribesFromTheNextFolderPastAFifoOrFolderInPlaceOfATypeFile) {
  // A FIFO without a writer would hold up a reader that waits on it.
  const struct {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    int (*make)(const char* path);
  } cases[] = {
      {"FIFO", [](const char* path) { return ::mkfifo(path, 0600); }},
      {"folder", [](const char* path) { return ::mkdir(path, 0700); }},
  };
  for (const auto& test : cases) {
    testing::TempFolder first;
    testing::TempFolder second;
    first.AddFile("mime.cache", CacheBuilder().Build());
    std::filesystem::create_directory(first / "text");
    std::filesystem::create_directory(second / "text");
    // Were the odd entry not made, the second folder would be used for the simple reason that the
    // first has no file, and the test would pass without showing anything.
    ASSERT_EQ(test.make((first / "text/x-odd.xml").c_str()), 0) << test.what;
    second.AddFile("text/x-odd.xml", "<mime-type><comment>second folder's</comment></mime-type>");
    TypeGuesser guesser({Folder(first), Folder(second)});
    EXPECT_EQ(guesser.Describe("text/x-odd"), "second folder's") << test.what;
  }
}

TEST(ReadMimeComment, TakesTheCommentThatGlibTakes) {
  using Outcome = MimeComment::Outcome;
  const std::vector<std::string> c = {"C"};
  // The most preferred language comes first; `C` stands for a comment without an xml:lang
  // attribute.
  const std::vector<std::string> german = {"de_DE", "de", "C"};
  const std::string two =
      "<mime-type><comment>plain</comment><comment xml:lang='de'>Deutsch</comment></mime-type>";
  // kNone goes with text that was read but has no fitting comment, kUnsure with text the reader
  // does not settle itself, such as CDATA, numeric references, a DOCTYPE or broken markup. An
  // empty comment is passed over, the first of several in the same language wins, and a preferred
  // language wins over an earlier plain comment. The French word is split in two literals because
  // a hex escape would take the following `a` as a further digit.
  const struct {
    std::string xml;
    // A reference, so `c` and `german` must outlive the table.
    const std::vector<std::string>& languages;
    Outcome outcome;
    std::string text;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<!--made-->\n" + two + "\n", c, Outcome::kFound, "plain"},
      {two, german, Outcome::kFound, "Deutsch"},
      {"<m><comment>first</comment><comment>second</comment></m>", c, Outcome::kFound, "first"},
      {"<m><comment></comment><comment/><comment>text</comment></m>", c, Outcome::kFound, "text"},
      {"<m><comment> a &amp; &lt;b&gt; &quot;c&apos; </comment></m>", c, Outcome::kFound, " a & <b> \"c' "},
      {"<m a=\"&lt;x\"><comment>x</comment></m>", c, Outcome::kFound, "x"},
      {"<m><comment xml:lang=\"fr\">fran\xC3\xA7"
       "ais</comment></m>",
       c, Outcome::kNone, ""},
      {"<m><glob pattern=\"*.x\"/></m>", c, Outcome::kNone, ""},
      {"<m><comment><![CDATA[x]]></comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>&#65;</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>a&nbsp;b</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>a<b/>c</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>a<!--x-->b</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>a\r\nb</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>\xFF</comment></m>", c, Outcome::kUnsure, ""},
      {std::string("<m><comment>a\0b</comment></m>", 28), c, Outcome::kUnsure, ""},
      {"<!DOCTYPE m><m><comment>x</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>x</comment>", c, Outcome::kUnsure, ""},
      {"<m><comment>x</m></comment>", c, Outcome::kUnsure, ""},
      {"<m><comment>x</comment></m><m/>", c, Outcome::kUnsure, ""},
      {"text<m><comment>x</comment></m>", c, Outcome::kUnsure, ""},
      {"<m a=b><comment>x</comment></m>", c, Outcome::kUnsure, ""},
      {"<m a=\"1\"b=\"2\"><comment>x</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment xml:lang=\"d&amp;e\">x</comment></m>", c, Outcome::kUnsure, ""},
      {"", c, Outcome::kUnsure, ""},
      // Names that begin like the ones looked for, and bytes that matter far into a long run.
      {"<m><commentary>x</commentary></m>", c, Outcome::kNone, ""},
      {"<m><comment xml:language=\"de\">x</comment></m>", c, Outcome::kFound, "x"},
      {"<m><comment>x</commentx></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>a longer text &amp; more</comment></m>", c, Outcome::kFound, "a longer text & more"},
      {"<m a='he said \"yes\" loudly'><comment>it's \"quoted\"</comment></m>", c, Outcome::kFound,
       "it's \"quoted\""},
      {"<m a=\"a longer value <\"><comment>x</comment></m>", c, Outcome::kUnsure, ""},
      {"<m a=\"a longer value\r\"><comment>x</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>a longer text\r\n</comment></m>", c, Outcome::kUnsure, ""},
      {"<m><comment>x</comment></m>\n   trailing text", c, Outcome::kUnsure, ""},
      // The database's own shape, and ones that differ from it by a byte.
      {"<m><comment xml:lang=\"de\"></comment><comment xml:lang=\"de\">y</comment>"
       "<comment xml:lang=\"de\">z</comment></m>",
       german, Outcome::kFound, "y"},
      {"<m><comment>a > b</comment><comment xml:lang=\"de\" >c</comment></m>", german, Outcome::kFound, "c"},
      {"<m><comment xml:lang=\"de\">a &amp; b</comment></m>", german, Outcome::kFound, "a & b"},
      {"<m><comment xml:lang=\"d<e\">x</comment></m>", german, Outcome::kUnsure, ""},
      {"<m><comment xml:lang=\"de\">x</comment ></m>", german, Outcome::kUnsure, ""},
      {"<m><comment xml:lang=\"de\">x\r</comment></m>", german, Outcome::kUnsure, ""},
      {"<m><comment xml:lang=\"de\">x</comment>", german, Outcome::kUnsure, ""},
      {std::string("<m><comment>abcde\0</comment></m>", 32), c, Outcome::kUnsure, ""},
  };
  for (const auto& test : cases) {
    const MimeComment comment = ReadMimeComment(test.xml, test.languages);
    // Both parts are checked, so a case without a found comment must also leave the text empty.
    EXPECT_EQ(comment.outcome, test.outcome) << test.xml;
    EXPECT_EQ(comment.text, test.text) << test.xml;
  }
}

/// Makes in `folder` the database that update-mime-database writes for the `mime-type` elements
/// `types`; false when the tool is missing.
bool MakeDatabase(const testing::TempFolder& folder, const std::string& types) {
  // The tool reads its XML sources from `packages` and writes mime.cache into the folder above it.
  std::filesystem::create_directory(folder / "packages");
  folder.AddFile("packages/test.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n" +
                     types + "</mime-info>\n");
  const std::string command = "update-mime-database '" + folder.path().string() + "' >/dev/null 2>&1";
  // The shell returns a non-zero status when the tool is missing or fails; the cache must also
  // really be there.
  return std::system(command.c_str()) == 0 && std::filesystem::exists(folder / "mime.cache");
}

/// 0 when the guesser guesses as GLib does on a database of two folders that update-mime-database
/// makes, else 1 (2 when it could not make them).
int GuessesOnAFixtureDatabase() {
  // The folders are locals of this function so that returning removes them: std::exit, which the
  // caller uses, does not run the destructors of locals.
  testing::TempFolder first;
  testing::TempFolder second;
  const bool made =
      MakeDatabase(
          first,
          "<mime-type type='text/x-heavy'><glob pattern='*.dup' weight='80'/></mime-type>\n"
          "<mime-type type='text/x-light'><glob pattern='*.dup' weight='20'/></mime-type>\n"
          "<mime-type type='text/x-tie-b'><glob pattern='*.tie'/></mime-type>\n"
          "<mime-type type='text/x-tie-a'><glob pattern='*.tie'/></mime-type>\n"
          "<mime-type type='text/x-upper'><glob pattern='*.Q' case-sensitive='true'/></mime-type>\n"
          "<mime-type type='text/x-lower'><glob pattern='*.q'/></mime-type>\n"
          "<mime-type type='text/x-double'><glob pattern='*.pack.z'/></mime-type>\n"
          "<mime-type type='text/x-single'><glob pattern='*.z'/></mime-type>\n"
          "<mime-type type='text/x-exact'><glob pattern='Exact' case-sensitive='true'/></mime-type>\n"
          "<mime-type type='text/x-any'><glob pattern='AnyCase'/></mime-type>\n"
          "<mime-type type='text/x-note'><glob pattern='note*' weight='30'/></mime-type>\n"
          "<mime-type type='text/x-repeated'><glob pattern='*.mrg' weight='10'/></mime-type>\n"
          "<mime-type type='text/x-doc'>"
          "<glob pattern='Doc[0-9]*' case-sensitive='true' weight='70'/></mime-type>\n") &&
      MakeDatabase(second,
                   "<mime-type type='text/x-second'><glob pattern='*.dup' weight='80'/>"
                   "<glob pattern='*.z' weight='60'/><glob pattern='exact'/></mime-type>\n"
                   "<mime-type type='text/x-tie-a'><glob pattern='*.tie'/><glob pattern='*.TIE' "
                   "case-sensitive='true'/></mime-type>\n"
                   "<mime-type type='text/x-low-note'><glob pattern='*.note' weight='10'/></mime-type>\n"
                   "<mime-type type='text/x-repeated'><glob pattern='*.mrg' weight='10'/></mime-type>\n"
                   "<mime-type type='text/x-tied-b'><glob pattern='*.mrg' weight='50'/></mime-type>\n"
                   "<mime-type type='text/x-tied-c'><glob pattern='*.mrg' weight='50'/></mime-type>\n");
  if (!made) return 2;
  const std::string folders[] = {first.path().string(), second.path().string()};
  // GLib takes an array of C strings closed by a null pointer. The pointers lead into `folders`,
  // which must therefore stay alive and unchanged.
  const char* const glib_folders[] = {folders[0].c_str(), folders[1].c_str(), nullptr};
  // Comes before the first guess in this process. GLib and the guesser get the same folders in the
  // same order, as the order may decide between equal patterns.
  g_content_type_set_mime_dirs(glib_folders);
  TypeGuesser guesser({folders[0] + "/", folders[1] + "/"});
  // `.dup` has weights 80 and 20 in the first folder and 80 again in the second; `.mrg` has 10 in
  // both and two types tied at 50 in the second. Whatever GLib makes of them is the expected
  // answer.
  const std::string names[] = {
      "a.dup",    "A.DUP",    "x.tie",    "X.TIE",      "a.Q",        "a.q",      "A.q",     "x.pack.z",
      "X.PACK.Z", "x.z",      "Exact",    "exact",      "EXACT",      "AnyCase",  "anycase", "ANYCASE",
      "notebook", "Notebook", "note.dup", "notes.note", "Doc1.tie",   "doc1.tie", "Doc1",    "plain",
      "",         ".",        ".dup",     "x.dup~",     "\xC3\xA9.q", "\xFF.dup", "Exact.z", "note.pack.z",
      "x.mrg",
  };
  for (const std::string& name : names) ExpectGuessedAsGlibGuesses(guesser, name);
  // Failed expectations do not stop this process, so they are gathered here into an exit code that
  // the parent can see.
  return ::testing::Test::HasFailure() ? 1 : 0;
}

/// Exits with what GuessesOnAFixtureDatabase gives, once its folders are removed.
[[noreturn]] void GuessOnAFixtureDatabase() { std::exit(GuessesOnAFixtureDatabase()); }

TEST(TypeGuesser, GuessesAsGlibDoesWhereWeightsCaseAndSeveralFoldersDecide) {
  // In a fresh process: GLib keeps the caches it has read, and adds those of the folders it is
  // given to them.
  if (std::system("command -v update-mime-database >/dev/null") != 0)
    GTEST_SKIP() << "no update-mime-database";
  // This style runs the test program anew for the child instead of only forking, so the child
  // starts without the caches that earlier tests made GLib read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A code of 2, for a database that could not be made, fails the test as well.
  EXPECT_EXIT(GuessOnAFixtureDatabase(), ::testing::ExitedWithCode(0), "");
}

TEST(TypeGuesser, GivesNoTypeWhereGlibMustBeAskedAndCannotBeLoaded) {
  testing::TempFolder without_cache;
  // Changes state that outlives this test, so it must be set back below. The checks in between are
  // EXPECTs, which do not return early and so cannot skip that.
  SetGlibFilesForTesting("/nonexistent/libglib-2.0.so.0", "/nonexistent/libgio-2.0.so.0");
  TypeGuesser guesser({Folder(without_cache)});
  EXPECT_EQ(guesser.DecidingEnding("a.txt"), std::nullopt);
  EXPECT_EQ(guesser.Guess("a.txt"), "");
  EXPECT_EQ(guesser.Describe("text/plain"), "");
  SetGlibFilesForTesting("", "");
  // The same guesser and name as before: neither the failed load nor the empty answer may stick.
  EXPECT_EQ(guesser.Guess("a.txt"), GlibGuess("a.txt"));
}

/// Every content type with a file in the database's folders, as `media/subtype`.
std::set<std::string> DatabaseTypes() {
  std::set<std::string> types;
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    std::error_code error;
    // With the error code, a data folder without a `mime` folder gives an iterator already at its
    // end instead of an exception.
    for (const auto& media : std::filesystem::directory_iterator(std::string(*dir) + "/mime", error)) {
      if (!media.is_directory()) continue;
      for (const auto& file : std::filesystem::directory_iterator(media.path(), error)) {
        // `text/plain.xml` gives `text/plain`. The stem loses only the last extension, so dots
        // within a subtype are kept.
        if (file.path().extension() == ".xml") {
          types.insert(media.path().filename().string() + "/" + file.path().stem().string());
        }
      }
    }
  }
  return types;
}

/// Exits with 0 when the guesser describes every type of the database as GLib does in the
/// languages `languages` (as LANGUAGE sets them), else with 1 after naming the first that differs.
[[noreturn]] void DescribeEveryTypeIn(const char* languages) {
  // Set before the guesser is made and before GLib is asked for a description, so that both see
  // the same languages. The 1 replaces a value already in the environment.
  setenv("LANGUAGE", languages, 1);
  TypeGuesser guesser;
  for (const std::string& type : DatabaseTypes()) {
    char* const glib = g_content_type_get_description(type.c_str());
    // GLib may give no description; that counts as an empty one, which is what the guesser returns
    // in that case. g_free accepts null.
    const std::string expected = glib != nullptr ? glib : "";
    g_free(glib);
    const std::string described = guesser.Describe(type.c_str());
    if (described != expected) {
      // Goes to stderr, which the parent's death test captures and shows when the exit code is
      // wrong.
      std::fprintf(stderr, "%s: \"%s\", GLib \"%s\"\n", type.c_str(), described.c_str(), expected.c_str());
      std::exit(1);
    }
  }
  std::exit(0);
}

TEST(TypeGuesser, DescribesEveryDatabaseTypeAsGlibDoes) {
  if (DatabaseTypes().empty()) GTEST_SKIP() << "no shared MIME database";
  // Each language in a fresh process, since GLib keeps each description it has given.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Besides a single language there is a list of two in order of preference, `pt_BR:zh_TW`, and a
  // locale with a modifier, `sr@latin`.
  for (const char* languages : {"", "de_DE.UTF-8", "pt_BR:zh_TW", "sr@latin"}) {
    EXPECT_EXIT(DescribeEveryTypeIn(languages), ::testing::ExitedWithCode(0), "") << languages;
  }
}

}  // namespace
}  // namespace foldercsv
