// Whole runs of the built program on real temporary folders: arguments, exit status, and the
// bytes on standard output, standard error and in the CSV file.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "csv_reader.h"
#include "shell/linux/columns_posix.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

namespace fs = std::filesystem;

using testing::ReadBytes;

// Serves as both the user and the group number when Execute gives up root.
constexpr uid_t kNobody = 65534;

// How Execute sets up descriptor 1 of the program. Only the captured mode and the slowly read pipe
// give a Result its output; in the other modes it stays empty.
enum class Stdout {
  kCaptured,
  kClosedPipe,
  kDevFull,
  kClosedDescriptor,
  kSlowNonBlockingPipe,  // a pipe made non-blocking, read a little at a time by the test
};

enum class Stderr {
  kCaptured,
  kTerminal,  // a pseudo-terminal, whose bytes the test reads
};

// The tests fill this by position, as in {args, cwd, program_dir, mode, remove_cwd, as_nobody}, so
// a new field belongs at the end, with a default; one put in between would shift the values of the
// existing calls.
struct Invocation {
  std::vector<std::string> args;  // after argument zero
  fs::path cwd;
  fs::path program_dir;  // where argument zero says the program is
  Stdout stdout_mode = Stdout::kCaptured;
  bool remove_cwd = false;  // the working directory is gone when the program starts
  bool as_nobody = false;   // run as the unprivileged user nobody
  std::vector<std::pair<std::string, std::string>> environment = {};  // set besides LC_ALL=C.UTF-8
  Stderr stderr_mode = Stderr::kCaptured;
  std::chrono::milliseconds read_pause{1};      // between the reads of a slowly read pipe
  std::optional<rlim_t> descriptor_limit = {};  // the most files that the program may hold open
};

// The status is the program's exit status, or 128 plus the signal that ended it. 125 and 126 come
// from Execute's own child, when it could not prepare the run or could not start the program.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

/// Everything that comes through the pipe `fd` until it is closed, read a few kilobytes at a time
/// with pauses, so that a writer keeps finding it full.
std::string ReadSlowly(int fd, std::chrono::milliseconds pause) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    std::this_thread::sleep_for(pause);
    const ssize_t length = read(fd, chunk, sizeof chunk);
    // Zero means that every write end is closed; a read error ends the text in the same way.
    if (length <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(length));
  }
}

/// Everything that stands to be read from the non-blocking descriptor `fd`.
std::string ReadWaiting(int fd) {
  std::string bytes;
  char chunk[4096];
  // The loop relies on O_NONBLOCK: once nothing is waiting, read gives -1 instead of blocking.
  // Execute therefore calls this only after the program has ended, when all it wrote is there.
  for (ssize_t length; (length = read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(length));
  }
  return bytes;
}

/// The master side of a pseudo-terminal, closed when destroyed.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK is
    // what lets ReadWaiting come to an end.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    const char* name = ptsname(master_);
    EXPECT_NE(name, nullptr);
    if (name != nullptr) slave_path_ = name;
  }
  // A copy would close the same descriptor a second time.
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() { close(master_); }
  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_ = -1;
  std::string slave_path_;
};

/// Changes to `path` one folder at a time, so that it may be longer than the system takes at once.
bool ChangeDirectory(const fs::path& path) {
  for (const fs::path& part : path) {
    // An absolute path yields "/" as its first part, so the walk starts at the root. A path that
    // ends in a separator, such as the work folder joined with an empty name, yields an empty last
    // part, which chdir would refuse.
    if (!part.empty() && chdir(part.c_str()) != 0) return false;
  }
  return true;
}

