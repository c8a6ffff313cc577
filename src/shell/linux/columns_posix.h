// The stand-in's columns, in the Windows Shell's order and wording: those of the file system, which
// the entry describer fills, then one for each media property with a column.
#pragma once

#include "shell/linux/entries/entry_columns_posix.h"
#include "shell/linux/media/property_columns.h"

namespace foldercsv {

/// Every column: the file system's (kEntryColumns, which EntryDescriber numbers by their place),
/// then the media properties' (kProperties, in order).
inline constexpr int kColumnCount = kEntryColumnCount + kPropertyColumnCount;

/// Whether column `column` (from 0 to kColumnCount) is one of the media properties'.
constexpr bool IsMediaColumn(int column) { return column >= kEntryColumnCount; }

/// The media property of column `column`, one for which IsMediaColumn holds.
constexpr const PropertyInfo& MediaColumnInfo(int column) { return kProperties[column - kEntryColumnCount]; }

/// The heading of column `column`, from 0 to kColumnCount.
constexpr const wchar_t* HeadingOf(int column) {
  return IsMediaColumn(column) ? MediaColumnInfo(column).heading : kEntryColumns[column].heading;
}

}  // namespace foldercsv
