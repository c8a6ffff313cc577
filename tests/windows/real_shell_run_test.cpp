// Whole runs of the built program under Wine's own Shell objects, whose Folder.GetDetailsOf the
// forwarding Shell fills in from the folder's IShellFolder2: each form of naming a folder, and the
// folder's names as IShellFolder2 gives them.
#include <ole2.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "csv_reader.h"
#include "program_run.h"

namespace foldercsv {
namespace {

using ::testing::ElementsAre;
using testing::FilesIn;
using testing::ProgramOutcome;
using testing::Record;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using testing::WindowsTempFolder;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// Makes the calling thread a single-threaded apartment for as long as it lives.
class Apartment {
 public:
  Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() { CoUninitialize(); }
};

/// Owns one COM reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (object_ != nullptr) object_->Release();
  }
  T* operator->() const { return object_; }
  T* get() const { return object_; }
  void** put() { return reinterpret_cast<void**>(&object_); }

 private:
  T* object_ = nullptr;
};

/// An item ID list that the Shell allocated, freed when it goes.
class ItemId {
 public:
  ItemId() = default;
  explicit ItemId(ITEMIDLIST* id) : id_(id) {}
  ItemId(const ItemId&) = delete;
  ItemId& operator=(const ItemId&) = delete;
  ~ItemId() { CoTaskMemFree(id_); }
  ITEMIDLIST* get() const { return id_; }
  ITEMIDLIST** put() { return &id_; }

 private:
  ITEMIDLIST* id_ = nullptr;
};

std::u32string Utf32(const std::wstring& text) { return testing::DecodeUtf8(testing::EncodeUtf8(text)); }

/// `text` as the CSV file holds it, each line feed written as CR LF.
std::u32string AsStored(std::u32string text) {
  for (std::size_t at = text.find(U'\n'); at != std::u32string::npos; at = text.find(U'\n', at + 2)) {
    text.insert(at, 1, U'\r');
  }
  return text;
}

/// Column `column` of `child` as IShellFolder2 gives it, or the heading for no child.
std::optional<std::u32string> DetailOf(IShellFolder2* folder, PCUITEMID_CHILD child, UINT column) {
  SHELLDETAILS details = {};
  BSTR text = nullptr;
  if (FAILED(folder->GetDetailsOf(child, column, &details)) ||
      FAILED(StrRetToBSTR(&details.str, child, &text))) {
    return std::nullopt;
  }
  const std::wstring copy(text, SysStringLen(text));
  SysFreeString(text);
  return AsStored(Utf32(copy));
}

/// The table that IShellFolder2 gives for the folder at `path`, directly: its headings, then one
/// record for each item that Folder.Items lists, in the order of its enumeration.
std::vector<Record> ShellFolderTable(const std::wstring& path) {
  const Apartment apartment;
  Ref<IShellFolder> desktop;
  ItemId id;
  Ref<IShellFolder2> folder;
  Ref<IEnumIDList> children;
  if (SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.put())) != S_OK ||
      SHParseDisplayName(path.c_str(), nullptr, id.put(), 0, nullptr) != S_OK ||
      desktop->BindToObject(id.get(), nullptr, IID_IShellFolder2, folder.put()) != S_OK ||
      folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS,
                          reinterpret_cast<IEnumIDList**>(children.put())) != S_OK) {
    ADD_FAILURE() << "IShellFolder2 gives no table for the folder";
    return {};
  }
  std::vector<Record> table(1);
  while (std::optional<std::u32string> heading = DetailOf(folder.get(), nullptr, table[0].size())) {
    table[0].push_back(*heading);
  }
  ITEMIDLIST* id_of_child = nullptr;
  while (children->Next(1, &id_of_child, nullptr) == S_OK) {
    const ItemId child(id_of_child);
    Record& record = table.emplace_back();
    for (UINT column = 0; column < table[0].size(); ++column) {
      record.push_back(DetailOf(folder.get(), child.get(), column).value_or(U"?"));
    }
  }
  return table;
}

/// The records of a CSV file with its byte-order mark.
std::vector<Record> ReadCsv(const std::string& bytes) {
  EXPECT_EQ(bytes.substr(0, kByteOrderMark.size()), kByteOrderMark);
  return testing::ParseCsv(testing::DecodeUtf8(bytes.substr(std::min(bytes.size(), kByteOrderMark.size()))));
}

struct Entry {
  std::wstring name;
  const char* content;  // null: a folder
};

// Names beyond code page 1252, a quotation mark, a comma, a line break and a trailing full stop,
// which the Win32 API refuses to create but a Unix file system holds; a file of 5 bytes.
const Entry kEntries[] = {
    {L"a.txt", "hello"},
    {L"dir", nullptr},
    {L"\u00E9 \u65E5\u672C \U0001F600.txt", ""},
    {L"say \"hi\", ok.txt", ""},
    {L"line\nbreak.txt", ""},
    {L"ends in a full stop.", ""},  // Folder.Items gives it; parsing its path back would not
};