// Forks a child that sets up its folder, descriptors, limits, user and environment and then
// becomes the program. The parent drains the pipe, if there is one, waits for the end, and only
// then reads the captured files or the terminal. The capture folder lasts until the return, so the
// output is copied into the Result.
Result Execute(const Invocation& run) {
  const testing::TempFolder capture;
  // Nobody may not reach the build tree (a clone in a private folder): it runs a copy from here,
  // with the readers beside it, as in the build tree.
  fs::path binary = FOLDERCSV_BINARY;
  if (run.as_nobody) {
    binary = capture / "foldercsv";
    fs::copy_file(FOLDERCSV_BINARY, binary);
    for (const char* reader : {"foldercsv-read-photo", "foldercsv-read-heif", "foldercsv-read-song",
                               "foldercsv-read-clip", "foldercsv-read-document"})
      fs::copy_file(fs::path(FOLDERCSV_BINARY).parent_path() / reader, capture / reader);
  }
  const fs::path out_path = capture / "stdout";
  const fs::path err_path = capture / "stderr";
  int pipe_fds[2] = {-1, -1};
  const bool piped =
      run.stdout_mode == Stdout::kClosedPipe || run.stdout_mode == Stdout::kSlowNonBlockingPipe;
  if (piped) {
    EXPECT_EQ(pipe(pipe_fds), 0);
  }
  if (run.stdout_mode == Stdout::kSlowNonBlockingPipe) {
    // The flag belongs to the open pipe end, so the program inherits it through dup2 and execv.
    // The read end stays blocking, which lets ReadSlowly wait for more.
    EXPECT_EQ(fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
  }
  std::optional<PseudoTerminal> terminal;
  if (run.stderr_mode == Stderr::kTerminal) terminal.emplace();
  const pid_t pid = fork();
  // The child leaves through execv or _exit alone. A plain return or exit would run the test's
  // destructors in the child too, and remove temporary folders that the parent still uses.
  if (pid == 0) {
    if (!ChangeDirectory(run.cwd)) _exit(125);
    // Removed only once the child stands in it: the process keeps a working directory that no
    // longer has a path. rmdir takes an empty folder only.
    if (run.remove_cwd && rmdir(run.cwd.c_str()) != 0) _exit(125);
    const int err = terminal ? open(terminal->slave_path().c_str(), O_WRONLY | O_NOCTTY)
                             : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    switch (run.stdout_mode) {
      case Stdout::kCaptured:
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        break;
      case Stdout::kClosedPipe:
      case Stdout::kSlowNonBlockingPipe:
        // The child must give up its copy of the read end. Otherwise the pipe would still have a
        // reader after the parent closed its own, and the program's writes would not fail.
        close(pipe_fds[0]);
        dup2(pipe_fds[1], 1);
        close(pipe_fds[1]);
        break;
      case Stdout::kDevFull:
        dup2(open("/dev/full", O_WRONLY), 1);
        break;
      case Stdout::kClosedDescriptor:
        close(1);
        break;
    }
    // An ignored signal stays ignored across execv, so the default is set here whatever the test
    // inherited. A program that does not deal with SIGPIPE itself then dies of it, with status 128
    // + 13 = 141.
    signal(SIGPIPE, SIG_DFL);
    if (run.descriptor_limit) {
      // The soft and the hard limit are set alike, so that an unprivileged program cannot raise
      // its own again.
      const rlimit limit{*run.descriptor_limit, *run.descriptor_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    // The group goes first, since after setuid the process no longer has the right to change it.
    // The output files were opened above, while the child still had its first user's rights.
    if (run.as_nobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    // Argument zero names the test's program folder although execv runs another path. The tests
    // look for the CSV file in that folder, which keeps it out of the build tree.
    const std::string argument_zero = (run.program_dir / "foldercsv").string();
    std::vector<char*> argv = {const_cast<char*>(argument_zero.c_str())};
    for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Set after LC_ALL, so that a test may replace that as well.
    for (const auto& [name, value] : run.environment) setenv(name.c_str(), value.c_str(), 1);
    execv(binary.c_str(), argv.data());
    _exit(126);
  }
  Result result;
  if (piped) {
    // While the parent held a write end, ReadSlowly would never see the pipe close.
    close(pipe_fds[1]);
    // Read before waitpid: a table larger than the pipe cannot be written to its end unless
    // someone empties it, so waiting first would hang both sides. A kClosedPipe run skips this and
    // loses its reader in the next line.
    if (run.stdout_mode == Stdout::kSlowNonBlockingPipe) result.out = ReadSlowly(pipe_fds[0], run.read_pause);
    close(pipe_fds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!piped) result.out = ReadBytes(out_path);
  result.err = terminal ? ReadWaiting(terminal->master()) : ReadBytes(err_path);
  return result;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order; sorted names can be compared with a plain list.
  std::sort(names.begin(), names.end());
  return names;
}

/// A program folder to name as argument zero, and a folder to export with a few files.
struct Fixture {
  // The folders are declared before the path built from them, as members are initialised in this
  // order.
  testing::TempFolder program;
  testing::TempFolder work;
  fs::path photos = work / "Photos";

  Fixture() {
    fs::create_directory(photos);
    for (const char* name : {"a.jpg", "b \"quoted\", with comma.txt", "\xC3\xA9t\xC3\xA9.txt"}) {
      // Each file holds its own name, which settles its size: a.jpg has 5 bytes, the "5 bytes"
      // that later tests look for. The three files also count in the totals, so a test that adds
      // 2000 sees 2003 items.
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
  // With its closing null, a path of 4095 bytes fills 4096. It gets as far as the look-up of its
  // attributes, while one byte more already fails when the string is copied.
  const std::string at_limit(4095, 'x');
  const std::string past_limit(4096, 'x');
  // The expected name is what follows the last separator of the folder's path, so "Photos/" and
  // "/" leave just ".csv", and "." does too. A file stands for the folder that holds it, which
  // only works if its argument has a separator.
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
      {"-- before the folder", {"--", "Photos", "missing"}, "", "Photos.csv", ""},
      {"-- alone", {"--"}, "Photos", "Photos.csv", ""},
      {"an option that the tool lacks is a path", {"-h"}, "", "", "failed to get file attributes"},
      {"--help after --", {"--", "--help"}, "", "", "failed to get file attributes"},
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
      // A leading "@" stands for the work folder, whose path is known only now: "@/Photos" becomes
      // that path followed by "/Photos". The loop variable is a copy, so the table of cases stays
      // as it is.
      if (arg.rfind("@", 0) == 0) arg = fixture.work.path().string() + arg.substr(1);
      run.args.push_back(arg);
    }
    const Result result = Execute(run);
    EXPECT_EQ(result.err, c.error);
    if (c.csv.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      // A failed run must leave no file behind, not even an empty one.
      EXPECT_TRUE(FilesIn(fixture.program.path()).empty());
    } else {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(FilesIn(fixture.program.path()), std::vector<std::string>{c.csv});
      // The two copies differ only by the three bytes of the byte order mark, which standard
      // output does not get.
      EXPECT_EQ(ReadBytes(fixture.program / c.csv), "\xEF\xBB\xBF" + result.out);
    }
  }
}

TEST(Run, AnswersHelpAndVersionAsTheFirstArgumentWithoutAFile) {
  const Fixture fixture;
  // Only the first argument decides: with "--version" before "--help" the version is given, and a
  // folder after "--help" is not exported.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, "Usage: foldercsv [FOLDER | FILE]\n"},
      {{"--help", "Photos"}, "Usage: foldercsv [FOLDER | FILE]\n"},
      {{"--version"}, "foldercsv " FOLDERCSV_VERSION "\n"},
      {{"--version", "--help"}, "foldercsv " FOLDERCSV_VERSION "\n"},
  };
  for (const auto& [args, first_line] : cases) {
    SCOPED_TRACE(args[0]);
    const Result result = Execute({args, fixture.work.path(), fixture.program.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, first_line.size()), first_line);
    EXPECT_TRUE(FilesIn(fixture.program.path()).empty());
  }
}

TEST(Run, ExportsAFolderNamedLikeAnOptionThroughItsPathOrAfterDoubleDash) {
  const Fixture fixture;
  fs::create_directory(fixture.work / "--help");
  std::ofstream(fixture.work / "--help" / "inside.txt") << "x";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"./--help"}, {"--", "--help"}}) {
    SCOPED_TRACE(args.back());
    const Result result = Execute({args, fixture.work.path(), fixture.program.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\"inside.txt\""), std::string::npos);
    EXPECT_EQ(FilesIn(fixture.program.path()), std::vector<std::string>{"--help.csv"});
    // Without this the second way of naming the folder would find the name taken and write "--help
    // (1).csv".
    fs::remove(fixture.program / "--help.csv");
  }
}

/// A file directly in the root folder: one that stands there, or else, for root, one made there
/// for a while.
class FileInRoot {
 public:
  FileInRoot() {
    std::error_code error;
    // With the error code, a root folder that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator("/", error)) {
      if (fs::is_regular_file(entry.path(), error)) {
        path_ = entry.path();
        return;
      }
    }
    // Another user could not make a file in the root, so the path stays empty and the test is
    // skipped.
    if (geteuid() != 0) return;
    const fs::path made = "/foldercsv-test-" + std::to_string(getpid());
    // O_EXCL makes the call fail if the name exists, so that the destructor unlinks only a file
    // made here.
    const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return;
    close(fd);
    path_ = made;
    made_ = true;
  }
  FileInRoot(const FileInRoot&) = delete;
  FileInRoot& operator=(const FileInRoot&) = delete;
  ~FileInRoot() {
    if (made_) unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool made_ = false;
};

TEST(Run, ExportsTheRootForAFileDirectlyInIt) {
  const FileInRoot file;
  if (file.path().empty()) GTEST_SKIP() << "no file stands in the root folder, and none can be made there";
  const Fixture fixture;
  const Result result = Execute({{file.path().string()}, fixture.work.path(), fixture.program.path()});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(FilesIn(fixture.program.path()), std::vector<std::string>{".csv"});
  // The break and the quotation mark before the name show that it starts a row, and is not part of
  // a longer name or another field.
  EXPECT_NE(result.out.find("\r\n\"" + file.path().filename().string() + "\","), std::string::npos);
}

/// Makes folders below `base` whose path, `base` included, is `bytes` long, mostly of two-byte
/// characters; returns it. Made one at a time, as a path this long is more than mkdir takes.
fs::path MakeDeepFolder(const fs::path& base, std::size_t bytes) {
  fs::path path = base;
  int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  std::size_t length = base.string().size();
  while (length < bytes) {
    // One byte is kept for the separator, and 201 stays below the 255 bytes that a Linux file name
    // may have. For a base of 20 bytes and a goal of 4096, twenty folders add 202 each, which
    // makes 4060, and a last name of 35 bytes with its separator adds the missing 36.
    const std::size_t room = std::min<std::size_t>(bytes - length - 1, 201);
    std::string name;
    for (std::size_t i = 0; i < room / 2; ++i) name += "\xC3\xA9";
    // The two-byte characters give an even length only; the x makes up an odd one to the exact
    // byte.
    if (room % 2 != 0) name += 'x';
    EXPECT_EQ(mkdirat(parent, name.c_str(), 0755), 0);
    const int child = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(parent);
    parent = child;
    path /= name;
    length += 1 + name.size();
  }
  close(parent);
  return path;
}

TEST(Run, CountsThePathLimitInBytesOfTheEncodedPath) {
  std::string two_byte_limit;  // 2,048 characters of 4,096 bytes: past the limit
  for (int i = 0; i < 2048; ++i) two_byte_limit += "\xC3\xA9";
  // Dropping one character takes 2 of the 4096 bytes and the x gives 1 back. Counted in
  // characters, both strings would lie far below the limit, so only a count in bytes tells them
  // apart.
  const std::string at_limit = two_byte_limit.substr(2) + "x";  // 4,095 bytes
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::size_t cwd_bytes;  // the working directory's length in bytes; 0 for the work folder
    std::string error;
  } cases[] = {
      {"argument past the limit", {two_byte_limit}, 0, "failed to copy a string"},
      {"argument at the limit", {at_limit}, 0, "failed to get file attributes"},
      {"working directory past the limit", {}, 4096, "failed to copy a string"},
      {"working directory at the limit", {}, 4095, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture fixture;
    // The cases without an argument make the program export its working directory, which brings
    // that folder's own path up against the limit. Execute can enter it because it changes folder
    // by folder.
    const fs::path cwd =
        c.cwd_bytes == 0 ? fixture.work.path() : MakeDeepFolder(fixture.work.path(), c.cwd_bytes);
    const Result result = Execute({c.args, cwd, fixture.program.path()});
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.status, c.error.empty() ? 0 : 1);
    EXPECT_EQ(FilesIn(fixture.program.path()).size(), c.error.empty() ? 1u : 0u);
  }
}

