// Which names the database's patterns guess by their ending alone, so that an ending's type is
// found once: the literals and globs that may match a whole name, and the walks down the trees.
#include <algorithm>
#include <bitset>

#include "platform/utf8.h"
#include "shell/linux/types/mime_cache_posix.h"
#include "shell/linux/types/type_guess_posix.h"

namespace foldercsv {
namespace {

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

}  // namespace foldercsv
