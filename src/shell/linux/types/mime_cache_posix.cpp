// Mapping a folder's MIME cache and searching its suffix tree's children as GLib does.
#include "shell/linux/types/mime_cache_posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foldercsv {

MappedFile::MappedFile(const std::string& path) {
  // Without waiting, should the path name a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  // Set before the checks below, so a folder or an empty file counts as opened while its bytes
  // stay empty.
  opened_ = true;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const auto size = static_cast<std::size_t>(status.st_size);
    void* const address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor, which is closed below on every path that opened it.
    if (address != MAP_FAILED) bytes_ = std::string_view(static_cast<const char*>(address), size);
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (!bytes_.empty()) ::munmap(const_cast<char*>(bytes_.data()), bytes_.size());
}

std::optional<std::uint32_t> FindChild(const MimeCache& tree, std::uint32_t count, std::uint32_t first,
                                       std::uint32_t character) {
  int low = 0;
  // An empty list, or a count too large for the file, gives -1 here, and the loop never runs.
  int high = static_cast<int>(tree.Count(count, 12)) - 1;
  while (low <= high && !tree.broken()) {
    const int middle = (low + high) / 2;
    // Nodes are 12 bytes apart and start with their character: with `first` 100 and `middle` 2,
    // the node is at 124.
    const std::uint32_t node = first + 12 * static_cast<std::uint32_t>(middle);
    const std::uint32_t found = tree.Word(node);
    if (found < character) {
      low = middle + 1;
    } else if (found > character) {
      high = middle - 1;
    } else {
      return node;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> RootChild(const MimeCache& tree, std::array<std::uint32_t, 256>& known,
                                       std::uint32_t count, std::uint32_t first, std::uint32_t character) {
  // The low byte alone picks the slot, so characters that differ only above it would share an
  // answer. Those from TreeCharacter never do: byte 0xE9 becomes 0xFFFFFFE9 and has slot 0xE9 to
  // itself.
  std::uint32_t& slot = known[character & 0xFF];
  if (slot == 0) {
    const std::optional<std::uint32_t> node = FindChild(tree, count, first, character);
    // A node where the header lies cannot be told from those marks, and is looked for each time.
    if (node && *node < 2) return node;
    slot = node.value_or(1);
  }
  if (slot == 1) return std::nullopt;
  return slot;
}

bool HasLeavesAlone(const MimeCache& tree, std::uint32_t count, std::uint32_t first) {
  for (std::uint32_t i = 0; i < tree.Count(count, 12); ++i) {
    // A leaf has 0 for its character. A read past the end gives 0 too, so the answer counts only
    // while the tree is not broken.
    if (tree.Word(first, 3 * std::uint64_t{i}) != 0) return false;
  }
  return true;
}

}  // namespace foldercsv
