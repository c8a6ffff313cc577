// Which file names GLib's content-type guess decides by their ending alone.
#include "shell/linux/types/type_guess_posix.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/utf8.h"
#include "shell/linux/types/desktop_posix.h"
#include "shell/linux/types/glib_library_posix.h"

namespace foldercsv {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void LowerAscii(std::string_view text, std::string& lower) {
  lower.resize(text.size());
  // Without branches, so that the compiler can make vector instructions of it.
  char* const out = lower.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out[i] = static_cast<char>(c + (static_cast<unsigned>(c - 'A') < 26u ? 'a' - 'A' : 0));
  }
}

std::string LowerAscii(std::string_view text) {
  std::string lower;
  LowerAscii(text, lower);
  return lower;
}

std::size_t Byte(char c) { return static_cast<unsigned char>(c); }

/// Where a text of its length and first byte falls among the literal patterns' shapes.
std::size_t Shape(std::string_view text) {
  return std::min<std::size_t>(text.size(), 63) * 128 + (Byte(text[0]) & 127);
}

/// Whether the shape of `pattern` is one that ParseGlob reads with certainty: no escapes and no
/// character classes. (An unclosed `[` stands for itself there, as it does for fnmatch.)
bool IsPlainGlob(std::string_view pattern) {
  if (pattern.find('\\') != std::string_view::npos) return false;
  for (const std::string_view open : {"[:", "[=", "[."}) {
    if (pattern.find(open) != std::string_view::npos) return false;
  }
  return true;
}

/// Where the bracket expression that opens at `open` closes, or npos.
std::size_t BracketEnd(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading `]` stands for itself
  return pattern.find(']', i);
}

/// The bytes that the bracket expression with `content` (between its brackets) matches. A range
/// other than one of digits, whose extent may follow the locale's collation, counts as any byte.
std::bitset<256> BracketBytes(std::string_view content) {
  const bool negated = !content.empty() && (content[0] == '!' || content[0] == '^');
  if (negated) content.remove_prefix(1);
  std::bitset<256> bytes;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (i + 2 < content.size() && content[i + 1] == '-') {
      const char first = content[i];
      const char last = content[i + 2];
      if (first < '0' || last > '9' || first > last) return std::bitset<256>().set();
      for (char c = first; c <= last; ++c) bytes.set(Byte(c));
      i += 2;
    } else {
      bytes.set(Byte(content[i]));
    }
  }
  return negated ? ~bytes : bytes;
}

}  // namespace

/// A file mapped into memory for reading: `opened` tells whether it could be opened, `bytes` holds
/// it when it is a regular file that could be mapped (an empty file maps to nothing).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    // Without waiting, should the path name a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    opened_ = true;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      const auto size = static_cast<std::size_t>(status.st_size);
      void* const address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (address != MAP_FAILED) bytes_ = std::string_view(static_cast<const char*>(address), size);
    }
    ::close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (!bytes_.empty()) ::munmap(const_cast<char*>(bytes_.data()), bytes_.size());
  }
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

