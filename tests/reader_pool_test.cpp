// The reader processes: what reaches the program when a reader crashes, hangs, runs out of memory,
// answers garbage or tries to leave its sandbox, and how many readers a run starts.
#include "shell/linux/media/reader_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace foldercsv {
namespace {

using namespace std::chrono_literals;

/// Sends the files that `words` name, each holding its word, and gives each one's title, or
/// "none" where it gave no values; waits `pause` between sending and taking.
std::vector<std::wstring> ReadAll(ReaderPool& pool, const std::vector<std::string>& words,
                                  std::chrono::milliseconds pause = 0ms) {
  const testing::TempFolder temp;
  std::vector<Ticket> tickets;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string name = std::to_string(i);
    temp.AddFile(name, words[i] + "\n");
    tickets.push_back(pool.Send("fault", FileDescriptor(::open((temp / name).c_str(), O_RDONLY | O_CLOEXEC)),
                                "image/jpeg"));
  }
  std::this_thread::sleep_for(pause);
  std::vector<std::wstring> titles;
  for (const Ticket ticket : tickets) {
    const std::unique_ptr<PropertyList> values = pool.Take(ticket);
    titles.push_back(values ? std::wstring(values->Text(Property::kTitle)) : L"none");
  }
  return titles;
}

ReaderPool FaultPool(int readers) { return ReaderPool({{"fault", FOLDERCSV_FAULT_READER}}, readers, 1000ms); }

TEST(ReaderPool, GivesNoValuesForAFileThatEndsItsReaderAndReadsTheRest) {
  const struct {
    int readers;
    bool made;  // the readers after the first made by its maker, not started from the program
  } cases[] = {{1, true}, {3, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.readers) + (c.made ? " readers, made" : " readers, started"));
    ReaderPool pool({{"fault", FOLDERCSV_FAULT_READER}}, c.readers, 1000ms, c.made);
    // With several readers, the first is kept full, so that the faults reach the second.
    const std::size_t full = c.readers > 1 ? kQueuedPerReader : 0;
    std::vector<std::string> words(full, "ok");
    std::vector<std::wstring> expected(full, L"read");
    for (const char* fault : {"crash", "hang", "allocate", "garbage"}) {
      words.insert(words.end(), {"ok", fault});
      expected.insert(expected.end(), {L"read", L"none"});
    }
    words.insert(words.end(), {"ok", "ok"});
    expected.insert(expected.end(), {L"read", L"read"});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadAll(pool, words), expected);
    // The file that hangs costs its deadline, once.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
}

TEST(ReaderPool, TakesTheAnswersThatAReaderSentBeforeItDied) {
  // The reader answers the first file and dies on the second with a packet of others unread in
  // its socket, all before the program looks: the program's next receive then fails
  // (ECONNRESET) ahead of the first answer, which must still count, and the file that killed the
  // reader must reach no other.
  ReaderPool pool = FaultPool(1);
  std::vector<std::string> words(2 * kSentAtOnce, "ok");
  words[1] = "crash";
  std::vector<std::wstring> expected(words.size(), L"read");
  expected[1] = L"none";
  EXPECT_EQ(ReadAll(pool, words, 500ms), expected);
  EXPECT_EQ(pool.started(), 2);
}

TEST(ReaderPool, GivesAFileThatKilledAReaderToNoOther) {
  ReaderPool pool = FaultPool(1);
  EXPECT_EQ(ReadAll(pool, {"crash"}), std::vector<std::wstring>{L"none"});
  EXPECT_EQ(pool.started(), 1);
  EXPECT_EQ(ReadAll(pool, {"ok"}), std::vector<std::wstring>{L"read"});
  EXPECT_EQ(pool.started(), 2);
}

TEST(ReaderPool, KeepsAReaderFromOpeningAFileOrASocket) {
  // The first reader, the second, which forks a maker before it locks down, and the third, which
  // the maker forks: each is started once those before it are full.
  for (const std::size_t before : {std::size_t{0}, kQueuedPerReader, 2 * kQueuedPerReader}) {
    SCOPED_TRACE(before);
    ReaderPool pool = FaultPool(3);
    std::vector<std::string> words(before, "ok");
    words.push_back("escape");
    EXPECT_EQ(ReadAll(pool, words).back(), L"open EPERM, socket EPERM");
    EXPECT_EQ(pool.started(), static_cast<int>(before / kQueuedPerReader) + 1);
  }
}

