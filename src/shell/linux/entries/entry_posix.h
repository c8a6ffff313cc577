// How the POSIX stand-in for the Shell describes one directory entry, column by column.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/utf8.h"
#include "shell/linux/entries/entry_columns_posix.h"
#include "shell/linux/text_lookup.h"
#include "shell/linux/types/type_guess_posix.h"

namespace foldercsv {

/// A text kept for the entries that share it, in its wide form and, where it is plain (see
/// PlainUtf8), in UTF-8 too.
struct KeptText {
  std::wstring text;
  std::string utf8;
  bool plain = false;

  void Set(std::wstring wide) {
    text = std::move(wide);
    plain = PlainUtf8(text, utf8);
  }
};

/// The broad classes of content types that Windows perceives, which Perceived type names.
enum class PerceivedType : std::uint8_t {
  kNone,  // a folder's, or an entry without a type
  kImage,
  kAudio,
  kVideo,
  kText,
  kDocument,
  kCompressed,
  kApplication,
  kSystem,
  kUnspecified,
};

/// What a content type is to a user, as Windows' kinds name them; the Kind column.
enum class TypeKind : std::uint8_t {
  kNone,
  kPicture,
  kMusic,
  kVideo,
  kDocument,
  kFolder,
  kLink,
  kProgram,
  kPlaylist
};

/// The perceived type and the kind of one content type.
struct TypeClasses {
  PerceivedType perceived = PerceivedType::kNone;
  TypeKind kind = TypeKind::kNone;
};

/// What is known of one content type: its name and classes.
struct TypeFacts {
  std::string_view content_type;
  TypeClasses classes;
};

/// What is known of one entry: its own status and, for a link, what it points to.
struct EntryStatus {
  bool examined = false;  // false when the entry could not be examined at all
  bool link = false;      // the entry itself is a symbolic link
  bool dangling = false;  // a link whose target cannot be examined; `status` is the link's own
  struct statx status {};
  /// The entry's type description, once the Item type column or the content type needed it.
  const KeptText* item_type = nullptr;
  /// The facts of that type, once the content type or a column of its classes needed them.
  const TypeFacts* type_facts = nullptr;
};

/// Examines `name` in the folder open as `folder_fd` into `entry`, as yet default, following a
/// link when its target exists. Never opens the entry. (Filled in place: it is large to copy.)
void ExamineEntry(int folder_fd, const char* name, EntryStatus& entry);

/// Puts into `text` `bytes` as g_format_size words it in the C locale ("1 byte", "999 bytes",
/// "1.0 kB" up to "EB", a no-break space before the unit), without the cost of its printf.
void FormatSize(std::uint64_t bytes, std::wstring& text);
/// Puts the same words, as UTF-8, into `utf8`.
void FormatSize(std::uint64_t bytes, std::string& utf8);

/// Column texts that repeat across entries, worked out once per value and kept.
class EntryDescriber {
 public:
  /// Describes the entries of the folder open as `folder_fd`.
  explicit EntryDescriber(int folder_fd);
  EntryDescriber(const EntryDescriber&) = delete;
  EntryDescriber& operator=(const EntryDescriber&) = delete;

  /// Puts into `text` the text of column `column` (of kEntryColumns) for the entry `name` (its
  /// bytes, followed by a null byte) with `entry` as examined; empty where nothing is known.
  void Describe(int column, std::string_view name, EntryStatus& entry, std::wstring& text);

  /// Points `text` at the UTF-8 form of column `column`'s text for the entry where it is at hand
  /// and plain (see PlainUtf8), valid until the next call; false where Describe must give it.
  bool DescribePlain(int column, std::string_view name, EntryStatus& entry, std::string_view& text);

  /// The content type whose description the Item type column gives for the entry `name` with
  /// `entry` as examined (such as `image/jpeg`); empty when there is none.
  std::string_view ContentType(std::string_view name, EntryStatus& entry);

  /// The content type of a regular file named `name`, as ContentType gives it for one; told
  /// without a look at the entry.
  std::string_view ContentTypeOfFile(std::string_view name);

 private:
  /// The text of a date, kept for the second it was made for: an entry's dates, and those of
  /// entries written together, tend to fall in the same few seconds.
  struct CachedDate {
    bool valid = false;
    std::int64_t seconds = 0;
    KeptText text;
  };

  /// Where the text of a column other than the name comes from for an examined entry.
  struct Text {
    const KeptText* kept = nullptr;  // one of the kept texts (type, dates, owner and group)
    bool made = false;               // made for the cell, in the caller's string
  };
  /// The text of `column` for the examined entry `name`: kept, or made into `made`; neither where
  /// it is empty (a size of what is not a regular file, a date that the file system does not tell).
  template <typename Char>
  Text Describe(const EntryColumn& column, std::string_view name, EntryStatus& entry,
                std::basic_string<Char>& made);
  const KeptText& Date(const struct statx_timestamp& time);
  /// The type description of a file named `name`, kept per deciding ending.
  const KeptText& FileType(std::string_view name);
  /// What is known of the content type whose description is `type`.
  const TypeFacts& FactsOf(const KeptText& type);
  /// The facts of the entry's type, found once for it.
  const TypeFacts& Facts(std::string_view name, EntryStatus& entry);
  /// The content type whose description is `type`.
  std::string_view ContentTypeOf(const KeptText& type) { return FactsOf(type).content_type; }
  const KeptText& TypeDescription(const char* content_type);
  const KeptText& UserName(std::uint32_t uid);
  const KeptText& GroupName(std::uint32_t gid);
  /// The entry's type description, found once for it.
  const KeptText& ItemType(std::string_view name, EntryStatus& entry);
  const KeptText& FindItemType(std::string_view name, const EntryStatus& entry);
  /// The name of the file that the link `name` finally points to, through any chain of links;
  /// `name` itself when the chain cannot be read.
  std::string LinkTarget(std::string_view name) const;

  int folder_fd_;
  TypeGuesser type_guesser_;
  std::unordered_map<std::string, const KeptText*, TextHash, std::equal_to<>> types_by_ending_;
  /// The type last found for each of the few endings that most names end in.
  RecentTexts<const KeptText*, 64> recent_types_;
  std::array<CachedDate, 64> dates_;
  std::unordered_map<std::string, KeptText> type_descriptions_;
  /// The names of user or group ids, each looked up once; the last one asked for is at hand, as
  /// a folder's entries mostly share their owner.
  struct IdNames {
    std::unordered_map<std::uint32_t, KeptText> names;
    std::uint32_t last_id = 0;
    const KeptText* last = nullptr;
  };
  /// The kept name of `id`; `look_up` finds it the first time.
  static const KeptText& Name(IdNames& names, std::uint32_t id, std::wstring (*look_up)(std::uint32_t));

  IdNames user_names_;
  IdNames group_names_;
  std::string plain_;  // the UTF-8 text that DescribePlain made last
  /// The content type of each kept type description and its classes, found the first time they
  /// are asked for.
  std::unordered_map<const KeptText*, TypeFacts> type_facts_;
  /// The words of Perceived type and Kind, by PerceivedType and TypeKind.
  std::array<KeptText, 10> perceived_names_;
  std::array<KeptText, 9> kind_names_;
};

}  // namespace foldercsv