namespace {

/// The node among the `count` children from `first` whose character is `character`, found as
/// GLib's binary search finds it.
std::optional<std::uint32_t> FindChild(const MimeCache& tree, std::uint32_t count, std::uint32_t first,
                                       std::uint32_t character) {
  int low = 0;
  int high = static_cast<int>(tree.Count(count, 12)) - 1;
  while (low <= high && !tree.broken()) {
    const int middle = (low + high) / 2;
    const std::uint32_t node = first + 12 * static_cast<std::uint32_t>(middle);
    const std::uint32_t found = tree.Word(node);
    if (found < character) {
      low = middle + 1;
    } else if (found > character) {
      high = middle - 1;
    } else {
      return node;
    }
  }
  return std::nullopt;
}

/// The root's child for `character`, found once for each byte: `known` holds, for each, 0 while
/// not yet looked for, 1 for none, else the child.
std::optional<std::uint32_t> RootChild(const MimeCache& tree, std::array<std::uint32_t, 256>& known,
                                       std::uint32_t count, std::uint32_t first, std::uint32_t character) {
  std::uint32_t& slot = known[character & 0xFF];
  if (slot == 0) {
    const std::optional<std::uint32_t> node = FindChild(tree, count, first, character);
    // A node where the header lies cannot be told from those marks, and is looked for each time.
    if (node && *node < 2) return node;
    slot = node.value_or(1);
  }
  if (slot == 1) return std::nullopt;
  return slot;
}

/// Whether the `count` children from `first` are all leaves, so that no byte leads further.
bool HasLeavesAlone(const MimeCache& tree, std::uint32_t count, std::uint32_t first) {
  for (std::uint32_t i = 0; i < tree.Count(count, 12); ++i) {
    if (tree.Word(first, 3 * std::uint64_t{i}) != 0) return false;
  }
  return true;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

/// For each byte, whether it may begin a name (1) or continue one (2).
constexpr std::array<unsigned char, 256> kNameBytes = [] {
  std::array<unsigned char, 256> bytes{};
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    bytes[static_cast<std::size_t>(c)] = static_cast<unsigned char>(
        (start ? 1 : 0) | (start || (c >= '0' && c <= '9') || c == '.' || c == '-' ? 2 : 0));
  }
  return bytes;
}();

bool IsNameStart(char c) { return (kNameBytes[static_cast<unsigned char>(c)] & 1) != 0; }

bool IsNameCharacter(char c) { return (kNameBytes[static_cast<unsigned char>(c)] & 2) != 0; }

/// Reads a type's XML file the way GLib's description lookup does, within the plain XML that the
/// database is written in; anything else makes it unsure.
class CommentReader {
 public:
  CommentReader(std::string_view xml, const std::vector<std::string>& languages)
      : xml_(xml), languages_(languages) {
    open_.reserve(8);
  }

  MimeComment Read() {
    // GLib's XML parser takes UTF-8 without a null byte alone, and rewrites carriage returns.
    if (xml_.find('\0') != std::string_view::npos || xml_.find('\r') != std::string_view::npos ||
        !IsUtf8(xml_))
      return {};
    while (pos_ < xml_.size() && !unsure_) Step();
    if (unsure_ || !open_.empty() || !root_seen_) return {};
    if (best_level_ == 0) return {MimeComment::Outcome::kNone, {}};
    return {MimeComment::Outcome::kFound, best_};
  }

 private:
  /// Reads one run of text or one piece of markup.
  void Step() {
    if (xml_[pos_] != '<') return ReadText();
    const char next = pos_ + 1 < xml_.size() ? xml_[pos_ + 1] : '<';
    if (next == '!') {
      // Markup other than a comment is a DOCTYPE or a CDATA section.
      if (xml_.substr(pos_).starts_with("<!--")) return in_comment_ ? Fail() : Skip("-->");
      return Fail();
    }
    if (next == '?') return in_comment_ ? Fail() : Skip("?>");
    if (next == '/') return ReadEndTag();
    if (in_comment_) return Fail();
    ReadStartTag();
  }

  void Fail() { unsure_ = true; }

  void Skip(std::string_view end) {
    const std::size_t at = xml_.find(end, pos_);
    if (at == std::string_view::npos) return Fail();
    pos_ = at + end.size();
  }

  /// Reads text up to the next markup: only white space outside the root element. The text of a
  /// comment that could not be taken (one as desirable was taken before) is only checked.
  void ReadText() {
    const std::size_t start = pos_;
    pos_ = std::min(xml_.find('<', start), xml_.size());
    const std::string_view text = xml_.substr(start, pos_ - start);
    if (open_.empty()) {
      if (text.find_first_not_of(" \t\n") != std::string_view::npos) Fail();
      return;
    }
    const bool referenced = text.find('&') != std::string_view::npos;
    if (!in_comment_ || comment_level_ <= best_level_) {
      if (referenced && !Unescape(text, nullptr)) Fail();
      return;
    }
    comment_text_.clear();
    if (!referenced) {
      comment_text_.assign(text);
    } else if (!Unescape(text, &comment_text_)) {
      Fail();
    }
  }

