// The stand-in's video columns: the kept clips read through FFmpeg's libavformat, hostile files,
// and the library loaded only for a folder that holds video, or missing altogether.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include "shell/linux/columns_posix.h"
#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/media/media_posix.h"
#include "shell/linux/media/reader_pool.h"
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
      // Rates that only the streams' frames state: AC-3's bit rate in its sync frames, an ASF
      // stream's frame rate in its timestamps; Theora's header states its frame rate.
      {"video-ac3.mkv",
       {L"", L"00:00:00", L"64kbps", L"48 kHz", L"2 (stereo)", L"32", L"32", L"10.00 frames/second", L"",
        L"115kbps"}},
      {"video.wmv", {L"", L"00:00:01", L"", L"", L"", L"32", L"32", L"30.00 frames/second", L"", L"31kbps"}},
      {"video.ogv", {L"", L"00:00:00", L"", L"", L"", L"32", L"32", L"30.00 frames/second", L"", L"34kbps"}},
  };
  const auto rows = ReadVideoColumns(kFixtures);
  for (const ClipCase& c : cases) {
    ASSERT_TRUE(rows.count(c.name)) << c.name;
    EXPECT_EQ(rows.at(c.name), c.expected) << c.name;
  }
}

TEST(VideoColumns, ReadEachContainersTags) {
  const std::vector<std::wstring> headings = {L"Title",     L"Contributing artists",
                                              L"Album",     L"Year",
                                              L"Genre",     L"Comments",
                                              L"Copyright", L"Directors",
                                              L"Producers", L"Writers",
                                              L"Publisher"};
  const std::vector<std::wstring> tags = {L"Tagged",    L"Artist", L"Album", L"2021", L"Genre", L"Comment",
                                          L"Copyright", L"",       L"",      L"",     L""};
  // The credits, in the containers that keep them: Matroska's own names, ASF's WM/ names.
  const std::vector<std::wstring> credited = {L"Tagged",   L"Artist",  L"Album",     L"2021",
                                              L"Genre",    L"Comment", L"Copyright", L"Director",
                                              L"Producer", L"Writer",  L"Publisher"};
  const struct {
    const char* name;
    const std::vector<std::wstring>& expected;
  } cases[] = {
      {"video-tags.mp4", tags}, {"video-tags.m4v", tags},     {"video-tags.mov", tags},
      {"video-tags.avi", tags}, {"video-tags.mkv", credited}, {"video-tags.wmv", credited},
  };
  const testing::Table table = testing::ReadTable(kFixtures);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> texts;
    for (const std::wstring& heading : headings) texts.push_back(table.rows.at(c.name).at(heading));
    EXPECT_EQ(texts, c.expected);
  }
}

TEST(SongColumns, AreReadByTheClipReaderWhereTagLibReadsNoAudio) {
  struct SongCase {
    const char* name;
    std::vector<std::wstring> expected;  // in the order of the headings below
  };
  const std::vector<std::wstring> headings = {
      L"Title",    L"Contributing artists", L"Album",    L"Year",       L"Genre",        L"Length",
      L"Bit rate", L"Audio sample rate",    L"Channels", L"Frame rate", L"Total bitrate"};
  const SongCase cases[] = {
      // Types that TagLib does not read: the clip reader reads them, tags and audio, as songs.
      {"tone.aac",
       {L"Title", L"Artist", L"Album", L"2021", L"Genre", L"00:00:01", L"17kbps", L"8 kHz", L"1 (mono)", L"",
        L""}},
      // Vorbis states no bit rate of its stream: the file's size over its length.
      {"tone.mka",
       {L"Title", L"Artist", L"Album", L"2021", L"Genre", L"00:00:01", L"26kbps", L"8 kHz", L"1 (mono)", L"",
        L""}},
      // Ogg FLAC, in which TagLib finds the format but no length.
      {"tone.oga", {L"", L"", L"", L"", L"", L"00:00:01", L"32kbps", L"8 kHz", L"1 (mono)", L"", L""}},
      // What TagLib reads whole stays as it reads it.
      {"tone.flac", {L"", L"", L"", L"", L"", L"00:00:01", L"31kbps", L"8 kHz", L"1 (mono)", L"", L""}},
  };
  const testing::Table table = testing::ReadTable(kFixtures);
  for (const SongCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> texts;
    for (const std::wstring& heading : headings) texts.push_back(table.rows.at(c.name).at(heading));
    EXPECT_EQ(texts, c.expected);
  }
}

