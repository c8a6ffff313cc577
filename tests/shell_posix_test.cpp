// The POSIX stand-in for the Shell against real temporary folders, and the contract that it
// shares with the recording fake.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "media_test_support.h"
#include "platform/utf8.h"
#include "shell/com_error.h"
#include "shell/shell.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

using ::testing::MatchesRegex;

// Positions of the first twelve headings, in the order that the column test below expects. They
// index the rows from ReadRows and serve as the column argument of GetDetailsOf, so a column
// inserted before Kind has to be inserted here at the same place, or the later checks read the
// wrong cells.
enum Column {
  kName,
  kSize,
  kType,
  kModified,
  kCreated,
  kAccessed,
  kAttributes,
  kPerceivedType,
  kOwner,
  kGroup,
  kPermissions,
  kKind
};

// The path is decoded with escapes, so a name that is not valid UTF-8 still reaches the Shell. The
// Shell's holder ends with this function, so the folder has to work without it. The result is
// empty when the path is no folder.
Holder<ShellFolder> OpenFolder(const std::filesystem::path& path) {
  Holder<Shell> shell = CreateShell();
  return shell->NameSpace(DecodeEscapedUtf8(path.string()));
}

/// Every row of the folder, each as its texts for all columns.
std::map<std::string, std::vector<std::wstring>> ReadRows(Holder<ShellFolder>& folder) {
  // There is no call for the number of columns, so the loop counts headings up to the first empty
  // one. The count is then also the first index past the end.
  std::int32_t columns = 0;
  while (!folder->GetHeading(columns).empty()) ++columns;
  std::map<std::string, std::vector<std::wstring>> rows;
  Holder<ShellItems> items = folder->Items();
  for (std::int32_t row = 0; row < items->Count(); ++row) {
    Holder<ShellItem> item = items->Item(row);
    // Asked before the cells, as the table writer asks it.
    const std::int32_t with_text = folder->ColumnsWithText(item);
    std::vector<std::wstring> values;
    for (std::int32_t column = 0; column < columns; ++column) {
      values.push_back(testing::CheckedCell(folder.Get(), item, column, with_text));
    }
    // Keyed by the name in escaped UTF-8, so that tests can look a row up by the same narrow
    // string they created the file with. Names within one folder are distinct, so no row replaces
    // another.
    rows[EncodeEscapedUtf8(values[kName])] = values;
  }
  return rows;
}

std::wstring Wide(const std::string& text) { return DecodeEscapedUtf8(text); }

// Uses the effective user, since that is who owns the files a test creates. Without an account
// entry it falls back to the number, as the Owner column is expected to do.
std::wstring CurrentUser() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? Wide(entry->pw_name) : std::to_wstring(geteuid());
}

TEST(PosixShell, OffersTheFileManagersColumnsInOrder) {
  const testing::TempFolder temp;
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  std::vector<std::wstring> headings;
  // An empty heading ends the list, so a blank one in the middle would cut it short and fail the
  // comparison.
  for (std::int32_t column = 0; !folder->GetHeading(column).empty(); ++column) {
    headings.push_back(folder->GetHeading(column));
  }
  const std::vector<std::wstring> expected = {
      L"Name",
      L"Size",
      L"Item type",
      L"Date modified",
      L"Date created",
      L"Date accessed",
      L"Attributes",
      L"Perceived type",
      L"Owner",
      L"Group",
      L"Permissions",
      L"Kind",
      L"Date taken",
      L"Contributing artists",
      L"Album",
      L"Year",
      L"Genre",
      L"Conductors",
      L"Tags",
      L"Rating",
      L"Authors",
      L"Title",
      L"Subject",
      L"Categories",
      L"Comments",
      L"Copyright",
      L"#",
      L"Length",
      L"Bit rate",
      L"Protected",
      L"Camera model",
      L"Dimensions",
      L"Camera maker",
      L"Company",
      L"Manager",
      L"Program name",
      L"Pages",
      L"Word count",
      L"Character count",
      L"Content created",
      L"Date last saved",
      L"Last printed",
      L"Last saved by",
      L"Revision number",
      L"Total editing time",
      L"Template",
      L"Album artist",
      L"Beats-per-minute",
      L"Composers",
      L"Part of set",
      L"Publisher",
      L"Encoded by",
      L"Subtitle",
      L"Bit depth",
      L"Width",
      L"Height",
      L"Horizontal resolution",
      L"Vertical resolution",
      L"EXIF version",
      L"Exposure bias",
      L"Exposure program",
      L"F-stop",
      L"Exposure time",
      L"Flash mode",
      L"ISO speed",
      L"Focal length",
      L"35mm focal length",
      L"Lens maker",
      L"Lens model",
      L"Light source",
      L"Max aperture",
      L"Metering mode",
      L"Orientation",
      L"Subject distance",
      L"White balance",
      L"Camera serial number",
      L"Latitude",
      L"Longitude",
      L"Altitude",
      L"Audio sample rate",
      L"Channels",
      L"Media created",
      L"Video compression",
      L"Directors",
      L"Producers",
      L"Writers",
      L"Frame width",
      L"Frame height",
      L"Frame rate",
      L"Data rate",
      L"Video orientation",
      L"Total bitrate",
  };
  EXPECT_EQ(headings, expected);
}