  /// Puts `text` with its five predefined entities replaced into `decoded`, unless that is null;
  /// false for any other reference (character references too).
  static bool Unescape(std::string_view text, std::string* decoded) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    for (;;) {
      const std::size_t reference = text.find('&');
      if (decoded != nullptr) decoded->append(text.substr(0, reference));
      if (reference == std::string_view::npos) return true;
      text.remove_prefix(reference);
      const auto* entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                        [&](const auto& e) { return text.starts_with(e.first); });
      if (entity == std::end(kEntities)) return false;
      if (decoded != nullptr) *decoded += entity->second;
      text.remove_prefix(entity->first.size());
    }
  }

  /// Reads a name at the current position, or fails. `likely` is taken without a look at each
  /// byte where it is the name there.
  std::string_view ReadName(std::string_view likely = {}) {
    const std::size_t start = pos_;
    if (!likely.empty() && xml_.size() - pos_ > likely.size() &&
        xml_.compare(pos_, likely.size(), likely) == 0 && !IsNameCharacter(xml_[pos_ + likely.size()])) {
      pos_ += likely.size();
      return xml_.substr(start, likely.size());
    }
    if (pos_ >= xml_.size() || !IsNameStart(xml_[pos_])) {
      Fail();
      return {};
    }
    while (pos_ < xml_.size() && IsNameCharacter(xml_[pos_])) ++pos_;
    return xml_.substr(start, pos_ - start);
  }

  void ReadEndTag() {
    pos_ += 2;
    const std::string_view name = ReadName(open_.empty() ? std::string_view() : open_.back());
    if (unsure_ || open_.empty() || name != open_.back() || pos_ >= xml_.size() || xml_[pos_] != '>')
      return Fail();
    ++pos_;
    open_.pop_back();
    in_comment_ = !open_.empty() && open_.back() == "comment";
    if (name == "comment") EndComment();
  }

  /// Takes the text of the comment just closed if it is the most desirable yet, as GLib's
  /// parser does: the first text in a language that is more desirable than any before.
  void EndComment() {
    if (!comment_text_.empty() && comment_level_ > best_level_) {
      best_ = std::move(comment_text_);
      best_level_ = comment_level_;
    }
    comment_text_.clear();
  }

  void ReadStartTag() {
    if (open_.empty() && root_seen_) return Fail();  // a second root element
    ++pos_;
    const std::string_view name = ReadName("comment");
    std::string_view language = "C";
    bool language_seen = false;
    for (;;) {
      const std::size_t before = pos_;
      while (pos_ < xml_.size() && IsXmlSpace(xml_[pos_])) ++pos_;
      if (unsure_ || pos_ >= xml_.size()) return Fail();
      if (xml_[pos_] == '>' || xml_.substr(pos_).starts_with("/>")) break;
      if (pos_ == before) return Fail();  // attributes are set apart by white space
      const std::string_view attribute = ReadName("xml:lang");
      bool referenced = false;
      const std::string_view value = ReadValue(referenced);
      if (unsure_) return;
      if (attribute == "xml:lang" && !language_seen) {
        language_seen = true;
        language = value;
        if (referenced) return Fail();  // written with references
      }
    }
    const bool empty = xml_[pos_] == '/';
    pos_ += empty ? 2 : 1;
    root_seen_ = true;
    if (name == "comment") {
      comment_level_ = Level(language);
      comment_text_.clear();
    }
    if (!empty) {
      open_.push_back(name);
      in_comment_ = name == "comment";
    }
  }

  /// Reads `="value"` or `='value'`; gives the value as written.
  std::string_view ReadValue(bool& referenced) {
    if (pos_ + 1 >= xml_.size() || xml_[pos_] != '=' || (xml_[pos_ + 1] != '"' && xml_[pos_ + 1] != '\'')) {
      Fail();
      return {};
    }
    const std::size_t start = pos_ + 2;
    const std::size_t end = xml_.find(xml_[pos_ + 1], start);
    if (end == std::string_view::npos) {
      Fail();
      return {};
    }
    const std::string_view value = xml_.substr(start, end - start);
    referenced = value.find('&') != std::string_view::npos;
    if (value.find('<') != std::string_view::npos || (referenced && !Unescape(value, nullptr))) {
      Fail();
      return {};
    }
    pos_ = end + 1;
    return value;
  }

  /// How desirable `language` is: 1000 less its place among the languages, 0 when not there.
  int Level(std::string_view language) const {
    for (std::size_t i = 0; i < languages_.size(); ++i) {
      if (languages_[i] == language) return 1000 - static_cast<int>(i);
    }
    return 0;
  }

  std::string_view xml_;
  const std::vector<std::string>& languages_;
  std::size_t pos_ = 0;
  bool unsure_ = false;
  bool root_seen_ = false;
  bool in_comment_ = false;             // the innermost element open is a comment
  std::vector<std::string_view> open_;  // the elements open, outermost first
  int comment_level_ = 0;
  std::string comment_text_;
  int best_level_ = 0;
  std::string best_;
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

