/* The least that any exporter of a folder's table must do: read the folder, examine each entry
   once, and write one quoted row per entry to standard output and to a file, each stream written
   out at every line break. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int WriteAll(int fd, const char *bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) return -1;
    bytes += written;
    size -= (size_t)written;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FOLDER OUTPUT\n", argv[0]);
    return 2;
  }
  DIR *dir = opendir(argv[1]);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (dir == NULL || out < 0) {
    perror("floor");
    return 1;
  }
  char row[4096 + 64];
  const struct dirent *entry;
  while ((entry = readdir(dir)) != NULL) {
    struct stat status;
    if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const int length = snprintf(row, sizeof row, "\"%s\",\"%lld\",\"%lld\"\r\n", entry->d_name,
                                (long long)status.st_size, (long long)status.st_mtime);
    if (length < 0 || (size_t)length >= sizeof row) continue;
    if (WriteAll(STDOUT_FILENO, row, (size_t)length) != 0) return 1;
    if (WriteAll(out, row, (size_t)length) != 0) return 1;
  }
  closedir(dir);
  return close(out) == 0 ? 0 : 1;
}