TEST(PosixShell, GivesNoFolderForAPathThatIsNotAFolder) {
  const testing::TempFolder temp;
  temp.AddFile("file.txt");
  for (const char* name : {"file.txt", "missing", ""}) {
    SCOPED_TRACE(name);
    // The empty name has to become an empty path: joined to the temporary folder it would name
    // that folder itself, which does open.
    EXPECT_TRUE(OpenFolder(*name ? temp / name : std::filesystem::path()).empty());
  }
}

TEST(PosixShell, ListsEveryEntryByNameInByteOrder) {
  const testing::TempFolder temp;
  // Added out of order, so the expected order cannot come from the order of creation.
  for (const char* name : {"b", "B", "a", ".hidden", "\xC3\xA9", "a b"}) temp.AddFile(name);
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  Holder<ShellItems> items = folder->Items();
  std::vector<std::wstring> names;
  for (std::int32_t row = 0; row < items->Count(); ++row)
    names.push_back(folder->GetDetailsOf(items->Item(row), 0));
  // Compares bytes, not letters: '.' is 0x2E, 'B' 0x42, 'a' 0x61, 'b' 0x62 and the accented letter
  // starts with 0xC3. "a" comes before "a b" because it is a prefix of it. The hidden file is
  // listed like the others.
  EXPECT_THAT(names, ::testing::ElementsAre(L".hidden", L"B", L"a", L"a b", L"b", Wide("\xC3\xA9")));
}

// One entry's expected cells. All are compared exactly except the permissions, which are a narrow
// string because the regex matcher works on the cell's UTF-8 text.
struct EntryCase {
  const char* name;
  std::wstring size;
  std::wstring type;
  std::wstring attributes;
  std::string permissions;  // a pattern
  std::wstring perceived_type;
  std::wstring kind;
};

