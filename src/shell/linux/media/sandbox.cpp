// How a reader process gives up what reading a received file does not need: resource limits,
// then a seccomp filter.
#include "shell/linux/media/sandbox.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

namespace foldercsv {
namespace {

void Limit(int resource, rlim_t most) {
  const rlimit limit{most, most};
  ::setrlimit(resource, &limit);
}

/// The calls that a reader makes once it is locked down, each allowed whatever its arguments but
/// for the few below: reading and seeking what it holds, memory, time, its socket, signals that
/// end it, and the end.
constexpr int kAllowed[] = {
    SCMP_SYS(read),         SCMP_SYS(pread64),         SCMP_SYS(readv),         SCMP_SYS(preadv),
    SCMP_SYS(lseek),        SCMP_SYS(fstat),           SCMP_SYS(mmap),          SCMP_SYS(munmap),
    SCMP_SYS(mremap),       SCMP_SYS(mprotect),        SCMP_SYS(madvise),       SCMP_SYS(brk),
    SCMP_SYS(futex),        SCMP_SYS(sched_yield),     SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday),
    SCMP_SYS(nanosleep),    SCMP_SYS(clock_nanosleep), SCMP_SYS(getpid),        SCMP_SYS(gettid),
    SCMP_SYS(getrandom),    SCMP_SYS(sendmsg),         SCMP_SYS(recvmsg),       SCMP_SYS(close),
    SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),  SCMP_SYS(tgkill),        SCMP_SYS(exit),
    SCMP_SYS(exit_group),   SCMP_SYS(sigaltstack),
};

/// The address space that the process holds now; 0 when the system does not tell.
rlim_t AddressSpaceInUse() {
  std::FILE* status = std::fopen("/proc/self/statm", "re");
  if (status == nullptr) return 0;
  unsigned long pages = 0;
  const bool read = std::fscanf(status, "%lu", &pages) == 1;
  std::fclose(status);
  return read ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

void LimitReader() {
  // AddressSanitizer has reserved terabytes for itself by now: what the reader may take comes on top.
  Limit(RLIMIT_AS, kReaderAddressSpace + (kSanitizedBuild ? AddressSpaceInUse() : 0));
  Limit(RLIMIT_CORE, 0);
  Limit(RLIMIT_FSIZE, 0);
  // The program writes the rows, in order, and hands out the files: where readers fill every core,
  // it must still run the moment it can, or every reader waits on it.
  ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + kReaderNiceness);
}

bool LockDownReader() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) return false;
  bool built = true;
  for (const int call : kAllowed) built = built && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
  // The C library's fstat asks for the status of a descriptor as of an empty path (AT_EMPTY_PATH).
  // The filter cannot see the path, so a status of another is let through too: it opens nothing.
  const struct {
    int call;
    unsigned flags_argument;
  } stats[] = {{SCMP_SYS(newfstatat), 3}, {SCMP_SYS(statx), 2}};
  for (const auto& [call, flags_argument] : stats) {
    built = built && ::seccomp_rule_add(
                         filter, SCMP_ACT_ALLOW, call, 1,
                         SCMP_CMP(flags_argument, SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)) == 0;
  }
  // A sanitizer tests whether memory can be read by writing it into a pipe, and writes its
  // reports on standard error: a build with one lets it (and is for tests only).
  if (kSanitizedBuild) {
    for (const int call : {SCMP_SYS(pipe2), SCMP_SYS(write)})
      built = built && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
  }
  // Reading a descriptor's flags, and nothing else of fcntl.
  built = built &&
          ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, F_GETFL)) == 0;
  const bool loaded = built && ::seccomp_load(filter) == 0;
  ::seccomp_release(filter);
  return loaded;
}

}  // namespace foldercsv