TEST(Run, FailsWhenTheWorkingDirectoryIsGone) {
  const Fixture fixture;
  fs::create_directory(fixture.work / "removed");
  // The last value is remove_cwd: the child removes the folder after entering it, just before the
  // program starts.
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
  // The text ends in a comma, so it is a true beginning of the heading row: the entry's own
  // columns, then the first of those read from media.
  const std::string expected_start =
      "\"Name\",\"Size\",\"Item type\",\"Date modified\",\"Date created\",\"Date accessed\",\"Attributes\","
      "\"Perceived type\",\"Owner\",\"Group\",\"Permissions\",\"Kind\",\"Date taken\",";
  EXPECT_EQ(result.out.substr(0, expected_start.size()), expected_start);
  EXPECT_NE(result.out.find("\r\n\"a.jpg\",\"5 bytes\",\"JPEG image\","), std::string::npos);
  EXPECT_NE(result.out.find("\r\n\"b \"\"quoted\"\", with comma.txt\","), std::string::npos);
  EXPECT_NE(result.out.find("\r\n\"\xC3\xA9t\xC3\xA9.txt\","), std::string::npos);
  // Line breaks stand between rows, not after the last one.
  EXPECT_NE(result.out.back(), '\n');
  EXPECT_EQ(ReadBytes(fixture.program / "Photos.csv"), "\xEF\xBB\xBF" + result.out);
}