TEST(PosixShell, DescribesEachKindOfEntry) {
  const testing::TempFolder temp;
  temp.AddFile("notes.txt", "hello");
  temp.AddFile("photo.JPG", std::string(2900, 'x'));
  temp.AddFile("read-only.txt");
  // Clearing the write bits is what the expected "R" and "-r--r--r--" rest on.
  chmod((temp / "read-only.txt").c_str(), 0444);
  temp.AddFile(".profile");
  temp.AddFile("unknown.zzqq");
  std::filesystem::create_directory(temp / "sub");
  // The targets are relative, so they are resolved from the folder that holds the link. The last
  // two links, to a missing name and to itself, can never be followed, and their rows describe the
  // link instead of a target.
  std::filesystem::create_directory_symlink("sub", temp / "link-to-sub");
  std::filesystem::create_symlink("notes.txt", temp / "link-to-notes");
  std::filesystem::create_symlink("nowhere", temp / "dangling");
  std::filesystem::create_symlink("loop", temp / "loop");
  ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0644), 0);
  // Binding a Unix socket is what creates its entry in the folder. The entry stays after the
  // descriptor is closed.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (temp / "socket").string();
  // The path has to be strictly shorter than the field: copy() writes no terminator, and the zero
  // after the text comes from the zeroed address. A long temporary path fails here instead of
  // being cut off.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);

  // Links that can be followed show the target's size, type and permissions and add "L" to the
  // attributes: link-to-notes has the 5 bytes of notes.txt. Sizes count in thousands, so 2900
  // bytes give 2.9 kB, with a no-break space. The type comes from the name's ending in either
  // case, since photo.JPG holds nothing but 'x'.
  const EntryCase cases[] = {
      {"notes.txt", L"5 bytes", L"Plain text document", L"", "-rw-r--r--", L"Text", L"Document"},
      {"photo.JPG", L"2.9\u00A0kB", L"JPEG image", L"", "-rw-r--r--", L"Image", L"Picture"},
      {"read-only.txt", L"0 bytes", L"Plain text document", L"R", "-r--r--r--", L"Text", L"Document"},
      {".profile", L"0 bytes", L"Unknown", L"H", "-rw-r--r--", L"Unspecified", L""},
      {"unknown.zzqq", L"0 bytes", L"Unknown", L"", "-rw-r--r--", L"Unspecified", L""},
      {"sub", L"", L"Folder", L"D", "drwx.*", L"", L"Folder"},
      {"link-to-sub", L"", L"Folder", L"DL", "drwx.*", L"", L"Folder"},
      {"link-to-notes", L"5 bytes", L"Plain text document", L"L", "-rw-r--r--", L"Text", L"Document"},
      {"dangling", L"", L"Symbolic link", L"L", "lrwxrwxrwx", L"Unspecified", L"Link"},
      {"loop", L"", L"Symbolic link", L"L", "lrwxrwxrwx", L"Unspecified", L"Link"},
      {"fifo", L"", L"Pipe", L"", "prw-r--r--", L"Unspecified", L""},
      {"socket", L"", L"Socket", L"", "srwx.*", L"Unspecified", L""},
  };
  umask(022);
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  const auto rows = ReadRows(folder);
  // Looking up each case finds missing rows only; the count also catches an entry that should not
  // be listed.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::wstring>& row = rows.at(c.name);
    EXPECT_EQ(row[kSize], c.size);
    EXPECT_EQ(row[kType], c.type);
    EXPECT_EQ(row[kAttributes], c.attributes);
    // The pattern has to match the whole text. "drwx.*" therefore fixes the type and the owner's
    // rights and leaves open the rest, which depends on the umask at creation.
    EXPECT_THAT(EncodeEscapedUtf8(row[kPermissions]), MatchesRegex(c.permissions));
    EXPECT_EQ(row[kPerceivedType], c.perceived_type);
    EXPECT_EQ(row[kKind], c.kind);
    EXPECT_THAT(EncodeEscapedUtf8(row[kModified]),
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"));
    EXPECT_THAT(EncodeEscapedUtf8(row[kAccessed]),
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"));
    // The empty alternative before the bar accepts a blank cell, as not every file system records
    // a creation time.
    EXPECT_THAT(EncodeEscapedUtf8(row[kCreated]),
                MatchesRegex("|[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"));
    EXPECT_EQ(row[kOwner], CurrentUser());
  }
}

TEST(PosixShell, NamesThePerceivedTypeAndKindOfEachClassOfContentType) {
  // Perceived type and kind are checked as a pair because neither follows from the other: a
  // playlist is perceived as Audio like a song but has its own kind, and app.desktop has a kind
  // without a perceived type.
  const struct {
    const char* name;
    std::wstring perceived_type;
    std::wstring kind;
  } cases[] = {
      {"photo.png", L"Image", L"Picture"},
      {"song.mp3", L"Audio", L"Music"},
      {"list.m3u", L"Audio", L"Playlist"},
      {"list.xspf", L"Audio", L"Playlist"},
      {"clip.mp4", L"Video", L"Video"},
      {"page.html", L"Text", L"Document"},
      {"data.json", L"Text", L"Document"},
      {"run.sh", L"Text", L"Document"},
      {"paper.pdf", L"Document", L"Document"},
      {"letter.docx", L"Document", L"Document"},
      {"sheet.ods", L"Document", L"Document"},
      {"bundle.zip", L"Compressed", L""},
      {"source.tar.gz", L"Compressed", L""},
      {"setup.exe", L"Application", L"Program"},
      {"libz.so", L"System", L""},
      {"app.desktop", L"Unspecified", L"Link"},
      {"font.ttf", L"Unspecified", L""},
  };
  const testing::TempFolder temp;
  // The files are created without content, so the name is all there is to classify them by.
  for (const auto& c : cases) temp.AddFile(c.name);
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  const auto rows = ReadRows(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows.at(c.name)[kPerceivedType], c.perceived_type);
    EXPECT_EQ(rows.at(c.name)[kKind], c.kind);
  }
}

