// The reader processes of a run: each kind started when the first file of its kind comes, up to
// one per usable core, each reading one file at a time from those the program sends it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/media/property_list.h"
#include "shell/linux/media/reader_protocol.h"

namespace foldercsv {

/// How many files a reader holds at once: the one it reads and those after it, so that it seldom
/// waits for the program, and the program seldom wakes it (waking an idle reader costs the program
/// more than the rest of its work on a file).
inline constexpr std::size_t kQueuedPerReader = 16;

/// How many files of a kind go to a reader together once they are on their way: a packet for
/// them costs the program little more than one for a single file. Fewer go when the program
/// waits for an answer.
inline constexpr std::size_t kSentAtOnce = kMaxRequestsAtOnce;
static_assert(kSentAtOnce <= kQueuedPerReader);

/// A file sent to the readers, to be asked for by its number.
using Ticket = std::uint64_t;

/// Starts reader processes and hands them files.
///
/// A reader that dies, passes its deadline for a file or answers anything but that file's values is
/// killed: the file gets no values and is given to no other reader, and the files queued behind it
/// go to another. A kind whose reader cannot be started reads nothing for the rest of the run.
class ReaderPool {
 public:
  /// The readers' executables, by kind: the path of each (an empty path for none).
  using Programs = std::map<std::string, std::string, std::less<>>;

  /// Starts up to `most_per_kind` readers of a kind, from `programs`; each file may take `deadline`.
  /// Readers after the first of a kind keep makers that fork the others where `use_makers` and
  /// the system allow; else each is started from its program.
  ReaderPool(Programs programs, int most_per_kind, std::chrono::milliseconds deadline,
             bool use_makers = true);
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;
  /// Ends every reader.
  ~ReaderPool();

  /// Sends the file open as `file`, of `content_type`, to a reader of `kind`.
  Ticket Send(std::string_view kind, FileDescriptor file, std::string_view content_type);

  /// How many files are sent and not yet asked for by Take.
  std::size_t pending() const { return tickets_.size(); }

  /// Waits until some file sent is answered, which gives back its descriptor; false when every
  /// file sent has been.
  bool AwaitAnswer();

  /// Waits for the values of `ticket`'s file and forgets the ticket; null when it gave none (no
  /// reader of its kind, or its reader died, hung or answered garbage).
  std::unique_ptr<PropertyList> Take(Ticket ticket);

  /// How many readers have been started.
  int started() const { return started_; }

 private:
  /// A file on its way: its descriptor (kept until it is answered, so that another reader can
  /// take it if the one that holds it dies behind another), and then its values.
  struct File {
    std::string kind;
    std::string content_type;
    FileDescriptor fd{-1};
    bool answered = false;
    std::unique_ptr<PropertyList> values;
  };

  struct Maker;

  /// One reader process and the files sent to it, oldest first.
  struct Reader {
    std::string kind;
    pid_t pid = -1;              // a process spawned here; -1 for one that its maker forks
    Maker* maker = nullptr;      // the maker asked for it, until it answers or is gone
    FileDescriptor process{-1};  // a pidfd of the process that a maker made
    FileDescriptor socket{-1};
    std::deque<Ticket> queue;
    bool ready = false;                             // it said that it is ready to read
    std::chrono::steady_clock::time_point started;  // when it began the file at the front
    AnswerReader answer;
  };

  /// Sends the files not yet sent, each kind's to one reader.
  void Flush();
  /// Gives the files of `tickets`, of one kind, to one reader of their kind, started if need be;
  /// answers them with no values when none can be started or none takes them.
  void Dispatch(const std::vector<Ticket>& tickets);
  /// A reader of `kind` to send `files` files to: the least busy, or a new one while it is busy
  /// and there is room; null when none can be started.
  Reader* ReaderFor(const std::string& kind, std::size_t files);
  /// Starts a reader of `kind`, the `first` of its kind; null when it cannot be started.
  Reader* Start(const std::string& kind, bool first);

  /// A process kept by a reader after the first of a kind, with the kind's library loaded, that
  /// forks others: it answers each socket sent to it with a pidfd of the reader made on it.
  struct Maker {
    FileDescriptor socket{-1};
    std::deque<Reader*> making;  // the readers asked of it, not yet answered, oldest first
  };
  /// Asks the one of `makers` with the least to do to make `reader` on `socket`; false when
  /// there is none, or all have gone.
  bool AskMaker(std::list<Maker>& makers, int socket, Reader& reader);
  /// Takes the answers of the maker that `reader` was asked of, up to `reader`'s; a maker found
  /// gone is forgotten.
  void AwaitMade(Reader& reader);
  /// Forgets `maker` of `kind`, gone, and the readers that it has not answered for.
  void Gone(const std::string& kind, Maker& maker);
  /// Kills the process of `reader`, if it has one.
  void Stop(Reader& reader);
  /// Waits for the process of `reader`, killed, to end.
  static void Reap(Reader& reader);
  /// Waits until some reader answers, dies or passes its deadline, and deals with that.
  void Pump();
  /// Takes what `reader` sent; false when it was no answer, or when the reader has gone.
  bool Receive(Reader& reader);
  /// Takes the `size` bytes of one packet that `reader` sent; false when it is no part of an
  /// answer to the file at its front, or the reader's end.
  bool TakePacket(Reader& reader, const unsigned char* packet, std::size_t size);
  /// How many packets one call takes.
  static constexpr std::size_t kPacketsAtOnce = 8;
  /// Kills `reader`: the file at its front gets no values, the others go to other readers.
  void Kill(Reader* reader);
  void Answer(Ticket ticket, std::unique_ptr<PropertyList> values);

  Programs programs_;
  int most_per_kind_;
  std::chrono::milliseconds deadline_;
  bool use_makers_;
  std::map<Ticket, File> tickets_;
  std::map<std::string, std::vector<Ticket>, std::less<>> unsent_;  // by kind, not yet sent
  std::vector<std::unique_ptr<Reader>> readers_;
  std::set<std::string, std::less<>> unstartable_;  // kinds whose reader could not start
  std::map<std::string, std::list<Maker>, std::less<>> makers_;
  std::set<std::string, std::less<>> makers_gone_;  // kinds whose maker went: each reader is spawned
  Ticket next_ticket_ = 1;
  int started_ = 0;
  std::vector<unsigned char> packets_;  // room for kPacketsAtOnce packets, each of kMaxPacket and one
};

/// How many readers this process has started, in every pool.
int ReadersStarted();

/// How many cores this process may run on (at least 1).
int UsableCores();

/// How many files this process may hold open on their way to the readers (at least 1): half of
/// what its limit of open files leaves past those that it needs itself.
std::size_t DescriptorsToSpare();

}  // namespace foldercsv
