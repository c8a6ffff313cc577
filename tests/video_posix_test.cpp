// The stand-in's video columns: the kept clips read through FFmpeg's libavformat, hostile files,
// and the library loaded only for a folder that holds video, or missing altogether.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/run.h"
#include "csv_reader.h"
#include "media_test_support.h"
#include "platform/utf8.h"
#include "shell/columns_posix.h"
#include "shell/linux/media/reader_pool.h"
#include "shell/media_posix.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

namespace fs = std::filesystem;

using testing::ReadBytes;

const fs::path kFixtures = FOLDERCSV_MEDIA_FIXTURES;

// The columns that a video fills, in the table's order.
const std::vector<std::wstring> kVideoColumns = {
    L"Title",       L"Length",       L"Bit rate",   L"Audio sample rate", L"Channels",
    L"Frame width", L"Frame height", L"Frame rate", L"Data rate",         L"Total bitrate",
};

/// The video columns' texts of every entry of `folder`, by name, as the stand-in gives them.
std::map<std::string, std::vector<std::wstring>> ReadVideoColumns(const fs::path& folder) {
  std::map<std::string, std::vector<std::wstring>> rows;
  for (const auto& [name, row] : testing::ReadTable(folder).rows) {
    for (const std::wstring& heading : kVideoColumns) rows[name].push_back(row.at(heading));
  }
  return rows;
}

/// The bytes this process has read through system calls so far.
std::int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

struct ClipCase {
  const char* name;
  std::vector<std::wstring> expected;  // in the order of kVideoColumns
};

TEST(VideoColumns, AreReadFromEachKindOfClip) {
  const ClipCase cases[] = {
      {"video-faststart.mp4",
       {L"Faststart clip", L"00:00:02", L"2kbps", L"44.1 kHz", L"2 (stereo)", L"160", L"120",
        L"29.97 frames/second", L"5kbps", L"19kbps"}},
      {"video-index-at-end.mp4",
       {L"Index at the end", L"00:00:02", L"1kbps", L"48 kHz", L"1 (mono)", L"176", L"144",
        L"25.00 frames/second", L"4kbps", L"16kbps"}},
      // Matroska keeps no stream's bit rate.
      {"video.mkv",
       {L"Matroska clip", L"00:00:02", L"", L"48 kHz", L"2 (stereo)", L"160", L"120", L"24.00 frames/second",
        L"", L"27kbps"}},
      {"video.webm",
       {L"WebM clip", L"00:00:02", L"", L"48 kHz", L"2 (stereo)", L"160", L"120", L"30.00 frames/second", L"",
        L"12kbps"}},
      {"video.avi",
       {L"AVI clip", L"00:00:02", L"8kbps", L"22.05 kHz", L"1 (mono)", L"160", L"120", L"15.00 frames/second",
        L"", L"64kbps"}},
      // No audio stream: the audio columns stay empty.
      {"video-no-audio.mp4",
       {L"", L"00:00:02", L"", L"", L"", L"160", L"120", L"30.00 frames/second", L"5kbps", L"9kbps"}},
      // The first of two video streams (160x120 at 30, then 320x240 at 60).
      {"video-two-streams.mkv",
       {L"", L"00:00:02", L"", L"", L"", L"160", L"120", L"30.00 frames/second", L"", L"21kbps"}},
      // A transport stream describes its streams only in their packets.
      {"video.m2ts",
       {L"", L"00:00:01", L"4kbps", L"44.1 kHz", L"2 (stereo)", L"160", L"120", L"30.00 frames/second", L"",
        L"96kbps"}},
  };
  const auto rows = ReadVideoColumns(kFixtures);
  for (const ClipCase& c : cases) {
    ASSERT_TRUE(rows.count(c.name)) << c.name;
    EXPECT_EQ(rows.at(c.name), c.expected) << c.name;
  }
}

/// `source`'s boxes, with the media data after the file type box claiming `size` bytes in all
/// and the index (moov) at the very end: a sparse file, with a hole in between.
void WriteWithIndexAtEndOfSparseFile(const fs::path& source, const fs::path& target, std::int64_t size) {
  const std::string bytes = ReadBytes(source);
  std::map<std::string, std::string> boxes;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    const std::size_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    ASSERT_GE(length, 8u);
    boxes[bytes.substr(at + 4, 4)] = bytes.substr(at, length);
    at += length;
  }
  const std::string& file_type = boxes.at("ftyp");
  const std::string& index = boxes.at("moov");
  const auto media_size = static_cast<std::uint64_t>(size) - file_type.size() - index.size();
  std::string media_header("\0\0\0\1mdat", 8);  // size 1: a 64-bit size follows
  for (int shift = 56; shift >= 0; shift -= 8) media_header += static_cast<char>(media_size >> shift);
  std::ofstream out(target, std::ios::binary);
  out << file_type << media_header;
  out.seekp(static_cast<std::streamoff>(file_type.size() + media_size));
  out << index;
}

