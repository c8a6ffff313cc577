// Which file names GLib's content-type guess decides by their ending alone.
#include "shell/type_guess_posix.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <gio/gio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/utf8.h"

namespace foldercsv {
namespace {

constexpr std::string_view kWildcards = "*?[\\";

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

/// Field `index`, from 0, of a line of fields separated by colons; empty past the last.
std::string_view Field(std::string_view line, int index) {
  for (int i = 0; i < index; ++i) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    line.remove_prefix(colon + 1);
  }
  return line.substr(0, line.find(':'));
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

/// Reads the shared MIME database's binary cache, whose numbers are big-endian 32-bit words and
/// whose strings end with a null byte. Every read is checked against the file's end: a reading
/// past it marks the cache broken.
class MimeCache {
 public:
  explicit MimeCache(std::string_view bytes) : bytes_(bytes) {}

  /// Whether the cache is of a version that GLib reads (1.1 or 1.2); it reads the text files
  /// otherwise.
  bool Readable() const {
    return bytes_.size() >= 40 && Word16(0) == 1 && (Word16(2) == 1 || Word16(2) == 2);
  }
  bool broken() const { return broken_; }

  /// Counts one more node of the suffix tree; false once the cache is broken or more nodes were
  /// visited than it can hold (a tree whose children lead back to their parents).
  bool Visit() {
    if (++visited_ > bytes_.size() / 12) broken_ = true;
    return !broken_;
  }

  /// Word `index`, from 0, counted from `offset`.
  std::uint32_t Word(std::uint32_t offset, std::uint32_t index = 0) {
    const std::uint64_t at = std::uint64_t{offset} + std::uint64_t{index} * 4;
    if (at + 4 > bytes_.size()) {
      broken_ = true;
      return 0;
    }
    const auto* const word = reinterpret_cast<const unsigned char*>(bytes_.data() + at);
    return std::uint32_t{word[0]} << 24 | std::uint32_t{word[1]} << 16 | std::uint32_t{word[2]} << 8 |
           word[3];
  }

  /// The string at `offset`.
  std::string_view String(std::uint32_t offset) {
    const std::size_t end = offset < bytes_.size() ? bytes_.find('\0', offset) : std::string_view::npos;
    if (end == std::string_view::npos) {
      broken_ = true;
      return {};
    }
    return bytes_.substr(offset, end - offset);
  }

 private:
  std::uint32_t Word16(std::size_t offset) const {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[offset]) << 8 |
                                      static_cast<unsigned char>(bytes_[offset + 1]));
  }

  std::string_view bytes_;
  bool broken_ = false;
  std::size_t visited_ = 0;
};

namespace {

/// Whether `bytes` is UTF-8 without a null byte, as GLib's XML parser demands.
bool IsNullFreeUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII without a null byte, most of such a file, are passed eight bytes at a time.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      constexpr std::uint64_t kOnes = 0x0101010101010101;
      constexpr std::uint64_t kHighs = 0x8080808080808080;
      if (((word | ((word - kOnes) & ~word)) & kHighs) == 0) {
        i += 8;
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead != 0 && lead < 0x80) {
      ++i;
      continue;
    }
    // The length of the sequence, and the least and the most its second byte may be, which
    // excludes overlong forms, surrogates and code points beyond U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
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
      : xml_(xml), languages_(languages) {}

  MimeComment Read() {
    if (!IsNullFreeUtf8(xml_)) return {};
    while (pos_ < xml_.size() && !unsure_) Step();
    if (unsure_ || !open_.empty() || !root_seen_) return {};
    if (best_level_ == 0) return {MimeComment::Outcome::kNone, {}};
    return {MimeComment::Outcome::kFound, best_};
  }

 private:
  /// Reads one run of text or one piece of markup.
  void Step() {
    if (xml_[pos_] != '<') return ReadText();
    const std::string_view rest = xml_.substr(pos_);
    const bool in_comment = !open_.empty() && open_.back() == "comment";
    if (rest.starts_with("<!--")) return in_comment ? Fail() : Skip("-->");
    if (rest.starts_with("<?")) return in_comment ? Fail() : Skip("?>");
    if (rest.starts_with("<!")) return Fail();  // a DOCTYPE or CDATA section
    if (rest.starts_with("</")) return ReadEndTag();
    if (in_comment) return Fail();
    ReadStartTag();
  }

  void Fail() { unsure_ = true; }

  void Skip(std::string_view end) {
    const std::size_t at = xml_.find(end, pos_);
    if (at == std::string_view::npos) return Fail();
    pos_ = at + end.size();
  }

