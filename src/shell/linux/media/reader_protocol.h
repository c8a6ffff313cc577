// What the program and a reader process say to each other over their socket (a Unix socket of
// packets): the program sends files' descriptors and content types, and the reader answers with
// each file's property values.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/media/property_list.h"

namespace foldercsv {

/// The descriptor on which a reader finds its socket to the program.
inline constexpr int kReaderSocket = 3;
/// The option that has a reader leave a maker of further readers behind, and the descriptor on
/// which that reader finds the maker's socket to the program. A maker reads a request's
/// descriptor as the new reader's socket and answers with a pidfd of the new reader.
inline constexpr const char* kMakerOption = "--maker";
inline constexpr int kMakerSocket = 4;

/// A pidfd of the process `pid`; -1 where the system gives none (before Linux 5.3).
int OpenProcessDescriptor(pid_t pid);
/// Sends `signal` to the process of the pidfd `process`; false where that is refused.
bool SignalProcess(int process, int signal);

/// The longest content type that a request carries; a longer one is no type that a reader reads.
inline constexpr std::size_t kMaxContentType = 255;

/// The most bytes of one answer's values: more is an answer that no file's metadata needs.
inline constexpr std::size_t kMaxAnswerBytes = 16 << 20;

/// A request to read the file open as `fd`, of `content_type`, numbered `id`.
struct Request {
  std::uint64_t id;
  int fd;
  std::string_view content_type;
};

/// The most requests that one packet carries.
inline constexpr std::size_t kMaxRequestsAtOnce = 8;

/// Sends `requests` (one to kMaxRequestsAtOnce) in one packet on the socket `socket_fd`; false
/// when the socket refuses them (the reader is gone).
bool SendRequests(int socket_fd, std::span<const Request> requests);

/// Sends a request to read the file open as `fd`, of `content_type`, numbered `id`, on the socket
/// `socket_fd`; false when the socket refuses it (the reader is gone).
bool SendRequest(int socket_fd, std::uint64_t id, int fd, std::string_view content_type);

/// A request as a reader receives it.
struct ReadRequest {
  std::uint64_t id = 0;
  FileDescriptor fd{-1};
  std::string content_type;
};

/// Waits for the next packet of requests on `socket_fd`; none when the program has closed its
/// end or sent something else than requests.
std::vector<ReadRequest> ReceiveRequests(int socket_fd);

/// Waits for the next packet on `socket_fd`, which must hold one request; empty when the program
/// has closed its end or sent something else.
std::optional<ReadRequest> ReceiveRequest(int socket_fd);

/// The number of a reader's first answer, without values, which says that it is ready. No
/// request has it.
inline constexpr std::uint64_t kReadyId = 0;

/// Sends the answer to request `id`: the file's `values`. False when the socket refuses it.
bool SendAnswer(int socket_fd, std::uint64_t id, const PropertyList& values);

/// Gathers the packets of one answer as they come, and reads its values once it is whole.
class AnswerReader {
 public:
  /// Takes the next packet of an answer. False when it is no part of one: too short, of an answer
  /// longer than kMaxAnswerBytes, or longer than its answer said.
  bool Take(const unsigned char* packet, std::size_t size);

  /// Whether the answer is whole.
  bool complete() const { return started_ && body_.size() == expected_; }

  /// The number of the request that the answer answers; once a packet was taken.
  std::uint64_t id() const { return id_; }

  /// The values of a whole answer; empty when they are malformed (a property or kind that does
  /// not exist, a text that runs past the end).
  std::optional<PropertyList> Values() const;

 private:
  bool started_ = false;
  std::uint64_t id_ = 0;
  std::size_t expected_ = 0;
  std::vector<unsigned char> body_;
};

/// The largest packet that either side sends; a receiver's buffer of this size takes any.
inline constexpr std::size_t kMaxPacket = 32 << 10;

}  // namespace foldercsv
