// The POSIX stand-in for the Shell: a folder of the file system, its entries as items, and the
// columns that a file manager shows for them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "shell/com_error.h"
#include "shell/linux/columns_posix.h"
#include "shell/linux/entries/directory_reader_posix.h"
#include "shell/linux/entries/entry_posix.h"
#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/media/media_posix.h"
#include "shell/linux/media/reader_pool.h"
#include "shell/shell.h"

namespace foldercsv {
namespace {

DirectoryReader directory_reader = &readdir;

/// The HRESULT that the Windows Shell gives for a failed system call.
HResult HResultFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return kEAccessDenied;
    case ENOMEM:
      return kEOutOfMemory;
    case ENOENT:
    case ENOTDIR:
      return static_cast<HResult>(0x80070003);  // the path was not found
    default:
      return kEFail;
  }
}

/// Owns a directory stream.
class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* dir) : dir_(dir) {}
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream() {
    if (dir_ != nullptr) closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

/// A name's first sixteen bytes as two numbers that order as the bytes do (a name holds no null
/// byte, so padding with zeros keeps the order), and where the whole name is kept.
struct SortKey {
  std::uint64_t high;
  std::uint64_t low;
  std::size_t offset;
  std::size_t length;
};

/// Up to the first eight of `bytes` as a big-endian number, padded with zero bytes.
std::uint64_t LeadingBytes(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value = (value << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
  }
  return value;
}

/// A folder's entry names, each followed by a null byte, in one block of memory: once sorted, in
/// byte order, so that the rows read the block from front to back.
class NameList {
 public:
  /// Adds `name`; its place is set by Sort.
  void Add(std::string_view name) {
    const std::string_view rest = name.substr(std::min<std::size_t>(name.size(), 8));
    keys_.push_back({LeadingBytes(name), LeadingBytes(rest), block_.size(), name.size()});
    block_.append(name);
    block_ += '\0';
  }

  /// Puts the names in byte order, each once. Most comparisons are settled by the keys' numbers,
  /// without a call to compare the names' bytes.
  void Sort() {
    std::sort(keys_.begin(), keys_.end(), [this](const SortKey& a, const SortKey& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return PastKey(a) < PastKey(b);
    });
    // Some file systems (NFS, FUSE, any under a concurrent rename) can list a name twice in a pass.
    keys_.erase(std::unique(keys_.begin(), keys_.end(),
                            [this](const SortKey& a, const SortKey& b) { return Bytes(a) == Bytes(b); }),
                keys_.end());
    std::string sorted;
    sorted.reserve(block_.size());
    for (SortKey& key : keys_) {
      const std::size_t offset = sorted.size();
      sorted.append(Bytes(key)) += '\0';
      key.offset = offset;
    }
    block_.swap(sorted);
  }

  std::size_t size() const { return keys_.size(); }
  /// Name `index` in byte order, followed by a null byte.
  std::string_view operator[](std::size_t index) const { return Bytes(keys_[index]); }

 private:
  std::string_view Bytes(const SortKey& key) const { return {block_.data() + key.offset, key.length}; }
  /// The bytes of a name past the sixteen that its key holds; empty for a shorter name. Names
  /// with equal keys are either both shorter and alike, or both longer.
  std::string_view PastKey(const SortKey& key) const {
    return Bytes(key).substr(std::min<std::size_t>(key.length, 16));
  }

  std::string block_;
  std::vector<SortKey> keys_;
};

/// A folder's entries as they stood when the items were asked for, sorted by name in byte order.
struct Listing {
  explicit Listing(FileDescriptor fd) : folder_fd(std::move(fd)), describer(folder_fd.get()) {}

  /// The media values of entry `index`, named `name`, as examined in `entry`: only a regular file
  /// (or a link's target) of a content type that a media reader reads is opened. Null for any
  /// other entry. The files of the entries after it go to the readers ahead of their rows.
  std::unique_ptr<PropertyList> ReadMediaValues(std::size_t index, std::string_view name,
                                                EntryStatus& entry) {
    std::optional<Ticket> ticket;
    if (const auto sent = ahead_.find(index); sent != ahead_.end()) {
      ticket = sent->second.ticket;
      ahead_.erase(sent);
    } else {
      // Not looked at yet, or passed over for its name (a link named otherwise than its target).
      ticket = Send(name, entry);
    }
    // Only a folder whose files go to readers has the files after them looked at: in one whose
    // media files are all placeholders, that would be a second type look-up for every entry.
    if (ticket) SendAhead(index);
    return ticket ? media.Take(*ticket) : nullptr;
  }

  /// Puts into `entry` what was found of entry `index` when its file was sent ahead of its row,
  /// which its file's values describe; false when it was not looked at ahead.
  bool TakeExaminedAhead(std::size_t index, EntryStatus& entry) const {
    if (ahead_.empty()) return false;
    const auto sent = ahead_.find(index);
    if (sent == ahead_.end()) return false;
    entry = sent->second.entry;
    return true;
  }

  /// Whether ReadMediaValues may find values for the entry `name`, told without opening it.
  bool MayHaveMediaValues(std::string_view name, EntryStatus& entry) {
    return HoldsBytes(entry) && media.Reads(describer.ContentType(name, entry));
  }

  FileDescriptor folder_fd;
  NameList names;
  EntryDescriber describer;
  MediaDescriber media;

 private:
  /// How many files are on their way past the row being written: as many as the readers hold, to
  /// keep every reader busy, and few enough that what waits for its row stays small, and that
  /// their descriptors stay within the process's limit.
  static std::size_t Window() {
    static const std::size_t window =
        std::min(kQueuedPerReader * static_cast<std::size_t>(UsableCores()), DescriptorsToSpare());
    return window;
  }
  /// How many entries past that row are looked at for such files.
  static constexpr std::size_t kLookahead = 256;

  /// Sends the files of the entries after `index` that a reader reads, while fewer than Window
  /// are on their way. An entry whose name is of no such type is passed over without a look.
  void SendAhead(std::size_t index) {
    next_ahead_ = std::max(next_ahead_, index + 1);
    for (; next_ahead_ < names.size() && next_ahead_ <= index + kLookahead && media.pending() < Window();
         ++next_ahead_) {
      const std::string_view name = names[next_ahead_];
      if (!media.Reads(describer.ContentTypeOfFile(name))) continue;
      Ahead& ahead = ahead_[next_ahead_];
      ExamineEntry(folder_fd.get(), name.data(), ahead.entry);
      ahead.ticket = Send(name, ahead.entry);
    }
  }

  /// Sends the file of the entry `name` as examined in `entry` to its reader, if it holds bytes.
  std::optional<Ticket> Send(std::string_view name, EntryStatus& entry) {
    if (!HoldsBytes(entry)) return std::nullopt;
    return media.Send(folder_fd.get(), name.data(), describer.ContentType(name, entry));
  }

  /// Whether the entry is a regular file with bytes in it: an empty file holds no metadata, and
  /// is not opened.
  static bool HoldsBytes(const EntryStatus& entry) {
    return entry.examined && S_ISREG(entry.status.stx_mode) && entry.status.stx_size != 0;
  }

  /// An entry looked at ahead of its row: how it was found, and its file's ticket if it was sent.
  struct Ahead {
    EntryStatus entry;
    std::optional<Ticket> ticket;
  };

  std::size_t next_ahead_ = 0;  // the first entry not yet looked at ahead of its row
  std::map<std::size_t, Ahead> ahead_;
};

/// Opens the folder at `path` to be listed, without changing its access time where the system
/// allows that (the caller owns the folder), as the media files are opened; the owner is empty
/// when the folder cannot be opened.
FileDescriptor OpenFolderToList(const char* path) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = ::open(path, kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(path, kFlags);
  return FileDescriptor(fd);
}

void ReadNames(int folder_fd, NameList& names) {
  // The directory stream takes its own descriptor, so that the listing's stays usable for statx.
  const int stream_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (stream_fd < 0) RaiseComError(HResultFromErrno(errno));
  FileDescriptor stream_owner(stream_fd);
  DirectoryStream dir(fdopendir(stream_fd));
  if (dir.get() == nullptr) RaiseComError(HResultFromErrno(errno));
  stream_owner.release();

  for (;;) {
    errno = 0;
    const dirent* entry = directory_reader(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.Add(name);
  }
  if (errno != 0) RaiseComError(HResultFromErrno(errno));
  names.Sort();
}

/// Owns the storage of one released object, if any.
struct SpareStorage {
  ~SpareStorage() { ::operator delete(storage); }
  void* storage = nullptr;
};

class PosixItem final : public ShellItem {
 public:
  PosixItem(std::shared_ptr<Listing> listing, std::size_t index)
      : listing_(std::move(listing)), index_(index), name_(listing_->names[index]) {}

  // A table's items are made and released one after another: the storage of the one released
  // last serves the next, without the allocator. (The Shell's objects live on one thread.)
  static void* operator new(std::size_t size) {
    if (void* storage = std::exchange(spare_.storage, nullptr)) return storage;
    return ::operator new(size);
  }
  static void operator delete(void* storage) {
    if (spare_.storage == nullptr) {
      spare_.storage = storage;
    } else {
      ::operator delete(storage);
    }
  }

  /// How many of the first columns may hold text: those of the file system, and the media
  /// columns too where the entry's type is one that a reader reads.
  std::int32_t ColumnsWithText() {
    if (!examined_) Examine();
    if (!media_read_ && !listing_->MayHaveMediaValues(name_, entry_)) media_read_ = true;
    return media_read_ && media_values_ == nullptr ? kEntryColumnCount : kColumnCount;
  }

  /// Points `text` at the UTF-8 form of column `column`'s text where the describer keeps it plain.
  bool DescribePlain(std::int32_t column, std::string_view& text) {
    if (!IsMediaColumn(column)) {
      if (column > 0 && !examined_) Examine();
      return listing_->describer.DescribePlain(column, name_, entry_, text);
    }
    // The media columns of an entry without values are empty; the others' are asked.
    if (!media_read_) ReadValues();
    if (media_values_ != nullptr) return false;
    text = {};
    return true;
  }

  /// Puts the text of column `column` into `text`.
  void Describe(std::int32_t column, std::wstring& text) {
    // Each entry is examined, and its values read, once, the first time a cell needs them; the
    // steps that do that are kept off this path, which every cell takes, and which ends in at
    // most one call.
    if (!IsMediaColumn(column)) {
      if (column > 0 && !examined_) {
        ExamineAndDescribe(column, text);
        return;
      }
      listing_->describer.Describe(column, name_, entry_, text);
      return;
    }
    // The values are read for the first media column asked and kept for the row. Most entries
    // have none: their media columns are empty without a look at the column.
    if (!media_read_) {
      ReadValuesAndDescribe(column, text);
      return;
    }
    if (media_values_ == nullptr) {
      text.clear();
      return;
    }
    const PropertyInfo& info = MediaColumnInfo(column);
    info.form(*media_values_, info.property, text);
  }

 private:
  void Examine() {
    if (!listing_->TakeExaminedAhead(index_, entry_))
      ExamineEntry(listing_->folder_fd.get(), name_.data(), entry_);
    examined_ = true;
  }

  [[gnu::noinline]] void ExamineAndDescribe(std::int32_t column, std::wstring& text) {
    Examine();
    Describe(column, text);
  }

  [[gnu::noinline]] void ReadValues() {
    if (!examined_) Examine();
    media_values_ = listing_->ReadMediaValues(index_, name_, entry_);
    media_read_ = true;
  }

  [[gnu::noinline]] void ReadValuesAndDescribe(std::int32_t column, std::wstring& text) {
    ReadValues();
    Describe(column, text);
  }

  std::shared_ptr<Listing> listing_;
  std::size_t index_;
  std::string_view name_;  // in the listing's block, followed by a null byte
  bool examined_ = false;
  EntryStatus entry_;
  bool media_read_ = false;
  std::unique_ptr<PropertyList> media_values_;  // null: no reader found values in the entry
  static inline SpareStorage spare_;
};

class PosixItems final : public ShellItems {
 public:
  explicit PosixItems(std::shared_ptr<Listing> listing) : listing_(std::move(listing)) {}

  std::int32_t Count() override { return static_cast<std::int32_t>(listing_->names.size()); }

  Holder<ShellItem> Item(std::int32_t index) override {
    if (index < 0 || static_cast<std::size_t>(index) >= listing_->names.size()) return {};
    return Holder<ShellItem>(std::make_unique<PosixItem>(listing_, static_cast<std::size_t>(index)));
  }

 private:
  std::shared_ptr<Listing> listing_;
};

class PosixFolder final : public ShellFolder {
 public:
  explicit PosixFolder(std::string path) : path_(std::move(path)) {}

  std::wstring GetHeading(std::int32_t column) override {
    return column >= 0 && column < kColumnCount ? HeadingOf(column) : L"";
  }

  void ReadDetailsOf(const Holder<ShellItem>& item, std::int32_t column, std::wstring& text) override {
    if (item.empty() || column < 0 || column >= kColumnCount) {
      text.clear();
      return;
    }
    static_cast<PosixItem&>(item.Get()).Describe(column, text);
  }

  bool ReadPlainDetailsOf(const Holder<ShellItem>& item, std::int32_t column,
                          std::string_view& text) override {
    if (item.empty() || column < 0 || column >= kColumnCount) return false;
    return static_cast<PosixItem&>(item.Get()).DescribePlain(column, text);
  }

  std::int32_t ColumnsWithText(const Holder<ShellItem>& item) override {
    return item.empty() ? kColumnCount : static_cast<PosixItem&>(item.Get()).ColumnsWithText();
  }

  Holder<ShellItems> Items() override {
    FileDescriptor folder_fd = OpenFolderToList(path_.c_str());
    if (folder_fd.get() < 0) RaiseComError(HResultFromErrno(errno));
    auto listing = std::make_shared<Listing>(std::move(folder_fd));
    ReadNames(listing->folder_fd.get(), listing->names);
    return Holder<ShellItems>(std::make_unique<PosixItems>(std::move(listing)));
  }

 private:
  std::string path_;
};

class PosixShell final : public Shell {
 public:
  Holder<ShellFolder> NameSpace(const std::wstring& path) override {
    if (platform::GetPathKind(path) != platform::PathKind::kFolder) return {};
    return Holder<ShellFolder>(std::make_unique<PosixFolder>(EncodeEscapedUtf8(path)));
  }
};

}  // namespace

void RaiseComError(HResult hresult) { throw _com_error(hresult); }

void SetDirectoryReader(DirectoryReader reader) { directory_reader = reader != nullptr ? reader : &readdir; }

bool InitializeApartment() { return true; }

void UninitializeApartment() {}

Holder<Shell> CreateShell() { return Holder<Shell>(std::make_unique<PosixShell>()); }

}  // namespace foldercsv
