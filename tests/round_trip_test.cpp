// Random tables through the table writer into a real CSV file, read back by an independent
// RFC 4180 reader: the same fields in the same order, every character kept.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "csv_reader.h"
#include "export/output_stream.h"
#include "export/property_table.h"
#include "fake_shell.h"
#include "recording_stream.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

using testing::DecodeUtf8;
using testing::ParseCsv;
using testing::Record;

/// What a text becomes in the file: cut at a null, LF stored as CR LF, a lone surrogate as U+FFFD.
std::u32string Expected(const std::wstring& text) {
  std::u32string out;
  // A null ends the text here as it does in the file, so pieces that RandomText put after one are
  // not expected back.
  for (std::size_t i = 0; i < text.size() && text[i] != L'\0'; ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The ++i takes the low half along with the high one, so the loop does not meet it again as
      // a lone surrogate. The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // Only the LF gains a CR. A CR that stands in the text is kept, so CR LF in a text is expected
    // as CR CR LF.
    if (c == U'\n') out += U'\r';
    out += c;
  }
  return out;
}

std::wstring RandomText(std::mt19937& random, bool allow_empty) {
  static const std::vector<std::wstring> pieces = {
      L"a",
      L"Z",
      L"0",
      L" ",
      L"\"",
      L",",
      L"\n",
      L"\r",
      L"\t",
      L"\u00E9",
      L"\u20AC",
      L"\u65E5",
      L"\u200E",
      std::wstring(1, static_cast<wchar_t>(0xD83D)) + static_cast<wchar_t>(0xDE00),  // U+1F600 as a pair
      std::wstring(1, static_cast<wchar_t>(0xDC80)),                                 // lone surrogate
      std::wstring(1, L'\0'),
  };
  std::wstring text;
  // The length counts pieces, not characters: the surrogate pair adds two at once.
  const int length = std::uniform_int_distribution<int>(allow_empty ? 0 : 1, 12)(random);
  for (int i = 0; i < length; ++i)
    text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
  // A leading null would cut the text to nothing, which a caller that forbids empty text must not
  // get. The first character exists, as at least one piece was drawn and no piece is empty. A null
  // further on stays, and merely shortens the text.
  if (!allow_empty && text[0] == L'\0') text[0] = L'h';
  return text;
}

TEST(RoundTrip, ReadsBackEveryFieldOfRandomTables) {
  // The seed is fixed, so a failure comes back on the next run, and the traced table number tells
  // which table caused it.
  std::mt19937 random(20261218);
  for (int table_number = 0; table_number < 300; ++table_number) {
    SCOPED_TRACE(table_number);
    testing::FakeTable table;
    const int columns = std::uniform_int_distribution<int>(1, 5)(random);
    const int rows = std::uniform_int_distribution<int>(0, 6)(random);
    for (int c = 0; c < columns; ++c) table.headings.push_back(RandomText(random, false));
    for (int r = 0; r < rows; ++r) {
      table.rows.emplace_back();
      for (int c = 0; c < columns; ++c) table.rows.back().push_back(RandomText(random, true));
    }

    const testing::TempFolder folder;
    const auto path = folder / "t.csv";
    {
      Holder<ShellFolder> shell_folder = testing::MakeFakeFolder(
          table, std::make_shared<std::vector<std::string>>(), std::make_shared<int>());
      Holder<ShellItems> items;
      FileStream file;
      ASSERT_EQ(file.Create(path.wstring()), platform::OutputFile::CreateResult::kCreated);
      testing::RecordingStream console;
      WritePropertyTable(shell_folder, console, file, items);
      // The file is closed before ReadBytes opens it below, so that nothing still waits in the
      // stream's buffer.
      CloseOutputFile(file);
    }
    const std::string bytes = testing::ReadBytes(path);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const std::vector<Record> records = ParseCsv(DecodeUtf8(bytes.substr(3)));

    // The heading record is expected even for a table without rows.
    std::vector<Record> expected(1);
    for (const auto& heading : table.headings) expected[0].push_back(Expected(heading));
    for (const auto& row : table.rows) {
      expected.emplace_back();
      for (const auto& value : row) expected.back().push_back(Expected(value));
    }
    EXPECT_EQ(records, expected);
  }
}

}  // namespace
}  // namespace foldercsv