/// The type that GLib gives a name that no pattern matches.
constexpr std::string_view kUnknownType = "application/octet-stream";

/// A name's byte as GLib compares it with a node's character: widened as a signed char, so that
/// a byte beyond ASCII matches no code point of the tree.
std::uint32_t TreeCharacter(char c) {
  return static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(c)));
}

}  // namespace

struct TypeGuesser::Matches {
  struct Match {
    std::string_view type;
    std::uint32_t weight = 0;
  };
  /// GLib keeps ten types of a name at most.
  std::array<Match, 10> items;
  std::size_t count = 0;

  bool full() const { return count == items.size(); }
  void Add(std::string_view type, std::uint32_t weight) { items[count++] = {type, weight}; }

  /// Merges each type found more than once into its first place, with the highest of its
  /// weights; the last entry moves into each place freed, as GLib does it.
  void MergeRepeats() {
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t j = i + 1; j < count;) {
        if (items[j].type != items[i].type) {
          ++j;
          continue;
        }
        items[i].weight = std::max(items[i].weight, items[j].weight);
        items[j] = items[--count];
      }
    }
  }

  /// Orders the types by weight, heaviest first, keeping the order of equal weights.
  void Sort() {
    std::stable_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const Match& a, const Match& b) { return a.weight > b.weight; });
  }
};

MimeComment ReadMimeComment(std::string_view xml, const std::vector<std::string>& languages) {
  return CommentReader(xml, languages).Read();
}

TypeGuesser::TypeGuesser() : mime_folders_(MimeFolders()) {}

TypeGuesser::TypeGuesser(std::vector<std::string> mime_folders) : mime_folders_(std::move(mime_folders)) {}

TypeGuesser::~TypeGuesser() = default;

void TypeGuesser::OpenDatabase() {
  if (database_read_) return;
  database_read_ = true;
  for (const std::string& folder : mime_folders_) {
    auto cache = std::make_unique<MimeCache>(folder + "mime.cache", caches_broken_);
    if (!cache->Readable()) {
      if (cache->opened()) caches_usable_ = false;  // a cache that GLib may read and this may not
      continue;
    }
    // The literal and glob lists are counts followed by entries of three words: the pattern's
    // offset, the type's, and the weight with flags. Both are short: a few dozen patterns.
    for (const std::uint32_t list_offset : {kLiteralListOffset, kGlobListOffset}) {
      const std::uint32_t list = cache->Word(list_offset);
      const std::uint32_t count = cache->Count(cache->Word(list), 12);
      for (std::uint32_t i = 0; i < count && !cache->broken(); ++i) {
        const std::string_view pattern = cache->String(cache->Word(list, 1 + 3 * i));
        if (list_offset == kLiteralListOffset) {
          AddLiteral(LowerAscii(pattern));
        } else {
          globs_.push_back(ParseGlob(pattern));
        }
      }
    }
    caches_.push_back(std::move(cache));
    root_children_.emplace_back();
  }
}

