// The property table: a heading row of the Shell's columns and a row per item, every field quoted.
#include "export/property_table.h"

#include <cstdint>

namespace foldercsv {
namespace {

/// The Shell's text up to its first null character.
std::wstring_view ShellText(const std::wstring& text) {
  return std::wstring_view(text).substr(0, text.find(L'\0'));
}

void WriteQuoted(OutputStream& stream, std::wstring_view escaped) {
  stream.Put('"');
  stream.Write(escaped);
  stream.Put('"');
}

/// Writes field `index` of a row to both streams, the console's copy first.
void WriteField(std::int32_t index, std::wstring_view text, OutputStream& console, OutputStream& file) {
  if (index > 0) {
    console.Put(',');
    file.Put(',');
  }
  std::wstring escaped;
  if (text.find(L'"') != std::wstring_view::npos) {
    escaped = EscapeQuotes(text);
    text = escaped;
  }
  WriteQuoted(console, text);
  WriteQuoted(file, text);
}

/// Writes the headings up to the first empty one; returns how many there were.
std::int32_t WriteHeadingRow(ShellFolder& folder, OutputStream& console, OutputStream& file) {
  std::int32_t column = 0;
  for (;; ++column) {
    const std::wstring heading = folder.GetHeading(column);
    const std::wstring_view text = ShellText(heading);
    if (text.empty()) return column;
    WriteField(column, text, console, file);
  }
}

}  // namespace

std::wstring EscapeQuotes(std::wstring_view text) {
  std::wstring escaped;
  escaped.reserve(text.size() + 8);
  for (const wchar_t c : text) {
    escaped += c;
    if (c == L'"') escaped += c;
  }
  return escaped;
}

void WritePropertyTable(Holder<ShellFolder>& folder, OutputStream& console, OutputStream& file,
                        Holder<ShellItems>& items) {
  const std::int32_t columns = WriteHeadingRow(folder.Get(), console, file);
  items = folder->Items();
  for (std::int32_t row = 0; row < items->Count(); ++row) {
    Holder<ShellItem> item = items->Item(row);
    console.LineBreak();
    file.LineBreak();
    for (std::int32_t column = 0; column < columns; ++column) {
      const std::wstring value = folder->GetDetailsOf(item, column);
      WriteField(column, ShellText(value), console, file);
    }
    item.Release();
  }
}

}  // namespace foldercsv