/// Runs `script` with the host's shell in the folder `cwd` until it has ended. Wine starts a Unix
/// program from a Windows one but does not wait for it, so the script leaves a mark when done. What
/// it writes goes to the test's own output.
void RunHostShell(const std::wstring& cwd, std::string script) {
  const std::wstring path = cwd + L"\\host-script.sh";
  const std::wstring mark = cwd + L"\\host-script.done";
  script += "\n: > host-script.done\n";
  EXPECT_TRUE(testing::WriteBytes(path, script));
  testing::RunProgram(L"Z:\\bin\\sh", {L"host-script.sh"}, cwd);
  for (int wait = 0; wait < 3000 && GetFileAttributesW(mark.c_str()) == INVALID_FILE_ATTRIBUTES; ++wait) {
    Sleep(10);
  }
  EXPECT_TRUE(DeleteFileW(mark.c_str())) << "the host's shell did not end";
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

/// A copy of the program in a folder of its own, and a work folder holding `sub` with kEntries.
/// The host's shell makes them and removes them, since the Win32 API can do neither with every
/// name.
struct Fixture {
  WindowsTempFolder program_folder;
  WindowsTempFolder work;
  std::wstring program = program_folder / L"foldercsv.exe";
  std::wstring sub = work / L"sub";

  Fixture() {
    EXPECT_TRUE(CopyFileW(testing::HostPath(FOLDERCSV_PROGRAM).c_str(), program.c_str(), TRUE));
    EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    std::string script;
    for (const Entry& entry : kEntries) {
      if (entry.content == nullptr) {
        script.append("mkdir '");
      } else {
        script.append("printf '").append(entry.content).append("' > '");
      }
      script.append(testing::EncodeUtf8(entry.name)).append("'\n");
    }
    RunHostShell(sub, script);
  }
  ~Fixture() { RunHostShell(work.path(), "rm -r sub\n"); }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  ProgramOutcome Run(const std::vector<std::wstring>& args, const std::wstring& cwd) const {
    ProgramOutcome outcome = testing::RunProgram(program, args, cwd);
    EXPECT_TRUE(outcome.started) << "error " << outcome.start_error;
    return outcome;
  }
};

/// `table`'s rows in order, the heading row left where it is.
std::vector<Record> RowsSorted(std::vector<Record> table) {
  if (!table.empty()) std::sort(table.begin() + 1, table.end());
  return table;
}

TEST(RealShellRun, ExportsTheFolderOfEachFormOfTheArgumentWithTheNameThatItGivesTheFile) {
  const Fixture fixture;
  const std::vector<Record> expected = RowsSorted(ShellFolderTable(fixture.sub));
  ASSERT_EQ(expected.size(), std::size(kEntries) + 1);
  ASSERT_FALSE(expected[0].empty());
  std::wstring forward_slashes = fixture.sub;
  std::replace(forward_slashes.begin(), forward_slashes.end(), L'\\', L'/');
  const std::wstring work_name = fixture.work.path().substr(fixture.work.path().rfind(L'\\') + 1);
  struct FormCase {
    const char* name;
    std::vector<std::wstring> args;
    std::wstring cwd;
    std::wstring csv;
  };
  const FormCase cases[] = {
      {"full path", {fixture.sub}, fixture.work.path(), L"sub.csv"},
      {"relative", {L"sub"}, fixture.work.path(), L"sub.csv"},
      {"through the parent", {L"..\\" + work_name + L"\\sub"}, fixture.work.path(), L"sub.csv"},
      {"file in a dotted path", {L".\\sub\\a.txt"}, fixture.work.path(), L"sub.csv"},
      {"forward slashes", {forward_slashes}, fixture.work.path(), L"sub.csv"},
      {"dot", {L"."}, fixture.sub, L".csv"},
      {"trailing backslash", {L"sub\\"}, fixture.work.path(), L".csv"},
      {"no argument", {}, fixture.sub, L"sub.csv"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramOutcome outcome = fixture.Run(c.args, c.cwd);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(FilesIn(fixture.program_folder.path()), UnorderedElementsAre(c.csv, L"foldercsv.exe"));
    EXPECT_EQ(RowsSorted(ReadCsv(testing::ReadBytes(fixture.program_folder / c.csv))), expected);
    DeleteFileW((fixture.program_folder / c.csv).c_str());
  }
}

TEST(RealShellRun, WritesEveryNameOfTheFolderExactly) {
  const Fixture fixture;
  const ProgramOutcome outcome = fixture.Run({fixture.sub}, fixture.work.path());
  ASSERT_EQ(outcome.status, 0u);
  const std::vector<Record> table = ReadCsv(testing::ReadBytes(fixture.program_folder / L"sub.csv"));
  std::vector<std::u32string> names;
  for (std::size_t row = 1; row < table.size(); ++row) names.push_back(table[row].at(0));
  std::vector<std::u32string> expected;
  for (const Entry& entry : kEntries) expected.push_back(AsStored(Utf32(entry.name)));
  EXPECT_THAT(names, UnorderedElementsAreArray(expected));
}

TEST(RealShellRun, RefusesAMissingFolderBeforeAskingTheShell) {
  const Fixture fixture;
  for (const std::wstring& arg : {std::wstring(L"missing"), fixture.work / L"missing"}) {
    const ProgramOutcome outcome = fixture.Run({arg}, fixture.work.path());
    EXPECT_EQ(outcome.status, 1u);
    EXPECT_EQ(outcome.err, "failed to get file attributes");
    EXPECT_THAT(FilesIn(fixture.program_folder.path()), ElementsAre(L"foldercsv.exe"));
  }
}

}  // namespace
}  // namespace foldercsv
