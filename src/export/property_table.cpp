// The property table: a heading row of the Shell's columns and a row per item, every field quoted.
#include "export/property_table.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/utf8.h"

namespace foldercsv {
namespace {

// Gathered fields are handed on once they reach this size, so that a long row is not held whole.
constexpr std::size_t kGatherLimit = 64 * 1024;

/// A field's text as the Shell gave it, up to its first null character.
std::wstring_view ShellText(std::wstring_view text) { return text.substr(0, text.find(L'\0')); }

/// What the first pass over a field's text found.
enum class TextKind {
  kAscii,    // plain, and ASCII throughout
  kUnicode,  // plain if it holds no surrogate and no unit beyond U+10FFFF
  kOther,    // holds a null character, a quotation mark or a line feed
};

/// Writes `text`, narrowed, to `out` (room for `text.size()` bytes), and tells what it holds. Most
/// texts are ASCII, which one loop without exits, one the compiler turns into vector instructions,
/// settles.
TextKind NarrowText(std::wstring_view text, char* out) {
  std::uint32_t marks = 0;
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<std::uint32_t>(text[i]);
    out[i] = static_cast<char>(c);
    units |= c;
    marks |= (c == 0 ? 1u : 0u) | (c == '"' ? 1u : 0u) | (c == '\n' ? 1u : 0u);
  }
  if (marks != 0) return TextKind::kOther;
  return units < 0x80 ? TextKind::kAscii : TextKind::kUnicode;
}

/// Bytes gathered in a buffer that grows as needed: room is made without the zeroing that
/// resizing a string costs.
class GatherBuffer {
 public:
  /// Where `size` more bytes may be written after those gathered; Commit keeps them.
  char* Room(std::size_t size) {
    if (size > capacity_ - size_) Grow(size_ + size);
    return bytes_.get() + size_;
  }
  void Commit(std::size_t size) { size_ += size; }
  void Clear() { size_ = 0; }
  std::string_view Bytes() const { return {bytes_.get(), size_}; }

 private:
  void Grow(std::size_t needed) {
    const std::size_t capacity = std::max(needed, 2 * capacity_ + 1024);
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::copy_n(bytes_.get(), size_, bytes.get());
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Writes the fields of the table's rows to both streams, each piece to the console first. A
/// plain field (no null character, quotation mark, line feed or surrogate) has the same UTF-8
/// bytes, comma and quotation marks included, in both streams: they are made once and gathered,
/// and each stream takes what was gathered in one piece.
class TableWriter {
 public:
  TableWriter(OutputStream& console, OutputStream& file) : console_(console), file_(file) {}

  /// Calls `write_fields`, which writes fields of one row, and hands on what it gathered, also
  /// when it raises.
  template <typename WriteFields>
  void WriteRowFields(WriteFields write_fields) {
    try {
      write_fields();
    } catch (...) {
      HandOnGathered();
      throw;
    }
    HandOnGathered();
  }

  /// Writes field `index` of the current row, after a comma unless it is the first.
  void WriteField(std::int32_t index, std::wstring_view text) {
    // Most cells of a row are empty: their comma and quotation marks need no look at a text.
    if (text.empty()) {
      WritePlainField(index, {});
    } else {
      WriteTextField(index, text);
    }
  }

  /// Writes field `index` of the current row from `utf8`, the UTF-8 form of a plain text.
  void WritePlainField(std::int32_t index, std::string_view utf8) {
    char* const field = gathered_.Room(utf8.size() + 3);
    std::size_t length = 0;
    if (index > 0) field[length++] = ',';
    field[length++] = '"';
    std::copy(utf8.begin(), utf8.end(), field + length);
    length += utf8.size();
    field[length++] = '"';
    gathered_.Commit(length);
    if (gathered_.Bytes().size() >= kGatherLimit) HandOnGathered();
  }

  /// Writes the empty fields from index `first` up to `end`.
  void WriteEmptyFields(std::int32_t first, std::int32_t end) {
    if (first >= end) return;
    char* const fields = gathered_.Room(3 * static_cast<std::size_t>(end - first));
    std::size_t length = 0;
    for (std::int32_t index = first; index < end; ++index) {
      if (index > 0) fields[length++] = ',';
      fields[length++] = '"';
      fields[length++] = '"';
    }
    gathered_.Commit(length);
    if (gathered_.Bytes().size() >= kGatherLimit) HandOnGathered();
  }

  void LineBreak() {
    console_.LineBreak();
    file_.LineBreak();
  }

 private:
  void WriteTextField(std::int32_t index, std::wstring_view text) {
    char* const field = gathered_.Room(2 + 4 * text.size() + 1);
    std::size_t length = 0;
    if (index > 0) field[length++] = ',';
    field[length++] = '"';
    std::optional<std::size_t> text_length;
    switch (NarrowText(text, field + length)) {
      case TextKind::kAscii:
        text_length = text.size();
        break;
      case TextKind::kUnicode:
        text_length = EncodePlainUtf8(text, field + length);
        break;
      case TextKind::kOther:
        break;
    }
    if (!text_length) [[unlikely]] {
      HandOnGathered();
      WriteOtherField(index, ShellText(text));
      return;
    }
    length += *text_length;
    field[length++] = '"';
    gathered_.Commit(length);
    if (gathered_.Bytes().size() >= kGatherLimit) HandOnGathered();
  }

  void HandOnGathered() {
    const std::string_view gathered = gathered_.Bytes();
    if (gathered.empty()) return;
    // Emptied however the file takes it, so that nothing is handed on twice.
    struct Emptier {
      GatherBuffer& buffer;
      ~Emptier() { buffer.Clear(); }
    } emptier{gathered_};
    console_.WriteUtf8(gathered);
    file_.WriteUtf8(gathered);
  }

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
  GatherBuffer gathered_;  // plain fields of the current row not yet handed on
};

/// Writes the headings up to the first empty one; returns how many there were.
std::int32_t WriteHeadingRow(ShellFolder& folder, TableWriter& writer) {
  std::int32_t column = 0;
  writer.WriteRowFields([&] {
    for (;; ++column) {
      const std::wstring heading = folder.GetHeading(column);
      if (ShellText(heading).empty()) return;
      writer.WriteField(column, heading);
    }
  });
  return column;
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
  ProgressLine hidden(false);
  WritePropertyTable(folder, console, file, items, hidden);
}

void WritePropertyTable(Holder<ShellFolder>& folder, OutputStream& console, OutputStream& file,
                        Holder<ShellItems>& items, ProgressLine& progress) {
  TableWriter writer(console, file);
  const std::int32_t columns = WriteHeadingRow(folder.Get(), writer);
  items = folder->Items();
  std::wstring value;  // every cell's text in turn
  for (std::int32_t row = 0;; ++row) {
    // The collection is counted before each row, as it may change while the table is written.
    const std::int32_t count = items->Count();
    if (row >= count) break;
    progress.Update(row, count);
    Holder<ShellItem> item = items->Item(row);
    writer.LineBreak();
    // The cells that the folder says are empty are written so without asking for each.
    const std::int32_t asked = std::min(columns, folder->ColumnsWithText(item));
    writer.WriteRowFields([&] {
      for (std::int32_t column = 0; column < asked; ++column) {
        if (std::string_view plain; folder->ReadPlainDetailsOf(item, column, plain)) {
          writer.WritePlainField(column, plain);
          continue;
        }
        folder->ReadDetailsOf(item, column, value);
        writer.WriteField(column, value);
      }
      writer.WriteEmptyFields(asked, columns);
    });
    item.Release();
  }
}

}  // namespace foldercsv
