// The reader processes of a run, and the files on their way to them and back.
#include "shell/linux/media/reader_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <list>
#include <utility>

#include "shell/linux/media/sandbox.h"

extern char** environ;

namespace foldercsv {
namespace {

/// How long a reader may take to load its libraries and say that it is ready.
constexpr std::chrono::milliseconds kStartDeadline{10000};

/// Owns the actions of a posix_spawn.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int readers_started = 0;

/// Starts `program` with `socket` as its descriptor 3 and nothing else open but the null device,
/// and with `maker` as its descriptor 4 if that is one, to make further readers; -1 when it cannot
/// be started. Neither descriptor may be 3 or 4 (dup2 onto itself keeps one closed on exec).
pid_t Spawn(const std::string& program, int socket, int maker) {
  SpawnActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), socket, kReaderSocket);
  if (maker >= 0) ::posix_spawn_file_actions_adddup2(actions.get(), maker, kMakerSocket);
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  // A sanitizer's report of a reader's fault reaches the test that caused it.
  if (!kSanitizedBuild) ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  char* const arguments[] = {const_cast<char*>(program.c_str()),
                             maker >= 0 ? const_cast<char*>(kMakerOption) : nullptr, nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, arguments, environ) != 0) return -1;
  return pid;
}

/// The two ends of a new socket of packets, each above the descriptors that a reader finds its
/// sockets on; false when there is none.
bool MakeSocketPair(FileDescriptor& ours, FileDescriptor& theirs) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  ours = FileDescriptor(ends[0]);
  theirs = FileDescriptor(ends[1]);
  if (theirs.get() <= kMakerSocket)
    theirs = FileDescriptor(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kMakerSocket + 1));
  return theirs.get() >= 0;
}

/// Whether this system gives descriptors of processes (pidfds, Linux 5.3) and lets them be
/// signalled, by which a reader that another made can be killed without the risk of its number
/// naming another process. (A container's system call filter may refuse either.)
bool HasProcessDescriptors() {
  static const bool has = [] {
    const FileDescriptor own(OpenProcessDescriptor(::getpid()));
    return own.get() >= 0 && SignalProcess(own.get(), 0);
  }();
  return has;
}

}  // namespace

int ReadersStarted() { return readers_started; }

int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

std::size_t DescriptorsToSpare() {
  constexpr rlim_t kOwn = 16;  // the program's own: standard streams, folder, file, libraries
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  return limit.rlim_cur > kOwn + 2 ? static_cast<std::size_t>((limit.rlim_cur - kOwn) / 2) : 1;
}

ReaderPool::ReaderPool(Programs programs, int most_per_kind, std::chrono::milliseconds deadline,
                       bool use_makers)
    : programs_(std::move(programs)),
      most_per_kind_(std::max(1, most_per_kind)),
      deadline_(deadline),
      use_makers_(use_makers && HasProcessDescriptors()) {
  packets_.resize(kPacketsAtOnce * (kMaxPacket + 1));
}

ReaderPool::~ReaderPool() {
  // All are killed before any is waited for, so that they end together: each takes a while to
  // give back its memory.
  for (const auto& reader : readers_) Stop(*reader);
  makers_.clear();  // each maker ends as its socket closes
  for (const auto& reader : readers_) Reap(*reader);
}

Ticket ReaderPool::Send(std::string_view kind, FileDescriptor file, std::string_view content_type) {
  const Ticket ticket = next_ticket_++;
  File& sent = tickets_.try_emplace(ticket).first->second;
  sent.kind = kind;
  sent.content_type = content_type;
  sent.fd = std::move(file);
  std::vector<Ticket>& waiting = unsent_[sent.kind];
  waiting.push_back(ticket);
  if (waiting.size() == kSentAtOnce) Flush();
  return ticket;
}

void ReaderPool::Flush() {
  for (auto& [kind, tickets] : unsent_) {
    if (!tickets.empty()) Dispatch(std::exchange(tickets, {}));
  }
}

