// Finding the folder to export from the command line.
#include "app/target_folder.h"

#include "export/failure.h"
#include "platform/platform.h"

namespace foldercsv {
namespace {

/// The folder that the argument names, or the one that holds what it names.
std::wstring FolderOfArgument(const std::wstring& argument) {
  // A path of exactly kMaxPath characters still passes; only a longer one is refused, before the
  // file system is asked about it.
  if (platform::PathLength(argument) > platform::kMaxPath) throw MessageFailure(kCopyFailed);
  switch (platform::GetPathKind(argument)) {
    case platform::PathKind::kUnreadable:
      throw MessageFailure(kAttributesFailed);
    case platform::PathKind::kFolder:
      return argument;
    case platform::PathKind::kOther:
      break;
  }
  // Only an argument that is not itself a folder gets this far. A bare "notes.txt" has no
  // separator and is refused, while a bare folder name was already returned as typed.
  const std::size_t separator = argument.rfind(platform::kFileSeparator);
  if (separator == std::wstring::npos) throw MessageFailure(kPathUnanalyzable);
  // For "/notes.txt" the separator is at 0, and cutting there would leave an empty path, so the
  // root's own separator is kept where the platform wants it. "/home/a.txt" is cut at 5 and gives
  // "/home".
  const bool in_root = separator == 0 && platform::kKeepsRootSeparator;
  std::wstring parent = argument.substr(0, in_root ? 1 : separator);
  if (platform::GetPathKind(parent) != platform::PathKind::kFolder) {
    throw MessageFailure(kAttributesFailed);
  }
  return parent;
}

std::wstring WorkingFolder() {
  platform::WorkingDirectory directory = platform::GetWorkingDirectory();
  switch (directory.status) {
    case platform::WorkingDirectory::Status::kTooLong:
      throw MessageFailure(kCopyFailed);
    case platform::WorkingDirectory::Status::kGone:
      throw MessageFailure(kAttributesFailed);
    case platform::WorkingDirectory::Status::kFound:
      break;
  }
  // A member of a local is not moved from implicitly on return, so without std::move the path
  // would be copied.
  return std::move(directory.path);
}

}  // namespace

// Only args[1] is compared, and exactly: "docs --help" still asks for the table, and the second
// argument is ignored.
CommandRequest ReadCommandRequest(const std::vector<std::wstring>& args) {
  if (args.size() < 2) return CommandRequest::kTable;
  if (args[1] == L"--help") return CommandRequest::kHelp;
  if (args[1] == L"--version") return CommandRequest::kVersion;
  return CommandRequest::kTable;
}

void ResolveTargetFolder(const std::vector<std::wstring>& args, Holder<Shell>& shell, std::wstring& path,
                         Holder<ShellFolder>& folder) {
  // A first `--` ends the options; the arguments after the folder's are ignored.
  const std::size_t first = args.size() > 1 && args[1] == L"--" ? 2 : 1;
  // With "--" alone, first is 2 and args.size() is also 2, so the working directory is used, as
  // with no argument.
  path = args.size() > first ? FolderOfArgument(args[first]) : WorkingFolder();
  folder = shell->NameSpace(path);
}

}  // namespace foldercsv
