// What the media tests share: the kept fixtures, and the stand-in's rows of a folder by heading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "shell/shell.h"

namespace foldercsv::testing {

/// The path of the kept fixture `name` (see tests/media/make-fixtures).
inline std::filesystem::path MediaFixture(const std::string& name) {
  return std::filesystem::path(FOLDERCSV_MEDIA_FIXTURES) / name;
}

/// One row of the stand-in's table: each column's text by its heading.
using Row = std::map<std::wstring, std::wstring>;

/// The stand-in's rows of `folder` by entry name, and how many fields each row had.
struct Table {
  std::vector<std::wstring> headings;
  std::map<std::string, Row> rows;
};

inline Table ReadTable(const std::filesystem::path& path) {
  Holder<Shell> shell = CreateShell();
  Holder<ShellFolder> folder = shell->NameSpace(DecodeEscapedUtf8(path.string()));
  Table table;
  for (std::int32_t column = 0; !folder->GetHeading(column).empty(); ++column) {
    table.headings.push_back(folder->GetHeading(column));
  }
  Holder<ShellItems> items = folder->Items();
  std::wstring text;
  for (std::int32_t index = 0; index < items->Count(); ++index) {
    Holder<ShellItem> item = items->Item(index);
    Row row;
    for (std::size_t column = 0; column < table.headings.size(); ++column) {
      folder->ReadDetailsOf(item, static_cast<std::int32_t>(column), text);
      row[table.headings[column]] = text;
    }
    table.rows[EncodeEscapedUtf8(row[L"Name"])] = row;
  }
  return table;
}

}  // namespace foldercsv::testing