  /// Reads text up to the next markup: only white space outside the root element.
  void ReadText() {
    const std::size_t end = std::min(xml_.find('<', pos_), xml_.size());
    const std::string_view text = xml_.substr(pos_, end - pos_);
    pos_ = end;
    if (open_.empty()) {
      if (!std::all_of(text.begin(), text.end(), IsXmlSpace)) Fail();
      return;
    }
    const bool in_comment = open_.back() == "comment";
    if (in_comment) comment_text_.clear();
    if (!Unescape(text, in_comment ? &comment_text_ : nullptr)) Fail();
  }

  /// Puts `text` with its five predefined entities replaced into `decoded`, unless that is null;
  /// false for any other reference (character references too) or a carriage return, which GLib's
  /// parser would rewrite.
  static bool Unescape(std::string_view text, std::string* decoded) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    if (text.find('\r') != std::string_view::npos) return false;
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

  /// Reads a name at the current position, or fails.
  std::string_view ReadName() {
    const std::size_t start = pos_;
    if (pos_ >= xml_.size() || !IsNameStart(xml_[pos_])) {
      Fail();
      return {};
    }
    while (pos_ < xml_.size() && IsNameCharacter(xml_[pos_])) ++pos_;
    return xml_.substr(start, pos_ - start);
  }

  void ReadEndTag() {
    pos_ += 2;
    const std::string_view name = ReadName();
    if (unsure_ || open_.empty() || name != open_.back() || pos_ >= xml_.size() || xml_[pos_] != '>')
      return Fail();
    ++pos_;
    open_.pop_back();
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
    const std::string_view name = ReadName();
    std::string_view language = "C";
    bool language_seen = false;
    for (;;) {
      const std::size_t before = pos_;
      while (pos_ < xml_.size() && IsXmlSpace(xml_[pos_])) ++pos_;
      if (unsure_ || pos_ >= xml_.size()) return Fail();
      if (xml_[pos_] == '>' || xml_.substr(pos_).starts_with("/>")) break;
      if (pos_ == before) return Fail();  // attributes are set apart by white space
      const std::string_view attribute = ReadName();
      const std::string_view value = ReadValue();
      if (unsure_) return;
      if (attribute == "xml:lang" && !language_seen) {
        language_seen = true;
        language = value;
        if (language.find('&') != std::string_view::npos) return Fail();  // written with references
      }
    }
    const bool empty = xml_[pos_] == '/';
    pos_ += empty ? 2 : 1;
    root_seen_ = true;
    if (name == "comment") {
      comment_level_ = Level(language);
      comment_text_.clear();
    }
    if (!empty) open_.push_back(name);
  }

  /// Reads `="value"` or `='value'`; gives the value as written.
  std::string_view ReadValue() {
    if (pos_ + 1 >= xml_.size() || xml_[pos_] != '=' || (xml_[pos_ + 1] != '"' && xml_[pos_ + 1] != '\'')) {
      Fail();
      return {};
    }
    const std::size_t start = pos_ + 2;
    const std::size_t end = xml_.find(xml_[pos_ + 1], start);
    if (end == std::string_view::npos ||
        xml_.substr(start, end - start).find('<') != std::string_view::npos ||
        !Unescape(xml_.substr(start, end - start), nullptr)) {
      Fail();
      return {};
    }
    pos_ = end + 1;
    return xml_.substr(start, end - start);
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
  std::vector<std::string_view> open_;  // the elements open, outermost first
  int comment_level_ = 0;
  std::string comment_text_;
  int best_level_ = 0;
  std::string best_;
};

// Where the lists that name patterns sit, as offsets in the cache's header.
constexpr std::uint32_t kLiteralListOffset = 12;
constexpr std::uint32_t kSuffixTreeOffset = 16;
constexpr std::uint32_t kGlobListOffset = 20;
constexpr std::uint32_t kAliasListOffset = 4;

/// Owns a string that GLib allocated.
using GlibString = std::unique_ptr<char, void (*)(gpointer)>;

}  // namespace

MimeComment ReadMimeComment(std::string_view xml, const std::vector<std::string>& languages) {
  return CommentReader(xml, languages).Read();
}

TypeGuesser::TypeGuesser() {
  // The folders in GLib's order: the user's own data first.
  mime_folders_.push_back(std::string(g_get_user_data_dir()) + "/mime/");
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    mime_folders_.push_back(std::string(*dir) + "/mime/");
  }
}

TypeGuesser::TypeGuesser(std::vector<std::string> mime_folders) : mime_folders_(std::move(mime_folders)) {}

TypeGuesser::~TypeGuesser() = default;

void TypeGuesser::ReadDatabase() {
  if (database_read_) return;
  database_read_ = true;
  for (const std::string& folder : mime_folders_) ReadPatterns(folder);
}

