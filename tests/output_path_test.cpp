// Naming the CSV file: splitting paths, and the first free of the hundred candidates.
#include "app/output_path.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace foldercsv {
namespace {

// One row of the table below: the folder path and argument zero as the program is given them, and
// the base expected from the two. The base is the path that all candidates share, before a number
// and the .csv ending are added.
struct BaseCase {
  const wchar_t* folder_path;
  const wchar_t* argument_zero;
  std::wstring base;
};

TEST(OutputPathChooser, NamesTheFileAfterTheFolderBesideTheProgram) {
  // One character past the 255 that a file name part may have; the row that uses it expects an
  // empty base, not a shortened name.
  const std::wstring long_name(256, L'n');
  // Within the limit on its own, but the separators on both sides count as part of the directory:
  // 1 + 255 + 1 makes 257 characters.
  const std::wstring long_directory(255, L'd');
  // A base is argument zero's drive and directory followed by the folder's file name without its
  // last extension. So "archive.2020.01" loses only ".01", ".config" is all extension and leaves
  // nothing, and a path that ends in a separator has no file name and leaves the directory alone.
  const BaseCase cases[] = {
#ifdef _WIN32
      {L"C:\\Photos", L"C:\\tools\\tool.exe", L"C:\\tools\\Photos"},
      {L"C:\\Photos", L"tool", L"Photos"},
      {L"C:\\Photos", L"\\\\server\\share\\tools\\tool.exe", L"\\\\server\\share\\tools\\Photos"},
      {L"C:\\Photos", L"C:/tools/tool.exe", L"C:/tools/Photos"},
      {L"C:\\Photos", L"C:tool.exe", L"C:Photos"},
      {L"C:\\Photos\\", L"C:\\tools\\tool.exe", L"C:\\tools\\"},
      {L"C:\\", L"C:\\tools\\tool.exe", L"C:\\tools\\"},
      {L"C:", L"C:\\tools\\tool.exe", L"C:\\tools\\"},
      {L"D:/Work/Photos", L"tool", L"Photos"},
#else
      {L"/home/me/Photos", L"/opt/tools/foldercsv", L"/opt/tools/Photos"},
      {L"/home/me/Photos", L"foldercsv", L"Photos"},
      {L"/home/me/Photos/", L"./foldercsv", L"./"},
      {L"/", L"/opt/foldercsv", L"/opt/"},
      {L"a\\b", L"C:\\tools\\tool", L"a\\b"},  // neither a backslash nor a drive means anything here
      {L"Photos", L"C:tool", L"Photos"},
#endif
      {L"my.photos", L"tool", L"my"},
      {L"archive.2020.01", L"tool", L"archive.2020"},
      {L".config", L"tool", L""},
      {L".", L"tool", L""},
      {L"..", L"tool", L"."},
      {long_name.c_str(), L"tool", L""},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "folder " << c.folder_path << ", argument zero " << c.argument_zero);
    EXPECT_EQ(OutputPathChooser(c.folder_path, c.argument_zero).base(), c.base);
  }
  // Only where wchar_t has two bytes do a drive and backslashes split the path. Outside a template
  // the branch is still compiled elsewhere, so it must stay valid on each platform.
  if constexpr (sizeof(wchar_t) == 2) {
    // A directory part past 255 characters leaves neither drive nor directory.
    const std::wstring argument_zero = L"C:\\" + long_directory + L"\\tool.exe";
    EXPECT_EQ(OutputPathChooser(L"C:\\Photos", argument_zero).base(), L"Photos");
  }
}

struct TakenCase {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::optional<std::string> chosen;
};

TEST(OutputPathChooser, ChoosesTheFirstFreeCandidate) {
  std::vector<std::string> all_taken = {"Photos.csv"};
  // With the plain name these make 1 + 99 = 100 taken names, which is every candidate there is.
  for (int n = 1; n <= 99; ++n) all_taken.push_back("Photos (" + std::to_string(n) + ").csv");
  const TakenCase cases[] = {
      {"nothing there", {}, {}, "Photos.csv"},
      {"plain name taken", {"Photos.csv"}, {}, "Photos (1).csv"},
      {"two taken", {"Photos.csv", "Photos (1).csv"}, {}, "Photos (2).csv"},
      {"gap filled first", {"Photos.csv", "Photos (2).csv"}, {}, "Photos (1).csv"},
      {"a folder counts as taken", {}, {"Photos.csv"}, "Photos (1).csv"},
      {"all hundred taken", all_taken, {}, std::nullopt},
  };
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder program;
    for (const auto& file : c.files) program.AddFile(file);
    for (const auto& folder : c.folders) std::filesystem::create_directory(program / folder);
    // The program file is not created, since only the directory part of its path counts.
    OutputPathChooser chooser(L"Photos", (program / "tool.exe").wstring());
    const std::optional<std::wstring> chosen = chooser.ChooseOutputPath();
    if (c.chosen) {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(*chosen, (program / *c.chosen).wstring());
    } else {
      EXPECT_FALSE(chosen.has_value());
    }
  }
}

// Nothing creates "Photos.csv" between the two calls, so the second answer shows that the chooser
// moves past a name it has already given, and then past the taken "(1)". A caller that loses a
// name to another process can therefore simply ask again.
TEST(OutputPathChooser, GoesOnFromTheLastCandidateWhenAskedAgain) {
  const testing::TempFolder program;
  program.AddFile("Photos (1).csv");
  OutputPathChooser chooser(L"Photos", (program / "tool").wstring());
  EXPECT_EQ(chooser.ChooseOutputPath(), (program / "Photos.csv").wstring());
  EXPECT_EQ(chooser.ChooseOutputPath(), (program / "Photos (2).csv").wstring());
}

// Only the last dot of the file name starts the extension: "c.tar.gz" gives "c.tar", and the dot
// in "/a.b/" stays with the directory, which keeps its closing slash.
TEST(SplitPath, SplitsDriveDirectoryAndFileName) {
  const PathParts parts = SplitPath(L"/a.b/c.tar.gz");
  EXPECT_EQ(parts.drive, L"");
  EXPECT_EQ(parts.directory, L"/a.b/");
  EXPECT_EQ(parts.file_name, L"c.tar");
}

}  // namespace
}  // namespace foldercsv
