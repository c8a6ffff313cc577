/* Runs one command with its standard output sent to a file and prints its wall-clock time in
   seconds (until the command ends), its peak resident memory in kilobytes, and its user and
   system CPU seconds, as wait4 reports them for it and for every process that it left behind: a
   subreaper, this program waits for those too (a process that the command's children started and
   did not wait for, such as foldercsv's reader maker), after taking the time. */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s STDOUT-FILE COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    perror("prctl");
    return 1;
  }
  const double start = Now();
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) {
      perror(argv[1]);
      _exit(127);
    }
    close(out);
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    perror("wait4");
    return 1;
  }
  const double seconds = Now() - start;
  struct rusage left;
  int left_status;
  while (wait4(-1, &left_status, 0, &left) > 0) {
    if (left.ru_maxrss > usage.ru_maxrss) usage.ru_maxrss = left.ru_maxrss;
    timeradd(&usage.ru_utime, &left.ru_utime, &usage.ru_utime);
    timeradd(&usage.ru_stime, &left.ru_stime, &usage.ru_stime);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed (status %d)\n", argv[2], status);
    return 1;
  }
  printf("%.6f %ld %.6f %.6f\n", seconds, usage.ru_maxrss,
         (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6,
         (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6);
  return 0;
}
