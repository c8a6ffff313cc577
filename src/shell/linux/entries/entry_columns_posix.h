// The stand-in's file-system columns, in the Shell's order: each one's heading, kind of value and
// the form that words it.
#pragma once

#include <sys/stat.h>

#include <iterator>

#include "shell/linux/value_kind.h"

namespace foldercsv {

/// How EntryDescriber makes a file-system column's text from an entry.
enum class EntryForm {
  kName,           // the entry's name, decoded from its bytes
  kSize,           // a regular file's size, as g_format_size words it
  kItemType,       // the type's description in the user's language
  kDate,           // one of the entry's times, `YYYY-MM-DD HH:MM` in local time
  kAttributes,     // R, H, D and L
  kPerceivedType,  // the broad class of the entry's content type, in Windows' words
  kOwner,          // the owner's user name, else the number
  kGroup,          // the group's name, else the number
  kPermissions,    // the mode as `ls -l` shows it
  kKind,           // what the content type is to a user, in the words of Windows' kinds
};

/// One file-system column. A new one is a row here and, for a new form, its case in
/// EntryDescriber::Text.
struct EntryColumn {
  const wchar_t* heading;
  ValueKind kind;
  EntryForm form;
  /// The time that a kDate column shows.
  struct statx_timestamp statx::*time = nullptr;
};

/// The file-system columns, which come before every other column of the stand-in.
inline constexpr EntryColumn kEntryColumns[] = {
    {L"Name", ValueKind::kText, EntryForm::kName},
    {L"Size", ValueKind::kByteCount, EntryForm::kSize},
    {L"Item type", ValueKind::kText, EntryForm::kItemType},
    {L"Date modified", ValueKind::kDate, EntryForm::kDate, &statx::stx_mtime},
    {L"Date created", ValueKind::kDate, EntryForm::kDate, &statx::stx_btime},
    {L"Date accessed", ValueKind::kDate, EntryForm::kDate, &statx::stx_atime},
    {L"Attributes", ValueKind::kText, EntryForm::kAttributes},
    {L"Perceived type", ValueKind::kText, EntryForm::kPerceivedType},
    {L"Owner", ValueKind::kText, EntryForm::kOwner},
    {L"Group", ValueKind::kText, EntryForm::kGroup},
    {L"Permissions", ValueKind::kText, EntryForm::kPermissions},
    {L"Kind", ValueKind::kText, EntryForm::kKind},
};
inline constexpr int kEntryColumnCount = static_cast<int>(std::size(kEntryColumns));

}  // namespace foldercsv