bool TypeGuesser::CachesServe() {
  OpenDatabase();
  return !caches_.empty() && !caches_broken_;
}

void TypeGuesser::AddLiteral(const std::string& lower) {
  literals_.insert(lower);
  if (!lower.empty()) literal_shapes_.set(Shape(lower));
}

TypeGuesser::Glob TypeGuesser::ParseGlob(std::string_view pattern) {
  Glob glob;
  glob.pattern = pattern;
  glob.plain = IsPlainGlob(pattern);
  if (!glob.plain) return glob;
  std::string run;
  bool wildcard_seen = false;
  const auto end_run = [&] {
    if (!wildcard_seen) glob.head = run;
    if (!run.empty()) glob.pieces.push_back(run);
    run.clear();
    wildcard_seen = true;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      end_run();
      glob.tail_bytes.clear();
      glob.starred = true;
    } else if (c == '?') {
      end_run();
      glob.tail_bytes.emplace_back().set();
    } else if (const std::size_t close = c == '[' ? BracketEnd(pattern, i) : std::string_view::npos;
               close != std::string_view::npos) {
      end_run();
      glob.tail_bytes.push_back(BracketBytes(pattern.substr(i + 1, close - i - 1)));
      i = close;
    } else {
      run += LowerAscii(c);
      glob.tail_bytes.emplace_back().set(Byte(c));
    }
  }
  glob.tail = run;
  if (!run.empty()) glob.pieces.push_back(run);
  return glob;
}

bool TypeGuesser::GlobMayMatch(const Glob& glob, std::string_view name) const {
  if (!glob.plain) return true;
  const std::string_view lower = lower_;
  if (!lower.starts_with(glob.head) || !lower.ends_with(glob.tail)) return false;
  for (const std::string& piece : glob.pieces) {
    if (lower.find(piece) == std::string_view::npos) return false;
  }
  // Each of an ASCII name's last bytes is one character, which the pattern's character at its
  // place must match in one case or the other. (A wildcard may match several bytes of a
  // character beyond ASCII: then only the last byte is held to the last set.)
  const std::vector<std::bitset<256>>& sets = glob.tail_bytes;
  const auto fits = [&](std::size_t set, std::size_t at) {
    return sets[set][Byte(name[at])] || sets[set][Byte(lower[at])];
  };
  if (!IsAscii(name)) return sets.empty() || fits(sets.size() - 1, name.size() - 1);
  if (name.size() < sets.size() || (!glob.starred && name.size() != sets.size())) return false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!fits(i, name.size() - sets.size() + i)) return false;
  }
  return true;
}

bool TypeGuesser::MayMatchLiteralOrGlob(std::string_view name) {
  if (literal_shapes_[Shape(lower_)] && literals_.count(lower_) != 0) return true;
  for (const Glob& glob : globs_) {
    // The first byte of the head, or the last byte, settles most names without a call to
    // compare the rest.
    if (!glob.head.empty() && lower_[0] != glob.head[0]) continue;
    if (!glob.tail_bytes.empty() && !glob.tail_bytes.back()[Byte(name.back())] &&
        !glob.tail_bytes.back()[Byte(lower_.back())])
      continue;
    if (GlobMayMatch(glob, name)) return true;
  }
  return false;
}

