// The property table: a heading row of the Shell's columns and a row per item, every field quoted.
#include "export/property_table.h"

#include <cstdint>

namespace foldercsv {
namespace {

/// A field's text as the Shell gave it, up to its first null character.
std::wstring_view ShellText(std::wstring_view text) { return text.substr(0, text.find(L'\0')); }

/// Writes `text`, narrowed, to `out` (room for `text.size()` bytes); returns whether the text is
/// plain: ASCII throughout, without a null character, a quotation mark or a line feed. Most texts
/// are, which one loop without exits, one the compiler turns into vector instructions, tells.
bool NarrowPlainText(std::wstring_view text, char* out) {
  std::uint32_t marks = 0;
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<std::uint32_t>(text[i]);
    out[i] = static_cast<char>(c);
    units |= c;
    marks |= (c == 0 ? 1u : 0u) | (c == '"' ? 1u : 0u) | (c == '\n' ? 1u : 0u);
  }
  return marks == 0 && units < 0x80;
}

/// Writes the fields of the table's rows to both streams, each piece to the console first.
class TableWriter {
 public:
  TableWriter(OutputStream& console, OutputStream& file) : console_(console), file_(file) {}

  /// Writes field `index` of the current row, after a comma unless it is the first.
  void WriteField(std::int32_t index, std::wstring_view text) {
    // A plain field's bytes, comma and quotation marks included, are the same for both streams:
    // they are made once and copied to each. Most fields are short enough to be made in place.
    char local[256];
    const std::size_t room = text.size() + 3;
    if (room > sizeof local) bytes_.resize(room);
    char* const bytes = room > sizeof local ? bytes_.data() : local;
    std::size_t length = 0;
    if (index > 0) bytes[length++] = ',';
    bytes[length++] = '"';
    if (!NarrowPlainText(text, bytes + length)) [[unlikely]] {
      WriteOtherField(index, ShellText(text));
      return;
    }
    length += text.size();
    bytes[length++] = '"';
    const std::string_view field(bytes, length);
    console_.WriteAscii(field);
    file_.WriteAscii(field);
  }

  void LineBreak() {
    console_.LineBreak();
    file_.LineBreak();
  }

 private:
  void WriteOtherField(std::int32_t index, std::wstring_view text) {
    if (index > 0) {
      console_.Put(',');
      file_.Put(',');
    }
    std::wstring escaped;
    if (text.find(L'"') != std::wstring_view::npos) {
      escaped = EscapeQuotes(text);
      text = escaped;
    }
    console_.WriteQuoted(text);
    file_.WriteQuoted(text);
  }

  OutputStream& console_;
  OutputStream& file_;
  std::string bytes_;  // a plain field too long to be made in place
};

/// Writes the headings up to the first empty one; returns how many there were.
std::int32_t WriteHeadingRow(ShellFolder& folder, TableWriter& writer) {
  std::int32_t column = 0;
  for (;; ++column) {
    const std::wstring heading = folder.GetHeading(column);
    if (ShellText(heading).empty()) return column;
    writer.WriteField(column, heading);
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
  TableWriter writer(console, file);
  const std::int32_t columns = WriteHeadingRow(folder.Get(), writer);
  items = folder->Items();
  std::wstring value;  // every cell's text in turn
  for (std::int32_t row = 0; row < items->Count(); ++row) {
    Holder<ShellItem> item = items->Item(row);
    writer.LineBreak();
    for (std::int32_t column = 0; column < columns; ++column) {
      folder->ReadDetailsOf(item, column, value);
      writer.WriteField(column, value);
    }
    item.Release();
  }
}

}  // namespace foldercsv
