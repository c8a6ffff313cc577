// A reader process: it loads its one library, locks itself down and then reads each file whose
// descriptor the program sends it, answering with the file's values, until the program goes.
//
// Started with --maker, it first leaves behind a copy of itself, unlocked but given no file to
// read, that makes further readers of its kind when the program asks: each a fork, with the
// library already loaded, which starts in a fraction of a millisecond where loading the library
// again takes milliseconds (FFmpeg's, tens of them) and slows every other reader that loads it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/media/media_reader_posix.h"
#include "shell/linux/media/reader_protocol.h"
#include "shell/linux/media/sandbox.h"
#include "shell/linux/media/zero_head_posix.h"

#ifndef FOLDERCSV_MAKE_READER
#error "FOLDERCSV_MAKE_READER: the function that makes this process's reader"
#endif

namespace foldercsv {
std::unique_ptr<MediaReader> FOLDERCSV_MAKE_READER();
}  // namespace foldercsv

namespace {

using namespace foldercsv;

/// Locks the process down and reads the files sent on kReaderSocket; the process's exit status.
int Serve(MediaReader& reader) {
  LimitReader();
  LockDownReader();
  if (!SendAnswer(kReaderSocket, kReadyId, PropertyList())) return 1;
  for (;;) {
    std::vector<ReadRequest> requests = ReceiveRequests(kReaderSocket);
    if (requests.empty()) break;
    for (ReadRequest& request : requests) {
      PropertyList values;
      try {
        if (reader.Reads(request.content_type) && !BeginsWithZeros(request.fd.get()))
          reader.Read(request.fd.get(), request.content_type, values);
      } catch (...) {
        // A file that the library cannot read, or whose claims ran memory out, gives no values.
        values = PropertyList();
      }
      request.fd = FileDescriptor(-1);  // closed once read, before the answer
      if (!SendAnswer(kReaderSocket, request.id, values)) return 1;
    }
  }
  return 0;
}

/// Has the process killed when its parent, `parent`, ends, so that a reader stuck in a file does
/// not outlive a program that was killed; false when the parent has ended already.
bool EndWithParent(pid_t parent) { return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent; }

/// Waits for the readers made here that have ended, so that their time counts as this process's
/// children's, which the program sees in turn.
void ReapEnded() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

/// Makes a reader for each socket that the program sends on `maker`, and answers with a
/// descriptor of the new process (a pidfd), by which the program may kill it; until the program
/// closes its end, or a reader cannot be made.
int MakeReaders(MediaReader& reader, int maker) {
  while (std::optional<ReadRequest> request = ReceiveRequest(maker)) {
    ReapEnded();
    const FileDescriptor socket(std::move(request->fd));
    const pid_t self = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Its maker lives as long as the program does.
      if (!EndWithParent(self)) ::_exit(1);
      ::close(maker);
      if (socket.get() != kReaderSocket) {
        if (::dup2(socket.get(), kReaderSocket) != kReaderSocket) ::_exit(1);
        ::close(socket.get());
      }
      ::_exit(Serve(reader));
    }
    const FileDescriptor process(pid > 0 ? OpenProcessDescriptor(pid) : -1);
    if (process.get() < 0 || !SendRequest(maker, request->id, process.get(), "")) {
      // A reader that the program could not kill is not left running; nor is this maker, whose
      // end tells the program to start its readers itself. The readers made before go on until
      // the program is done with them, and end with this process: it waits for them.
      if (pid > 0) ::kill(pid, SIGKILL);
      ::close(maker);
      while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
      }
      return 1;
    }
  }
  ReapEnded();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool maker = argc > 1 && std::strcmp(argv[1], kMakerOption) == 0;
  // Started by the program: it ends with the program. (A maker, forked below, does not inherit
  // that: it ends when the program closes its socket, and the readers it makes end with it.)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Nothing else that the program held is of use here.
  ::close_range(maker ? kMakerSocket + 1 : kReaderSocket + 1, ~0U, 0);
  std::unique_ptr<MediaReader> reader = FOLDERCSV_MAKE_READER();
  reader->Prepare();
  if (maker) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(kReaderSocket);
      ::_exit(MakeReaders(*reader, kMakerSocket));
    }
    ::close(kMakerSocket);
  }
  return Serve(*reader);
}
