// The table writer against the recording fake Shell: layout, call order, failures, references.
#include "export/property_table.h"

#include <array>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "recording_stream.h"
#include "shell/com_error.h"

namespace foldercsv {
namespace {

using ::testing::ElementsAre;
using testing::FakeTable;
using testing::RecordingStream;

// What is left of one run: the text each stream received, the error if one was raised, the calls
// the fake Shell logged, and the number of its objects still alive once all holders are gone.
struct Written {
  std::wstring console;
  std::wstring file;
  std::optional<HResult> error;
  std::vector<std::string> calls;
  int live_after = 0;
};

// Runs the table writer once on a fake folder and returns what can be observed. A _com_error is
// caught and kept as a result, so that the output written before it can be compared; a
// StreamFailure is not caught and passes to the caller.
Written WriteTable(FakeTable table, int refuse_file_line_break = -1) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto live = std::make_shared<int>(0);
  Written written;
  {
    // The holders live only in this block. Its end releases them, so the live count read
    // afterwards is zero unless a reference was leaked; the log and the counter are shared so that
    // they outlast the fake objects.
    Holder<ShellFolder> folder = testing::MakeFakeFolder(std::move(table), log, live);
    Holder<ShellItems> items;
    RecordingStream console;
    RecordingStream file;
    file.refuse_line_break = refuse_file_line_break;
    try {
      WritePropertyTable(folder, console, file, items);
    } catch (const _com_error& error) {
      written.error = error.Error();
    }
    // Copied after the catch, so a table that broke off is recorded too, and before the streams
    // end with the block.
    written.console = console.text;
    written.file = file.text;
  }
  written.calls = *log;
  written.live_after = *live;
  return written;
}

struct TableCase {
  const char* name;
  FakeTable table;
  std::wstring expected;
  std::optional<HResult> error;
};

const FakeTable kTwoByTwo = {{L"H1", L"H2"}, {{L"x1", L"x2"}, {L"y1", L"y2"}}};

// Takes the table by value, so each case changes a copy and the shared kTwoByTwo stays as it is.
FakeTable With(FakeTable table, const std::function<void(FakeTable&)>& change) {
  change(table);
  return table;
}

TEST(WritePropertyTable, WritesEachTableAlikeToBothStreams) {
  // The length is given because a wide text built from the literal alone would end at the null.
  // The case that uses it expects only "A"; the heading that begins with a null counts as empty
  // and so ends the columns.
  const std::wstring embedded_null(L"A\0B", 3);
  const std::wstring leading_null(L"\0X", 2);
  const std::wstring lone_surrogate(1, static_cast<wchar_t>(0xD800));
  const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  // A line break comes before each row and not after it, so a table has none at its end, and two
  // items without columns give just two breaks. The first empty heading ends the columns, even if
  // another follows. The long fields lie around buffer limits: 253 characters with two quotes make
  // 255, 254 with quotes and a comma make 257, and three fields of 30000 exceed the 65536 of 64
  // KiB.
  const TableCase cases[] = {
      {"two by two", kTwoByTwo, L"\"H1\",\"H2\"\n\"x1\",\"x2\"\n\"y1\",\"y2\"", {}},
      {"no items", {{L"H1", L"H2"}, {}}, L"\"H1\",\"H2\"", {}},
      {"empty first heading", {{}, {{L"x"}, {L"y"}}}, L"\n\n", {}},
      {"neither columns nor items", {}, L"", {}},
      {"headings run out early",
       {{L"A", L"B", L"", L"D"}, {{L"1", L"2", L"3", L"4"}}},
       L"\"A\",\"B\"\n\"1\",\"2\"",
       {}},
      {"heading of spaces", {{L"  "}, {{L""}}}, L"\"  \"\n\"\"", {}},
      {"all values empty", {{L"A", L"B", L"C"}, {{}}}, L"\"A\",\"B\",\"C\"\n\"\",\"\",\"\"", {}},
      {"quotes, commas, tabs and line feeds",
       {{L"Q"}, {{L"a\"b"}, {L"\"\"\""}, {L"a,b"}, {L"a\tb"}, {L"a\nb"}, {L"a\r\nb"}}},
       L"\"Q\"\n\"a\"\"b\"\n\"\"\"\"\"\"\"\"\n\"a,b\"\n\"a\tb\"\n\"a\nb\"\n\"a\r\nb\"",
       {}},
      {"ASCII's last character and the first beyond it",
       {{L"\x7F"}, {{L"\x80"}, {L"a\x7F\xFF"}}},
       L"\"\x7F\"\n\"\x80\"\n\"a\x7F\xFF\"",
       {}},
      {"surrogates among plain fields",
       {{L"A", L"B", L"C"}, {{L"x", lone_surrogate, L"\u00E9"}, {pair, L"y", L"z"}}},
       L"\"A\",\"B\",\"C\"\n\"x\",\"" + lone_surrogate + L"\",\"\u00E9\"\n\"" + pair + L"\",\"y\",\"z\"",
       {}},
      {"plain fields about and past 256 bytes",
       {{L"H", L"H"}, {{std::wstring(253, L'x'), std::wstring(254, L'y')}, {std::wstring(1000, L'z'), L"s"}}},
       L"\"H\",\"H\"\n\"" + std::wstring(253, L'x') + L"\",\"" + std::wstring(254, L'y') + L"\"\n\"" +
           std::wstring(1000, L'z') + L"\",\"s\"",
       {}},
      {"a row longer than 64 KiB",
       {{L"A", L"B", L"C", L"D"},
        {{std::wstring(30000, L'a'), std::wstring(30000, L'b'), std::wstring(30000, L'c'), L"d"}}},
       L"\"A\",\"B\",\"C\",\"D\"\n\"" + std::wstring(30000, L'a') + L"\",\"" + std::wstring(30000, L'b') +
           L"\",\"" + std::wstring(30000, L'c') + L"\",\"d\"",
       {}},
      {"empty fields first, after fields written in pieces and after a handed-on row part",
       {{L"A", L"B", L"C", L"D"},
        {{L"", L"a\"b", L"", L"\n"}, {L"x", L"", L"a\nb", L""}, {std::wstring(70000, L'w'), L"", L""}}},
       L"\"A\",\"B\",\"C\",\"D\"\n\"\",\"a\"\"b\",\"\",\"\n\"\n\"x\",\"\",\"a\nb\",\"\"\n\"" +
           std::wstring(70000, L'w') + L"\",\"\",\"\",\"\"",
       {}},
      {"cells after those that the folder says may hold text",
       With({{L"A", L"B", L"C"}, {{L"x1", L"x2", L"x3"}, {L"y1", L"y2", L"y3"}, {L"z1", L"z2", L"z3"}}},
            [](FakeTable& t) {
              // By item, the number of leading cells that may hold text. Item 0 shows one cell and
              // item 1 none, the rest being written as empty quotes although the fake has texts
              // for them. Item 2 claims 7 of 3 columns, which must not lead past the last one.
              t.columns_with_text = {{0, 1}, {1, 0}, {2, 7}};
            }),
       L"\"A\",\"B\",\"C\"\n\"x1\",\"\",\"\"\n\"\",\"\",\"\"\n\"z1\",\"z2\",\"z3\"",
       {}},
      {"cells that the folder gives in UTF-8, among others",
       With(kTwoByTwo,
            [](FakeTable& t) {
              // Keyed by item and column. The empty form for item 1 is an answer and not a missing
              // one: the cell is written empty and "y1" does not appear.
              t.plain = {{{0, 1}, "\xC3\xA9"}, {{1, 0}, ""}};
            }),
       L"\"H1\",\"H2\"\n\"x1\",\"\u00E9\"\n\"\",\"y2\"",
       {}},
      {"texts cut at a null",
       {{embedded_null, leading_null}, {{embedded_null}, {leading_null}}},
       L"\"A\"\n\"A\"\n\"\"",
       {}},
      {"count that grows and shrinks",
       With(kTwoByTwo, [](FakeTable& t) { t.count = [](int call) {
                                            // The count is asked for again before each row: item 0
                                            // is below 1, item 1 is below 3, and item 2 is not
                                            // below 1, which ends the table. A fourth request
                                            // would make at() throw.
                                            return std::array{1, 3, 1}.at(call);
                                          }; }),
       L"\"H1\",\"H2\"\n\"x1\",\"x2\"\n\"y1\",\"y2\"",
       {}},
      {"failing Item writes no line break for its row",
       With(kTwoByTwo, [](FakeTable& t) { t.failures["Item 1"] = static_cast<HResult>(0x80070057); }),
       L"\"H1\",\"H2\"\n\"x1\",\"x2\"", static_cast<HResult>(0x80070057)},
      {"item left empty is written, then its release fails",
       With(kTwoByTwo, [](FakeTable& t) { t.empty_items = {0}; }), L"\"H1\",\"H2\"\n\"\",\"\"", kEPointer},
      {"failing value leaves its row incomplete",
       With(kTwoByTwo, [](FakeTable& t) { t.failures["Value 1 1"] = kEFail; }),
       L"\"H1\",\"H2\"\n\"x1\",\"x2\"\n\"y1\"", kEFail},
      {"failing heading", With(kTwoByTwo, [](FakeTable& t) { t.failures["Heading 1"] = kEFail; }), L"\"H1\"",
       kEFail},
      {"failing Count", With(kTwoByTwo, [](FakeTable& t) { t.failures["Count 1"] = kEAccessDenied; }),
       L"\"H1\",\"H2\"\n\"x1\",\"x2\"", kEAccessDenied},
      {"no item collection", With(kTwoByTwo, [](FakeTable& t) { t.no_items = true; }), L"\"H1\",\"H2\"",
       kEPointer},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Written written = WriteTable(c.table);
    // In the failing cases the expected text is what was written up to the failure, and both
    // streams must have stopped at the same place.
    EXPECT_EQ(written.console, c.expected);
    EXPECT_EQ(written.file, c.expected);
    EXPECT_EQ(written.error, c.error);
    EXPECT_EQ(written.live_after, 0);
  }
}

// Heading 2 is the empty one that ends the columns. Each item is released before the next Count,
// so no two items are held at once, and two rows take three Counts, the last of which ends the
// loop.
TEST(WritePropertyTable, AsksTheShellInItsOrder) {
  const Written written = WriteTable(kTwoByTwo);
  EXPECT_THAT(written.calls, ElementsAre("Heading 0", "Heading 1", "Heading 2", "Items", "Count", "Item 0",
                                         "Value 0 0", "Value 0 1", "Release 0", "Count", "Item 1",
                                         "Value 1 0", "Value 1 1", "Release 1", "Count"));
}

// Item 0 claims one cell with text, so "Value 0 1" is missing from the calls. Item 1 makes no
// claim and is asked for both cells.
TEST(WritePropertyTable, AsksOnlyForTheCellsThatMayHoldText) {
  const Written written = WriteTable(With(kTwoByTwo, [](FakeTable& t) { t.columns_with_text = {{0, 1}}; }));
  EXPECT_THAT(written.calls, ElementsAre("Heading 0", "Heading 1", "Heading 2", "Items", "Count", "Item 0",
                                         "Columns 0", "Value 0 0", "Release 0", "Count", "Item 1",
                                         "Value 1 0", "Value 1 1", "Release 1", "Count"));
}

// "Plain 0 1" stands where "Value 0 1" would: once the UTF-8 form is there, the wide text is not
// fetched as well.
TEST(WritePropertyTable, AsksForTheWideTextOfACellOnlyWhenTheFolderHasNoUtf8Form) {
  const Written written = WriteTable(With(kTwoByTwo, [](FakeTable& t) { t.plain = {{{0, 1}, "x"}}; }));
  EXPECT_THAT(written.calls, ElementsAre("Heading 0", "Heading 1", "Heading 2", "Items", "Count", "Item 0",
                                         "Value 0 0", "Plain 0 1", "Release 0", "Count", "Item 1",
                                         "Value 1 0", "Value 1 1", "Release 1", "Count"));
}

TEST(WritePropertyTable, WritesEachPieceToTheConsoleFirst) {
  // Both streams add to this one list, which is what makes their order relative to each other
  // visible.
  std::vector<std::string> events;
  RecordingStream console("console", &events);
  RecordingStream file("file", &events);
  auto log = std::make_shared<std::vector<std::string>>();
  // Plain fields are gathered and go to each stream in one piece; others in their comma, quotes
  // and text.
  Holder<ShellFolder> folder = testing::MakeFakeFolder({{L"A", L"B", L"C"}, {{L"1", L"a\"b", L"\u00E9"}}},
                                                       log, std::make_shared<int>());
  Holder<ShellItems> items;
  WritePropertyTable(folder, console, file, items);
  // The quotation mark in the second field splits the row: "1" is sent on before it, and the é
  // after it is gathered again with its comma and quotes. For the split field the console gets
  // opening quote, text and closing quote before the file gets the first of them.
  EXPECT_THAT(events, ElementsAre("console \"A\",\"B\",\"C\"", "file \"A\",\"B\",\"C\"", "console break",
                                  "file break", "console \"1\"", "file \"1\"", "console ,", "file ,",
                                  "console \"", "console text", "console \"", "file \"", "file text",
                                  "file \"", "console ,\"\u00E9\"", "file ,\"\u00E9\""));
}

TEST(WritePropertyTable, RefusedFileWriteEndsTheTableAfterTheConsoleCopy) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto live = std::make_shared<int>(0);
  RecordingStream console;
  RecordingStream file;
  // Breaks are counted from 0: break 0 follows the headings, so break 1 is the one after the first
  // row.
  file.refuse_line_break = 1;
  {
    Holder<ShellFolder> folder = testing::MakeFakeFolder(kTwoByTwo, log, live);
    Holder<ShellItems> items;
    EXPECT_THROW(WritePropertyTable(folder, console, file, items), StreamFailure);
  }
  // The console text is one break longer than the file's, because the console had already taken
  // the break that the file refused. The second row is not begun on either.
  EXPECT_EQ(console.text, L"\"H1\",\"H2\"\n\"x1\",\"x2\"\n");
  EXPECT_EQ(file.text, L"\"H1\",\"H2\"\n\"x1\",\"x2\"");
  EXPECT_EQ(*live, 0);
}

