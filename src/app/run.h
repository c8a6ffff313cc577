// One run of the tool, from the command line to the exit status.
#pragma once

#include <string>
#include <vector>

namespace foldercsv {

/// Exports the folder that `args` names (the program's own path first) to the console and to a
/// new CSV file. Returns 0 on success; on failure writes the failure's text to standard error,
/// without a line break, and returns 1.
int RunExport(const std::vector<std::wstring>& args);

}  // namespace foldercsv
