// Which file names GLib's content-type guess decides by their ending alone.
#include "shell/type_guess_posix.h"

#include <fnmatch.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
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

TypeGuesser::TypeGuesser() {
  ReadPatterns(std::string(g_get_user_data_dir()) + "/mime/");
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    ReadPatterns(std::string(*dir) + "/mime/");
  }
}

void TypeGuesser::ReadPatterns(const std::string& mime_folder) {
  // GLib reads mime.cache, globs2 or globs, whichever it finds; all three hold the same patterns.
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

void TypeGuesser::AddPattern(std::string_view pattern) {
  const std::string lower = LowerAscii(pattern);
  if (pattern.find_first_of(kWildcards) == std::string_view::npos) {
    literals_.insert(lower);
    if (!lower.empty()) literal_shapes_.set(Shape(lower));
    return;
  }
  const std::string_view ending = std::string_view(lower).substr(1);
  if (pattern[0] == '*' && ending.find_first_of(kWildcards) == std::string_view::npos) {
    // `*.ext` matches by the extension alone; any other ending may reach beyond it.
    if (ending.size() > 1 && ending[0] == '.' && ending.find('.', 1) == std::string_view::npos) return;
    if (ending.empty()) usable_ = false;  // `*` matches every name
    if (usable_ && seen_endings_.insert(std::string(ending)).second) {
      endings_[Byte(ending.back())].emplace_back(ending);
    }
    return;
  }
  if (seen_globs_.insert(std::string(pattern)).second) globs_.push_back(ParseGlob(pattern));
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
  const std::unique_ptr<char, void (*)(gpointer)> type(
      g_content_type_guess(std::string(name).c_str(), nullptr, 0, &uncertain), g_free);
  return type != nullptr ? type.get() : "";
}

}  // namespace foldercsv
