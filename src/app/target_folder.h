// Finding the folder to export from the command line.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace foldercsv {

/// What a command line asks for: the table, or a text that its first argument asks for.
enum class CommandRequest { kTable, kHelp, kVersion };

/// `--help` or `--version` as the first argument after the program's own asks for that text;
/// anything else, `--` included, asks for the table.
CommandRequest ReadCommandRequest(const std::vector<std::wstring>& args);

/// Fills `path` with the folder to export: the first argument after the program's own as typed
/// (after `--` when that comes first, so that `-- --help` names a folder), the folder that holds it when it
/// names something else, or the working directory when there is no argument. Sets `folder` to the Shell's
/// folder at `path`, left empty when the Shell has none. Raises MessageFailure when the argument or the
/// working directory names no folder, and
/// `_com_error` when the Shell fails.
void ResolveTargetFolder(const std::vector<std::wstring>& args, Holder<Shell>& shell, std::wstring& path,
                         Holder<ShellFolder>& folder);

}  // namespace foldercsv