TEST(Run, NumbersTheFileWhenTheNameIsTaken) {
  const Fixture fixture;
  std::ofstream(fixture.program / "Photos.csv") << "keep";
  // The first run finds the plain name taken and uses (1); the second finds both taken and uses
  // (2).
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
  // With "Photos.csv" itself this takes all hundred names that the program tries, so the folder
  // must still hold exactly 100 files afterwards.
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
  // Created first and restricted after, without a write bit for anyone. Others may still read and
  // enter it, so that it is the missing write permission that stops the user nobody.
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
    // The file is created before the table is begun, so not even the headings reach standard
    // output.
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(fs::is_empty(read_only));
}

TEST(Run, ReportsAShellErrorForAFolderThatCannotBeRead) {
  const Fixture fixture;
  // Root reads every folder, so as root the program runs as nobody.
  const bool as_nobody = geteuid() == 0;
  // As nobody the program needs write access here for its CSV file. Otherwise it would fail on
  // that file and never come to list the folder.
  if (as_nobody) fs::permissions(fixture.program.path(), fs::perms::all);
  // The owner may enter the folder but not list it, and others may do neither. Its attributes can
  // still be read, so the run gets past the argument and fails only when it asks for the entries.
  fs::permissions(fixture.photos, fs::perms::owner_write | fs::perms::owner_exec);
  const Result result =
      Execute({{"Photos"}, fixture.work.path(), fixture.program.path(), Stdout::kCaptured, false, as_nobody});
  // Given back before the checks, so that the temporary folder can be removed whatever they find.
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
  // Each name stands with the text that its field must hold. LF becomes CR LF even after a CR,
  // hence CR CR LF; each of the two invalid bytes becomes a U+FFFD of its own; the last name has
  // the greatest length that Linux allows.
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
  // Sets are compared because the order of the entries is not fixed. Together with the record
  // count above, equal sets mean that no name is missing, doubled or split at its line break.
  std::set<std::u32string> expected;
  std::set<std::u32string> listed;
  for (const auto& [name, shown] : names) expected.insert(shown);
  for (std::size_t row = 1; row < records.size(); ++row) {
    ASSERT_EQ(records[row].size(), std::size_t{kColumnCount});
    listed.insert(records[row][0]);
  }
  EXPECT_EQ(listed, expected);
}