TEST(PosixShell, TypesAChainOfLinksByItsFinalTarget) {
  const testing::TempFolder temp;
  temp.AddFile("final.jpg", std::string(2900, 'x'));
  std::filesystem::create_directory(temp / "sub");
  temp.AddFile("sub/page.html", "<p>");
  // The middle link ends in .txt on purpose. A lookup that stopped there would report plain text,
  // while the final name gives a JPEG image. The longest chain runs three, chain, mid.txt,
  // final.jpg.
  std::filesystem::create_symlink("final.jpg", temp / "mid.txt");
  std::filesystem::create_symlink("mid.txt", temp / "chain");
  std::filesystem::create_symlink("chain", temp / "three");
  // Each relative target counts from the folder of its own link. through-sub leads to sub/up.txt,
  // whose "../final.jpg" is then the file at the top; resolved from the top folder it would point
  // outside.
  std::filesystem::create_symlink("../final.jpg", temp / "sub" / "up.txt");
  std::filesystem::create_symlink("sub/up.txt", temp / "through-sub");
  std::filesystem::create_symlink("page.html", temp / "sub" / "hop.txt");
  // Mixes an absolute hop with a relative one: sub/hop.txt leads to page.html beside it, whose 3
  // bytes are "<p>".
  std::filesystem::create_symlink(temp / "sub" / "hop.txt", temp / "absolute");
  const struct {
    const char* name;
    std::wstring size;
    std::wstring type;
  } cases[] = {
      {"chain", L"2.9\u00A0kB", L"JPEG image"},
      {"three", L"2.9\u00A0kB", L"JPEG image"},
      {"through-sub", L"2.9\u00A0kB", L"JPEG image"},
      {"absolute", L"3 bytes", L"HTML document"},
  };
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  const auto rows = ReadRows(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows.at(c.name)[kSize], c.size);
    EXPECT_EQ(rows.at(c.name)[kType], c.type);
  }
}

TEST(PosixShell, ShowsTheDateModifiedInLocalTime) {
  const testing::TempFolder temp;
  temp.AddFile("dated");
  // The first element is the access time, the second the modification time. They differ widely, so
  // showing the wrong one fails.
  const timespec times[2] = {{0, 0}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, (temp / "dated").c_str(), times, 0), 0);
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  const auto rows = ReadRows(folder);
  const std::time_t seconds = 1700000000;
  std::tm local{};
  // The expected text is worked out in the machine's own time zone, so the test holds in any of
  // them. In UTC it is "2023-11-14 22:13", with the seconds dropped.
  localtime_r(&seconds, &local);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M", &local);
  EXPECT_EQ(rows.at("dated")[kModified], Wide(expected));
}

TEST(PosixShell, KeepsTheRowOfAnEntryThatCannotBeExamined) {
  const testing::TempFolder temp;
  temp.AddFile("gone");
  temp.AddFile(
      "odd\xFF"
      "name");
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  Holder<ShellItems> items = folder->Items();
  // Removed after the listing and before any cell is read, so the name is already known but the
  // entry can no longer be examined.
  std::filesystem::remove(temp / "gone");
  ASSERT_EQ(items->Count(), 2);
  const Holder<ShellItem> gone = items->Item(0);
  EXPECT_EQ(folder->GetDetailsOf(gone, kName), L"gone");
  // Everything but the name turns blank; no cell raises an error, so the row survives.
  for (int column = kSize; column <= kKind; ++column) EXPECT_EQ(folder->GetDetailsOf(gone, column), L"");
  const std::wstring odd = folder->GetDetailsOf(items->Item(1), kName);
  EXPECT_EQ(odd, Wide("odd\xFF"
                      "name"));
  // A byte that is not valid UTF-8 becomes a lone surrogate, 0xDC00 plus the byte: 0xFF gives
  // 0xDCFF. It stands at index 3, right after "odd".
  EXPECT_EQ(odd[3], static_cast<wchar_t>(0xDCFF));
}

