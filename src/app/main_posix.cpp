// The POSIX entry point: arguments decoded from bytes, a closed pipe never fatal.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace {

/// Opens the null device on each standard descriptor that the caller left closed, so that the
/// output file can never take one of their numbers and receive the console's copy.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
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
