// Reading an opened file at any offset through the media readers' buffer.
#include "shell/linux/media/readers/descriptor_reader_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "temp_folder.h"

namespace foldercsv {
namespace {

TEST(DescriptorReader, GivesTheBytesAtEachOffsetUpToTheEnd) {
  const testing::TempFolder temp;
  std::string content(10000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 256);
  temp.AddFile("file", content);
  const int fd = open((temp / "file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DescriptorReader reader(fd, static_cast<std::int64_t>(content.size()));
  struct Case {
    std::int64_t offset;
    std::size_t count;
  };
  // Small reads in and out of the buffer, backwards, across its edge, large ones, and past the end.
  const Case cases[] = {{0, 4},    {2, 10},   {4090, 12}, {100, 1},   {9990, 20}, {9000, 5000},
                        {0, 8192}, {5000, 3}, {4999, 2},  {10000, 4}, {20000, 4}, {-1, 4}};
  for (const Case& c : cases) {
    std::string got(c.count, '?');
    got.resize(reader.ReadAt(c.offset, got.data(), got.size()));
    const std::string expected = c.offset < 0 || c.offset >= 10000 ? "" : content.substr(c.offset, c.count);
    EXPECT_EQ(got, expected) << c.offset << " " << c.count;
  }
  close(fd);
}

TEST(DescriptorReader, ReadsNothingIntoNoBufferWhenAskedForNothing) {
  const testing::TempFolder temp;
  temp.AddFile("file", "content");
  const int fd = open((temp / "file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DescriptorReader reader(fd, 7);
  EXPECT_EQ(reader.ReadAt(0, nullptr, 0), 0u);
  EXPECT_EQ(reader.ReadAt(3, nullptr, 0), 0u);
  close(fd);
}

}  // namespace
}  // namespace foldercsv
