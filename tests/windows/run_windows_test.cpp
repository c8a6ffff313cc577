// Whole runs of the built program under Wine on real temporary folders: with Wine's own Shell, whose
// GetDetailsOf is not implemented, and with the test Shell, which gives a described table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace foldercsv {
namespace {

using ::testing::ElementsAre;
using testing::FilesIn;
using testing::ProgramOutcome;
using testing::ReadBytes;
using testing::WindowsTempFolder;

// The UTF-8 form of U+FEFF. A CSV file gets it together with its first text, so a run that fails
// before the first heading leaves a file of 0 bytes, and standard output does not carry it at all.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The whole report is compared, so one reference kept too long and one release too many both fail
// a test.
constexpr std::string_view kNoReferencesLeft = "references 0 over-releases 0\n";

/// A copy of the program in a folder of its own, and a work folder holding Photos\a.jpg.
struct Fixture {
  // Declared before program and photos, whose initialisers read these two folders; members are
  // initialised in the order of their declaration.
  WindowsTempFolder program_folder;
  WindowsTempFolder work;
  std::wstring program = program_folder / L"foldercsv.exe";
  std::wstring photos = work / L"Photos";

  // A failure here is recorded but does not stop the test, since GoogleTest's ASSERT_ macros
  // cannot be used in a constructor; the checks that follow then fail as well.
  Fixture() {
    // The program writes its CSV files beside itself, so a copy in a fresh folder lets FilesIn
    // show exactly what the runs of one test produced. TRUE makes the copy fail if the target
    // already exists.
    EXPECT_TRUE(CopyFileW(testing::HostPath(FOLDERCSV_PROGRAM).c_str(), program.c_str(), TRUE));
    EXPECT_TRUE(CreateDirectoryW(photos.c_str(), nullptr));
    EXPECT_TRUE(testing::WriteBytes(photos + L"\\a.jpg", "jpeg"));
  }

  // An empty `cwd` stands for the work folder, against which a relative argument such as
  // Photos/a.jpg is resolved.
  ProgramOutcome Run(const std::vector<std::wstring>& args, const std::wstring& cwd = {}) const {
    ProgramOutcome outcome = testing::RunProgram(program, args, cwd.empty() ? work.path() : cwd);
    EXPECT_TRUE(outcome.started) << "error " << outcome.start_error;
    return outcome;
  }
  /// Runs the program on a console of its own in code page `code_page` (0: the console's own),
  /// with the console's `output` ("screen", or "input", which refuses writes) as standard output;
  /// `out` is what the screen shows, as UTF-8.
  ProgramOutcome RunOnConsole(unsigned code_page, const wchar_t* output,
                              const std::vector<std::wstring>& args) const {
    // The harness takes the code page, the kind of output and the program first; whatever follows
    // is handed on as the program's own arguments.
    std::vector<std::wstring> harness_args = {std::to_wstring(code_page), output, program};
    harness_args.insert(harness_args.end(), args.begin(), args.end());
    ProgramOutcome outcome =
        testing::RunProgram(testing::HostPath(FOLDERCSV_CONSOLE_HARNESS), harness_args, work.path());
    // This tells only that the harness started.
    EXPECT_TRUE(outcome.started) << "error " << outcome.start_error;
    return outcome;
  }
  std::string Csv(const std::wstring& name) const { return ReadBytes(program_folder / name); }
  /// Describes the table that the test Shell gives for Photos.
  void DescribeTable(std::wstring_view table) const {
    // The table lies in the Photos folder itself, so it must be written before the run. Each line
    // is a keyword and tab-separated fields: headings, row, rows, counts or fail. The file itself
    // never shows up in an expected CSV, because the rows come from the description and not from
    // the folder's contents.
    EXPECT_TRUE(testing::WriteBytes(photos + L"\\shell-table.txt", testing::EncodeUtf8(table)));
  }
  /// What the test Shell reported of the references left when it was unloaded.
  std::string ReferencesLeft() const { return ReadBytes(photos + L"\\shell-references.txt"); }
};

// The text expected on standard error for a failed Shell call, with `code` spelled as the program
// prints it: 0x and eight digits.
std::string ShellError(const char* code) {
  return std::string("error has occurred in the shell. (") + code + ")";
}

struct ArgumentCase {
  const char* name;
  std::wstring arg;
  std::string error;
};

TEST(WineShellRun, RefusesEachBadArgumentWithItsTextAndWritesNothing) {
  const Fixture fixture;
  // Longer than 260 characters for any work path of at least 10, so that the cases can cut it to
  // an exact length. With a work path of 30 characters, the cut at 260 keeps 30 + 1 + 229 of the
  // letters.
  const std::wstring long_path = fixture.work.path() + L"\\" + std::wstring(250, L'a');
  // 259 characters and the terminating null just fill a buffer of MAX_PATH, 260; one more does not
  // fit. Photos/a.jpg does exist in the work folder, so its error comes from the missing backslash
  // and not from a missing file.
  const ArgumentCase cases[] = {
      {"260 characters", long_path.substr(0, 260), "failed to copy a string"},
      {"259 characters go on to the attribute test", long_path.substr(0, 259),
       "failed to get file attributes"},
      {"file named without a backslash", L"Photos/a.jpg", "unable to analyze file path"},
      {"missing folder", fixture.work / L"missing", "failed to get file attributes"},
      {"missing file in a folder", fixture.photos + L"\\missing.jpg", "failed to get file attributes"},
  };
  // substr gives a shorter string without complaint when the source is too short, and the case
  // would then no longer test the limit.
  ASSERT_EQ(cases[0].arg.size(), 260u);
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramOutcome outcome = fixture.Run({c.arg});
    EXPECT_EQ(outcome.status, 1u);
    EXPECT_EQ(outcome.err, c.error);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(FilesIn(fixture.program_folder.path()), ElementsAre(L"foldercsv.exe"));
  }
}

