// A reader process: it loads its one library, locks itself down and then reads each file whose
// descriptor the program sends it, answering with the file's values, until the program goes.
#include <unistd.h>

#include <memory>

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

/// The descriptor on which the program left the socket.
constexpr int kSocket = 3;

}  // namespace

int main() {
  using namespace foldercsv;
  // Nothing else that the program held is of use here.
  ::close_range(kSocket + 1, ~0U, 0);
  std::unique_ptr<MediaReader> reader = FOLDERCSV_MAKE_READER();
  reader->Prepare();
  LimitReader();
  LockDownReader();
  if (!SendAnswer(kSocket, kReadyId, PropertyList())) return 1;
  while (std::optional<ReadRequest> request = ReceiveRequest(kSocket)) {
    const FileDescriptor file(request->fd);
    PropertyList values;
    try {
      if (reader->Reads(request->content_type) && !BeginsWithZeros(file.get()))
        reader->Read(file.get(), request->content_type, values);
    } catch (...) {
      // A file that the library cannot read, or whose claims ran memory out, gives no values.
      values = PropertyList();
    }
    if (!SendAnswer(kSocket, request->id, values)) return 1;
  }
  return 0;
}
