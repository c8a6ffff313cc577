// Whole runs inside the test process, with the output file filling up like a full disk: every
// failure told, the file a clean prefix of the console copy, no descriptor left open.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/run.h"
#include "platform/fault.h"
#include "platform/utf8.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

namespace fs = std::filesystem;

using testing::ReadBytes;

// Linux keeps one entry in /proc/self/fd for each open descriptor. The iterator holds a descriptor
// of its own while it counts, so the number is one too high at each call; only the comparison of
// two counts means something.
int OpenDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

struct Captured {
  int status;
  std::string out;
  std::string err;
};

/// Runs the tool in this process with standard output and standard error sent to files.
Captured RunInProcess(const std::vector<std::string>& args) {
  const testing::TempFolder capture;
  std::vector<std::wstring> wide_args;
  for (const std::string& arg : args) wide_args.push_back(DecodeEscapedUtf8(arg));
  // The duplicates keep the test's own streams open while 1 and 2 lead to the files.
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  const int out = open((capture / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((capture / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // After dup2, 1 and 2 hold the files open themselves, so the first descriptors can go at once.
  // Left open, they would raise every later count of OpenDescriptors.
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  const int status = RunExport(wide_args);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  return {status, ReadBytes(capture / "out"), ReadBytes(capture / "err")};
}

/// Lifts the write limit when the test ends, however it ends.
struct WriteLimit {
  // The limit outlives this call and holds for every run until the destructor passes -1.
  explicit WriteLimit(long long bytes) { platform::LimitOutputFileWrites(bytes); }
  ~WriteLimit() { platform::LimitOutputFileWrites(-1); }
};

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder_);
    // The temporary stream closes at the end of the statement, so each file is complete before a
    // run lists it.
    for (int i = 0; i < 50; ++i) std::ofstream(folder_ / ("entry-" + std::to_string(i) + ".txt")) << i;
  }

  // The CSV file is expected beside the program's path, outside the listed folder, so it never
  // becomes a row of its own table.
  Captured Run() { return RunInProcess({(program_ / "foldercsv").string(), folder_.string()}); }

  testing::TempFolder program_;
  testing::TempFolder work_;
  // Members are initialised in the order of their declaration: this path and the next need the two
  // temporary folders above them.
  fs::path folder_ = work_ / "Table";
  fs::path csv_ = program_ / "Table.csv";
};

TEST_F(FullDisk, EndsTheRunWithTheFileAPrefixOfTheConsoleCopy) {
  const Captured whole = Run();
  ASSERT_EQ(whole.status, 0);
  const std::string table = ReadBytes(csv_);
  // The file is the console copy behind a three-byte mark, so an offset in the file is 3 more than
  // in the copy.
  ASSERT_EQ(table, "\xEF\xBB\xBF" + whole.out);
  fs::remove(csv_);
  const long long size = static_cast<long long>(table.size());
  // The offset just past the last line feed. The last row has no line break after it; with one,
  // this limit would equal the size and the run would succeed.
  const long long last_line_break = static_cast<long long>(table.rfind('\n')) + 1;

  const std::pair<const char*, long long> cases[] = {
      {"nothing fits", 0},
      {"full inside the heading row", 100},
      {"full in the middle of the table", size / 2},
      {"full just before the last row", last_line_break},
      {"full at the final write", size - 1},
  };
  for (const auto& [name, limit] : cases) {
    SCOPED_TRACE(name);
    const int descriptors = OpenDescriptors();
    Captured result;
    {
      // The inner block lifts the limit before the file is read and checked.
      const WriteLimit full(limit);
      result = Run();
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ios_base::badbit set: iostream stream error");
    const std::string file = ReadBytes(csv_);
    // The write that crosses the limit is cut, not dropped: with a limit of 100 the file keeps
    // exactly its first 100 bytes.
    EXPECT_EQ(static_cast<long long>(file.size()), limit);
    EXPECT_EQ(file, table.substr(0, file.size()));
    // The console copy runs ahead of the file: it has at least the row that did not fit.
    EXPECT_GE(result.out.size() + 3, file.size());
    EXPECT_EQ(whole.out.substr(0, result.out.size()), result.out);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    fs::remove(csv_);
  }
}

TEST_F(FullDisk, SucceedsWhenTheTableJustFits) {
  const Captured whole = Run();
  const std::string table = ReadBytes(csv_);
  fs::remove(csv_);
  const int descriptors = OpenDescriptors();
  // The bound itself: a limit equal to the size succeeds, while one byte less fails in the test
  // above.
  const WriteLimit full(static_cast<long long>(table.size()));
  const Captured result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadBytes(csv_), table);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(RunInProcess, LeavesNoDescriptorOpenAfterAnyFailure) {
  const testing::TempFolder program;
  const testing::TempFolder work;
  fs::create_directory(work / "gone");
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"bad argument", {(program / "foldercsv").string(), (work / "missing").string()}},
      {"no file can be made", {(program / "missing" / "foldercsv").string(), work.path().string()}},
      {"success", {(program / "foldercsv").string(), work.path().string()}},
  };
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(name);
    const int descriptors = OpenDescriptors();
    // The result is dropped, as only the descriptors count here.
    RunInProcess(args);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

}  // namespace
}  // namespace foldercsv