TEST(Run, ShowsAnInvalidByteOfANameOnAUtf8ConsoleAsInTheFile) {
  const Fixture fixture;
  const fs::path odd = fixture.work / "odd";
  fs::create_directory(odd);
  std::ofstream(odd / "bad\xFF.txt") << "x";
  const Result result = Execute({{"odd"}, fixture.work.path(), fixture.program.path()});
  ASSERT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("\"bad\xEF\xBF\xBD.txt\""), std::string::npos);
  EXPECT_EQ(ReadBytes(fixture.program / "odd.csv"), "\xEF\xBB\xBF" + result.out);
}

TEST(Run, CapitalisesALocalisedTypeDescriptionBeyondAscii) {
  const Fixture fixture;
  Invocation run{{"Photos"}, fixture.work.path(), fixture.program.path()};
  // Passed on top of LC_ALL. If the type still comes out in English, the machine lacks the
  // translation, and the test is skipped instead of failing.
  run.environment = {{"LANGUAGE", "uk"}};
  const Result result = Execute(run);
  ASSERT_EQ(result.status, 0);
  if (result.out.find("\"JPEG image\"") != std::string::npos)
    GTEST_SKIP() << "no Ukrainian descriptions here";
  // "Зображення JPEG", from "зображення JPEG" in the shared MIME database.
  const std::string type =
      "\xD0\x97\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xBD\xD1\x8F JPEG";
  EXPECT_NE(result.out.find("\"a.jpg\",\"5 bytes\",\"" + type + "\","), std::string::npos) << result.out;
}

