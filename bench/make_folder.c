/* Fills a folder with a given number of entries: files of mixed extensions and sizes, a few
   subfolders and links, and names that the content-type guess matches whole. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *const kExtensions[] = {
    ".txt", ".jpg",  ".png", ".c",  ".h",   ".cpp", ".pdf", ".mp3", ".tar.gz", ".json",
    ".xml", ".html", ".py",  ".sh", ".odt", ".zip", ".JPG", ".md",  ".log",    "",
};
static const char *const kWholeNames[] = {"Makefile", "README", "core", "ChangeLog", "COPYING"};

/* Sizes that spread over the units a size column shows: bytes, kB, MB, GB (all sparse). */
static off_t SizeOf(unsigned n) {
  static const off_t kSizes[] = {0, 1, 17, 999, 1000, 4096, 65535, 1234567, 50000000, 3000000000LL};
  return kSizes[(n * 2654435761u >> 7) % (sizeof kSizes / sizeof kSizes[0])] + (off_t)(n % 97);
}

static int MakeFile(const char *name, off_t size) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return -1;
  const int sized = ftruncate(fd, size);
  return close(fd) == 0 && sized == 0 ? 0 : -1;
}

static int MakeEntry(unsigned n) {
  char name[64];
  const unsigned kinds = sizeof kExtensions / sizeof kExtensions[0];
  if (n % 1000 == 7) {
    snprintf(name, sizeof name, "folder%07u", n);
    return mkdir(name, 0755);
  }
  if (n % 1000 == 11) {
    snprintf(name, sizeof name, "link%07u.txt", n);
    return symlink("README", name);
  }
  if (n % 500 == 3) {
    snprintf(name, sizeof name, "%s%s%u", kWholeNames[n / 500 % 5], n % 1000 < 500 ? "." : "-", n);
    return MakeFile(name, SizeOf(n));
  }
  snprintf(name, sizeof name, "file%07u%s", n, kExtensions[n % kinds]);
  return MakeFile(name, SizeOf(n));
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FOLDER COUNT\n", argv[0]);
    return 2;
  }
  const unsigned count = (unsigned)strtoul(argv[2], NULL, 10);
  if (mkdir(argv[1], 0755) != 0 || chdir(argv[1]) != 0) {
    perror(argv[1]);
    return 1;
  }
  if (count > 0 && MakeFile("README", 12) != 0) return 1;
  for (unsigned n = 1; n < count; ++n) {
    if (MakeEntry(n) != 0) {
      perror("entry");
      return 1;
    }
  }
  return 0;
}
