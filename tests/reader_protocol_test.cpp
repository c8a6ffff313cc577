// The requests that the program sends a reader: several files in one packet, each reaching the
// reader with its own number and content type, and a packet that does not add up reaching it as
// nothing, with every descriptor that came with it closed.
#include "shell/linux/media/reader_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "shell/linux/file_descriptor_posix.h"

namespace foldercsv {
namespace {

struct SocketPair {
  SocketPair() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    program = FileDescriptor(ends[0]);
    reader = FileDescriptor(ends[1]);
  }
  FileDescriptor program{-1};
  FileDescriptor reader{-1};
};

/// The read end of a pipe that holds `byte`.
FileDescriptor PipeHolding(char byte) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  EXPECT_EQ(::write(ends[1], &byte, 1), 1);
  ::close(ends[1]);
  return FileDescriptor(ends[0]);
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST(ReaderProtocol, GivesEachFileOfAPacketItsOwnNumberAndType) {
  const std::string longest(kMaxContentType, 't');
  for (const std::size_t count : {std::size_t{1}, kMaxRequestsAtOnce}) {
    SCOPED_TRACE(count);
    SocketPair socket;
    std::vector<FileDescriptor> files;
    std::vector<std::string> types;
    for (std::size_t i = 0; i < count; ++i) {
      files.push_back(PipeHolding(static_cast<char>('a' + i)));
      types.push_back(i == 0   ? "image/jpeg"
                      : i == 1 ? ""
                      : i == 2 ? longest
                               : "audio/x-" + std::to_string(i));
    }
    std::vector<Request> requests;
    for (std::size_t i = 0; i < count; ++i) requests.push_back({100 + i, files[i].get(), types[i]});
    ASSERT_TRUE(SendRequests(socket.program.get(), requests));
    const std::vector<ReadRequest> got = ReceiveRequests(socket.reader.get());
    ASSERT_EQ(got.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(got[i].id, 100 + i);
      EXPECT_EQ(got[i].content_type, types[i]);
      char byte = 0;
      EXPECT_EQ(::read(got[i].fd.get(), &byte, 1), 1);
      EXPECT_EQ(byte, static_cast<char>('a' + i));
    }
  }
}

TEST(ReaderProtocol, TakesAPacketThatDoesNotAddUpAsNothing) {
  // Two descriptors with one request's bytes, and one with a type longer than its bytes.
  const struct {
    std::size_t descriptors;
    std::string bytes;
  } cases[] = {{2, std::string(8, '\1') + '\0'}, {1, std::string(8, '\1') + '\5' + "ab"}};
  for (const auto& c : cases) {
    SocketPair socket;
    const FileDescriptor file = PipeHolding('x');
    const std::size_t before = OpenDescriptors();
    std::vector<int> fds(c.descriptors, file.get());
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec part{const_cast<char*>(c.bytes.data()), c.bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
    cmsghdr* attached = CMSG_FIRSTHDR(&message);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    std::memcpy(CMSG_DATA(attached), fds.data(), fds.size() * sizeof(int));
    ASSERT_EQ(::sendmsg(socket.program.get(), &message, 0), static_cast<ssize_t>(c.bytes.size()));
    EXPECT_TRUE(ReceiveRequests(socket.reader.get()).empty());
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace
}  // namespace foldercsv
