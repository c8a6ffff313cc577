// How the POSIX stand-in for the Shell describes one directory entry, column by column.
#include "shell/linux/entries/entry_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <ctime>
#include <iterator>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/utf8.h"
#include "shell/linux/local_date_posix.h"
#include "shell/linux/types/desktop_posix.h"

namespace foldercsv {
namespace {

/// Whether `bytes` are ASCII without a quotation mark or a line feed.
bool IsPlainAscii(std::string_view bytes) {
  unsigned char high = 0;
  bool marked = false;
  for (const char c : bytes) {
    high |= static_cast<unsigned char>(c);
    marked |= c == '"' || c == '\n';
  }
  return high < 0x80 && !marked;
}

/// The most links that the system follows in one path, as Linux counts them.
constexpr int kMaxLinks = 40;

constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

/// Puts into `letters` R (owner may not write), H (hidden by its leading full stop), D (folder),
/// L (link).
template <typename Char>
void FormatAttributes(std::string_view name, const EntryStatus& entry, std::basic_string<Char>& letters) {
  letters.clear();
  const mode_t mode = entry.status.stx_mode;
  if ((mode & S_IWUSR) == 0) letters += Char{'R'};
  if (!name.empty() && name[0] == '.') letters += Char{'H'};
  if (S_ISDIR(mode)) letters += Char{'D'};
  if (entry.link) letters += Char{'L'};
}

char TypeLetter(mode_t mode) {
  if (S_ISDIR(mode)) return 'd';
  if (S_ISLNK(mode)) return 'l';
  if (S_ISFIFO(mode)) return 'p';
  if (S_ISSOCK(mode)) return 's';
  if (S_ISCHR(mode)) return 'c';
  if (S_ISBLK(mode)) return 'b';
  return '-';
}

/// Puts into `text` the mode as `ls -l` shows it, such as `drwxr-xr-x` or `-rwsr-x--T`.
template <typename Char>
void FormatPermissions(mode_t mode, std::basic_string<Char>& text) {
  text.assign(10, Char{'-'});
  text[0] = Char{TypeLetter(mode)};
  const mode_t bits[9] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  for (int i = 0; i < 9; ++i) {
    if ((mode & bits[i]) != 0) text[1 + i] = Char{"rwx"[i % 3]};
  }
  const auto special = [&](int index, mode_t bit, char set, char set_alone) {
    if ((mode & bit) != 0) text[index] = Char{text[index] == Char{'x'} ? set : set_alone};
  };
  special(3, S_ISUID, 's', 'S');
  special(6, S_ISGID, 's', 'S');
  special(9, S_ISVTX, 't', 'T');
}

std::wstring Decimal(std::uint64_t number) { return std::to_wstring(number); }

/// The classes of a content type that Perceived type and Kind name: by the type itself, else by
/// the start of its name, else by its media class.
struct TypeClassRule {
  std::string_view content_type;  // a whole type, or the start of one where it ends in `.` or `/`
  PerceivedType perceived;
  TypeKind kind;
};

constexpr TypeClassRule kTypeClassRules[] = {
    {"inode/directory", PerceivedType::kNone, TypeKind::kFolder},
    {"inode/symlink", PerceivedType::kUnspecified, TypeKind::kLink},
    {"application/x-desktop", PerceivedType::kUnspecified, TypeKind::kLink},
    {"audio/x-mpegurl", PerceivedType::kAudio, TypeKind::kPlaylist},
    {"application/vnd.apple.mpegurl", PerceivedType::kAudio, TypeKind::kPlaylist},
    {"audio/x-scpls", PerceivedType::kAudio, TypeKind::kPlaylist},
    {"application/xspf+xml", PerceivedType::kAudio, TypeKind::kPlaylist},
    {"audio/x-ms-asx", PerceivedType::kAudio, TypeKind::kPlaylist},
    {"application/pdf", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/rtf", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/msword", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/vnd.ms-excel", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/vnd.ms-powerpoint", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/vnd.openxmlformats-officedocument.", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/vnd.oasis.opendocument.", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/epub+zip", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/postscript", PerceivedType::kDocument, TypeKind::kDocument},
    {"application/xml", PerceivedType::kText, TypeKind::kDocument},
    {"application/xhtml+xml", PerceivedType::kText, TypeKind::kDocument},
    {"application/json", PerceivedType::kText, TypeKind::kDocument},
    {"application/javascript", PerceivedType::kText, TypeKind::kDocument},
    {"application/sql", PerceivedType::kText, TypeKind::kDocument},
    {"application/toml", PerceivedType::kText, TypeKind::kDocument},
    {"application/x-yaml", PerceivedType::kText, TypeKind::kDocument},
    {"application/x-shellscript", PerceivedType::kText, TypeKind::kDocument},
    {"application/x-perl", PerceivedType::kText, TypeKind::kDocument},
    {"application/x-php", PerceivedType::kText, TypeKind::kDocument},
    {"application/x-ruby", PerceivedType::kText, TypeKind::kDocument},
    {"application/zip", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/gzip", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/zstd", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/vnd.rar", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-7z-compressed", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-compressed-tar", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-bzip-compressed-tar", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-xz-compressed-tar", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-zstd-compressed-tar", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-lzma-compressed-tar", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-tar", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-bzip", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-xz", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-lzma", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-lz4", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-compress", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-cpio", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-archive", PerceivedType::kCompressed, TypeKind::kNone},
    {"application/x-executable", PerceivedType::kApplication, TypeKind::kProgram},
    {"application/x-ms-dos-executable", PerceivedType::kApplication, TypeKind::kProgram},
    {"application/x-msi", PerceivedType::kApplication, TypeKind::kProgram},
    {"application/x-sharedlib", PerceivedType::kSystem, TypeKind::kNone},
    {"application/x-object", PerceivedType::kSystem, TypeKind::kNone},
    {"image/", PerceivedType::kImage, TypeKind::kPicture},
    {"audio/", PerceivedType::kAudio, TypeKind::kMusic},
    {"video/", PerceivedType::kVideo, TypeKind::kVideo},
    {"text/", PerceivedType::kText, TypeKind::kDocument},
};

/// The classes of `content_type`: Unspecified and no kind where no rule names it, none for none.
TypeClasses ClassesOf(std::string_view content_type) {
  if (content_type.empty()) return {};
  for (const TypeClassRule& rule : kTypeClassRules) {
    const bool start = rule.content_type.back() == '.' || rule.content_type.back() == '/';
    if (start ? content_type.starts_with(rule.content_type) : content_type == rule.content_type)
      return {rule.perceived, rule.kind};
  }
  return {PerceivedType::kUnspecified, TypeKind::kNone};
}

/// `value`, at least 1 and below 1024, in tenths rounded as printf's `%.1f` rounds it: to the
/// nearest, ties to even, from the exact binary value. Integer arithmetic on the value's
/// mantissa does that in a few instructions, where a general formatter takes a hundred.
std::uint64_t Tenths(double value) {
  // A normal double is its 53-bit mantissa, the leading 1 implied, times 2 to its biased exponent
  // less 1075.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - static_cast<int>(bits >> 52 & 0x7FF);  // value = mantissa / 2^shift; 43 to 52 here
  const std::uint64_t scaled = mantissa * 10;                     // below 2^57
  const std::uint64_t whole = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return whole + ((rest > half || (rest == half && whole % 2 == 1)) ? 1 : 0);
}

/// Puts ASCII `digits` followed by `unit` into `text`.
template <typename Char>
void Concatenate(std::string_view digits, std::basic_string_view<Char> unit, std::basic_string<Char>& text) {
  // Sized first, so that only what the string grows by is cleared before it is written.
  text.resize(digits.size() + unit.size());
  std::copy(unit.begin(), unit.end(), std::copy(digits.begin(), digits.end(), text.begin()));
}

/// A unit of sizes, in both forms of text.
struct SizeUnit {
  std::uint64_t factor;
  std::wstring_view wide;
  std::string_view utf8;

  template <typename Char>
  std::basic_string_view<Char> Name() const {
    if constexpr (std::is_same_v<Char, wchar_t>) {
      return wide;
    } else {
      return utf8;
    }
  }
};

template <typename Char>
void FormatSizeAs(std::uint64_t bytes, std::basic_string<Char>& text) {
  char digits[32] = {};  // zeroed: GCC cannot see that to_chars writes every byte read
  if (bytes < 1000) {
    static constexpr SizeUnit kByte = {1, L" byte", " byte"};
    static constexpr SizeUnit kBytes = {1, L" bytes", " bytes"};
    char* end = std::to_chars(digits, std::end(digits), bytes).ptr;
    Concatenate(std::string_view(digits, static_cast<std::size_t>(end - digits)),
                (bytes == 1 ? kByte : kBytes).Name<Char>(), text);
    return;
  }
  // The UTF-8 forms begin with the no-break space's two bytes.
  static constexpr SizeUnit kUnits[] = {
      {1'000, L"\u00A0kB", "\302\240kB"},
      {1'000'000, L"\u00A0MB", "\302\240MB"},
      {1'000'000'000, L"\u00A0GB", "\302\240GB"},
      {1'000'000'000'000, L"\u00A0TB", "\302\240TB"},
      {1'000'000'000'000'000, L"\u00A0PB", "\302\240PB"},
      {1'000'000'000'000'000'000, L"\u00A0EB", "\302\240EB"},
  };
  const SizeUnit* unit = kUnits;
  while (unit + 1 != std::end(kUnits) && bytes >= unit[1].factor) ++unit;
  const std::uint64_t tenths = Tenths(static_cast<double>(bytes) / static_cast<double>(unit->factor));
  char* end = std::to_chars(digits, std::end(digits), tenths / 10).ptr;
  *end++ = '.';
  *end++ = static_cast<char>('0' + tenths % 10);
  Concatenate(std::string_view(digits, static_cast<std::size_t>(end - digits)), unit->Name<Char>(), text);
}

}  // namespace

void FormatSize(std::uint64_t bytes, std::wstring& text) { FormatSizeAs(bytes, text); }

void FormatSize(std::uint64_t bytes, std::string& utf8) { FormatSizeAs(bytes, utf8); }

void ExamineEntry(int folder_fd, const char* name, EntryStatus& entry) {
  if (statx(folder_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &entry.status) != 0) return;
  entry.examined = true;
  if (S_ISLNK(entry.status.stx_mode)) {
    entry.link = true;
    struct statx target {};
    if (statx(folder_fd, name, AT_NO_AUTOMOUNT, kStatxMask, &target) == 0) {
      entry.status = target;
    } else {
      entry.dangling = true;
    }
  }
}

EntryDescriber::EntryDescriber(int folder_fd) : folder_fd_(folder_fd) {
  tzset();
  static constexpr const wchar_t* kPerceivedNames[] = {
      L"",         L"Image",      L"Audio",       L"Video",  L"Text",
      L"Document", L"Compressed", L"Application", L"System", L"Unspecified",
  };
  static constexpr const wchar_t* kKindNames[] = {
      L"", L"Picture", L"Music", L"Video", L"Document", L"Folder", L"Link", L"Program", L"Playlist",
  };
  static_assert(std::size(kPerceivedNames) == std::tuple_size_v<decltype(perceived_names_)>);
  static_assert(std::size(kKindNames) == std::tuple_size_v<decltype(kind_names_)>);
  for (std::size_t i = 0; i < perceived_names_.size(); ++i) perceived_names_[i].Set(kPerceivedNames[i]);
  for (std::size_t i = 0; i < kind_names_.size(); ++i) kind_names_[i].Set(kKindNames[i]);
}

// Inlined into both of its callers, which every cell of the file-system columns takes.
template <typename Char>
[[gnu::always_inline]] inline EntryDescriber::Text EntryDescriber::Describe(const EntryColumn& column,
                                                                            std::string_view name,
                                                                            EntryStatus& entry,
                                                                            std::basic_string<Char>& made) {
  const struct statx& status = entry.status;
  switch (column.form) {
    case EntryForm::kName:
      break;  // the callers' own
    case EntryForm::kSize:
      if (!S_ISREG(status.stx_mode)) break;
      FormatSize(status.stx_size, made);
      return {.made = true};
    case EntryForm::kItemType:
      return {.kept = &ItemType(name, entry)};
    case EntryForm::kDate:
      if (column.time == &statx::stx_btime && (status.stx_mask & STATX_BTIME) == 0) break;
      return {.kept = &Date(status.*column.time)};
    case EntryForm::kAttributes:
      FormatAttributes(name, entry, made);
      return {.made = true};
    case EntryForm::kOwner:
      return {.kept = &UserName(status.stx_uid)};
    case EntryForm::kGroup:
      return {.kept = &GroupName(status.stx_gid)};
    case EntryForm::kPermissions:
      FormatPermissions(status.stx_mode, made);
      return {.made = true};
    case EntryForm::kPerceivedType: {
      const PerceivedType perceived = Facts(name, entry).classes.perceived;
      if (perceived == PerceivedType::kNone) break;
      return {.kept = &perceived_names_[static_cast<std::size_t>(perceived)]};
    }
    case EntryForm::kKind: {
      const TypeKind kind = Facts(name, entry).classes.kind;
      if (kind == TypeKind::kNone) break;
      return {.kept = &kind_names_[static_cast<std::size_t>(kind)]};
    }
  }
  return {};
}

void EntryDescriber::Describe(int column, std::string_view name, EntryStatus& entry, std::wstring& text) {
  const EntryColumn& spec = kEntryColumns[column];
  if (spec.form == EntryForm::kName) {
    DecodeEscapedUtf8(name, text);
    return;
  }
  if (!entry.examined) {
    text.clear();
    return;
  }
  // Kept texts are copied into the caller's string, whose storage then serves every cell.
  const Text found = Describe(spec, name, entry, text);
  if (found.kept != nullptr) {
    text.assign(found.kept->text);
  } else if (!found.made) {
    text.clear();
  }
}

bool EntryDescriber::DescribePlain(int column, std::string_view name, EntryStatus& entry,
                                   std::string_view& text) {
  const EntryColumn& spec = kEntryColumns[column];
  if (spec.form == EntryForm::kName) {
    // An ASCII name is its own UTF-8 form; the others are decoded as Describe decodes them.
    if (!IsPlainAscii(name)) return false;
    text = name;
    return true;
  }
  // Where Describe gives nothing, it is asked.
  if (!entry.examined) return false;
  const Text found = Describe(spec, name, entry, plain_);
  if (found.kept != nullptr) {
    if (!found.kept->plain) return false;
    text = found.kept->utf8;
  } else {
    text = found.made ? std::string_view(plain_) : std::string_view();
  }
  return true;
}

const KeptText& EntryDescriber::ItemType(std::string_view name, EntryStatus& entry) {
  if (entry.item_type == nullptr) entry.item_type = &FindItemType(name, entry);
  return *entry.item_type;
}

const KeptText& EntryDescriber::FindItemType(std::string_view name, const EntryStatus& entry) {
  const mode_t mode = entry.status.stx_mode;
  if (S_ISDIR(mode)) return TypeDescription("inode/directory");
  if (S_ISLNK(mode)) return TypeDescription("inode/symlink");
  if (S_ISFIFO(mode)) return TypeDescription("inode/fifo");
  if (S_ISSOCK(mode)) return TypeDescription("inode/socket");
  if (S_ISCHR(mode)) return TypeDescription("inode/chardevice");
  if (S_ISBLK(mode)) return TypeDescription("inode/blockdevice");
  // A link to a file is described by the name of the file that it finally points to.
  return entry.link ? FileType(LinkTarget(name)) : FileType(name);
}

std::string EntryDescriber::LinkTarget(std::string_view name) const {
  // Each link in turn is read, its target taken from the folder that holds the link, until the
  // path names no link: that is the final target, whose name types the entry.
  std::string path(name);
  char target[PATH_MAX];
  for (int links = 0; links <= kMaxLinks; ++links) {
    const ssize_t length = readlinkat(folder_fd_, path.c_str(), target, sizeof target);
    if (length < 0 && errno == EINVAL) return path.substr(path.find_last_of('/') + 1);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) break;
    const std::string_view link(target, static_cast<std::size_t>(length));
    path = link.front() == '/' ? std::string(link) : path.substr(0, path.find_last_of('/') + 1).append(link);
  }
  return std::string(name);
}

const KeptText& EntryDescriber::FileType(std::string_view name) {
  const std::optional<std::string_view> ending = type_guesser_.DecidingEnding(name);
  if (!ending) return TypeDescription(type_guesser_.Guess(name).c_str());
  if (const KeptText* const* recent = recent_types_.Find(*ending)) return **recent;
  auto known = types_by_ending_.find(*ending);
  if (known == types_by_ending_.end()) {
    known = types_by_ending_.emplace(*ending, &TypeDescription(type_guesser_.Guess(name).c_str())).first;
  }
  recent_types_.Keep(*ending, known->second);
  return *known->second;
}

const KeptText& EntryDescriber::TypeDescription(const char* content_type) {
  auto [it, inserted] = type_descriptions_.try_emplace(content_type);
  if (inserted) {
    std::wstring description = DecodeEscapedUtf8(type_guesser_.Describe(content_type));
    // The shared MIME database words descriptions in lower case; a column shows them capitalised,
    // by Unicode's rules in every language (`зображення JPEG` as `Зображення JPEG`).
    if (!description.empty()) {
      description[0] = static_cast<wchar_t>(TitleCase(static_cast<char32_t>(description[0])));
    }
    it->second.Set(std::move(description));
  }
  return it->second;
}

const KeptText& EntryDescriber::Date(const struct statx_timestamp& time) {
  const auto seconds = static_cast<std::int64_t>(time.tv_sec);
  CachedDate& cached = dates_[static_cast<std::uint64_t>(seconds) % dates_.size()];
  if (!cached.valid || cached.seconds != seconds) {
    cached.text.Set(FormatDate(seconds));
    cached.seconds = seconds;
    cached.valid = true;
  }
  return cached.text;
}

const KeptText& EntryDescriber::Name(IdNames& names, std::uint32_t id,
                                     std::wstring (*look_up)(std::uint32_t)) {
  if (names.last == nullptr || names.last_id != id) {
    auto [it, inserted] = names.names.try_emplace(id);
    if (inserted) it->second.Set(look_up(id));
    names.last_id = id;
    names.last = &it->second;
  }
  return *names.last;
}

const KeptText& EntryDescriber::UserName(std::uint32_t uid) {
  return Name(user_names_, uid, [](std::uint32_t id) {
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found);
    return found != nullptr ? DecodeEscapedUtf8(found->pw_name) : Decimal(id);
  });
}

const KeptText& EntryDescriber::GroupName(std::uint32_t gid) {
  return Name(group_names_, gid, [](std::uint32_t id) {
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found);
    return found != nullptr ? DecodeEscapedUtf8(found->gr_name) : Decimal(id);
  });
}

std::string_view EntryDescriber::ContentType(std::string_view name, EntryStatus& entry) {
  if (!entry.examined) return {};
  return Facts(name, entry).content_type;
}

const TypeFacts& EntryDescriber::Facts(std::string_view name, EntryStatus& entry) {
  if (entry.type_facts == nullptr) entry.type_facts = &FactsOf(ItemType(name, entry));
  return *entry.type_facts;
}

std::string_view EntryDescriber::ContentTypeOfFile(std::string_view name) {
  return ContentTypeOf(FileType(name));
}

const TypeFacts& EntryDescriber::FactsOf(const KeptText& type) {
  auto [it, inserted] = type_facts_.try_emplace(&type);
  if (inserted) {
    // Each description is kept beside the content type it was made for.
    for (const auto& [content_type, description] : type_descriptions_) {
      if (&description == &type) it->second.content_type = content_type;
    }
    it->second.classes = ClassesOf(it->second.content_type);
  }
  return it->second;
}

}  // namespace foldercsv