TEST(VideoColumns, StayEmptyOrRightForHostileFilesAndReadOnlyTheirHeaders) {
  const testing::TempFolder temp;
  constexpr std::int64_t k3Gb = std::int64_t{3} << 30;
  const std::string faststart = ReadBytes(kFixtures / "video-faststart.mp4");
  temp.AddFile("truncated.mp4", faststart.substr(0, faststart.size() / 2));
  temp.AddFile("text.mp4", std::string(2000, 'x') + "\nnot a video\n");
  temp.AddFile("matroska named.mp4", ReadBytes(kFixtures / "video.mkv"));
  temp.AddFile("zeros.mkv");
  fs::resize_file(temp / "zeros.mkv", k3Gb);
  WriteWithIndexAtEndOfSparseFile(kFixtures / "video-index-at-end.mp4", temp / "index at the end.mp4", k3Gb);

  const std::int64_t read_before = BytesReadSoFar();
  const auto rows = ReadVideoColumns(temp.path());
  const std::int64_t read = BytesReadSoFar() - read_before;

  const std::vector<std::wstring> empty(kVideoColumns.size());
  EXPECT_EQ(rows.at("truncated.mp4"), empty);
  EXPECT_EQ(rows.at("text.mp4"), empty);
  // The name says which container is read, as it does for the Windows Shell.
  EXPECT_EQ(rows.at("matroska named.mp4"), empty);
  EXPECT_EQ(rows.at("zeros.mkv"), empty);
  // The index is found past the hole; the total rate is the file's size over the length.
  const std::vector<std::wstring> index_at_end = {
      L"Index at the end",    L"00:00:02", L"1kbps",       L"48 kHz", L"1 (mono)", L"176", L"144",
      L"25.00 frames/second", L"4kbps",    L"12884901kbps"};
  EXPECT_EQ(rows.at("index at the end.mp4"), index_at_end);
  // Headers only: far less than the two files of 3 GB hold.
  EXPECT_GE(read, 0);
  EXPECT_LT(read, 4 << 20);
}

/// The bytes of the table that a whole run writes to standard output, the run made in a child
/// process with the library file named `avformat_file`, and its exit status.
struct ChildRun {
  int status = -1;
  std::string out;
  std::string err;
};

ChildRun RunExportInChild(const fs::path& folder, const std::string& clip_reader) {
  const testing::TempFolder capture;
  const fs::path out = capture / "out";
  const fs::path err = capture / "err";
  std::fflush(nullptr);  // the child's run flushes standard output: nothing of ours may be in it
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    SetReaderProgramsForTesting(ReaderPool::Programs{{"clip", clip_reader}});
    const int status =
        RunExport({DecodeEscapedUtf8((capture / "foldercsv").string()), DecodeEscapedUtf8(folder.string())});
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadBytes(out), ReadBytes(err)};
}

TEST(VideoColumns, StayEmptyAndTheRunSucceedsWhenTheReaderCannotStart) {
  const testing::TempFolder temp;
  fs::copy_file(kFixtures / "video-faststart.mp4", temp / "clip.mp4");

  SetReaderProgramsForTesting(ReaderPool::Programs{{"clip", (temp / "missing").string()}});
  const auto rows = ReadVideoColumns(temp.path());
  SetReaderProgramsForTesting(std::nullopt);
  EXPECT_EQ(rows.at("clip.mp4"), std::vector<std::wstring>(kVideoColumns.size()));

  const ChildRun run = RunExportInChild(temp.path(), (temp / "missing").string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const auto records = testing::ParseCsv(testing::DecodeUtf8(run.out));
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(records[1].size(), std::size_t{kColumnCount});
  EXPECT_EQ(records[1][0], U"clip.mp4");
  EXPECT_EQ(records[1][1], U"5.0\u00A0kB");
  for (std::size_t column = 10; column < records[1].size(); ++column)
    EXPECT_EQ(records[1][column], U"") << column;
}

TEST(VideoColumns, StartNoReaderForAFolderWithoutVideo) {
  const testing::TempFolder temp;
  temp.AddFile("notes.txt", "text");
  fs::create_directory(temp / "clips.mp4");  // a folder, named like a video
  fs::create_symlink("missing.mp4", temp / "dangling.mp4");
  temp.AddFile("empty.mkv", "");

  const int before = ReadersStarted();
  ReadVideoColumns(temp.path());
  EXPECT_EQ(ReadersStarted(), before);

  // Started for a run that meets clips, at most one for each core.
  fs::copy_file(kFixtures / "video.mkv", temp / "a.mkv");
  fs::copy_file(kFixtures / "video.webm", temp / "b.webm");
  ReadVideoColumns(temp.path());
  EXPECT_GE(ReadersStarted(), before + 1);
  EXPECT_LE(ReadersStarted(), before + std::min(2, UsableCores()));
}

TEST(VideoColumns, CostTheProgramNoLibraryEvenWhenAFolderHoldsVideo) {
  const testing::TempFolder temp;
  temp.AddFile("notes.txt", "text");
  fs::copy_file(kFixtures / "video-no-audio.mp4", temp / "clip.mp4");
  EXPECT_EQ(testing::LibrariesLoadedByARun(temp.path()).find("libavformat"), std::string::npos);
}

}  // namespace
}  // namespace foldercsv