std::optional<std::string_view> TypeGuesser::LiteralType(std::string_view name, bool any_case) {
  // Each cache's literals are sorted in byte order, and searched as GLib searches them.
  for (const std::unique_ptr<MimeCache>& cache : caches_) {
    const std::uint32_t list = cache->Word(kLiteralListOffset);
    int low = 0;
    int high = static_cast<int>(cache->Count(cache->Word(list), 12)) - 1;
    while (low <= high && !cache->broken()) {
      const int middle = (low + high) / 2;
      const auto entry = static_cast<std::uint32_t>(1 + 3 * middle);
      const int order = cache->String(cache->Word(list, entry)).compare(name);
      if (order < 0) {
        low = middle + 1;
      } else if (order > 0) {
        high = middle - 1;
      } else {
        if (!any_case && (cache->Word(list, entry + 2) & kCaseSensitive) != 0) return std::nullopt;
        return cache->String(cache->Word(list, entry + 1));
      }
    }
  }
  return std::nullopt;
}

std::size_t TypeGuesser::WalkSuffixTree(std::size_t cache, std::string_view name) {
  const MimeCache& tree = *caches_[cache];
  RootChildren& root_children = root_children_[cache];
  // The tree holds every pattern `*suffix` whose suffix has no wildcard, from its last character
  // to its first: a node is a character (a code point), its number of children and where they
  // start, the children sorted by character. Leaves, of character 0 and so first, end a suffix:
  // they hold its type and weight in place of the children.
  const std::uint32_t root = tree.Word(kSuffixTreeOffset);
  suffix_path_.assign(1, {tree.Word(root), tree.Word(root, 1)});
  std::size_t length = name.size();
  for (; length > 0 && !tree.broken(); --length) {
    const Children& children = suffix_path_.back();
    const std::uint32_t character = TreeCharacter(name[length - 1]);
    const std::optional<std::uint32_t> node =
        suffix_path_.size() == 1 ? RootChild(tree, root_children, children.count, children.first, character)
                                 : FindChild(tree, children.count, children.first, character);
    if (!node) break;
    suffix_path_.push_back({tree.Word(*node, 1), tree.Word(*node, 2)});
  }
  // The byte that stopped the walk matters unless the node it stopped at has leaves alone; a
  // walk that the name's start stopped would go on through a longer name's bytes.
  const bool leaves_alone = HasLeavesAlone(tree, suffix_path_.back().count, suffix_path_.back().first);
  walk_left_open_ = length == 0 && !leaves_alone;
  return length == 0 || leaves_alone ? length : length - 1;
}

void TypeGuesser::AddSuffixMatches(std::string_view name, bool any_case, Matches& matches) {
  for (std::size_t cache = 0; cache < caches_.size(); ++cache) {
    if (matches.full()) break;
    const MimeCache& tree = *caches_[cache];
    WalkSuffixTree(cache, name);
    // The deepest node with a leaf that serves gives the types.
    for (auto children = suffix_path_.rbegin(); children != suffix_path_.rend() - 1; ++children) {
      const std::size_t before = matches.count;
      for (std::uint32_t i = 0; i < children->count && !matches.full(); ++i) {
        const std::uint32_t leaf = children->first + 12 * i;
        if (tree.Word(leaf) != 0 || tree.broken()) break;
        const std::uint32_t weight = tree.Word(leaf, 2);
        if (any_case || (weight & kCaseSensitive) == 0)
          matches.Add(tree.String(tree.Word(leaf, 1)), weight & kWeightMask);
      }
      if (matches.count > before) break;
    }
  }
}

std::size_t TypeGuesser::SuffixStart(std::string_view name, bool& leaf_seen, bool& left_open) {
  std::size_t start = name.size();
  for (std::size_t cache = 0; cache < caches_.size(); ++cache) {
    start = std::min(start, WalkSuffixTree(cache, name));
    left_open = left_open || walk_left_open_;
    for (auto children = suffix_path_.begin() + 1; children != suffix_path_.end() && !leaf_seen; ++children) {
      leaf_seen = children->count > 0 && caches_[cache]->Word(children->first) == 0;
    }
  }
  return start;
}

