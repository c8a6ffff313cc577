// Whole runs of the built program on real temporary folders: arguments, exit status, and the
// bytes on standard output, standard error and in the CSV file.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "csv_reader.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

namespace fs = std::filesystem;

using testing::ReadBytes;

constexpr uid_t kNobody = 65534;

enum class Stdout { kCaptured, kClosedPipe, kDevFull, kClosedDescriptor };

struct Invocation {
  std::vector<std::string> args;  // after argument zero
  fs::path cwd;
  fs::path program_dir;  // where argument zero says the program is
  Stdout stdout_mode = Stdout::kCaptured;
  bool remove_cwd = false;  // the working directory is gone when the program starts
  bool as_nobody = false;   // run as the unprivileged user nobody
};

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

Result Execute(const Invocation& run) {
  const testing::TempFolder capture;
  // Nobody may not reach the build tree (a clone in a private folder): it runs a copy from here.
  fs::path binary = FOLDERCSV_BINARY;
  if (run.as_nobody) {
    binary = capture / "foldercsv";
    fs::copy_file(FOLDERCSV_BINARY, binary);
  }
  const fs::path out_path = capture / "stdout";
  const fs::path err_path = capture / "stderr";
  int pipe_fds[2] = {-1, -1};
  if (run.stdout_mode == Stdout::kClosedPipe) {
    EXPECT_EQ(pipe(pipe_fds), 0);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(run.cwd.c_str()) != 0) _exit(125);
    if (run.remove_cwd && rmdir(run.cwd.c_str()) != 0) _exit(125);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    switch (run.stdout_mode) {
      case Stdout::kCaptured:
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        break;
      case Stdout::kClosedPipe:
        close(pipe_fds[0]);
        dup2(pipe_fds[1], 1);
        break;
      case Stdout::kDevFull:
        dup2(open("/dev/full", O_WRONLY), 1);
        break;
      case Stdout::kClosedDescriptor:
        close(1);
        break;
    }
    signal(SIGPIPE, SIG_DFL);
    if (run.as_nobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    const std::string argument_zero = (run.program_dir / "foldercsv").string();
    std::vector<char*> argv = {const_cast<char*>(argument_zero.c_str())};
    for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(binary.c_str(), argv.data());
    _exit(126);
  }
  if (run.stdout_mode == Stdout::kClosedPipe) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadBytes(out_path);
  result.err = ReadBytes(err_path);
  return result;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// A program folder to name as argument zero, and a folder to export with a few files.
struct Fixture {
  testing::TempFolder program;
  testing::TempFolder work;
  fs::path photos = work / "Photos";

  Fixture() {
    fs::create_directory(photos);
    for (const char* name : {"a.jpg", "b \"quoted\", with comma.txt", "\xC3\xA9t\xC3\xA9.txt"}) {
      std::ofstream(photos / name) << name;
    }
  }
};

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  std::string cwd;    // below the work folder
  std::string csv;    // the file expected beside the program; empty for a failure
  std::string error;  // the text expected on standard error
};

TEST(Run, ResolvesTheFolderFromTheArguments) {
  const std::string at_limit(4095, 'x');
  const std::string past_limit(4096, 'x');
  const ArgumentCase cases[] = {
      {"no argument", {}, "Photos", "Photos.csv", ""},
      {"absolute folder", {"@/Photos"}, "", "Photos.csv", ""},
      {"relative folder", {"Photos"}, "", "Photos.csv", ""},
      {"trailing separator", {"Photos/"}, "", ".csv", ""},
      {"the root folder", {"/"}, "", ".csv", ""},
      {"repeated separators and dots", {".//Photos/../Photos"}, "", "Photos.csv", ""},
      {"dot", {"."}, "Photos", ".csv", ""},
      {"absolute file", {"@/Photos/a.jpg"}, "", "Photos.csv", ""},
      {"relative file with a separator", {"Photos/a.jpg"}, "", "Photos.csv", ""},
      {"further arguments ignored", {"Photos", "missing", "--help"}, "", "Photos.csv", ""},
      {"file without a separator", {"a.jpg"}, "Photos", "", "unable to analyze file path"},
      {"nothing of that name", {"missing"}, "", "", "failed to get file attributes"},
      {"missing file without a separator", {"missing.jpg"}, "Photos", "", "failed to get file attributes"},
      {"file in a missing folder", {"Photos/missing/a.jpg"}, "", "", "failed to get file attributes"},
      {"empty argument", {""}, "", "", "failed to get file attributes"},
      {"longest path", {at_limit}, "", "", "failed to get file attributes"},
      {"one past the longest path", {past_limit}, "", "", "failed to copy a string"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture fixture;
    Invocation run{{}, fixture.work / c.cwd, fixture.program.path()};
    for (std::string arg : c.args) {
      if (arg.rfind("@", 0) == 0) arg = fixture.work.path().string() + arg.substr(1);
      run.args.push_back(arg);
    }
    const Result result = Execute(run);
    EXPECT_EQ(result.err, c.error);
    if (c.csv.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(FilesIn(fixture.program.path()).empty());
    } else {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(FilesIn(fixture.program.path()), std::vector<std::string>{c.csv});
      EXPECT_EQ(ReadBytes(fixture.program / c.csv), "\xEF\xBB\xBF" + result.out);
    }
  }
}

TEST(Run, FailsWhenTheWorkingDirectoryIsGone) {
  const Fixture fixture;
  fs::create_directory(fixture.work / "removed");
  const Result result =
      Execute({{}, fixture.work / "removed", fixture.program.path(), Stdout::kCaptured, true});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "failed to get file attributes");
  EXPECT_TRUE(FilesIn(fixture.program.path()).empty());
}