// The empty holder is reported as the same _com_error that a missing item collection gives, but
// before the headings, so the console stays empty.
TEST(WritePropertyTable, EmptyFolderHolderFailsBeforeWritingAnything) {
  Holder<ShellFolder> folder;
  Holder<ShellItems> items;
  RecordingStream console;
  RecordingStream file;
  try {
    WritePropertyTable(folder, console, file, items);
    FAIL() << "no error raised";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), kEPointer);
  }
  EXPECT_EQ(console.text, L"");
}

TEST(EscapeQuotes, DoublesEveryQuotationMarkAndNothingElse) {
  // The long run makes the result almost twice the length of the source, 5000 marks becoming
  // 10000, and the three marks near the end, which become six, show that the text after such a run
  // is still handled correctly.
  const std::wstring long_text = std::wstring(5000, L'"') + L"x,\n" + std::wstring(3, L'"') + L"y";
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"", L""},
      {L"abc", L"abc"},
      {L"\"", L"\"\""},
      {L"\"\"\"", L"\"\"\"\"\"\""},
      {L"a\"b,c\n", L"a\"\"b,c\n"},
      {long_text, std::wstring(10000, L'"') + L"x,\n" + std::wstring(6, L'"') + L"y"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeQuotes(text), escaped);
}

}  // namespace
}  // namespace foldercsv