TEST(Run, LoadsNoGlibForAFolderOfOrdinaryFiles) {
  const Fixture fixture;
  const fs::path plain = fixture.work / "plain";
  fs::create_directory(plain);
  for (const char* name : {"a.txt", "Makefile", "README.md", "b.tar.gz", "noext", "c.JPG~", "core"}) {
    std::ofstream(plain / name) << name;
  }
  Invocation run{{"plain"}, fixture.work.path(), fixture.program.path()};
  // Makes the dynamic loader report on standard error each library that it looks for, including
  // those opened while the program runs.
  run.environment = {{"LD_DEBUG", "libs"}};
  const Result result = Execute(run);
  ASSERT_EQ(result.status, 0);
  // Without any report from the loader, the two checks below would pass without proving a thing,
  // so libc must appear first.
  ASSERT_NE(result.err.find("libc.so"), std::string::npos) << "the loader tells nothing: " << result.err;
  EXPECT_EQ(result.err.find("libglib"), std::string::npos);
  EXPECT_EQ(result.err.find("libgio"), std::string::npos);
  EXPECT_NE(result.out.find("\"Makefile\",\"8 bytes\",\"Makefile build file\","), std::string::npos)
      << result.out;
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
    // One check covers both calls: if open fails it gives -1, and close(-1) fails as well.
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
    ASSERT_EQ(records[row].size(), std::size_t{kColumnCount}) << row;
    names.insert(records[row][0]);
  }
  // With as many different names as rows, no entry is repeated and none is missing.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kEntries));
  // The ending follows from the number modulo 3, so entry 1 has the accented one and entry 2 the
  // quoted one.
  EXPECT_EQ(names.count(U"entry 1 \u00E9.jpg"), 1u);
  EXPECT_EQ(names.count(U"entry 2 \"q\".tar.gz"), 1u);
}