TEST(Run, WritesTheSameTableToTheConsoleAndTheFile) {
  const Fixture fixture;
  const Result result = Execute({{fixture.photos.string()}, fixture.work.path(), fixture.program.path()});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string expected_start =
      "\"Name\",\"Size\",\"Item type\",\"Date modified\",\"Date created\",\"Date accessed\",\"Attributes\","
      "\"Owner\",\"Group\",\"Permissions\",\"Date taken\",";
  EXPECT_EQ(result.out.substr(0, expected_start.size()), expected_start);
  EXPECT_NE(result.out.find("\r\n\"a.jpg\",\"5 bytes\",\"JPEG image\","), std::string::npos);
  EXPECT_NE(result.out.find("\r\n\"b \"\"quoted\"\", with comma.txt\","), std::string::npos);
  EXPECT_NE(result.out.find("\r\n\"\xC3\xA9t\xC3\xA9.txt\","), std::string::npos);
  EXPECT_NE(result.out.back(), '\n');
  EXPECT_EQ(ReadBytes(fixture.program / "Photos.csv"), "\xEF\xBB\xBF" + result.out);
}

TEST(Run, NumbersTheFileWhenTheNameIsTaken) {
  const Fixture fixture;
  std::ofstream(fixture.program / "Photos.csv") << "keep";
  for (const char* expected : {"Photos (1).csv", "Photos (2).csv"}) {
    const Result result = Execute({{"Photos"}, fixture.work.path(), fixture.program.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadBytes(fixture.program / expected), "\xEF\xBB\xBF" + result.out);
  }
  EXPECT_EQ(ReadBytes(fixture.program / "Photos.csv"), "keep");
}

TEST(Run, FailsWithoutTouchingAnythingWhenNoNameIsFree) {
  const Fixture fixture;
  std::ofstream(fixture.program / "Photos.csv") << "keep";
  for (int n = 1; n <= 99; ++n)
    std::ofstream(fixture.program / ("Photos (" + std::to_string(n) + ").csv")) << n;
  const Result result = Execute({{"Photos"}, fixture.work.path(), fixture.program.path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "file write failed.");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(FilesIn(fixture.program.path()).size(), 100u);
  EXPECT_EQ(ReadBytes(fixture.program / "Photos.csv"), "keep");
  EXPECT_EQ(ReadBytes(fixture.program / "Photos (99).csv"), "99");
}

TEST(Run, FailsWhenTheProgramsFolderCannotTakeTheFile) {
  const Fixture fixture;
  const fs::path read_only = fixture.program / "read-only";
  fs::create_directory(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
  // Root writes into every folder, so as root the program runs as nobody.
  const Invocation cases[] = {
      {{"Photos"}, fixture.work.path(), fixture.program / "missing"},
      {{"Photos"}, fixture.work.path(), read_only, Stdout::kCaptured, false, geteuid() == 0},
  };
  for (const Invocation& run : cases) {
    SCOPED_TRACE(run.program_dir);
    const Result result = Execute(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "file write failed.");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(fs::is_empty(read_only));
}

TEST(Run, ReportsAShellErrorForAFolderThatCannotBeRead) {
  const Fixture fixture;
  // Root reads every folder, so as root the program runs as nobody.
  const bool as_nobody = geteuid() == 0;
  if (as_nobody) fs::permissions(fixture.program.path(), fs::perms::all);
  fs::permissions(fixture.photos, fs::perms::owner_write | fs::perms::owner_exec);
  const Result result =
      Execute({{"Photos"}, fixture.work.path(), fixture.program.path(), Stdout::kCaptured, false, as_nobody});
  fs::permissions(fixture.photos, fs::perms::owner_all);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "error has occurred in the shell. (0x80070005)");
  // The heading row stands on both copies; the failure follows it on the same line.
  EXPECT_EQ(result.out.find('\n'), std::string::npos);
  EXPECT_EQ(result.out.substr(0, 8), "\"Name\",\"");
  EXPECT_EQ(ReadBytes(fixture.program / "Photos.csv"), "\xEF\xBB\xBF" + result.out);
}

TEST(Run, GivesEveryOddlyNamedEntryItsRow) {
  const Fixture fixture;
  const fs::path odd = fixture.work / "odd";
  fs::create_directory(odd);
  const std::string longest(255, 'n');
  const std::pair<std::string, std::u32string> names[] = {
      {"cr\rname", U"cr\rname"},
      {"lf\nname", U"lf\r\nname"},
      {"crlf\r\nname", U"crlf\r\r\nname"},
      {"quote\"name\"", U"quote\"name\""},
      {"comma,name", U"comma,name"},
      {"tab\tname", U"tab\tname"},
      {"bad\xFF\xFEutf8", U"bad\uFFFD\uFFFDutf8"},
      {"\xE6\x97\xA5\xF0\x9F\x98\x80", U"\u65E5\U0001F600"},
      {longest, std::u32string(255, U'n')},
  };
  for (const auto& [name, shown] : names) std::ofstream(odd / name) << "x";
  const Result result = Execute({{"odd"}, fixture.work.path(), fixture.program.path()});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<testing::Record> records =
      testing::ParseCsv(testing::DecodeUtf8(ReadBytes(fixture.program / "odd.csv").substr(3)));
  ASSERT_EQ(records.size(), std::size(names) + 1);
  std::set<std::u32string> expected;
  std::set<std::u32string> listed;
  for (const auto& [name, shown] : names) expected.insert(shown);
  for (std::size_t row = 1; row < records.size(); ++row) {
    ASSERT_EQ(records[row].size(), 45u);
    listed.insert(records[row][0]);
  }
  EXPECT_EQ(listed, expected);
}

TEST(Run, WritesOneRowForEachOfAHundredThousandEntries) {
  const Fixture fixture;
  const fs::path big = fixture.work / "big";
  fs::create_directory(big);
  // Plain names, names beyond ASCII and names with quotation marks, so that rows mix fields
  // written alike to both copies with fields written to each on its own.
  const std::string endings[] = {".txt", " \xC3\xA9.jpg", " \"q\".tar.gz"};
  constexpr int kEntries = 100'000;
  for (int i = 0; i < kEntries; ++i) {
    const fs::path name = big / ("entry " + std::to_string(i) + endings[i % 3]);
    ASSERT_EQ(close(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0) << name;
  }
  const Result result = Execute({{"big"}, fixture.work.path(), fixture.program.path()});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string file = ReadBytes(fixture.program / "big.csv");
  EXPECT_EQ(file, "\xEF\xBB\xBF" + result.out);
  const std::vector<testing::Record> records = testing::ParseCsv(testing::DecodeUtf8(file.substr(3)));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kEntries) + 1);
  std::set<std::u32string> names;
  for (std::size_t row = 1; row < records.size(); ++row) {
    ASSERT_EQ(records[row].size(), 45u) << row;
    names.insert(records[row][0]);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kEntries));
  EXPECT_EQ(names.count(U"entry 1 \u00E9.jpg"), 1u);
  EXPECT_EQ(names.count(U"entry 2 \"q\".tar.gz"), 1u);
}

TEST(Run, GivesEveryRowOfAMixedFolderAllFortyFiveColumns) {
  const Fixture fixture;
  const fs::path mixed = fixture.work / "mixed";
  fs::create_directory(mixed);
  for (const char* name : {"picture.jpg", "picture.png", "tone.mp3", "tone.flac", "tone.ogg", "video.webm"}) {
    fs::copy_file(fs::path(FOLDERCSV_MEDIA_FIXTURES) / name, mixed / name);
  }
  std::ofstream(mixed / "notes.txt") << "notes";
  std::ofstream(mixed / "not a picture.jpg") << "text";
  fs::create_directory(mixed / "album");
  const Result result = Execute({{"mixed"}, fixture.work.path(), fixture.program.path()});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<testing::Record> records =
      testing::ParseCsv(testing::DecodeUtf8(ReadBytes(fixture.program / "mixed.csv").substr(3)));
  ASSERT_EQ(records.size(), 10u);
  ASSERT_EQ(records[0].size(), 45u);
  EXPECT_EQ(records[0][39], U"Channels");
  EXPECT_EQ(records[0][44], U"Total bitrate");
  std::map<std::u32string, testing::Record> rows;
  for (std::size_t row = 1; row < records.size(); ++row) {
    ASSERT_EQ(records[row].size(), 45u) << row;
    rows[records[row][0]] = records[row];
  }
  const auto column = [&](const std::u32string& heading) {
    return static_cast<std::size_t>(std::find(records[0].begin(), records[0].end(), heading) -
                                    records[0].begin());
  };
  EXPECT_EQ(rows[U"picture.jpg"][column(U"Dimensions")], U"40 x 30");
  EXPECT_EQ(rows[U"picture.png"][column(U"Width")], U"40 pixels");
  EXPECT_EQ(rows[U"tone.mp3"][column(U"Length")], U"00:00:01");
  EXPECT_EQ(rows[U"tone.flac"][column(U"Audio sample rate")], U"8 kHz");
  EXPECT_EQ(rows[U"tone.ogg"][column(U"Channels")], U"1 (mono)");
  EXPECT_EQ(rows[U"video.webm"][column(U"Frame rate")], U"30.00 frames/second");
  for (const char32_t* name : {U"notes.txt", U"not a picture.jpg", U"album"}) {
    for (std::size_t field = 10; field < 45; ++field) EXPECT_EQ(rows[name][field], U"") << field;
  }
}

TEST(Run, TakesNonAsciiAndInvalidBytesInTheArgumentAsTyped) {
  const Fixture fixture;
  for (const std::string name : {"Fotos-\xC3\xA9t\xC3\xA9", "raw-\xFF"}) {
    SCOPED_TRACE(name);
    fs::create_directory(fixture.work / name);
    std::ofstream(fixture.work / name / "a.txt") << "a";
    const Result result = Execute({{name + "/a.txt"}, fixture.work.path(), fixture.program.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(fixture.program / (name + ".csv")));
  }
}

TEST(Run, WritesTheWholeFileWhateverBecomesOfStandardOutput) {
  const Fixture fixture;
  const Result reference = Execute({{"Photos"}, fixture.work.path(), fixture.program.path()});
  ASSERT_EQ(reference.status, 0);
  const std::string table = ReadBytes(fixture.program / "Photos.csv");
  fs::remove(fixture.program / "Photos.csv");
  const std::pair<const char*, Stdout> cases[] = {
      {"reader gone", Stdout::kClosedPipe},
      {"device full", Stdout::kDevFull},
      {"descriptor closed", Stdout::kClosedDescriptor},
  };
  for (const auto& [name, mode] : cases) {
    SCOPED_TRACE(name);
    const Result result = Execute({{"Photos"}, fixture.work.path(), fixture.program.path(), mode});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(fixture.program / "Photos.csv"), table);
    fs::remove(fixture.program / "Photos.csv");
  }
}

TEST(Run, ReportsAFullDiskAndKeepsWhatReachedTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const Fixture fixture;
  const fs::path disk = fixture.program / "disk";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  for (int i = 0; i < 400; ++i) std::ofstream(fixture.photos / ("entry-" + std::to_string(i) + ".txt"));
  const Result result = Execute({{"Photos"}, fixture.work.path(), disk});
  const std::string file = ReadBytes(disk / "Photos.csv");
  umount(disk.c_str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ios_base::badbit set: iostream stream error");
  ASSERT_GT(file.size(), 3u);
  EXPECT_LT(file.size() - 3, result.out.size());
  EXPECT_EQ(file.substr(3), result.out.substr(0, file.size() - 3));
}

}  // namespace
}  // namespace foldercsv