TEST(PosixShell, KeepsEachLiveItemsOwnEntryWhileOthersAreReleasedAndMade) {
  const testing::TempFolder temp;
  temp.AddFile("a", "1");
  temp.AddFile("b", "22");
  temp.AddFile("c", "333");
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  Holder<ShellItems> items = folder->Items();
  // The three files differ in length, so the size cell tells which entry an item really refers to.
  Holder<ShellItem> first = items->Item(0);
  Holder<ShellItem> second = items->Item(1);
  EXPECT_EQ(folder->GetDetailsOf(first, kSize), L"1 byte");
  first.Release();
  // The storage that the first item left may serve the next one; the second keeps its own.
  Holder<ShellItem> third = items->Item(2);
  EXPECT_EQ(folder->GetDetailsOf(third, kName), L"c");
  EXPECT_EQ(folder->GetDetailsOf(third, kSize), L"3 bytes");
  EXPECT_EQ(folder->GetDetailsOf(second, kName), L"b");
  EXPECT_EQ(folder->GetDetailsOf(second, kSize), L"2 bytes");
  third.Release();
  second.Release();
  // Asks for the first row again once every item is released, to show that reused storage is
  // filled anew.
  const Holder<ShellItem> again = items->Item(0);
  EXPECT_EQ(folder->GetDetailsOf(again, kName), L"a");
  EXPECT_EQ(folder->GetDetailsOf(again, kSize), L"1 byte");
}

TEST(PosixShell, ShowsTheNumberOfAnOwnerWithoutAName) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  const testing::TempFolder temp;
  temp.AddFile("orphan");
  // The test relies on neither number having an account or group on the machine, so that the cells
  // have only the numbers to show.
  ASSERT_EQ(chown((temp / "orphan").c_str(), 54321, 54322), 0);
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  const auto rows = ReadRows(folder);
  EXPECT_EQ(rows.at("orphan")[kOwner], L"54321");
  EXPECT_EQ(rows.at("orphan")[kGroup], L"54322");
}

/// Drops root's rights for a while, where the test runs as root.
class RunAsNobody {
 public:
  // Changes the effective user only. The real and saved IDs stay root's, which is what lets the
  // destructor switch back. For any other user both steps do nothing.
  RunAsNobody() : was_root_(geteuid() == 0) {
    if (was_root_) {
      EXPECT_EQ(seteuid(65534), 0);
    }
  }
  // Also runs when an exception leaves the scope, before the handler is entered, so the rest of
  // the test and its cleanup have root's rights again.
  ~RunAsNobody() {
    if (was_root_) {
      EXPECT_EQ(seteuid(0), 0);
    }
  }

 private:
  // Has to be remembered from before the switch, as the effective ID is no longer 0 by the time of
  // the destructor.
  bool was_root_;
};

TEST(PosixShell, RaisesWhenTheItemsCannotBeRead) {
  const testing::TempFolder temp;
  std::filesystem::create_directory(temp / "removed");
  // Opened while it still exists, so that the error comes from reading the items and not from
  // opening the folder.
  Holder<ShellFolder> removed = OpenFolder(temp / "removed");
  std::filesystem::remove(temp / "removed");
  struct Case {
    const char* name;
    // Points to a holder local to the test, which has to stay alive until the loop has run.
    Holder<ShellFolder>* folder;
    HResult error;
  };
  std::vector<Case> cases = {{"removed before it is read", &removed, static_cast<HResult>(0x80070003)}};
  std::filesystem::create_directory(temp / "locked");
  // Mode 0 forbids reading the folder but not finding it, so it still opens below and only Items()
  // fails.
  chmod((temp / "locked").c_str(), 0);
  Holder<ShellFolder> locked = OpenFolder(temp / "locked");
  cases.push_back({"unreadable", &locked, kEAccessDenied});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const RunAsNobody unprivileged;  // root reads every folder
      (*c.folder)->Items();
      ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
      EXPECT_EQ(error.Error(), c.error);
    }
  }
}

/// The folder's access time, in seconds.
time_t AccessTime(const std::filesystem::path& path) {
  // The word struct is needed here because the function stat hides the type of the same name.
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  return status.st_atim.tv_sec;
}