// Both arguments lead to the same folder, so the second run finds Photos.csv taken and writes
// Photos (1).csv. The files exist although nothing could be read, which shows that the program
// creates its file before it asks for the first heading. 0x80004001 is E_NOTIMPL.
TEST(WineShellRun, EndsInTheShellErrorWithAnEmptyFileSinceGetDetailsOfIsMissing) {
  const Fixture fixture;
  for (const std::wstring& arg : {fixture.photos, fixture.photos + L"\\a.jpg"}) {
    const ProgramOutcome outcome = fixture.Run({arg});
    EXPECT_EQ(outcome.status, 1u);
    EXPECT_EQ(outcome.err, ShellError("0x80004001"));
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_THAT(FilesIn(fixture.program_folder.path()),
              ElementsAre(L"Photos (1).csv", L"Photos.csv", L"foldercsv.exe"));
  EXPECT_EQ(fixture.Csv(L"Photos.csv"), "");
}

TEST(WineShellRun, AnswersHelpAndVersionWithCrLfAndWithoutAFile) {
  const Fixture fixture;
  const std::pair<std::wstring, std::string> cases[] = {
      {L"--help", "Usage: foldercsv [FOLDER | FILE]\r\n"},
      {L"--version", "foldercsv " FOLDERCSV_VERSION "\r\n"},
  };
  for (const auto& [arg, first_line] : cases) {
    SCOPED_TRACE(testing::EncodeUtf8(arg));
    const ProgramOutcome outcome = fixture.Run({arg});
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.err, "");
    // Only the first line is fixed; the rest of the help text may change without touching this
    // test.
    EXPECT_EQ(outcome.out.substr(0, first_line.size()), first_line);
    // A blank line with proper endings reads LF CR LF, so two adjacent line feeds would betray a
    // line that was written without its carriage return.
    EXPECT_EQ(outcome.out.find(std::string_view("\n\n")), std::string::npos);
    EXPECT_THAT(FilesIn(fixture.program_folder.path()), ElementsAre(L"foldercsv.exe"));
  }
  // After --, the next argument is the folder, which Wine's Shell then fails to describe.
  const ProgramOutcome outcome = fixture.Run({L"--", fixture.photos});
  // The CSV file, which the two options above did not create, shows that the argument was taken as
  // a folder.
  EXPECT_EQ(outcome.status, 1u);
  EXPECT_EQ(outcome.err, ShellError("0x80004001"));
  EXPECT_THAT(FilesIn(fixture.program_folder.path()), ElementsAre(L"Photos.csv", L"foldercsv.exe"));
}

// Headings and values in every plane, a quoted value, an empty one, and a date as Windows writes
// it, with left-to-right and right-to-left marks.
constexpr std::wstring_view kWideTable =
    L"headings\tName\tGr\u00F6\u00DFe\t\u65E5\u4ED8\n"
    L"row\ta.jpg\t1 \u20AC\t\u200E2024/\u200E01/\u200E15 \u200F\u200E10:30\n"
    L"row\t\U0001F600 \U00020000 \U000E0041 \U0010FFFD\tsay \"hi\", ok\t\n";
