// Naming the CSV file after the folder, beside the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foldercsv {

/// A path's drive (`C:`), directory (up to its last separator) and file name (up to the last
/// full stop after the directory), by the platform's rules.
struct PathParts {
  std::wstring drive;
  std::wstring directory;
  std::wstring file_name;
};

/// Splits `path` into its parts. Nothing is checked against a limit here.
PathParts SplitPath(std::wstring_view path);

/// The names under which the table of one folder may be written: `Name.csv`, then
/// `Name (1).csv` up to `Name (99).csv`, in the directory of argument zero.
class OutputPathChooser {
 public:
  /// `folder_path` is the exported folder as resolved; `argument_zero` the program's own path.
  OutputPathChooser(std::wstring_view folder_path, std::wstring_view argument_zero);

  /// The first candidate, after those chosen before, under which nothing exists; nothing when
  /// every candidate is taken or too long for a path.
  std::optional<std::wstring> ChooseOutputPath();

  const std::wstring& base() const { return base_; }

 private:
  std::wstring base_;
  int next_counter_ = 0;
};

}  // namespace foldercsv
