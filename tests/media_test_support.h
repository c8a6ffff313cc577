// What the media tests share: the kept fixtures, the stand-in's rows of a folder by heading, and
// the libraries that a run of the program loads.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "shell/linux/columns_posix.h"
#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/media/media_reader_posix.h"
#include "shell/shell.h"
#include "temp_folder.h"

namespace foldercsv::testing {

/// The path of the kept fixture `name` (see tests/media/make-fixtures).
inline std::filesystem::path MediaFixture(const std::string& name) {
  return std::filesystem::path(FOLDERCSV_MEDIA_FIXTURES) / name;
}

/// One row of the stand-in's table: each column's text by its heading.
using Row = std::map<std::wstring, std::wstring>;

/// The stand-in's rows of `folder` by entry name, and how many fields each row had.
struct Table {
  std::vector<std::wstring> headings;
  std::map<std::string, Row> rows;
};

/// The text of `item` in column `column`, with `with_text` what ColumnsWithText gave for it; checks
/// the folder's claims as the table writer relies on them: the cells after `with_text` are empty,
/// and a UTF-8 form that the folder gives is the wide text's, which is plain.
inline std::wstring CheckedCell(ShellFolder& folder, const Holder<ShellItem>& item, std::int32_t column,
                                std::int32_t with_text) {
  std::string_view plain_view;
  const bool plain = folder.ReadPlainDetailsOf(item, column, plain_view);
  const std::string utf8(plain_view);
  const std::wstring text = folder.GetDetailsOf(item, column);
  if (plain) {
    std::string expected;
    EXPECT_TRUE(PlainUtf8(text, expected)) << "column " << column;
    EXPECT_EQ(utf8, expected) << "column " << column;
  }
  if (column >= with_text) {
    EXPECT_EQ(text, L"") << "column " << column;
  }
  return text;
}

inline Table ReadTable(const std::filesystem::path& path) {
  Holder<Shell> shell = CreateShell();
  Holder<ShellFolder> folder = shell->NameSpace(DecodeEscapedUtf8(path.string()));
  Table table;
  for (std::int32_t column = 0; !folder->GetHeading(column).empty(); ++column) {
    table.headings.push_back(folder->GetHeading(column));
  }
  Holder<ShellItems> items = folder->Items();
  for (std::int32_t index = 0; index < items->Count(); ++index) {
    Holder<ShellItem> item = items->Item(index);
    // Asked before the cells, as the table writer asks it.
    const std::int32_t with_text = folder->ColumnsWithText(item);
    Row row;
    for (std::size_t column = 0; column < table.headings.size(); ++column) {
      row[table.headings[column]] =
          CheckedCell(folder.Get(), item, static_cast<std::int32_t>(column), with_text);
    }
    table.rows[EncodeEscapedUtf8(row[L"Name"])] = row;
  }
  return table;
}

/// The libraries that the dynamic loader maps into a run of the built program on `folder`, as
/// it reports them (LD_DEBUG=libs).
inline std::string LibrariesLoadedByARun(const std::filesystem::path& folder) {
  const TempFolder capture;
  const std::filesystem::path err = capture / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open("/dev/null", O_WRONLY), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    const std::string argument_zero = (capture / "foldercsv").string();
    const std::string argument = folder.string();
    char* argv[] = {const_cast<char*>(argument_zero.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    setenv("LD_DEBUG", "libs", 1);
    execv(FOLDERCSV_BINARY, argv);
    _exit(126);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The loader's lines begin with the process's number: the readers' are not the program's.
  const std::string own = std::to_string(pid) + ":";
  std::string lines;
  std::istringstream all(ReadBytes(err));
  for (std::string line; std::getline(all, line);) {
    if (line.find_first_not_of(' ') != std::string::npos &&
        line.compare(line.find_first_not_of(' '), own.size(), own) == 0)
      lines += line + '\n';
  }
  return lines;
}

/// What `reader` reads of the file at `path` as `content_type`, read in this process (the program
/// hands it to a reader process); none where the reader raises.
inline PropertyList ReadHere(MediaReader& reader, const std::filesystem::path& path,
                             std::string_view content_type) {
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  PropertyList values;
  try {
    reader.Read(file.get(), content_type, values);
  } catch (...) {
    return {};
  }
  return values;
}

/// Every column after the file system's has the expected text, or none.
inline void ExpectMediaColumns(const Table& table, const std::string& name, const Row& expected) {
  SCOPED_TRACE(name);
  ASSERT_EQ(table.rows.count(name), 1u);
  const Row& row = table.rows.at(name);
  for (auto column = std::size_t{kEntryColumnCount}; column < table.headings.size(); ++column) {
    const std::wstring& heading = table.headings[column];
    const auto wanted = expected.find(heading);
    EXPECT_EQ(row.at(heading), wanted != expected.end() ? wanted->second : L"") << EncodeEscapedUtf8(heading);
  }
  for (const auto& [heading, text] : expected)
    EXPECT_EQ(row.count(heading), 1u) << EncodeEscapedUtf8(heading);
}

}  // namespace foldercsv::testing