void TypeGuesser::AddGlobMatches(std::string_view name, bool any_case, Matches& matches) {
  const std::string terminated(name);
  for (const std::unique_ptr<MimeCache>& cache : caches_) {
    const std::uint32_t list = cache->Word(kGlobListOffset);
    const std::uint32_t count = cache->Count(cache->Word(list), 12);
    for (std::uint32_t i = 0; i < count && !matches.full() && !cache->broken(); ++i) {
      const std::uint32_t weight = cache->Word(list, 3 + 3 * i);
      if (!any_case && (weight & kCaseSensitive) != 0) continue;
      const std::string_view pattern = cache->String(cache->Word(list, 1 + 3 * i));
      if (!cache->broken() && fnmatch(pattern.data(), terminated.c_str(), 0) == 0) {
        matches.Add(cache->String(cache->Word(list, 2 + 3 * i)), weight & kWeightMask);
      }
    }
    if (matches.full()) break;
  }
}

void TypeGuesser::LookUp(std::string_view name, Matches& matches) {
  // The literals first, in lower case and then as written; a literal decides alone.
  for (const bool any_case : {false, true}) {
    if (const auto type = LiteralType(any_case ? name : std::string_view(lower_), any_case)) {
      matches.Add(*type, 0);
      return;
    }
  }
  // Then the longest suffixes, and last the globs, each in lower case and then as written: the
  // second look adds its types unless the first found two or more.
  AddSuffixMatches(lower_, false, matches);
  if (matches.count < 2) AddSuffixMatches(name, true, matches);
  if (matches.count == 0) AddGlobMatches(lower_, false, matches);
  if (matches.count < 2) AddGlobMatches(name, true, matches);
  matches.MergeRepeats();
  matches.Sort();
}

std::optional<std::string_view> TypeGuesser::DecidingEnding(std::string_view name) {
  if (name.empty() || !CachesServe()) return std::nullopt;
  LowerAscii(name, lower_);
  if (MayMatchLiteralOrGlob(name)) return std::nullopt;
  // The suffixes alone decide: the guess depends on the bytes that the walks down the trees
  // looked at, in lower case and as written, from the last full stop at the latest.
  const std::size_t dot = std::min(name.rfind('.'), name.size());
  const std::string_view extension = name.substr(dot);
  if (const bool* decides = known_extensions_.Find(extension); decides != nullptr && *decides)
    return extension;
  bool leaf_seen = false;
  bool left_open = false;
  std::size_t start = SuffixStart(lower_, leaf_seen, left_open);
  if (name != lower_) start = std::min(start, SuffixStart(name, leaf_seen, left_open));
  if (!CachesServe()) return std::nullopt;
  // Where no walk looked before the full stop, nor would have in a longer name, every name with
  // that extension is guessed alike.
  known_extensions_.Keep(extension, start >= dot && !left_open);
  // A walk that the name's start stopped would have gone on through a longer name's bytes.
  if (left_open) return std::nullopt;
  // Every name that no suffix matches is guessed alike.
  return name.substr(leaf_seen ? std::min(start, dot) : dot);
}

std::string TypeGuesser::Guess(std::string_view name) {
  // GLib looks up the name's last part, and takes an empty name for `.`.
  if (!CachesServe() || name.find('/') != std::string_view::npos) return GlibGuess(name);
  const std::string whole = name.empty() ? "." : std::string(name);
  LowerAscii(whole, lower_);
  Matches matches;
  LookUp(whole, matches);
  if (!CachesServe()) return GlibGuess(name);
  return std::string(matches.count == 0 ? kUnknownType : matches.items[0].type);
}