std::unique_ptr<PropertyList> ReaderPool::Take(Ticket ticket) {
  const auto found = tickets_.find(ticket);
  if (found == tickets_.end()) return nullptr;
  if (!found->second.answered) Flush();
  while (!found->second.answered) Pump();
  std::unique_ptr<PropertyList> values = std::move(found->second.values);
  tickets_.erase(found);
  return values;
}

bool ReaderPool::AwaitAnswer() {
  // Only when no descriptor is free: the files on their way are counted afresh each time.
  const auto unanswered = [this] {
    return std::count_if(tickets_.begin(), tickets_.end(),
                         [](const auto& sent) { return !sent.second.answered; });
  };
  Flush();
  const auto before = unanswered();
  if (before == 0) return false;
  while (unanswered() == before) Pump();
  return true;
}

void ReaderPool::Dispatch(const std::vector<Ticket>& tickets) {
  const std::string kind = tickets_.at(tickets.front()).kind;
  std::array<Request, kMaxRequestsAtOnce> requests;
  for (std::size_t i = 0; i < tickets.size(); ++i) {
    const File& file = tickets_.at(tickets[i]);
    requests[i] = {tickets[i], file.fd.get(), file.content_type};
  }
  // A reader found gone when it is sent the files is killed, and another is tried.
  for (;;) {
    Reader* reader = ReaderFor(kind, tickets.size());
    if (reader == nullptr) {
      for (const Ticket ticket : tickets) Answer(ticket, nullptr);
      return;
    }
    if (reader->queue.empty()) reader->started = std::chrono::steady_clock::now();
    if (SendRequests(reader->socket.get(), {requests.data(), tickets.size()})) {
      reader->queue.insert(reader->queue.end(), tickets.begin(), tickets.end());
      return;
    }
    Kill(reader);
  }
}

ReaderPool::Reader* ReaderPool::ReaderFor(const std::string& kind, std::size_t files) {
  for (;;) {
    Reader* least = nullptr;
    Reader* busy = nullptr;  // the least busy of those reading a file, with room for another
    int count = 0;
    for (const auto& reader : readers_) {
      if (reader->kind != kind) continue;
      ++count;
      if (least == nullptr || reader->queue.size() < least->queue.size()) least = reader.get();
      if (!reader->queue.empty() && reader->queue.size() + files <= kQueuedPerReader &&
          (busy == nullptr || reader->queue.size() < busy->queue.size()))
        busy = reader.get();
    }
    // A busy reader takes the file after its others without going to sleep; an idle one would
    // have to be woken, which costs the program more than the rest of its work on the file.
    if (busy != nullptr) return busy;
    if (least != nullptr && least->queue.empty()) return least;
    // Readers load their libraries together (FFmpeg's take tens of milliseconds): a kind found
    // unable to start, once one of them has failed, is not tried again.
    if (count < most_per_kind_ && !unstartable_.contains(kind)) {
      if (Reader* started = Start(kind, count == 0)) return started;
    }
    if (least == nullptr) return nullptr;
    // No reader is idle or has room (a busy one with room was taken above): the program waits
    // for one to answer.
    Pump();
  }
}

