// The COM backend against fake automation objects: the arguments it passes, the references it
// holds and releases, and the errors it raises.
#include "shell/windows/shell_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "export/property_table.h"
#include "fake_com.h"
#include "recording_stream.h"
#include "shell/com_error.h"

namespace foldercsv {
namespace {

using testing::ComCensus;
using testing::ComFailure;
using testing::ComTable;
using ::testing::ElementsAre;
using testing::ErrorInfoSupport;
using testing::RecordingStream;

// Headings first, then the rows. The other cases are altered copies of this table, and calls are
// numbered from 0, so "Value 1 1" is the cell y2.
const ComTable kTwoByTwo = {{L"H1", L"H2"}, {{L"x1", L"x2"}, {L"y1", L"y2"}}};
// The value of E_INVALIDARG; the cast is needed because the literal does not fit a signed 32-bit
// type.
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);

// Takes the table by value, so `change` works on a copy and the shared constant stays as it is.
ComTable With(ComTable table, const std::function<void(ComTable&)>& change) {
  change(table);
  return table;
}

// `call` has to be spelled as the fakes log it without the argument's type: "Item 1" and not "Item
// 1 I2". For Count the number is that of the reading, so "Count 1" fails the second one.
ComTable Failing(const std::string& call, HRESULT hresult, std::wstring description = {}) {
  return With(kTwoByTwo, [&](ComTable& t) { t.failures[call] = {hresult, description}; });
}

/// The outcome of writing a table through the backend, once every holder is gone.
struct Written {
  // What reached the console and the file alike, up to the point of an error.
  std::wstring text;
  std::optional<HRESULT> error;
  std::optional<std::wstring> description;  // from the error's information, when it has some
};

std::optional<std::wstring> DescriptionOf(const _com_error& error) {
  // ErrorInfo returns a reference that the caller owns, hence the Release below. No information
  // gives nullopt, which keeps it apart from information whose description is empty.
  IErrorInfo* info = error.ErrorInfo();
  if (info == nullptr) return std::nullopt;
  BSTR text = nullptr;
  info->GetDescription(&text);
  std::wstring description(text, SysStringLen(text));
  SysFreeString(text);
  info->Release();
  return description;
}

/// Writes the folder that `shell` gives for `path` as the run does: the folder, then the table.
Written WriteThroughShell(IShellDispatch* shell, const std::wstring& path) {
  // The caller keeps its own reference to `shell` and must release it. The holders live inside the
  // try block, so they are gone before the handler runs, and a census taken after the return
  // counts no reference of theirs.
  Written written;
  RecordingStream console;
  RecordingStream file;
  try {
    Holder<Shell> wrapped = WrapShell(shell);
    Holder<ShellFolder> folder = wrapped->NameSpace(path);
    Holder<ShellItems> items;
    WritePropertyTable(folder, console, file, items);
  } catch (const _com_error& error) {
    written.error = error.Error();
    written.description = DescriptionOf(error);
  }
  // Holds after an error as well: neither output may be ahead of the other when a call fails.
  EXPECT_EQ(console.text, file.text);
  written.text = file.text;
  return written;
}

/// The error information that a failing call left with the thread and the backend did not take.
bool TakeLeftErrorInfo() {
  // GetErrorInfo hands its reference to the caller and clears the thread's slot, so asking also
  // removes the information and a second call would find none.
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return false;
  info->Release();
  return true;
}

// Runs `table` through a fake Shell that gives it for any path. The table's own error_info also
// sets how the Shell object answers, so one setting covers the whole chain.
Written WriteFakeTable(ComCensus& census, ComTable table) {
  IShellDispatch* shell = testing::MakeFakeShell(
      census, [&](const std::wstring&) { return std::optional<ComTable>(table); }, table.error_info);
  Written written = WriteThroughShell(shell, L"Z:\\folder");
  // Gives back the reference from MakeFakeShell; without this the census could not reach 0.
  shell->Release();
  // Error information belongs to the thread, so what one case left behind would otherwise still be
  // there in the next.
  TakeLeftErrorInfo();
  return written;
}

// `expected` is the text written before the run ended, and `error` is empty for a run that
// succeeds.
struct TableCase {
  const char* name;
  ComTable table;
  std::wstring expected;
  std::optional<HRESULT> error;
};

TEST(ComBackend, WritesEachTableAndReleasesEveryReferenceOnce) {
  // A failure keeps what was written before it. The line break before a row comes with its first
  // value: when Item 1 fails, the text ends after x2 with no break. A missing collection, and an
  // item without an object, surface as E_POINTER; the empty item does so only once its row of
  // empty values is out.
  const TableCase cases[] = {
      {"two by two", kTwoByTwo, L"\"H1\",\"H2\"\n\"x1\",\"x2\"\n\"y1\",\"y2\"", {}},
      {"no items", {{L"H1"}, {}}, L"\"H1\"", {}},
      {"count that grows and shrinks",
       With(kTwoByTwo,
            [](ComTable& t) {
              // Row 0 is written as 0 < 1 and row 1 as 1 < 3; the third reading gives 1, and 2 < 1
              // is false, so the table ends with both rows complete.
              t.counts = {1, 3, 1};
            }),
       L"\"H1\",\"H2\"\n\"x1\",\"x2\"\n\"y1\",\"y2\"",
       {}},
      {"failing NameSpace", Failing("NameSpace", E_ACCESSDENIED), L"", E_ACCESSDENIED},
      {"failing heading", Failing("Heading 1", E_FAIL), L"\"H1\"", E_FAIL},
      {"failing Items", Failing("Items", E_OUTOFMEMORY), L"\"H1\",\"H2\"", E_OUTOFMEMORY},
      {"failing Count", Failing("Count 1", E_ACCESSDENIED), L"\"H1\",\"H2\"\n\"x1\",\"x2\"", E_ACCESSDENIED},
      {"failing Item", Failing("Item 1", kInvalidArgument), L"\"H1\",\"H2\"\n\"x1\",\"x2\"",
       kInvalidArgument},
      {"failing value", Failing("Value 1 1", E_FAIL), L"\"H1\",\"H2\"\n\"x1\",\"x2\"\n\"y1\"", E_FAIL},
      {"no item collection", With(kTwoByTwo, [](ComTable& t) { t.no_items = true; }), L"\"H1\",\"H2\"",
       E_POINTER},
      {"item left empty is written, then its release fails",
       With(kTwoByTwo, [](ComTable& t) { t.empty_items = {0}; }), L"\"H1\",\"H2\"\n\"\",\"\"", E_POINTER},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComCensus census;
    const Written written = WriteFakeTable(census, c.table);
    EXPECT_EQ(written.text, c.expected);
    EXPECT_EQ(written.error, c.error);
    EXPECT_EQ(census.references(), 0);
    EXPECT_EQ(census.over_releases(), 0);
  }
}

// Fixes the exact order of calls. Headings are asked for until one is missing, which is why
// Heading 2 appears for a table with two. The count is read before each row and once more to end
// the loop, and an item is released before the next reading, so only one is held at a time.
TEST(ComBackend, PassesAFreshArgumentPerCallAndDropsEachItemAfterItsRow) {
  ComCensus census;
  WriteFakeTable(census, kTwoByTwo);
  // "refs 2": the backend's reference to the item and the one of the cell's own argument.
  EXPECT_THAT(census.log(),
              ElementsAre("NameSpace Z:\\folder", "Heading 0", "Heading 1", "Heading 2", "Items", "Count 0",
                          "Item 0 I2", "Value 0 0 refs 2", "Value 0 1 refs 2", "Release item 0", "Count 1",
                          "Item 1 I2", "Value 1 0 refs 2", "Value 1 1 refs 2", "Release item 1", "Count 2"));
}

// The log says "none" where the argument carries no item. The error that ends this run is not
// looked at here, and IsSupersetOf lets the other calls pass.
TEST(ComBackend, EmptyItemIsPassedAsADispatchArgumentWithoutAnObject) {
  ComCensus census;
  WriteFakeTable(census, With(kTwoByTwo, [](ComTable& t) { t.empty_items = {0}; }));
  EXPECT_THAT(census.log(), ::testing::IsSupersetOf({"Value none 0", "Value none 1"}));
}

TEST(ComItems, NamesTheFirst32768RowsWithAShortIndexAndTheRestWithALongOne) {
  // I2 is a 16-bit and I4 a 32-bit integer argument; 32767 is the last index that fits the short
  // one. The fake gives an item for these indexes although its table has only two rows.
  const std::pair<std::int32_t, std::string> cases[] = {{0, "Item 0 I2"},
                                                        {32767, "Item 32767 I2"},
                                                        {32768, "Item 32768 I4"},
                                                        {INT32_MAX, "Item 2147483647 I4"}};
  for (const auto& [index, expected] : cases) {
    ComCensus census;
    Folder* folder = testing::MakeFakeFolder(census, kTwoByTwo);
    {
      // The folder's wrapper is a temporary that ends with this statement, so the collection has
      // to stay usable without it. The block releases the collection before the references are
      // counted.
      Holder<ShellItems> items = WrapFolder(folder)->Items();
      EXPECT_FALSE(items->Item(index).empty());
    }
    folder->Release();
    // Entry 0 of the log is the call of Items, entry 1 the one for the item.
    EXPECT_EQ(census.log().at(1), expected);
    EXPECT_EQ(census.references(), 0);
  }
}

// NameSpace itself succeeds and gives an empty holder; the error arises only when the table is
// asked for, before any text is written. The log holds the path in UTF-8, so the last character
// shows as three bytes.
TEST(ComShell, GivesAnEmptyFolderWhereTheShellHasNone) {
  ComCensus census;
  IShellDispatch* shell = testing::MakeFakeShell(
      census, [](const std::wstring&) { return std::nullopt; }, ErrorInfoSupport::kSupported);
  const Written written = WriteThroughShell(shell, L"Z:\\gone \u65E5");
  shell->Release();
  EXPECT_EQ(written.error, E_POINTER);
  EXPECT_EQ(written.text, L"");
  EXPECT_THAT(census.log(), ElementsAre("NameSpace Z:\\gone \xE6\x97\xA5"));
  EXPECT_EQ(census.references(), 0);
}

/// The working directory, without a trailing backslash.
std::wstring WorkingDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, path);
  // A drive's root has 3 characters and keeps its backslash. The path cases below add a backslash
  // of their own and cut the last name off for "..", so they need a working directory at least two
  // levels below the root.
  return std::wstring(path, length > 3 && path[length - 1] == L'\\' ? length - 1 : length);
}