// The literals are split where a hex escape is followed by a character that is itself a hex digit:
// \x9F and e in one literal would be read as a single, too large escape. CR LF stands between
// records and not after the last one.
constexpr std::string_view kWideTableUtf8 =
    "\"Name\",\"Gr\xC3\xB6\xC3\x9F"
    "e\",\"\xE6\x97\xA5\xE4\xBB\x98\"\r\n"
    "\"a.jpg\",\"1 \xE2\x82\xAC\",\"\xE2\x80\x8E"
    "2024/\xE2\x80\x8E"
    "01/\xE2\x80\x8E"
    "15 \xE2\x80\x8F\xE2\x80\x8E"
    "10:30\"\r\n"
    "\"\xF0\x9F\x98\x80 \xF0\xA0\x80\x80 \xF3\xA0\x81\x81 \xF4\x8F\xBF\xBD\",\"say \"\"hi\"\", ok\",\"\"";
// The same table in code page 1252. A character that the page lacks becomes one question mark,
// also when it takes two UTF-16 units, hence four marks for the four characters beyond the Basic
// Multilingual Plane. The direction marks are left out instead of being replaced.
constexpr std::string_view kWideTable1252 =
    "\"Name\",\"Gr\xF6\xDF"
    "e\",\"??\"\r\n"
    "\"a.jpg\",\"1 \x80\",\"2024/01/15 10:30\"\r\n"
    "\"? ? ? ?\",\"say \"\"hi\"\", ok\",\"\"";

// What one described table must yield: `console` is the redirected standard output in the ANSI
// code page, `file` the CSV file with its byte-order mark.
struct TableCase {
  const char* name;
  std::wstring_view table;  // empty: the folder has no table, so the Shell has no folder there
  std::string console;
  std::string file;
  DWORD status;
  std::string error;
};

TEST(TestShellRun, WritesWhatTheShellGivesToTheConsoleAndTheFile) {
  // The count is read again before each row. With the counts 1, 3 and 2, row 0 passes (0 < 1), row
  // 1 passes (1 < 3) and row 2 does not (2 < 2 is false), so r2 is not written. In the failing
  // case the cell y1 is already out when its neighbour fails; it stays in both outputs, without a
  // comma after it, since the comma comes with the next value.
  const TableCase cases[] = {
      {"every plane", kWideTable, std::string(kWideTable1252),
       std::string(kByteOrderMark) + std::string(kWideTableUtf8), 0, ""},
      {"count that changes", L"headings\tN\nrow\tr0\nrow\tr1\nrow\tr2\ncounts\t1\t3\t2\n",
       "\"N\"\r\n\"r0\"\r\n\"r1\"", "\xEF\xBB\xBF\"N\"\r\n\"r0\"\r\n\"r1\"", 0, ""},
      {"failing call with error information",
       L"headings\tH1\tH2\nrow\tx1\tx2\nrow\ty1\ty2\nfail\tValue 1 1\t80070005\tAccess is denied.\n",
       "\"H1\",\"H2\"\r\n\"x1\",\"x2\"\r\n\"y1\"", "\xEF\xBB\xBF\"H1\",\"H2\"\r\n\"x1\",\"x2\"\r\n\"y1\"", 1,
       ShellError("0x80070005")},
      {"no folder at the path", L"", "", "", 1, ShellError("0x80004003")},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps the file name at Photos.csv; in a shared one the second
    // case would get a counter.
    const Fixture fixture;
    if (!c.table.empty()) fixture.DescribeTable(c.table);
    const ProgramOutcome outcome = fixture.Run({fixture.photos});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.error);
    EXPECT_EQ(outcome.out, c.console);
    EXPECT_THAT(FilesIn(fixture.program_folder.path()), ElementsAre(L"Photos.csv", L"foldercsv.exe"));
    EXPECT_EQ(fixture.Csv(L"Photos.csv"), c.file);
    // Checked after the failing cases too: an error on the way must give back its references as
    // well.
    EXPECT_EQ(fixture.ReferencesLeft(), kNoReferencesLeft);
  }
}

TEST(TestShellRun, ExportsTheFolderOfEachFormOfTheArgument) {
  struct FormCase {
    const char* name;
    bool with_argument;
    std::wstring_view below_photos;  // the argument after the Photos folder, or the working directory
  };
  const FormCase cases[] = {
      {"folder", true, L""}, {"file", true, L"\\a.jpg"}, {"working directory", false, L""}};
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture fixture;
    fixture.DescribeTable(kWideTable);
    const std::wstring path = fixture.photos + std::wstring(c.below_photos);
    // Without an argument the program has to take the folder from its working directory, so this
    // form runs inside Photos and must still name the file after it.
    const ProgramOutcome outcome = c.with_argument ? fixture.Run({path}) : fixture.Run({}, fixture.photos);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, kWideTable1252);
    EXPECT_EQ(fixture.Csv(L"Photos.csv"), std::string(kByteOrderMark) + std::string(kWideTableUtf8));
    EXPECT_EQ(fixture.ReferencesLeft(), kNoReferencesLeft);
  }
}

