// The Windows entry point: wide arguments as the command line gives them.
#include <new>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"

// MinGW-w64's start-up code reads this to decide whether to expand wildcards; a pattern must
// reach the tool as typed.
extern "C" int _dowildcard;
int _dowildcard = 0;

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args;
  try {
    args.assign(argv, argv + argc);
  } catch (const std::bad_alloc&) {
    foldercsv::platform::WriteStandardError("bad allocation");
    return 1;
  }
  return foldercsv::RunExport(args);
}