std::string TypeGuesser::Describe(const char* content_type) {
  OpenDatabase();
  // GLib takes aliases from the caches alone once it has read one; without, from text files.
  if (caches_.empty() || !caches_usable_) return GlibDescription(content_type);
  if (languages_.empty()) languages_ = LanguageNames();
  OpenTypeFolders();
  const std::string file_name = std::string(Unalias(content_type)) + ".xml";
  for (const FileDescriptor& folder : type_folders_) {
    const TypeFile file = ReadTypeFile(folder.get(), file_name);
    if (file == TypeFile::kMissing || file == TypeFile::kOther) continue;
    if (file == TypeFile::kUnreadable) break;
    const MimeComment comment = ReadMimeComment(type_file_, languages_);
    if (comment.outcome == MimeComment::Outcome::kFound) return comment.text;
    if (comment.outcome == MimeComment::Outcome::kUnsure) break;
  }
  return GlibDescription(content_type);
}

void TypeGuesser::OpenTypeFolders() {
  if (type_folders_opened_) return;
  type_folders_opened_ = true;
#ifdef O_PATH
  // Only to open files relative to: a folder that may be searched but not listed serves as well.
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  for (const std::string& folder : mime_folders_) {
    FileDescriptor opened(::open(folder.c_str(), kFolderFlags));
    if (opened.get() >= 0) type_folders_.push_back(std::move(opened));
  }
}

TypeGuesser::TypeFile TypeGuesser::ReadTypeFile(int folder, const std::string& name) {
  // Files larger than this are left to GLib, rather than held here.
  constexpr off_t kMostBytes = off_t{1} << 20;
  // Without waiting, should the name be a FIFO's.
  const FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return TypeFile::kMissing;
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return TypeFile::kUnreadable;
  if (!S_ISREG(status.st_mode)) return TypeFile::kOther;
  if (status.st_size <= 0 || status.st_size > kMostBytes) return TypeFile::kUnreadable;
  // As GLib reads it: the size that fstat gave, or less where the file ends sooner.
  type_file_.resize(static_cast<std::size_t>(status.st_size));
  std::size_t length = 0;
  while (length < type_file_.size()) {
    const ssize_t count = ::read(file.get(), type_file_.data() + length, type_file_.size() - length);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return TypeFile::kUnreadable;
    }
    length += static_cast<std::size_t>(count);
  }
  type_file_.resize(length);
  return length == 0 ? TypeFile::kUnreadable : TypeFile::kRead;
}

std::string_view TypeGuesser::Unalias(std::string_view content_type) const {
  // Each cache's alias list is sorted by alias, in byte order: the first cache that holds it wins.
  for (const std::unique_ptr<MimeCache>& cache : caches_) {
    const std::uint32_t list = cache->Word(kAliasListOffset);
    std::uint32_t low = 0;
    std::uint32_t high = cache->Count(cache->Word(list), 8);
    while (low < high && !cache->broken()) {
      const std::uint32_t middle = low + (high - low) / 2;
      const int order = cache->String(cache->Word(list, 1 + 2 * middle)).compare(content_type);
      if (order == 0) {
        const std::string_view type = cache->String(cache->Word(list, 2 + 2 * middle));
        if (!cache->broken()) return type;
      }
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
  }
  return content_type;
}

std::string TypeGuesser::GlibGuess(std::string_view name) {
  const GioFunctions* const gio = Gio();
  if (gio == nullptr) return "";
  gboolean uncertain = FALSE;
  char* const type = gio->g_content_type_guess(std::string(name).c_str(), nullptr, 0, &uncertain);
  std::string guess = type != nullptr ? type : "";
  gio->g_free(type);
  return guess;
}

std::string TypeGuesser::GlibDescription(const char* content_type) {
  const GioFunctions* const gio = Gio();
  if (gio == nullptr) return "";
  char* const text = gio->g_content_type_get_description(content_type);
  std::string description = text != nullptr ? text : "";
  gio->g_free(text);
  return description;
}

}  // namespace foldercsv
