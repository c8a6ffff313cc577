// POSIX implementation of the platform calls: paths are bytes, decoded and encoded as escaped UTF-8.
#include "platform/platform.h"

#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <vector>

#include "platform/fault.h"
#include "platform/utf8.h"

namespace foldercsv::platform {

const std::size_t kMaxPath = PATH_MAX - 1;
const std::size_t kMaxDirectory = PATH_MAX - 1;
const std::size_t kMaxFileName = NAME_MAX;
const wchar_t kFileSeparator = L'/';
const bool kKeepsRootSeparator = true;
const std::wstring_view kPathSeparators = L"/";
const bool kHasDrives = false;

namespace {

std::string NativePath(const std::wstring& path) { return EncodeEscapedUtf8(path); }

/// Waits until `fd` takes bytes again; false when it cannot be waited for.
bool WaitUntilWritable(int fd) {
  pollfd descriptor{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&descriptor, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // A descriptor made non-blocking by whoever opened it is full for now, not refused.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilWritable(fd)) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

/// Owns a locale object of the C library.
class LocaleHandle {
 public:
  explicit LocaleHandle(locale_t locale) : locale_(locale) {}
  LocaleHandle(LocaleHandle&& other) noexcept : locale_(other.locale_) { other.locale_ = kNone; }
  LocaleHandle& operator=(LocaleHandle&&) = delete;
  ~LocaleHandle() {
    if (locale_ != kNone) freelocale(locale_);
  }
  locale_t get() const { return locale_; }

 private:
  static inline const locale_t kNone = static_cast<locale_t>(0);
  locale_t locale_;
};

class Utf8Charset final : public ConsoleCharset {
 public:
  void Append(std::wstring_view text, std::string& out) const override { AppendUtf8Lines(text, out); }
};

class AsciiCharset final : public ConsoleCharset {
 public:
  void Append(std::wstring_view text, std::string& out) const override {
    for (const wchar_t c : text) {
      if (c == L'\n') {
        out += "\r\n";
      } else if (!IsBidiMark(c)) {
        out += c >= 0 && c < 0x80 ? static_cast<char>(c) : '?';
      }
    }
  }
};

/// Any other character set of the C library, converted one character at a time; a bidirectional
/// mark that it lacks is left out.
class LocaleCharset final : public ConsoleCharset {
 public:
  explicit LocaleCharset(LocaleHandle locale) : locale_(std::move(locale)) {
    // A lone surrogate, an invalid byte of a name, is U+FFFD in the file: shown so where the
    // set has that character (GB18030 has), so that both copies agree.
    const locale_t previous = uselocale(locale_.get());
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(bytes, L'\uFFFD', &state);
    if (length != static_cast<std::size_t>(-1)) replacement_.assign(bytes, length);
    uselocale(previous);
  }

  void Append(std::wstring_view text, std::string& out) const override {
    const locale_t previous = uselocale(locale_.get());
    char bytes[MB_LEN_MAX];
    for (const wchar_t c : text) {
      if (c == L'\n') {
        out += "\r\n";
        continue;
      }
      std::mbstate_t state{};
      const std::size_t length = std::wcrtomb(bytes, c, &state);
      if (length == static_cast<std::size_t>(-1)) {
        if (c >= 0xD800 && c <= 0xDFFF) {
          out += replacement_;
        } else if (!IsBidiMark(c)) {
          out += '?';
        }
      } else {
        out.append(bytes, length);
      }
    }
    uselocale(previous);
  }

 private:
  LocaleHandle locale_;
  std::string replacement_ = "?";  // what a lone surrogate becomes
};

/// The locale name that the C library takes for character types: LC_ALL, LC_CTYPE, then LANG.
std::string UserLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

bool NamesUtf8(std::string_view codeset) {
  std::string folded;
  for (const char c : codeset) {
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

}  // namespace

std::size_t PathLength(const std::wstring& path) { return NativePath(path).size(); }

PathKind GetPathKind(const std::wstring& path) {
  struct stat status;
  if (::stat(NativePath(path).c_str(), &status) != 0) return PathKind::kUnreadable;
  return S_ISDIR(status.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

bool PathExists(const std::wstring& path) {
  struct stat status;
  return ::lstat(NativePath(path).c_str(), &status) == 0;
}

WorkingDirectory GetWorkingDirectory() {
  // A directory whose path, with its null, does not fit in PATH_MAX bytes is refused as too long.
  std::vector<char> buffer(kMaxPath + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno == ERANGE) return {WorkingDirectory::Status::kTooLong, {}};
    return {WorkingDirectory::Status::kGone, {}};
  }
  return {WorkingDirectory::Status::kFound, DecodeEscapedUtf8(buffer.data())};
}

OutputFile::~OutputFile() { Close(); }

OutputFile::CreateResult OutputFile::CreateNew(const std::wstring& path) {
  const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? CreateResult::kTaken : CreateResult::kFailed;
  handle_ = fd;
  return CreateResult::kCreated;
}

bool OutputFile::Write(std::string_view bytes) {
  if (!is_open()) return false;
  const std::size_t allowed = TakeOutputFileAllowance(bytes.size());
  return WriteAll(static_cast<int>(handle_), bytes.substr(0, allowed)) && allowed == bytes.size();
}

bool OutputFile::Close() {
  if (!is_open()) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kClosed;
  return ::close(fd) == 0;
}

bool WriteStandardOutput(std::string_view bytes) { return WriteAll(STDOUT_FILENO, bytes); }

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

const std::string_view kTextLineBreak = "\n";

bool IsStandardOutputTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool IsStandardErrorTerminal() { return isatty(STDERR_FILENO) == 1; }

std::unique_ptr<ConsoleCharset> OpenUserCharset() {
  const std::string name = UserLocaleName();
  const std::size_t dot = name.find('.');
  const std::string named_codeset =
      dot == std::string::npos ? "" : name.substr(dot + 1, name.find('@', dot) - dot - 1);
  // A locale named for UTF-8 writes UTF-8 whether or not it is installed here, so the C library
  // need not load it (the alias list, its character tables and the converters' cache).
  if (NamesUtf8(named_codeset)) return std::make_unique<Utf8Charset>();
  LocaleHandle locale(newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0)));
  if (locale.get() == static_cast<locale_t>(0)) {
    // The locale is named but not installed here: its name still tells the character set.
    return std::make_unique<AsciiCharset>();
  }
  const std::string codeset = nl_langinfo_l(CODESET, locale.get());
  if (NamesUtf8(codeset)) return std::make_unique<Utf8Charset>();
  if (codeset == "ANSI_X3.4-1968") return std::make_unique<AsciiCharset>();
  return std::make_unique<LocaleCharset>(std::move(locale));
}

std::unique_ptr<ConsoleCharset> OpenStandardOutputCharset() { return OpenUserCharset(); }

}  // namespace foldercsv::platform
