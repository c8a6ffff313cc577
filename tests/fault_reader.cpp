// A reader for the tests of the reader processes: what it does with a file is what the file's
// first word asks for. "crash" ends the process, "hang" never answers, "allocate" takes memory
// without bound, "garbage" answers with bytes that are no answer, "escape" tries to open a file
// and a socket and tells how that went in the title; any other file gets the title "read".
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/linux/media/media_reader_posix.h"

namespace foldercsv {
namespace {

/// What `call` did: "allowed", or the name of its error.
std::wstring Outcome(int result) {
  if (result >= 0) {
    ::close(result);
    return L"allowed";
  }
  return errno == EPERM ? L"EPERM" : L"errno " + std::to_wstring(errno);
}

class FaultReader final : public MediaReader {
 public:
  bool Reads(std::string_view) const override { return true; }

  void Read(int fd, std::string_view, PropertyList& values) override {
    char word[16] = {};
    if (::pread(fd, word, sizeof word - 1, 0) < 0) return;
    const std::string what(word, ::strcspn(word, " \n"));
    if (what == "crash") {
      std::raise(SIGSEGV);
    } else if (what == "hang") {
      for (volatile bool forever = true; forever;) {
      }
    } else if (what == "allocate") {
      std::vector<std::unique_ptr<char[]>> blocks;
      for (;;) {
        blocks.emplace_back(new char[1 << 20]);
        std::memset(blocks.back().get(), 1, 1 << 20);
      }
    } else if (what == "garbage") {
      ::send(3, "junk", 4, MSG_NOSIGNAL);
    } else if (what == "escape") {
      values.Add(Property::kTitle, L"open " + Outcome(::open("/etc/passwd", O_RDONLY | O_CLOEXEC)) +
                                       L", socket " +
                                       Outcome(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    } else {
      values.Add(Property::kTitle, L"read");
    }
  }
};

}  // namespace

std::unique_ptr<MediaReader> MakeFaultReader() { return std::make_unique<FaultReader>(); }

}  // namespace foldercsv
