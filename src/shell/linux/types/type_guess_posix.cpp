// The content types of file names, searched in the shared MIME database's binary caches as
// GLib's g_content_type_guess searches them.
#include "shell/linux/types/type_guess_posix.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "shell/linux/types/desktop_posix.h"
#include "shell/linux/types/glib_library_posix.h"
#include "shell/linux/types/mime_cache_posix.h"

namespace foldercsv {
namespace {

/// The type that GLib gives a name that no pattern matches.
constexpr std::string_view kUnknownType = "application/octet-stream";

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

std::string TypeGuesser::GlibGuess(std::string_view name) {
  const GioFunctions* const gio = Gio();
  if (gio == nullptr) return "";
  gboolean uncertain = FALSE;
  char* const type = gio->g_content_type_guess(std::string(name).c_str(), nullptr, 0, &uncertain);
  std::string guess = type != nullptr ? type : "";
  gio->g_free(type);
  return guess;
}

}  // namespace foldercsv