TEST(TestShellRun, NamesEachFurtherFileWithTheNextCounter) {
  const Fixture fixture;
  fixture.DescribeTable(L"headings\tN\nrow\t1\n");
  // The first run creates Photos.csv; the second must leave that file alone and pick the next free
  // name.
  for (int run = 0; run < 2; ++run) EXPECT_EQ(fixture.Run({fixture.photos}).status, 0u);
  EXPECT_THAT(FilesIn(fixture.program_folder.path()),
              ElementsAre(L"Photos (1).csv", L"Photos.csv", L"foldercsv.exe"));
  EXPECT_EQ(fixture.Csv(L"Photos (1).csv"), "\xEF\xBB\xBF\"N\"\r\n\"1\"");
}

// The largest 16-bit signed index is 32767, so 40000 rows cross the point where an item needs a
// wider one.
TEST(TestShellRun, WritesMoreRowsThanAShortIndexNames) {
  const Fixture fixture;
  // The single rows line stands for 40000 rows, with {row} replaced by the number of the row: f0
  // to f39999.
  fixture.DescribeTable(L"headings\tN\nrows\t40000\tf{row}\n");
  std::string table = "\"N\"";
  for (int row = 0; row < 40000; ++row) table += "\r\n\"f" + std::to_string(row) + "\"";
  const ProgramOutcome outcome = fixture.Run({fixture.photos});
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(outcome.err, "");
  // A plain comparison, because EXPECT_EQ would print both strings on a failure, and each has
  // about 389,000 characters.
  EXPECT_TRUE(outcome.out == table) << "the console's copy differs";
  EXPECT_TRUE(fixture.Csv(L"Photos.csv") == std::string(kByteOrderMark) + table) << "the file differs";
  EXPECT_EQ(fixture.ReferencesLeft(), kNoReferencesLeft);
}

// Names in Latin, Japanese and beyond the Basic Multilingual Plane, a date as the Windows Shell
// writes it, a value with every other bidirectional mark, and a lone surrogate.
constexpr std::wstring_view kScriptsTable =
    L"headings\tName\tDate modified\n"
    L"row\t\u00E9t\u00E9.txt\t\u200E18/\u200E12/\u200E2026 \u200F\u200E13:35\n"
    L"row\t\u65E5\u672C.txt\t\u202Aa\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069b\n"
    L"row\t\U0001F600.png\t\\uD800\n";
/// The CSV file of kScriptsTable: every character, marks included, and U+FFFD for the surrogate.
std::string ScriptsCsv() {
  // The table spells the lone surrogate as a backslash and uD800, since valid UTF-8 has no form
  // for it. The nine marks around a and b must all reach the file.
  return std::string(kByteOrderMark) +
         testing::EncodeUtf8(
             L"\"Name\",\"Date modified\"\r\n"
             L"\"\u00E9t\u00E9.txt\",\"\u200E18/\u200E12/\u200E2026 \u200F\u200E13:35\"\r\n"
             L"\"\u65E5\u672C.txt\",\"\u202Aa\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069b\"\r\n"
             L"\"\U0001F600.png\",\"\uFFFD\"");
}
/// What a console shows of kScriptsTable, whatever its code page: every character but the marks,
/// and U+FFFD for the surrogate.
std::string ScriptsScreen() {
  // Lines end in a line feed alone here, because this is the text read off the screen and not the
  // bytes that were written.
  return testing::EncodeUtf8(
      L"\"Name\",\"Date modified\"\n"
      L"\"\u00E9t\u00E9.txt\",\"18/12/2026 13:35\"\n"
      L"\"\u65E5\u672C.txt\",\"ab\"\n"
      L"\"\U0001F600.png\",\"\uFFFD\"");
}

// Code pages 437 and 850 hold neither the Japanese characters nor the emoji, so text that went
// through the code page on its way to the screen would fail those two runs.
TEST(TestShellRun, ShowsEveryCharacterOnAConsoleWhateverItsCodePage) {
  for (const unsigned code_page : {437u, 850u, 65001u}) {
    SCOPED_TRACE(code_page);
    const Fixture fixture;
    fixture.DescribeTable(kScriptsTable);
    const ProgramOutcome outcome = fixture.RunOnConsole(code_page, L"screen", {fixture.photos});
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, ScriptsScreen());
    EXPECT_EQ(fixture.Csv(L"Photos.csv"), ScriptsCsv());
    EXPECT_EQ(fixture.ReferencesLeft(), kNoReferencesLeft);
  }
}