TEST(Run, GivesEveryRowOfAMixedFolderEveryColumn) {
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
  // Six media files, two text files and a folder make nine rows below the headings.
  ASSERT_EQ(records.size(), 10u);
  ASSERT_EQ(records[0].size(), std::size_t{kColumnCount});
  EXPECT_EQ(records[0][kEntryColumnCount], U"Date taken");
  EXPECT_EQ(records[0][kColumnCount - 1], U"Total bitrate");
  std::map<std::u32string, testing::Record> rows;
  for (std::size_t row = 1; row < records.size(); ++row) {
    ASSERT_EQ(records[row].size(), std::size_t{kColumnCount}) << row;
    rows[records[row][0]] = records[row];
  }
  // Finds a field by its heading, so that the checks do not depend on the order of the columns.
  // The heading must exist: for an absent one the index lies one past the last field.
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
  // The entry's own columns come first, so from kEntryColumnCount on the fields come from the
  // media. They stay empty here, even for the text file that is named like a picture.
  for (const char32_t* name : {U"notes.txt", U"not a picture.jpg", U"album"}) {
    for (std::size_t field = kEntryColumnCount; field < kColumnCount; ++field)
      EXPECT_EQ(rows[name][field], U"") << field;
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
    // The file's name keeps the folder's bytes as they are, 0xFF included, whereas the same byte
    // inside the table would be shown as U+FFFD.
    EXPECT_TRUE(fs::exists(fixture.program / (name + ".csv")));
  }
}

TEST(Run, WritesTheWholeFileWhateverBecomesOfStandardOutput) {
  const Fixture fixture;
  // An undisturbed run supplies the bytes that the others must match. Its file is removed, since
  // otherwise the next run would write "Photos (1).csv" and the old file would be compared with
  // itself.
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
    // As Execute restores the default for SIGPIPE, a zero here also shows that the program
    // outlives a write to a pipe without a reader.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(fixture.program / "Photos.csv"), table);
    fs::remove(fixture.program / "Photos.csv");
  }
}