/// The ASCII text `text`, as the fakes log it.
std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(ComShell, HandsTheShellTheFolderAsAFullPath) {
  const std::wstring cwd = WorkingDirectory();
  // Takes off the terminating null and the backslash between folder and name. With a working
  // directory of 30 characters, room is 228, and 30 + 1 + 228 makes 259.
  const std::size_t room = MAX_PATH - 1 - cwd.size() - 1;  // the longest name whose full path fits
  const std::wstring longest(room, L'a');
  const std::wstring too_long(room + 1, L'a');
  struct PathCase {
    const char* name;
    std::wstring path;
    std::wstring given;
  };
  // In the dotted case sub and the .. after it cancel out and the final dot falls away. Z: alone
  // would mean the current folder of that drive, so it has to become the root. A path too long to
  // expand is handed on unchanged, still relative.
  const PathCase cases[] = {
      {"full path", L"Z:\\folder", L"Z:\\folder"},
      {"relative", L"sub", cwd + L"\\sub"},
      {"dotted", L".\\sub\\..\\other\\.", cwd + L"\\other"},
      {"dot", L".", cwd},
      {"dot dot", L"..", cwd.substr(0, cwd.rfind(L'\\'))},
      {"forward slashes", L"Z:/folder/sub", L"Z:\\folder\\sub"},
      {"trailing backslash", L"Z:\\folder\\", L"Z:\\folder\\"},
      {"bare drive, as a file in a drive's root leaves it", L"Z:", L"Z:\\"},
      {"full path of 259 characters", longest, cwd + L"\\" + longest},
      {"full path of 260 characters goes as typed", too_long, too_long},
  };
  ASSERT_EQ((cwd + L"\\" + longest).size(), 259u);
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComCensus census;
    IShellDispatch* shell = testing::MakeFakeShell(
        census, [](const std::wstring&) { return std::nullopt; }, ErrorInfoSupport::kSupported);
    // This Shell knows no folder, so the result is empty each time; only the path that it logged
    // matters.
    EXPECT_TRUE(WrapShell(shell)->NameSpace(c.path).empty());
    shell->Release();
    EXPECT_THAT(census.log(), ElementsAre("NameSpace " + Ascii(c.given)));
  }
}

