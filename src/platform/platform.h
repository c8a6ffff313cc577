// The platform calls that the run needs besides the Shell: paths, files, standard streams and
// the console's character set.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace foldercsv::platform {

/// Longest path that the platform takes, in the units of PathLength, without a terminating null.
extern const std::size_t kMaxPath;
/// Longest directory part that a path split keeps.
extern const std::size_t kMaxDirectory;
/// Longest file-name part that a path split keeps.
extern const std::size_t kMaxFileName;
/// The separator at which a file argument is cut to its folder.
extern const wchar_t kFileSeparator;
/// Whether a file argument whose last separator is its first character is cut to that separator,
/// the root folder (`/a.jpg` to `/`), rather than to the empty path before it.
extern const bool kKeepsRootSeparator;
/// The characters that end a directory part when a path is split.
extern const std::wstring_view kPathSeparators;
/// Whether a path may begin with a drive designator such as `C:`.
extern const bool kHasDrives;

/// The length of `path` in the units of the platform's path limit: UTF-16 units on Windows,
/// bytes of the encoded path elsewhere.
std::size_t PathLength(const std::wstring& path);

enum class PathKind { kUnreadable, kFolder, kOther };

/// What stands under `path`, links followed; kUnreadable when its attributes cannot be read.
PathKind GetPathKind(const std::wstring& path);

/// Whether something, a file or a folder, stands under `path`.
bool PathExists(const std::wstring& path);

struct WorkingDirectory {
  enum class Status { kFound, kTooLong, kGone };
  Status status;
  std::wstring path;
};

/// The process's working directory as a full path of at most kMaxPath units (see PathLength).
WorkingDirectory GetWorkingDirectory();

/// A file created for writing, shared for reading and writing while open; closed when destroyed.
class OutputFile {
 public:
  enum class CreateResult { kCreated, kTaken, kFailed };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  /// Creates a new file under `path`, never opening one that exists: kTaken when something
  /// stands there already, kFailed when it cannot be created for another reason.
  CreateResult CreateNew(const std::wstring& path);
  /// Hands all of `bytes` to the operating system; false when that is refused.
  bool Write(std::string_view bytes);
  /// Closes the file; false when the system reports that it could not be written out.
  bool Close();
  bool is_open() const { return handle_ != kClosed; }

 private:
  static constexpr long long kClosed = -1;
  long long handle_ = kClosed;
};

/// Writes `bytes` to standard output unchanged; false when the write is refused.
bool WriteStandardOutput(std::string_view bytes);

/// Writes `text` to standard error unchanged, at once.
void WriteStandardError(std::string_view text);

/// The line break of the platform's text files: a line feed, or CR LF on Windows.
extern const std::string_view kTextLineBreak;

/// Whether standard output is a terminal (on Windows, a console).
bool IsStandardOutputTerminal();

/// Whether standard error is a terminal (on Windows, a console).
bool IsStandardErrorTerminal();

/// Whether `c` is one of the invisible bidirectional format marks U+200E, U+200F, U+202A to
/// U+202E and U+2066 to U+2069, which the Windows Shell puts into dates. The console copy leaves
/// them out where it cannot show them as they are.
constexpr bool IsBidiMark(wchar_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

/// Converts wide text for standard output, and writes what it converted there.
class ConsoleCharset {
 public:
  virtual ~ConsoleCharset() = default;
  /// Appends `text` converted to `out`, each line feed as CR LF; a character that the character
  /// set cannot show becomes its default character, but a bidirectional mark (IsBidiMark) that
  /// would not show as itself is left out. A lone surrogate, which the file holds as U+FFFD,
  /// becomes U+FFFD where the set has it.
  virtual void Append(std::wstring_view text, std::string& out) const = 0;
  /// Writes `bytes`, in the form that Append makes, to standard output; false when the write is
  /// refused.
  virtual bool Write(std::string_view bytes) const { return WriteStandardOutput(bytes); }
};

/// The character set of the user's locale. Raises std::runtime_error ("bad locale name") when
/// no conversion at all can be set up.
std::unique_ptr<ConsoleCharset> OpenUserCharset();

/// The character set for standard output as it stands: on a Windows console the console's own
/// wide characters, anywhere else the user's (OpenUserCharset, whose failure it raises).
std::unique_ptr<ConsoleCharset> OpenStandardOutputCharset();

}  // namespace foldercsv::platform