TEST(SongColumns, StartTheClipReaderOnlyForASongWhoseLengthTagLibMisses) {
  struct StartCase {
    const char* name;
    std::string content;
    int started;  // readers started for a folder of that song alone
    const wchar_t* length;
  };
  const StartCase cases[] = {
      {"whole.flac", ReadBytes(kFixtures / "tone.flac"), 1, L"00:00:01"},
      // TagLib finds nothing in it: a broken song costs no other reader.
      {"broken.oga", "OggS not really", 1, L""},
      {"no-length.oga", ReadBytes(kFixtures / "tone.oga"), 2, L"00:00:01"},
      {"only-ffmpeg.aac", ReadBytes(kFixtures / "tone.aac"), 1, L"00:00:01"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder temp;
    temp.AddFile(c.name, c.content);
    const int before = ReadersStarted();
    const testing::Table table = testing::ReadTable(temp.path());
    EXPECT_EQ(ReadersStarted() - before, c.started);
    EXPECT_EQ(table.rows.at(c.name).at(L"Length"), c.length);
  }
}

TEST(VideoColumns, NameEachCodecAndTheRotationThatTheDisplayMatrixStates) {
  const testing::TempFolder temp;
  std::string clip = ReadBytes(kFixtures / "video-no-audio.mp4");
  const std::size_t tkhd = clip.find("tkhd");
  ASSERT_NE(tkhd, std::string::npos);
  // A version 0 track header's matrix follows 40 bytes of its fields: a, b, u, c, d, v, x, y, w.
  const auto matrix = [&](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    std::string bytes = clip;
    const std::int32_t cells[9] = {a, b, 0, c, d, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) {
      const auto cell = static_cast<std::uint32_t>(cells[i]);
      for (int byte = 0; byte < 4; ++byte)
        bytes[tkhd + 44 + 4 * i + byte] = static_cast<char>(cell >> (24 - 8 * byte));
    }
    return bytes;
  };
  temp.AddFile("rotated-90.mp4", matrix(0, 0x10000, -0x10000, 0));
  temp.AddFile("rotated-180.mp4", matrix(-0x10000, 0, 0, -0x10000));
  temp.AddFile("rotated-270.mp4", matrix(0, -0x10000, 0x10000, 0));
  for (const char* name : {"video.webm", "video.avi", "video-tags.wmv", "video.mkv"})
    fs::copy_file(kFixtures / name, temp / name);
  const struct {
    const char* name;
    std::wstring compression;
    std::wstring orientation;
  } cases[] = {
      {"rotated-90.mp4", L"H.264", L"Rotate 90 degrees"},
      {"rotated-180.mp4", L"H.264", L"Rotate 180 degrees"},
      {"rotated-270.mp4", L"H.264", L"Rotate 270 degrees"},
      {"video.mkv", L"H.264", L""},
      {"video.webm", L"VP8", L""},
      {"video.avi", L"MPEG-4 Part 2", L""},
      {"video-tags.wmv", L"WMV8", L""},
  };
  const testing::Table table = testing::ReadTable(temp.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table.rows.at(c.name).at(L"Video compression"), c.compression);
    EXPECT_EQ(table.rows.at(c.name).at(L"Video orientation"), c.orientation);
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

  const std::unique_ptr<MediaReader> reader = MakeFfmpegReader();
  reader->Prepare();
  const std::int64_t read_before = BytesReadSoFar();
  testing::ReadHere(*reader, temp / "zeros.mkv", "video/x-matroska");
  testing::ReadHere(*reader, temp / "index at the end.mp4", "video/mp4");
  const std::int64_t read = BytesReadSoFar() - read_before;
  const auto rows = ReadVideoColumns(temp.path());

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

/// The most memory, in KiB, that a child process held, which read the clip at `path` as
/// `content_type`, as a reader does.
long PeakMemoryOfReading(const fs::path& path, std::string_view content_type) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    testing::ReadHere(*MakeFfmpegReader(), path, content_type);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return usage.ru_maxrss;
}

TEST(VideoColumns, ProbeOfAHugeStatedFrameCostsWhatASmallClipDoes) {
  // FLV and MPEG-TS describe their streams only in their packets, which the library probes by
  // decoding a frame; a frame of 12000x12000 pixels took a gigabyte, in 4 KiB of file.
  struct HugeFrameCase {
    const char* name;
    const char* type;
    std::vector<std::wstring> expected;
  };
  const HugeFrameCase cases[] = {
      {"huge-frame.flv",
       "video/x-flv",
       {L"", L"00:00:00", L"", L"", L"", L"", L"", L"30.00 frames/second", L"", L"992kbps"}},
      // The stream's own header states the size: the frame is not decoded for it.
      {"huge-frame.m2ts", "video/mp2t", {L"", L"", L"", L"", L"", L"12000", L"12000", L"", L"", L""}},
  };
  const long small_peak = PeakMemoryOfReading(kFixtures / "video.m2ts", "video/mp2t");
  for (const HugeFrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder temp;
    fs::copy_file(kFixtures / c.name, temp / c.name);
    EXPECT_EQ(ReadVideoColumns(temp.path()).at(c.name), c.expected);
    EXPECT_LT(PeakMemoryOfReading(kFixtures / c.name, c.type), small_peak + (32 << 10));
  }
}

TEST(MediaDescriber, SendsNoReaderAFileWhoseFirst4KiBAreZeros) {
  // A library searches all of such a block for a header before it gives up.
  const testing::TempFolder temp;
  temp.AddFile("zeros-then-clip.mkv", std::string(4096, '\0') + ReadBytes(kFixtures / "video.mkv"));
  temp.AddFile("only-zeros.mkv", std::string(100, '\0'));
  temp.AddFile("one-byte-set.mkv", std::string(4095, '\0') + '\1' + std::string(4096, '\0'));
  const FileDescriptor folder_fd(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  MediaDescriber describer(ReaderPool::Programs{});
  std::vector<std::string> sent;
  for (const char* name : {"zeros-then-clip.mkv", "only-zeros.mkv", "one-byte-set.mkv"}) {
    if (const std::optional<Ticket> ticket = describer.Send(folder_fd.get(), name, "video/x-matroska")) {
      sent.emplace_back(name);
      describer.Take(*ticket);
    }
  }
  EXPECT_EQ(sent, std::vector<std::string>{"one-byte-set.mkv"});
}

TEST(VideoColumns, StayEmptyForAClipThatIsNoLongerARegularFile) {
  // The listing found a regular file; it was replaced by a FIFO that holds a whole clip.
  const testing::TempFolder temp;
  ASSERT_EQ(mkfifo((temp / "clip.mkv").c_str(), 0644), 0);
  const FileDescriptor writer(::open((temp / "clip.mkv").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  const std::string clip = ReadBytes(kFixtures / "video.mkv");
  ASSERT_EQ(::write(writer.get(), clip.data(), clip.size()), static_cast<ssize_t>(clip.size()));
  const FileDescriptor folder_fd(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  MediaDescriber describer;
  EXPECT_EQ(describer.ReadValues(folder_fd.get(), "clip.mkv", "video/x-matroska"), nullptr);
}

/// A transport stream packet of `pid` with `payload`, padded with 0xFF.
std::string TransportPacket(int pid, bool unit_start, int counter, const std::string& payload) {
  std::string packet = {'\x47', static_cast<char>((unit_start ? 0x40 : 0) | pid >> 8),
                        static_cast<char>(pid & 0xFF), static_cast<char>(0x10 | (counter & 0x0F))};
  packet += payload;
  packet.resize(188, '\xFF');
  return packet;
}

/// `section` (from its table id) with its MPEG CRC-32 appended, after a pointer field.
std::string WithCrc(std::string section) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char byte : section) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(byte)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
  }
  for (int shift = 24; shift >= 0; shift -= 8) section += static_cast<char>(crc >> shift);
  return '\0' + section;
}

/// A transport stream of `size` bytes: a program of one H.264 stream whose packets hold slices
/// but never a parameter set, so that the probe never learns its frame size.
std::string StreamWithoutParameterSets(std::size_t size) {
  using namespace std::string_literals;
  std::string ts = TransportPacket(0, true, 0, WithCrc("\x00\xB0\x0D\x00\x01\xC1\x00\x00\x00\x01\xF0\x00"s));
  ts += TransportPacket(0x1000, true, 0,
                        WithCrc("\x02\xB0\x12\x00\x01\xC1\x00\x00\xE1\x00\xF0\x00\x1B\xE1\x00\xF0\x00"s));
  for (std::int64_t frame = 0, counter = 0; ts.size() < size; ++frame) {
    const std::int64_t pts = frame * 90;  // a millisecond apart: the probe's half second is its 2 MB
    std::string pes = "\0\0\1\xE0\0\0\x80\x80\x05"s;
    for (const std::int64_t byte : {0x21 | (pts >> 29 & 0x0E), pts >> 22 & 0xFF, 0x01 | (pts >> 14 & 0xFE),
                                    pts >> 7 & 0xFF, 0x01 | (pts << 1 & 0xFE)})
      pes += static_cast<char>(byte);
    pes += "\0\0\0\1\x09\xF0\0\0\1\x01"s + std::string(100, '\x55');
    ts += TransportPacket(0x100, true, static_cast<int>(counter++), pes);
    for (int more = 0; more < 20; ++more)
      ts += TransportPacket(0x100, false, static_cast<int>(counter++), std::string(184, '\x55'));
  }
  return ts;
}

TEST(VideoColumns, ReadAtMostTheBoundsOfAHostileTransportStream) {
  struct BoundCase {
    const char* name;
    std::string content;
    std::int64_t most_read;
  };
  std::string null_packets;
  for (int i = 0; i < (64 << 20) / 188; ++i)
    null_packets += TransportPacket(0x1FFF, false, i, std::string(184, '\xFF'));
  const BoundCase cases[] = {
      // Nothing but padding: the library searches all of it for a stream, up to the read budget.
      {"null-packets.m2ts", std::move(null_packets), (16 << 20) + (64 << 10)},
      // A stream whose frame size the probe never learns: it reads packets up to its own bound.
      {"no-parameter-sets.m2ts", StreamWithoutParameterSets(8 << 20), 3 << 19},
  };
  // The libraries loaded first, so that what they read of themselves is not counted.
  const std::unique_ptr<MediaReader> reader = MakeFfmpegReader();
  reader->Prepare();
  // The probe reads 1 MiB of packets from the start, and the library 250 KB at the end for the
  // length, each with the packets' framing.
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder temp;
    temp.AddFile(c.name, c.content);
    const std::int64_t read_before = BytesReadSoFar();
    const PropertyList values = testing::ReadHere(*reader, temp / c.name, "video/mp2t");
    const std::int64_t read = BytesReadSoFar() - read_before;
    EXPECT_FALSE(values.Has(Property::kFrameWidth));
    EXPECT_GE(read, 0);
    EXPECT_LE(read, c.most_read);
  }
}

/// The bytes of the table that a whole run writes to standard output, the run made in a child
/// process with the clip reader `clip_reader`, and its exit status.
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
  for (std::size_t column = kEntryColumnCount; column < records[1].size(); ++column)
    EXPECT_EQ(records[1][column], U"") << column;
}

