// The POSIX entry point: arguments decoded from bytes, a closed pipe never fatal.
#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"
#include "platform/utf8.h"

int main(int argc, char** argv) {
  // A reader that stops early ends only the console copy; the file is still written whole.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::wstring> args;
  try {
    for (int i = 0; i < argc; ++i) args.push_back(foldercsv::DecodeEscapedUtf8(argv[i]));
  } catch (const std::bad_alloc&) {
    foldercsv::platform::WriteStandardError("bad allocation");
    return 1;
  }
  return foldercsv::RunExport(args);
}