TEST(WrapShell, HoldsAReferenceOfItsOwnAndNoneForNull) {
  ComCensus census;
  Folder* folder = testing::MakeFakeFolder(census, kTwoByTwo);
  {
    const Holder<ShellFolder> wrapped = WrapFolder(folder);
    // One reference belongs to the test and one to the wrapper; the end of the block must give
    // back the wrapper's alone.
    EXPECT_EQ(census.references(), 2);
  }
  EXPECT_EQ(census.references(), 1);
  folder->Release();
  EXPECT_TRUE(WrapFolder(nullptr).empty());
  EXPECT_TRUE(WrapShell(nullptr).empty());
  EXPECT_EQ(census.over_releases(), 0);
}

// `support` is how the fake answers when asked whether its interface provides error information;
// `carried` tells whether the description must then arrive with the error.
struct ErrorInfoCase {
  std::string call;
  ErrorInfoSupport support;
  bool carried;
};

TEST(ComBackend, CarriesErrorInformationOnlyWhereTheInterfaceSupportsIt) {
  const ErrorInfoCase cases[] = {
      {"NameSpace", ErrorInfoSupport::kSupported, true},
      {"Heading 0", ErrorInfoSupport::kSupported, true},
      {"Items", ErrorInfoSupport::kSupported, true},
      {"Count 0", ErrorInfoSupport::kSupported, true},
      {"Item 1", ErrorInfoSupport::kSupported, true},
      {"Value 0 1", ErrorInfoSupport::kSupported, true},
      {"Heading 0", ErrorInfoSupport::kDenied, false},
      {"Item 0", ErrorInfoSupport::kDenied, false},
      {"NameSpace", ErrorInfoSupport::kNoInterface, false},
      {"Value 0 0", ErrorInfoSupport::kNoInterface, false},
  };
  for (const ErrorInfoCase& c : cases) {
    SCOPED_TRACE(c.call + " " + std::to_string(static_cast<int>(c.support)));
    ComCensus census;
    ComTable table = Failing(c.call, E_ACCESSDENIED, L"Access is denied.");
    table.error_info = c.support;
    const Written written = WriteFakeTable(census, table);
    // The HRESULT must come through in every case; only the description depends on the support.
    EXPECT_EQ(written.error, E_ACCESSDENIED);
    EXPECT_EQ(written.description,
              c.carried ? std::optional<std::wstring>(L"Access is denied.") : std::nullopt);
    EXPECT_EQ(census.references(), 0);
  }
}

TEST(ComBackend, LeavesErrorInformationThatTheInterfaceDoesNotClaimWithTheThread) {
  ComCensus census;
  ComTable table = Failing("Items", E_FAIL, L"not ours");
  table.error_info = ErrorInfoSupport::kDenied;
  // Built by hand, since WriteFakeTable clears the thread's error information, which is what this
  // test looks for afterwards.
  IShellDispatch* shell = testing::MakeFakeShell(
      census, [&](const std::wstring&) { return std::optional<ComTable>(table); }, ErrorInfoSupport::kDenied);
  WriteThroughShell(shell, L"Z:\\folder");
  shell->Release();
  EXPECT_TRUE(TakeLeftErrorInfo());
  EXPECT_EQ(census.references(), 0);
}

}  // namespace
}  // namespace foldercsv