void TypeGuesser::ReadPatterns(const std::string& mime_folder) {
  // GLib reads mime.cache where it can, else globs2 or globs; all three hold the same patterns.
  // The cache is read as it is mapped, where the text files would be parsed line by line.
  auto cache_file = std::make_unique<MappedFile>(mime_folder + "mime.cache");
  MimeCache cache(cache_file->bytes());
  if (cache.Readable()) {
    ReadCachePatterns(cache);
    if (cache.broken()) usable_ = false;
    caches_.push_back(std::move(cache_file));
    return;
  }
  if (cache_file->opened()) caches_usable_ = false;  // a cache that GLib may read and this may not
  // Lines of globs2 are `weight:type:pattern[:flags]`, those of globs `type:pattern`.
  struct PatternFile {
    const char* name;
    int pattern_field;
  };
  bool read = false;
  for (const PatternFile file : {PatternFile{"globs2", 2}, PatternFile{"globs", 1}}) {
    std::ifstream lines(mime_folder + file.name);
    if (!lines) continue;
    read = true;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line[0] != '#') AddPattern(Field(line, file.pattern_field));
    }
  }
  struct stat status;
  if (!read && ::stat((mime_folder + "mime.cache").c_str(), &status) == 0) usable_ = false;
}

void TypeGuesser::ReadCachePatterns(MimeCache& cache) {
  // The literal and glob lists are counts followed by entries of three words: the pattern's
  // offset, the type's, and the weight with flags.
  for (const std::uint32_t list_offset : {kLiteralListOffset, kGlobListOffset}) {
    const std::uint32_t list = cache.Word(list_offset);
    const std::uint32_t count = cache.Word(list);
    for (std::uint32_t i = 0; i < count && !cache.broken(); ++i) {
      // A literal is matched as it stands, backslashes and all; a glob as fnmatch reads it.
      const std::string_view pattern = cache.String(cache.Word(list, 1 + 3 * i));
      list_offset == kLiteralListOffset ? AddLiteral(LowerAscii(pattern)) : AddPattern(pattern);
    }
  }
  const std::uint32_t tree = cache.Word(kSuffixTreeOffset);
  std::u32string reversed;
  ReadSuffixNodes(cache, cache.Word(tree), cache.Word(tree, 1), reversed, 0);
}

void TypeGuesser::ReadSuffixNodes(MimeCache& cache, std::uint32_t count, std::uint32_t first,
                                  std::u32string& reversed, int dots) {
  // The tree holds every pattern `*suffix` whose suffix has no wildcard, from its last character
  // to its first: a node is a character (a code point), its number of children and where they
  // start; a node of character 0 is a leaf that ends a suffix.
  for (std::uint32_t i = 0; i < count && cache.Visit(); ++i) {
    const std::uint32_t node = first + 12 * i;
    const std::uint32_t character = cache.Word(node);
    if (character == 0) {
      // `*.ext`, by far the most, matches by the extension alone and needs no keeping.
      if (!(dots == 1 && reversed.size() > 1 && reversed.back() == U'.')) AddSuffix(reversed);
      continue;
    }
    reversed.push_back(character);
    ReadSuffixNodes(cache, cache.Word(node, 1), cache.Word(node, 2), reversed, dots + (character == U'.'));
    reversed.pop_back();
  }
}

void TypeGuesser::AddSuffix(const std::u32string& reversed) {
  std::string ending;
  for (auto c = reversed.rbegin(); c != reversed.rend(); ++c) {
    char bytes[4];
    // A code point beyond Unicode or a surrogate stands for no name's bytes; U+FFFD keeps its place.
    const char32_t code_point = *c > 0x10FFFF || (*c >= 0xD800 && *c < 0xE000) ? U'\uFFFD' : *c;
    ending.append(bytes, PutCodePoint(code_point, bytes));
  }
  AddEnding(LowerAscii(ending));
}

void TypeGuesser::AddPattern(std::string_view pattern) {
  const std::string lower = LowerAscii(pattern);
  if (pattern.find_first_of(kWildcards) == std::string_view::npos) {
    AddLiteral(lower);
  } else if (const std::string_view ending = std::string_view(lower).substr(1);
             pattern[0] == '*' && ending.find_first_of(kWildcards) == std::string_view::npos) {
    AddEnding(ending);
  } else if (seen_globs_.insert(std::string(pattern)).second) {
    globs_.push_back(ParseGlob(pattern));
  }
}

void TypeGuesser::AddLiteral(const std::string& lower) {
  literals_.insert(lower);
  if (!lower.empty()) literal_shapes_.set(Shape(lower));
}

void TypeGuesser::AddEnding(std::string_view lower) {
  // `*.ext` matches by the extension alone; any other ending may reach beyond it.
  if (lower.size() > 1 && lower[0] == '.' && lower.find('.', 1) == std::string_view::npos) return;
  if (lower.empty()) usable_ = false;  // `*` matches every name
  if (usable_ && seen_endings_.insert(std::string(lower)).second)
    endings_[Byte(lower.back())].emplace_back(lower);
}