TEST(ReaderPool, KillsAReaderThatItsMakerForked) {
  for (const char* fault : {"hang", "crash", "allocate"}) {
    SCOPED_TRACE(fault);
    ReaderPool pool = FaultPool(3);
    std::vector<std::string> words(2 * kQueuedPerReader, "ok");
    words.push_back(fault);
    words.push_back("ok");
    const std::vector<std::wstring> titles = ReadAll(pool, words);
    EXPECT_EQ(titles[2 * kQueuedPerReader], L"none");
    EXPECT_EQ(titles.back(), L"read");
  }
}

TEST(ReaderPool, GivesTheFilesOfAReaderThatCouldNotStartToOneThatDid) {
  // The program is gone once the first reader has started: the others, started from it, cannot.
  const testing::TempFolder programs;
  const std::filesystem::path program = programs / "foldercsv-read-fault";
  std::filesystem::copy_file(FOLDERCSV_FAULT_READER, program);
  ReaderPool pool({{"fault", program}}, 3, 1000ms, false);
  EXPECT_EQ(ReadAll(pool, {"ok"}), std::vector<std::wstring>{L"read"});
  std::filesystem::remove(program);
  const std::size_t more = 2 * kQueuedPerReader;  // more than one reader holds
  EXPECT_EQ(ReadAll(pool, std::vector<std::string>(more, "ok")), std::vector<std::wstring>(more, L"read"));
}

/// The processes that run the program at `path`, but for those that have ended.
std::vector<pid_t> ProcessesOf(const std::filesystem::path& path) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error) == path) found.push_back(std::stoi(name));
  }
  return found;
}

TEST(ReaderPool, EndsWithAProgramThatIsKilled) {
  // A reader stuck in a file would outlive a program killed outright, which cannot kill it; so
  // would one that a maker forked.
  const testing::TempFolder temp;
  const std::filesystem::path copy = temp / "foldercsv-read-fault";
  std::filesystem::copy_file(FOLDERCSV_FAULT_READER, copy);
  const std::filesystem::path program = std::filesystem::canonical(copy);
  temp.AddFile("ok", "ok\n");
  temp.AddFile("hang", "hang\n");
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "made by a maker" : "started by the program");
    const std::size_t before = made ? 2 * kQueuedPerReader : 0;  // the files that fill two readers
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      ReaderPool pool({{"fault", program}}, 3, 60s);
      std::vector<Ticket> tickets;
      for (std::size_t i = 0; i <= before; ++i) {
        const char* name = i < before ? "ok" : "hang";
        tickets.push_back(pool.Send(
            "fault", FileDescriptor(::open((temp / name).c_str(), O_RDONLY | O_CLOEXEC)), "image/jpeg"));
      }
      for (const Ticket ticket : tickets) pool.Take(ticket);
      ::_exit(0);
    }
    // Two spawned readers, a maker and the reader that it forked; or the one spawned.
    const std::size_t processes = made ? 4 : 1;
    const auto waited = [](const std::function<bool()>& done) {
      for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(20ms);
    };
    waited([&] { return ProcessesOf(program).size() >= processes; });
    std::this_thread::sleep_for(300ms);  // for the last to begin the file that hangs
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    waited([&] { return ProcessesOf(program).empty(); });
    const std::vector<pid_t> left = ProcessesOf(program);
    EXPECT_TRUE(left.empty()) << left.size() << " left running";
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
  }
}

TEST(ReaderPool, StartsNoMoreReadersOfAKindThanItMay) {
  ReaderPool pool = FaultPool(3);
  const std::size_t files = 4 * kQueuedPerReader;  // more than three readers hold at once
  EXPECT_EQ(ReadAll(pool, std::vector<std::string>(files, "ok")), std::vector<std::wstring>(files, L"read"));
  EXPECT_EQ(pool.started(), 3);
}

}  // namespace
}  // namespace foldercsv