ReaderPool::Reader* ReaderPool::Start(const std::string& kind, bool first) {
  const auto program = programs_.find(kind);
  if (program == programs_.end() || program->second.empty()) {
    unstartable_.insert(kind);
    return nullptr;
  }
  FileDescriptor ours(-1);
  FileDescriptor theirs(-1);
  if (!MakeSocketPair(ours, theirs)) return nullptr;
  auto reader = std::make_unique<Reader>();
  std::list<Maker>& makers = makers_[kind];
  // A maker for each six readers that a kind may have (a fork of FFmpeg's process, with its 134
  // libraries, takes 2 ms, and a maker forks one reader after another); none for two.
  const bool wants_maker = !first && most_per_kind_ > 2 && use_makers_ && !makers_gone_.contains(kind) &&
                           static_cast<int>(makers.size()) < (most_per_kind_ + 5) / 6;
  if (!wants_maker && AskMaker(makers, theirs.get(), *reader)) {
    // A maker forks it, with the library loaded.
  } else {
    // The first of a kind makes no others: a folder with one file of the kind needs none, and
    // forking a maker would hold up its first answer. The next ones, once they have loaded their
    // library, each fork a maker of the rest where there may be more (makers where they can be
    // killed as they are made); the requests wait in the makers' sockets until then.
    FileDescriptor maker_ours(-1);
    FileDescriptor maker_theirs(-1);
    if (wants_maker) MakeSocketPair(maker_ours, maker_theirs);
    reader->pid = Spawn(program->second, theirs.get(), maker_theirs.get());
    if (reader->pid < 0) {
      unstartable_.insert(kind);
      return nullptr;
    }
    if (maker_ours.get() >= 0) makers.emplace_back().socket = std::move(maker_ours);
  }
  reader->kind = kind;
  reader->socket = std::move(ours);
  ++started_;
  ++readers_started;
  readers_.push_back(std::move(reader));
  return readers_.back().get();
}

bool ReaderPool::AskMaker(std::list<Maker>& makers, int socket, Reader& reader) {
  while (!makers.empty()) {
    // The one with the fewest readers still to make.
    const auto maker = std::min_element(makers.begin(), makers.end(), [](const Maker& a, const Maker& b) {
      return a.making.size() < b.making.size();
    });
    if (SendRequest(maker->socket.get(), 0, socket, "")) {
      reader.maker = &*maker;
      maker->making.push_back(&reader);
      return true;
    }
    Gone(reader.kind, *maker);
  }
  return false;
}

void ReaderPool::AwaitMade(Reader& reader) {
  while (reader.maker != nullptr) {
    Maker& maker = *reader.maker;
    // A maker answers once its kind's library has loaded, which a reader's start allows for.
    pollfd answer{maker.socket.get(), POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&answer, 1, static_cast<int>(std::max(deadline_, kStartDeadline).count()));
    } while (ready < 0 && errno == EINTR);
    std::optional<ReadRequest> made;
    if (ready > 0) made = ReceiveRequest(maker.socket.get());
    if (!made) return Gone(reader.kind, maker);
    Reader* front = maker.making.front();
    maker.making.pop_front();
    front->process = std::move(made->fd);
    front->maker = nullptr;
  }
}

void ReaderPool::Gone(const std::string& kind, Maker& maker) {
  // Those it was asked for and did not say it made have no process to kill: one that it made
  // all the same ends when its socket closes. The readers of its kind are spawned from now on.
  for (Reader* reader : maker.making) reader->maker = nullptr;
  std::list<Maker>& makers = makers_[kind];
  makers.remove_if([&](const Maker& m) { return &m == &maker; });
  makers_gone_.insert(kind);
}

void ReaderPool::Stop(Reader& reader) {
  AwaitMade(reader);
  if (reader.process.get() >= 0) {
    SignalProcess(reader.process.get(), SIGKILL);
    return;
  }
  if (reader.pid > 0) ::kill(reader.pid, SIGKILL);
}

