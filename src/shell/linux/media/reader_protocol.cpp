// What the program and a reader process say to each other. Requests come in packets of one or
// more: for each, its number, the length of its content type and the type, with the files'
// descriptors attached in the same order. An answer is one or more packets,
// each with the request's number, the answer's length and the place of its piece in it; the
// answer is the values one after another: property, kind, number, denominator, and a text of
// 32-bit characters.
#include "shell/linux/media/reader_protocol.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/linux/media/property_columns.h"

namespace foldercsv {
namespace {

/// The head of every packet of an answer.
struct AnswerHead {
  std::uint64_t id;
  std::uint32_t total;   // the answer's length
  std::uint32_t offset;  // where this packet's piece goes in it
};

/// The fixed part of one value in an answer.
struct ValueHead {
  std::uint16_t property;
  std::uint8_t kind;
  std::uint8_t unused;
  std::uint32_t text_length;  // characters, of 32 bits each
  std::int64_t number;
  std::int64_t denominator;
};

static_assert(sizeof(wchar_t) == 4, "texts travel as 32-bit characters");

template <class T>
void Put(std::vector<unsigned char>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

/// Sends the `size` bytes at `data` as one packet; false when the socket refuses them.
bool SendPacket(int socket_fd, const void* data, std::size_t size, msghdr& message) {
  iovec part{const_cast<void*>(data), size};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t sent;
  do {
    sent = ::sendmsg(socket_fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

/// Whether a value of `kind` may be added for `property`.
bool Fits(Property property, ValueKind kind) {
  const ValueKind expected = InfoOf(property).kind;
  if (expected == ValueKind::kList) return kind == ValueKind::kText;
  return expected != ValueKind::kNone && kind == expected;
}

}  // namespace

int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

bool SignalProcess(int process, int signal) {
#ifdef SYS_pidfd_send_signal
  return ::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0;
#else
  return false;
#endif
}

bool SendRequests(int socket_fd, std::span<const Request> requests) {
  if (requests.empty() || requests.size() > kMaxRequestsAtOnce) return false;
  unsigned char packet[kMaxRequestsAtOnce * (sizeof(std::uint64_t) + 1 + kMaxContentType)];
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(kMaxRequestsAtOnce * sizeof(int))] = {};
  int fds[kMaxRequestsAtOnce];
  std::size_t size = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& request = requests[i];
    if (request.content_type.size() > kMaxContentType) return false;
    std::memcpy(packet + size, &request.id, sizeof request.id);
    size += sizeof request.id;
    packet[size++] = static_cast<unsigned char>(request.content_type.size());
    std::memcpy(packet + size, request.content_type.data(), request.content_type.size());
    size += request.content_type.size();
    fds[i] = request.fd;
  }
  msghdr message{};
  message.msg_control = control;
  message.msg_controllen = CMSG_SPACE(requests.size() * sizeof(int));
  cmsghdr* attached = CMSG_FIRSTHDR(&message);
  attached->cmsg_level = SOL_SOCKET;
  attached->cmsg_type = SCM_RIGHTS;
  attached->cmsg_len = CMSG_LEN(requests.size() * sizeof(int));
  std::memcpy(CMSG_DATA(attached), fds, requests.size() * sizeof(int));
  return SendPacket(socket_fd, packet, size, message);
}

bool SendRequest(int socket_fd, std::uint64_t id, int fd, std::string_view content_type) {
  const Request request{id, fd, content_type};
  return SendRequests(socket_fd, {&request, 1});
}

std::vector<ReadRequest> ReceiveRequests(int socket_fd) {
  unsigned char packet[kMaxRequestsAtOnce * (sizeof(std::uint64_t) + 1 + kMaxContentType)];
  iovec part{packet, sizeof packet};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(kMaxRequestsAtOnce * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};
  // Every descriptor received is owned from here on, and closed if the packet is no requests.
  std::vector<ReadRequest> requests;
  for (cmsghdr* attached = CMSG_FIRSTHDR(&message); attached != nullptr;
       attached = CMSG_NXTHDR(&message, attached)) {
    if (attached->cmsg_level != SOL_SOCKET || attached->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (attached->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(attached) + i * sizeof(int), sizeof fd);
      requests.push_back({0, FileDescriptor(fd), {}});
    }
  }
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return {};
  // The packet holds one number and content type for each descriptor, and nothing more.
  const unsigned char* at = packet;
  const unsigned char* const end = packet + got;
  for (ReadRequest& request : requests) {
    if (static_cast<std::size_t>(end - at) < sizeof request.id + 1) return {};
    std::memcpy(&request.id, at, sizeof request.id);
    at += sizeof request.id;
    const std::size_t length = *at++;
    if (static_cast<std::size_t>(end - at) < length) return {};
    request.content_type.assign(reinterpret_cast<const char*>(at), length);
    at += length;
  }
  if (at != end) return {};
  return requests;
}

std::optional<ReadRequest> ReceiveRequest(int socket_fd) {
  std::vector<ReadRequest> requests = ReceiveRequests(socket_fd);
  if (requests.size() != 1) return std::nullopt;
  return std::move(requests.front());
}

bool SendAnswer(int socket_fd, std::uint64_t id, const PropertyList& values) {
  std::vector<unsigned char> body;
  Put(body, static_cast<std::uint32_t>(values.values().size()));
  for (const PropertyValue& value : values.values()) {
    Put(body, ValueHead{static_cast<std::uint16_t>(value.property), static_cast<std::uint8_t>(value.kind), 0,
                        static_cast<std::uint32_t>(value.text.size()), value.number, value.denominator});
    const auto* text = reinterpret_cast<const unsigned char*>(value.text.data());
    body.insert(body.end(), text, text + value.text.size() * sizeof(wchar_t));
  }
  // An answer too long to be taken is sent as none: the file's values are lost, not the reader.
  if (body.size() > kMaxAnswerBytes) body.assign(sizeof(std::uint32_t), 0);
  constexpr std::size_t kPiece = kMaxPacket - sizeof(AnswerHead);
  std::vector<unsigned char> packet;
  std::size_t offset = 0;
  do {
    const std::size_t piece = std::min(kPiece, body.size() - offset);
    packet.clear();
    Put(packet, AnswerHead{id, static_cast<std::uint32_t>(body.size()), static_cast<std::uint32_t>(offset)});
    packet.insert(packet.end(), body.begin() + static_cast<std::ptrdiff_t>(offset),
                  body.begin() + static_cast<std::ptrdiff_t>(offset + piece));
    msghdr message{};
    if (!SendPacket(socket_fd, packet.data(), packet.size(), message)) return false;
    offset += piece;
  } while (offset < body.size());
  return true;
}

bool AnswerReader::Take(const unsigned char* packet, std::size_t size) {
  AnswerHead head;
  if (size < sizeof head) return false;
  std::memcpy(&head, packet, sizeof head);
  const std::size_t piece = size - sizeof head;
  if (!started_) {
    if (head.offset != 0 || head.total > kMaxAnswerBytes) return false;
    started_ = true;
    id_ = head.id;
    expected_ = head.total;
    body_.reserve(expected_);
  } else if (head.id != id_ || head.total != expected_ || head.offset != body_.size()) {
    return false;
  }
  if (piece > expected_ - body_.size()) return false;
  body_.insert(body_.end(), packet + sizeof head, packet + size);
  return true;
}

std::optional<PropertyList> AnswerReader::Values() const {
  const unsigned char* at = body_.data();
  const unsigned char* const end = at + body_.size();
  std::uint32_t count;
  if (!complete() || static_cast<std::size_t>(end - at) < sizeof count) return std::nullopt;
  std::memcpy(&count, at, sizeof count);
  at += sizeof count;
  PropertyList values;
  // Each value takes a head at least: a count that claims more is found out below.
  values.Reserve(std::min<std::size_t>(count, static_cast<std::size_t>(end - at) / sizeof(ValueHead)));
  for (std::uint32_t i = 0; i < count; ++i) {
    ValueHead head;
    if (static_cast<std::size_t>(end - at) < sizeof head) return std::nullopt;
    std::memcpy(&head, at, sizeof head);
    at += sizeof head;
    if (head.property >= static_cast<std::uint16_t>(Property::kCount)) return std::nullopt;
    const auto property = static_cast<Property>(head.property);
    const auto kind = static_cast<ValueKind>(head.kind);
    if (!Fits(property, kind)) return std::nullopt;
    if (head.text_length > static_cast<std::size_t>(end - at) / sizeof(wchar_t)) return std::nullopt;
    if (kind != ValueKind::kText && head.text_length != 0) return std::nullopt;
    std::wstring text(head.text_length, L'\0');
    std::memcpy(text.data(), at, head.text_length * sizeof(wchar_t));
    at += head.text_length * sizeof(wchar_t);
    if (std::any_of(text.begin(), text.end(), [](wchar_t c) { return c > 0x10FFFF || c < 0; }))
      return std::nullopt;
    values.AddValue({property, kind, head.number, head.denominator, std::move(text)});
  }
  if (at != end) return std::nullopt;
  return values;
}

}  // namespace foldercsv
