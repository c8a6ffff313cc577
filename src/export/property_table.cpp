// The property table: a heading row of the Shell's columns and a row per item, every field quoted.
#include "export/property_table.h"

#include <cstdint>

namespace foldercsv {
namespace {

/// A field's text as the Shell gave it, up to its first null character.
struct ShellField {
  std::wstring_view text;
  bool has_quote = false;  // the text holds a quotation mark
};

/// Reads the field out of the Shell's text. Most texts hold neither a null character nor a
/// quotation mark, which a loop without exits, one the compiler turns into vector instructions,
/// makes sure of before any closer look.
ShellField ShellText(std::wstring_view text) {
  std::uint32_t marks = 0;
  for (const wchar_t c : text) marks |= static_cast<std::uint32_t>(c == L'\0' || c == L'"');
  if (marks == 0) return {text, false};
  ShellField field{text.substr(0, text.find(L'\0')), false};
  field.has_quote = field.text.find(L'"') != std::wstring_view::npos;
  return field;
}

/// Writes field `index` of a row to both streams, the console's copy first.
void WriteField(std::int32_t index, ShellField field, OutputStream& console, OutputStream& file) {
  if (index > 0) {
    console.Put(',');
    file.Put(',');
  }
  std::wstring escaped;
  if (field.has_quote) {
    escaped = EscapeQuotes(field.text);
    field.text = escaped;
  }
  console.WriteQuoted(field.text);
  file.WriteQuoted(field.text);
}

/// Writes the headings up to the first empty one; returns how many there were.
std::int32_t WriteHeadingRow(ShellFolder& folder, OutputStream& console, OutputStream& file) {
  std::int32_t column = 0;
  for (;; ++column) {
    const std::wstring heading = folder.GetHeading(column);
    const ShellField field = ShellText(heading);
    if (field.text.empty()) return column;
    WriteField(column, field, console, file);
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
  std::wstring value;  // every cell's text in turn
  for (std::int32_t row = 0; row < items->Count(); ++row) {
    Holder<ShellItem> item = items->Item(row);
    console.LineBreak();
    file.LineBreak();
    for (std::int32_t column = 0; column < columns; ++column) {
      folder->ReadDetailsOf(item, column, value);
      WriteField(column, ShellText(value), console, file);
    }
    item.Release();
  }
}

}  // namespace foldercsv