TEST(VideoColumns, StartNoReaderForAFolderWithoutVideo) {
  const testing::TempFolder temp;
  temp.AddFile("notes.txt", "text");
  temp.AddFile("picture.jpg", "not really");
  temp.AddFile("song.mp3", "not really");
  fs::create_directory(temp / "clips.mp4");  // a folder, named like a video
  fs::create_symlink("missing.mp4", temp / "dangling.mp4");
  temp.AddFile("empty.mkv", "");

  SetReaderProgramsForTesting(ReaderPool::Programs{{"clip", ReaderPrograms()["clip"]}});
  const int before = ReadersStarted();
  ReadVideoColumns(temp.path());
  EXPECT_EQ(ReadersStarted(), before);

  // Started for a run that meets clips, at most one for each of them.
  fs::copy_file(kFixtures / "video.mkv", temp / "a.mkv");
  fs::copy_file(kFixtures / "video.webm", temp / "b.webm");
  ReadVideoColumns(temp.path());
  SetReaderProgramsForTesting(std::nullopt);
  EXPECT_GE(ReadersStarted(), before + 1);
  EXPECT_LE(ReadersStarted(), before + 2);
}

TEST(VideoColumns, CostTheProgramNoLibraryEvenWhenAFolderHoldsVideo) {
  const testing::TempFolder temp;
  temp.AddFile("notes.txt", "text");
  fs::copy_file(kFixtures / "video-no-audio.mp4", temp / "clip.mp4");
  EXPECT_EQ(testing::LibrariesLoadedByARun(temp.path()).find("libavformat"), std::string::npos);
}

}  // namespace
}  // namespace foldercsv