void ReaderPool::Reap(Reader& reader) {
  if (reader.process.get() >= 0) {
    // Its maker waits for it; the descriptor tells when it has ended.
    pollfd ended{reader.process.get(), POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  if (reader.pid <= 0) return;
  while (::waitpid(reader.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void ReaderPool::Pump() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<pollfd> waiting;
  std::vector<Reader*> which;
  auto timeout = std::chrono::milliseconds::max();
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    Reader& reader = *readers_[i];
    if (reader.queue.empty()) continue;
    // A reader's start (loading its libraries) has a longer allowance than a file.
    const auto allowed = reader.ready ? deadline_ : std::max(deadline_, kStartDeadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reader.started + allowed - now);
    if (left.count() <= 0) return Kill(&reader);
    timeout = std::min(timeout, left + std::chrono::milliseconds(1));
    waiting.push_back({reader.socket.get(), POLLIN, 0});
    which.push_back(&reader);
  }
  if (waiting.empty()) return;
  const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(timeout.count()));
  if (ready <= 0) return;  // a deadline passed, or a signal came: the next call sees to it
  std::vector<Reader*> failed;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (waiting[i].revents != 0 && !Receive(*which[i])) failed.push_back(which[i]);
  }
  for (Reader* reader : failed) Kill(reader);
}

bool ReaderPool::Receive(Reader& reader) {
  // Several packets a call: answers wait in their sockets until the program needs one, and a
  // call for each would cost more than the rest of the work of taking them.
  constexpr std::size_t kSlot = kMaxPacket + 1;
  std::array<iovec, kPacketsAtOnce> parts{};
  std::array<mmsghdr, kPacketsAtOnce> packets{};
  for (std::size_t i = 0; i < kPacketsAtOnce; ++i) {
    parts[i] = {packets_.data() + i * kSlot, kSlot};
    packets[i].msg_hdr.msg_iov = &parts[i];
    packets[i].msg_hdr.msg_iovlen = 1;
  }
  // A reader that died with files unread in its socket makes the next call fail (ECONNRESET)
  // ahead of what it sent before it died: that is taken all the same, up to the socket's end.
  bool died = false;
  for (;;) {
    int got;
    do {
      got =
          ::recvmmsg(reader.socket.get(), packets.data(), kPacketsAtOnce, MSG_DONTWAIT | MSG_TRUNC, nullptr);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == ECONNRESET && !died) {
      died = true;
      continue;
    }
    if (got < 0) return !died && (errno == EAGAIN || errno == EWOULDBLOCK);
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      if (!TakePacket(reader, packets_.data() + i * kSlot, packets[i].msg_len)) return false;
    }
    if (static_cast<std::size_t>(got) < kPacketsAtOnce && !died) return true;
  }
}

bool ReaderPool::TakePacket(Reader& reader, const unsigned char* packet, std::size_t size) {
  // An empty packet is the reader's end; a longer one than any answer sends, garbage.
  if (size == 0 || size > kMaxPacket) return false;
  if (!reader.answer.Take(packet, size)) return false;
  if (!reader.answer.complete()) return true;
  std::optional<PropertyList> values = reader.answer.Values();
  const std::uint64_t id = reader.answer.id();
  reader.answer = AnswerReader();
  reader.started = std::chrono::steady_clock::now();
  if (!reader.ready) {
    // Its first word says that it has loaded its library and is locked down.
    if (id != kReadyId || !values) return false;
    reader.ready = true;
    return true;
  }
  if (reader.queue.empty() || id != reader.queue.front() || !values) return false;
  const Ticket done = reader.queue.front();
  reader.queue.pop_front();
  Answer(done, values->empty() ? nullptr : std::make_unique<PropertyList>(std::move(*values)));
  return true;
}

void ReaderPool::Kill(Reader* gone) {
  const auto at =
      std::find_if(readers_.begin(), readers_.end(), [&](const auto& r) { return r.get() == gone; });
  if (at == readers_.end()) return;
  std::unique_ptr<Reader> reader = std::move(*at);
  readers_.erase(at);
  Stop(*reader);
  Reap(*reader);
  if (!reader->ready) {
    // It could not even start (its library is missing, say): nor will another of its kind. It
    // began none of its files: they go to a reader of its kind that did start, if there is one.
    unstartable_.insert(reader->kind);
    for (const Ticket ticket : reader->queue) Dispatch({ticket});
    return;
  }
  if (reader->queue.empty()) return;
  // The file it was reading is not given to another; those behind it are.
  Answer(reader->queue.front(), nullptr);
  reader->queue.pop_front();
  for (const Ticket ticket : reader->queue) Dispatch({ticket});
}

void ReaderPool::Answer(Ticket ticket, std::unique_ptr<PropertyList> values) {
  File& file = tickets_.at(ticket);
  file.answered = true;
  file.values = std::move(values);
  file.fd = FileDescriptor(-1);
}

}  // namespace foldercsv