TEST(Run, WritesTheWholeTableToANonBlockingStandardOutputThatIsReadSlowly) {
  const Fixture fixture;
  // Some 300 kB of rows, several times what a pipe holds.
  for (int i = 0; i < 2000; ++i)
    std::ofstream(fixture.photos / ("entry number " + std::to_string(i) + ".txt"));
  const Result result =
      Execute({{"Photos"}, fixture.work.path(), fixture.program.path(), Stdout::kSlowNonBlockingPipe});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string file = ReadBytes(fixture.program / "Photos.csv");
  // Guards the test itself: a table that fitted into the pipe would never make it full, and the
  // run would prove nothing about waiting for room.
  EXPECT_GT(file.size(), 200'000u);
  EXPECT_EQ(file, "\xEF\xBB\xBF" + result.out);
}

/// The last line that a terminal shows after `bytes`: a carriage return goes back to the line's
/// start, where the next characters replace those there; trailing spaces are cut.
std::string LastTerminalLine(std::string_view bytes) {
  std::string line;
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\n') {
      line.clear();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else {
      // The column never lies beyond the line's length, so one space is enough to make room for a
      // character at the end. After "abc", a carriage return and "x", the line reads "xbc".
      if (column == line.size()) line += ' ';
      line[column++] = c;
    }
  }
  // For a line of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
  // is empty.
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(Run, CountsTheRowsOnATerminalWhileALongTableGoesElsewhere) {
  const Fixture fixture;
  // Some 500 kB of rows, read 4 kB every 20 ms: a run of about two and a half seconds.
  for (int i = 0; i < 2000; ++i)
    std::ofstream(fixture.photos / ("entry number " + std::to_string(i) + ".txt"));
  for (const Stderr mode : {Stderr::kTerminal, Stderr::kCaptured}) {
    SCOPED_TRACE(mode == Stderr::kTerminal ? "standard error a terminal" : "standard error a file");
    Invocation run{{"Photos"}, fixture.work.path(), fixture.program.path(), Stdout::kSlowNonBlockingPipe};
    run.stderr_mode = mode;
    run.read_pause = std::chrono::milliseconds(20);
    // The clock covers the whole of Execute, at least as long as the program runs, so the limit on
    // rewrites drawn from it is never too tight.
    const auto start = std::chrono::steady_clock::now();
    const Result result = Execute(run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadBytes(fixture.program / "Photos.csv"), "\xEF\xBB\xBF" + result.out);
    fs::remove(fixture.program / "Photos.csv");
    // With standard error going to a file there must be no progress at all, so nothing remains to
    // be checked.
    if (mode == Stderr::kCaptured) {
      EXPECT_EQ(result.err, "");
      continue;
    }
    ASSERT_GT(seconds, 1.5) << "the run was too short to show its progress";
    EXPECT_NE(result.err.find(" of 2003 items"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), std::string::npos) << ::testing::PrintToString(result.err);
    // Rewritten at most four times a second, and erased at the end.
    const auto rewrites = std::count(result.err.begin(), result.err.end(), '\r');
    // Allows two carriage returns for each rewrite, and two rewrites beyond the rate for the start
    // and the end. A run of 2.5 seconds may have 2 * (10 + 2) = 24.
    EXPECT_LE(rewrites, 2 * (4 * seconds + 2)) << result.err;
    EXPECT_EQ(LastTerminalLine(result.err), "") << result.err;
  }
}

TEST(Run, ReadsEveryPhotoWhenFewFilesMayBeOpenAtOnce) {
  // More photos than the program may hold open besides its own files: those sent ahead of their
  // rows to the readers hold one each until they are read.
  const Fixture fixture;
  for (int i = 0; i < 40; ++i)
    fs::copy_file(fs::path(FOLDERCSV_MEDIA_FIXTURES) / "picture.jpg",
                  fixture.photos / ("p" + std::to_string(i) + ".jpg"));
  Invocation run{{"Photos"}, fixture.work.path(), fixture.program.path()};
  const Result unlimited = Execute(run);
  ASSERT_EQ(unlimited.status, 0);
  std::size_t read = 0;
  // Starting one further on after each find moves past the match, so that each photo is counted
  // once.
  for (std::size_t at = 0; (at = unlimited.out.find("\"40 x 30\"", at)) != std::string::npos; ++at) ++read;
  // Makes sure that the reference holds all the dimensions. Otherwise the limited runs could lose
  // them too and still compare equal.
  ASSERT_EQ(read, 40u) << "the photos' dimensions";
  // Two limits lie below the 40 photos and one above, where the program's other descriptors take
  // their share as well.
  for (const rlim_t limit : {20, 32, 64}) {
    SCOPED_TRACE(limit);
    fs::remove(fixture.program / "Photos.csv");
    run.descriptor_limit = limit;
    const Result result = Execute(run);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, unlimited.out);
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
  // The file must be read before the unmount, as a tmpfs loses its content with it. The unmount
  // comes before the checks, so that a failed one cannot leave the disk mounted.
  const std::string file = ReadBytes(disk / "Photos.csv");
  umount(disk.c_str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ios_base::badbit set: iostream stream error");
  ASSERT_GT(file.size(), 3u);
  // Standard output got further than the file, and what did reach the file must be an unbroken
  // beginning of the same table, without a gap or a damaged end.
  EXPECT_LT(file.size() - 3, result.out.size());
  EXPECT_EQ(file.substr(3), result.out.substr(0, file.size() - 3));
}

TEST(Run, ErasesTheProgressLineBeforeAFailuresText) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const Fixture fixture;
  const fs::path disk = fixture.program / "disk";
  fs::create_directory(disk);
  // The file fills its 512 kB after some two seconds of rows read 4 kB every 20 ms.
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  for (int i = 0; i < 4000; ++i)
    std::ofstream(fixture.photos / ("entry number " + std::to_string(i) + ".txt"));
  // The slow reader stretches the run so that the progress line is already showing when the disk
  // fills up.
  Invocation run{{"Photos"}, fixture.work.path(), disk, Stdout::kSlowNonBlockingPipe};
  run.stderr_mode = Stderr::kTerminal;
  run.read_pause = std::chrono::milliseconds(20);
  const Result result = Execute(run);
  umount(disk.c_str());
  EXPECT_EQ(result.status, 1);
  // The 4000 files made here and the fixture's three. This proves that progress was shown, without
  // which the next check would hold for a run that had nothing to erase.
  EXPECT_NE(result.err.find(" of 4003 items"), std::string::npos) << result.err;
  // The message must stand alone on the line: any remainder of a longer progress text would show
  // behind it.
  EXPECT_EQ(LastTerminalLine(result.err), "ios_base::badbit set: iostream stream error") << result.err;
}

}  // namespace
}  // namespace foldercsv
