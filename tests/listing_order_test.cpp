// The POSIX stand-in's listing order for names that share long beginnings, differ only past the
// sixteenth byte, or hold bytes beyond ASCII: byte order, as std::sort gives it, each name once.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8.h"
#include "shell/linux/entries/directory_reader_posix.h"
#include "shell/shell.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

/// Names made of a stem around eight or sixteen bytes long and a tail of up to a dozen bytes
/// over a few letters, so that many share their first eight or sixteen bytes.
std::set<std::string> SimilarNames(std::size_t count) {
  const std::string stems[] = {"",
                               "aaaaaaa",
                               "aaaaaaaa",
                               "aaaaaaaaa",
                               "file001",
                               "aaaaaaaaaaaaaaa",
                               "aaaaaaaaaaaaaaaa",
                               "aaaaaaaaaaaaaaaaa",
                               "\xC3\xA9t\xC3\xA9",
                               "file0012345.tar.",
                               "file0012345.tar.g"};
  const std::string alphabet = std::string("aAb0.") + "\xC3\xA9" + "\x7F\xFF";
  std::mt19937 random(16);
  std::set<std::string> names;
  while (names.size() < count) {
    std::string name = stems[random() % std::size(stems)];
    for (std::size_t length = random() % 13; length > 0; --length)
      name += alphabet[random() % alphabet.size()];
    if (!name.empty() && name != "." && name != "..") names.insert(name);
  }
  return names;
}

/// Creates an empty file for each of `names` in `folder`.
void AddFiles(const testing::TempFolder& folder, const std::set<std::string>& names) {
  for (const std::string& name : names) {
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
}

/// The names that the stand-in lists for `folder`, in its order.
std::vector<std::string> ListNames(const testing::TempFolder& folder) {
  Holder<Shell> shell = CreateShell();
  Holder<ShellFolder> shell_folder = shell->NameSpace(DecodeEscapedUtf8(folder.path().string()));
  Holder<ShellItems> items = shell_folder->Items();
  std::vector<std::string> listed;
  for (std::int32_t row = 0; row < items->Count(); ++row) {
    listed.push_back(EncodeEscapedUtf8(shell_folder->GetDetailsOf(items->Item(row), 0)));
  }
  return listed;
}

TEST(PosixShell, ListsNamesThatShareTheirFirstSixteenBytesInByteOrder) {
  const testing::TempFolder temp;
  const std::set<std::string> names = SimilarNames(3000);
  AddFiles(temp, names);
  // std::set orders std::string by char_traits<char>::compare, which compares bytes as unsigned.
  EXPECT_EQ(ListNames(temp), std::vector<std::string>(names.begin(), names.end()));
}

/// Reads every entry twice, as a file system under a concurrent rename may list one.
dirent* ReadEachEntryTwice(DIR* dir) {
  static dirent* repeated = nullptr;
  if (repeated != nullptr) return std::exchange(repeated, nullptr);
  repeated = readdir(dir);
  return repeated;
}

/// Lists folders through ReadEachEntryTwice while it lives.
struct ListingEachEntryTwice {
  ListingEachEntryTwice() { SetDirectoryReader(&ReadEachEntryTwice); }
  ~ListingEachEntryTwice() { SetDirectoryReader(nullptr); }
};

TEST(PosixShell, ListsANameThatTheFileSystemGivesTwiceOnce) {
  const testing::TempFolder temp;
  // Shorter than a sort key, as long as either half of it or the whole, and longer, among many
  // names that share their keys.
  std::set<std::string> names = {"a.txt", "b", "8-bytes!", "sixteen-bytes-16", "seventeen-bytes-17"};
  names.merge(SimilarNames(500));
  AddFiles(temp, names);
  const ListingEachEntryTwice twice;
  EXPECT_EQ(ListNames(temp), std::vector<std::string>(names.begin(), names.end()));
}

}  // namespace
}  // namespace foldercsv