/// Sets the folder's access time well before its modification time, which is what a relatime
/// mount updates on a read.
void BackdateAccessTime(const std::filesystem::path& path) {
  // UTIME_OMIT leaves the modification time alone. It is the time of the folder's last change,
  // moments ago, and so later than the access time set here.
  const timespec times[2] = {{1'000'000'000, 0}, {UTIME_OMIT, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(PosixShell, LeavesTheFoldersDateAccessedAsItWas) {
  const testing::TempFolder temp;
  temp.AddFile("notes.txt", "text");
  BackdateAccessTime(temp.path());
  DIR* plain = opendir(temp.path().c_str());  // a listing that leaves the access time to the mount
  ASSERT_NE(plain, nullptr);
  // The entries have to be read, as opening a folder does not by itself touch its access time.
  while (readdir(plain) != nullptr) {
  }
  closedir(plain);
  // If a plain listing leaves the time unchanged, the check at the end would pass whatever the
  // Shell does, so it would prove nothing.
  if (AccessTime(temp.path()) == 1'000'000'000) GTEST_SKIP() << "this file system keeps no access times";
  // The plain listing has just moved the access time, so it is set back before the listing under
  // test.
  BackdateAccessTime(temp.path());
  Holder<ShellFolder> folder = OpenFolder(temp.path());
  // Confirms that the folder really was read; otherwise an unchanged access time would mean
  // little.
  EXPECT_EQ(ReadRows(folder).size(), 1u);
  EXPECT_EQ(AccessTime(temp.path()), 1'000'000'000);
}

TEST(PosixShell, ListsAFolderThatAnotherUserOwns) {
  // Only the owner may open the folder without changing its access time: the others list it too.
  const RunAsNobody unprivileged;
  // The top folder normally belongs to root, and the guard above makes sure that this code does
  // not run as root.
  Holder<ShellFolder> folder = OpenFolder("/");
  ASSERT_FALSE(folder.empty());
  EXPECT_GT(folder->Items()->Count(), 0);
}

/// The contract that the table writer relies on, for the stand-in and the fake alike.
void CheckShellContract(Holder<ShellFolder>& folder, const std::vector<std::wstring>& names) {
  std::int32_t columns = 0;
  while (!folder->GetHeading(columns).empty()) ++columns;
  EXPECT_GT(columns, 0);
  // The loop has already seen one empty heading; this asks one further, as indexes beyond the end
  // must stay empty too.
  EXPECT_EQ(folder->GetHeading(columns + 1), L"");
  Holder<ShellItems> items = folder->Items();
  // Stops here on a mismatch, which keeps names[row] within range below. The names have to be
  // given in listing order.
  ASSERT_EQ(items->Count(), static_cast<std::int32_t>(names.size()));
  for (std::int32_t row = 0; row < items->Count(); ++row) {
    Holder<ShellItem> item = items->Item(row);
    EXPECT_FALSE(item.empty());
    EXPECT_EQ(folder->GetDetailsOf(item, 0), names[row]);
    // The first index past the last column gives an empty text, not an error.
    EXPECT_EQ(folder->GetDetailsOf(item, columns), L"");
    item.Release();
    // The first release leaves the holder empty, and releasing an empty holder raises.
    EXPECT_THROW(item.Release(), _com_error);
  }
  // An empty item is accepted as an argument and gives an empty text.
  EXPECT_EQ(folder->GetDetailsOf(Holder<ShellItem>(), 0), L"");
}

TEST(ShellContract, HoldsForTheStandInAndTheFake) {
  const testing::TempFolder temp;
  temp.AddFile("a");
  temp.AddFile("b");
  Holder<ShellFolder> stand_in = OpenFolder(temp.path());
  CheckShellContract(stand_in, {L"a", L"b"});
  // One column and the same two names as the temporary folder, so that both folders pass through
  // the same check with the same expectations.
  Holder<ShellFolder> fake = testing::MakeFakeFolder(
      {{L"Name"}, {{L"a"}, {L"b"}}}, std::make_shared<std::vector<std::string>>(), std::make_shared<int>());
  CheckShellContract(fake, {L"a", L"b"});
}

}  // namespace
}  // namespace foldercsv
