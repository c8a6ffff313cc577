// Naming the CSV file after the folder, beside the program.
#include "app/output_path.h"

#include "platform/platform.h"

namespace foldercsv {
namespace {

// Counter 0 is the plain name, so there are 100 candidates in all.
constexpr int kLastCounter = 99;
constexpr std::size_t kMaxDrive = 2;

std::wstring CandidateName(const std::wstring& base, int counter) {
  if (counter == 0) return base + L".csv";
  return base + L" (" + std::to_wstring(counter) + L").csv";
}

}  // namespace

PathParts SplitPath(std::wstring_view path) {
  PathParts parts;
  if (platform::kHasDrives && path.size() >= 2 && path[1] == L':') {
    parts.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  const std::size_t separator = path.find_last_of(platform::kPathSeparators);
  const std::size_t name_start = separator == std::wstring_view::npos ? 0 : separator + 1;
  parts.directory = path.substr(0, name_start);
  const std::wstring_view name = path.substr(name_start);
  // Searching only the name keeps a full stop in a directory from counting. "archive.tar.gz" gives
  // "archive.tar", a name without a full stop stays whole, and ".config" gives an empty name.
  parts.file_name = name.substr(0, name.rfind(L'.'));
  return parts;
}

OutputPathChooser::OutputPathChooser(std::wstring_view folder_path, std::wstring_view argument_zero) {
  // A part that does not fit its limit empties every part taken from the same split.
  PathParts folder = SplitPath(folder_path);
  if (folder.file_name.size() > platform::kMaxFileName) folder.file_name.clear();
  PathParts program = SplitPath(argument_zero);
  if (program.drive.size() > kMaxDrive || program.directory.size() > platform::kMaxDirectory) {
    program.drive.clear();
    program.directory.clear();
  }
  // With "/" as separator, the folder "/data/Photos" and the program "/opt/tool/run" give
  // "/opt/tool/Photos". If the program's parts were emptied, the base is a bare name, relative to
  // the current directory.
  base_ = program.drive + program.directory + folder.file_name;
}

std::optional<std::wstring> OutputPathChooser::ChooseOutputPath() {
  while (next_counter_ <= kLastCounter) {
    // The counter advances before any check, so a later call never offers the same name again.
    std::wstring candidate = CandidateName(base_, next_counter_++);
    // Giving up at once loses nothing, because later candidates are never shorter.
    if (platform::PathLength(candidate) > platform::kMaxPath) return std::nullopt;
    if (!platform::PathExists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace foldercsv