TypeGuesser::Glob TypeGuesser::ParseGlob(std::string_view pattern) {
  Glob glob;
  glob.pattern = pattern;
  glob.last.set();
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
    if (c == '*' || c == '?') {
      end_run();
      glob.last.set();
    } else if (const std::size_t close = c == '[' ? BracketEnd(pattern, i) : std::string_view::npos;
               close != std::string_view::npos) {
      end_run();
      glob.last = BracketBytes(pattern.substr(i + 1, close - i - 1));
      i = close;
    } else {
      run += LowerAscii(c);
      glob.last.reset().set(Byte(c));
    }
  }
  glob.tail = run;
  if (!run.empty()) glob.pieces.push_back(run);
  return glob;
}

bool TypeGuesser::GlobMayMatch(const Glob& glob) const {
  if (!glob.plain) return true;
  const std::string_view lower = lower_;
  if (!lower.starts_with(glob.head) || !lower.ends_with(glob.tail)) return false;
  for (const std::string& piece : glob.pieces) {
    if (lower.find(piece) == std::string_view::npos) return false;
  }
  return true;
}

bool TypeGuesser::MayMatchLiteralOrGlob(std::string_view name) {
  if (literal_shapes_[Shape(lower_)] && literals_.count(lower_) != 0) return true;
  const std::string_view lower = lower_;
  for (const Glob& glob : globs_) {
    if (!glob.last[Byte(name.back())] && !glob.last[Byte(lower.back())]) continue;
    // The first byte of the head settles most names without a call to compare the rest.
    if (!glob.head.empty() && lower[0] != glob.head[0]) continue;
    if (!GlobMayMatch(glob)) continue;
    if (fnmatch(glob.pattern.c_str(), std::string(name).c_str(), 0) == 0) return true;
    if (fnmatch(glob.pattern.c_str(), lower_.c_str(), 0) == 0) return true;
  }
  return false;
}

std::optional<std::string_view> TypeGuesser::DecidingEnding(std::string_view name) {
  ReadDatabase();
  // GLib lowers the case of names beyond ASCII by rules of its own, and reads an empty name as `.`.
  if (!usable_ || name.empty() || !IsAscii(name)) return std::nullopt;
  LowerAscii(name, lower_);
  if (MayMatchLiteralOrGlob(name)) return std::nullopt;
  // The endings that match are the same for every name with the same bytes from here: any longer
  // ending that matched would have moved the start.
  const std::size_t dot = name.rfind('.');
  std::size_t start = dot == std::string_view::npos ? name.size() : dot;
  for (const std::string& ending : endings_[Byte(lower_.back())]) {
    if (std::string_view(lower_).ends_with(ending)) start = std::min(start, name.size() - ending.size());
  }
  return name.substr(start);
}

std::string TypeGuesser::Guess(std::string_view name) {
  gboolean uncertain = FALSE;
  const GlibString type(g_content_type_guess(std::string(name).c_str(), nullptr, 0, &uncertain), g_free);
  return type != nullptr ? type.get() : "";
}

std::string TypeGuesser::Describe(const char* content_type) {
  ReadDatabase();
  // GLib takes aliases from the caches alone once it has read one; without, from text files.
  if (caches_.empty() || !caches_usable_) return GlibDescription(content_type);
  if (languages_.empty()) {
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name)
      languages_.emplace_back(*name);
  }
  const std::string file_name = std::string(Unalias(content_type)) + ".xml";
  for (const std::string& folder : mime_folders_) {
    const MappedFile file(folder + file_name);
    if (!file.opened()) continue;
    const MimeComment comment = ReadMimeComment(file.bytes(), languages_);
    if (comment.outcome == MimeComment::Outcome::kFound) return comment.text;
    if (comment.outcome == MimeComment::Outcome::kUnsure) break;
  }
  return GlibDescription(content_type);
}

std::string_view TypeGuesser::Unalias(std::string_view content_type) const {
  // Each cache's alias list is sorted by alias, in byte order: the first cache that holds it wins.
  for (const std::unique_ptr<MappedFile>& file : caches_) {
    MimeCache cache(file->bytes());
    const std::uint32_t list = cache.Word(kAliasListOffset);
    std::uint32_t low = 0;
    std::uint32_t high = cache.Word(list);
    while (low < high && !cache.broken()) {
      const std::uint32_t middle = low + (high - low) / 2;
      const int order = cache.String(cache.Word(list, 1 + 2 * middle)).compare(content_type);
      if (order == 0) {
        const std::string_view type = cache.String(cache.Word(list, 2 + 2 * middle));
        if (!cache.broken()) return type;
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

std::string TypeGuesser::GlibDescription(const char* content_type) {
  const GlibString text(g_content_type_get_description(content_type), g_free);
  return text != nullptr ? text.get() : "";
}

}  // namespace foldercsv