TEST(TestShellRun, WritesARedirectedOutputInTheAnsiCodePageWithoutTheMarks) {
  const Fixture fixture;
  fixture.DescribeTable(kScriptsTable);
  const ProgramOutcome outcome = fixture.Run({fixture.photos});
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(outcome.err, "");
  // These bytes hold for code page 1252: \xE9 is its e with an acute accent, each Japanese
  // character becomes a question mark, and so do the emoji and the surrogate. The file is checked
  // separately, as it must keep everything that is lost here.
  EXPECT_EQ(outcome.out,
            "\"Name\",\"Date modified\"\r\n"
            "\"\xE9t\xE9.txt\",\"18/12/2026 13:35\"\r\n"
            "\"??.txt\",\"ab\"\r\n"
            "\"?.png\",\"?\"");
  EXPECT_EQ(fixture.Csv(L"Photos.csv"), ScriptsCsv());
}

// A console that takes no text is no error of the run: the status stays 0, nothing is reported,
// and the file is still complete.
TEST(TestShellRun, EndsOnlyTheConsoleCopyWhenTheConsoleRefusesWrites) {
  const Fixture fixture;
  fixture.DescribeTable(kScriptsTable);
  const ProgramOutcome outcome = fixture.RunOnConsole(0, L"input", {fixture.photos});
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(fixture.Csv(L"Photos.csv"), ScriptsCsv());
  EXPECT_EQ(fixture.ReferencesLeft(), kNoReferencesLeft);
}

TEST(TestShellRunJapanese, WritesTheConsoleInCodePage932AndTheFileInUtf8) {
  // Ends the test before the program runs, since the bytes expected below exist only in code page
  // 932.
  ASSERT_EQ(GetACP(), 932u) << "run with LC_ALL=ja_JP.UTF-8";
  const Fixture fixture;
  fixture.DescribeTable(L"headings\tName\t\u65E5\u672C\nrow\t\U0001F600\t\u200E2024/\u200E01\n");
  const ProgramOutcome outcome = fixture.Run({fixture.photos});
  EXPECT_EQ(outcome.status, 0u);
  // The heading's two characters take two bytes each in code page 932. The emoji has no form there
  // and becomes a question mark, while the mark in the date is dropped.
  EXPECT_EQ(outcome.out, "\"Name\",\"\x93\xFA\x96\x7B\"\r\n\"?\",\"2024/01\"");
  EXPECT_EQ(fixture.Csv(L"Photos.csv"),
            "\xEF\xBB\xBF\"Name\",\"\xE6\x97\xA5\xE6\x9C\xAC\"\r\n\"\xF0\x9F\x98\x80\",\"\xE2\x80\x8E"
            "2024/\xE2\x80\x8E"
            "01\"");
  EXPECT_EQ(fixture.ReferencesLeft(), kNoReferencesLeft);
}

TEST(TestShellRunJapanese, ShowsTheSameCharactersOnAConsoleAndCode932BytesWhenRedirected) {
  ASSERT_EQ(GetACP(), 932u) << "run with LC_ALL=ja_JP.UTF-8";
  const Fixture fixture;
  fixture.DescribeTable(kScriptsTable);
  const ProgramOutcome on_console = fixture.RunOnConsole(0, L"screen", {fixture.photos});
  EXPECT_EQ(on_console.status, 0u);
  EXPECT_EQ(on_console.out, ScriptsScreen());
  // The second run in the same fixture, so its file is Photos (1).csv. Both files must be equal,
  // since the kind of output affects only the console's copy.
  const ProgramOutcome redirected = fixture.Run({fixture.photos});
  EXPECT_EQ(redirected.status, 0u);
  EXPECT_EQ(redirected.out,
            "\"Name\",\"Date modified\"\r\n"
            "\"ete.txt\",\"18/12/2026 13:35\"\r\n"  // the code page's best fit
            "\"\x93\xFA\x96\x7B.txt\",\"ab\"\r\n"
            "\"?.png\",\"?\"");
  EXPECT_EQ(fixture.Csv(L"Photos.csv"), ScriptsCsv());
  EXPECT_EQ(fixture.Csv(L"Photos (1).csv"), ScriptsCsv());
}

}  // namespace
}  // namespace foldercsv
