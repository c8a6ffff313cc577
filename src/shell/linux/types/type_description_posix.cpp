// A content type's description, read from its file in the shared MIME database as GLib reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/utf8.h"
#include "shell/linux/types/desktop_posix.h"
#include "shell/linux/types/glib_library_posix.h"
#include "shell/linux/types/mime_cache_posix.h"
#include "shell/linux/types/type_guess_posix.h"

namespace foldercsv {
namespace {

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

}  // namespace

MimeComment ReadMimeComment(std::string_view xml, const std::vector<std::string>& languages) {
  return CommentReader(xml, languages).Read();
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

std::string TypeGuesser::GlibDescription(const char* content_type) {
  const GioFunctions* const gio = Gio();
  if (gio == nullptr) return "";
  char* const text = gio->g_content_type_get_description(content_type);
  std::string description = text != nullptr ? text : "";
  gio->g_free(text);
  return description;
}

}  // namespace foldercsv
