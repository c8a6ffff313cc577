// The stand-in's columns, in the Windows Shell's order and wording: those of the file system, which
// the entry describer fills, then one for each media property with a column.
#pragma once

#include <iterator>

#include "shell/linux/media/property_columns.h"

namespace foldercsv {

/// The file-system describer's columns (EntryDescriber), which it numbers by their place here.
inline constexpr const wchar_t* kFileSystemHeadings[] = {
    L"Name",          L"Size",       L"Item type", L"Date modified", L"Date created",
    L"Date accessed", L"Attributes", L"Owner",     L"Group",         L"Permissions",
};
inline constexpr int kFileSystemColumnCount = static_cast<int>(std::size(kFileSystemHeadings));

/// Every column: the file system's, then the media properties' (kProperties, in order).
inline constexpr int kColumnCount = kFileSystemColumnCount + kPropertyColumnCount;

/// Whether column `column` (from 0 to kColumnCount) is one of the media properties'.
constexpr bool IsMediaColumn(int column) { return column >= kFileSystemColumnCount; }

/// The media property of column `column`, one for which IsMediaColumn holds.
constexpr const PropertyInfo& MediaColumnInfo(int column) {
  return kProperties[column - kFileSystemColumnCount];
}

/// The heading of column `column`, from 0 to kColumnCount.
constexpr const wchar_t* HeadingOf(int column) {
  return IsMediaColumn(column) ? MediaColumnInfo(column).heading : kFileSystemHeadings[column];
}

}  // namespace foldercsv
