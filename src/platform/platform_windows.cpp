// Windows implementation of the platform calls, on the wide-character Win32 API.
#include "platform/platform_windows.h"
#include "platform/platform.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

#include "platform/fault.h"
#include "platform/utf8.h"

namespace foldercsv::platform {

const std::size_t kMaxPath = MAX_PATH - 1;
const std::size_t kMaxDirectory = 255;
const std::size_t kMaxFileName = 255;
const wchar_t kFileSeparator = L'\\';
const bool kKeepsRootSeparator = false;
const std::wstring_view kPathSeparators = L"\\/";
const bool kHasDrives = true;

namespace {

bool WriteAll(HANDLE handle, std::string_view bytes) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

HANDLE AsHandle(long long handle) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(handle)); }

/// `text` without its bidirectional marks: `text` itself when it holds none, else a copy made in
/// `kept`.
std::wstring_view WithoutBidiMarks(std::wstring_view text, std::wstring& kept) {
  std::size_t i = 0;
  while (i < text.size() && !IsBidiMark(text[i])) ++i;
  if (i == text.size()) return text;
  kept.assign(text.substr(0, i));
  for (; i < text.size(); ++i) {
    if (!IsBidiMark(text[i])) kept += text[i];
  }
  return kept;
}

/// Writes all of `text` to the console `console`, in pieces that its buffer takes and that never
/// part a surrogate pair; false when the console refuses a piece.
bool WriteConsoleAll(HANDLE console, std::wstring_view text) {
  constexpr std::size_t kPiece = 8192;
  while (!text.empty()) {
    std::size_t piece = text.size() > kPiece ? kPiece : text.size();
    if (piece < text.size() && IS_HIGH_SURROGATE(text[piece - 1])) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(piece), &written, nullptr) || written == 0) {
      return false;
    }
    text.remove_prefix(written < piece ? written : piece);
  }
  return true;
}

/// A console, written in wide characters through WriteConsoleW, so that it draws each character as
/// itself whatever its code page. The text is held as UTF-8 until it is written. The bidirectional
/// marks are left out: the console would give each a cell of its own.
class WideConsoleCharset final : public ConsoleCharset {
 public:
  explicit WideConsoleCharset(HANDLE console) : console_(console) {}

  void Append(std::wstring_view text, std::string& out) const override {
    std::wstring kept;
    AppendUtf8Lines(WithoutBidiMarks(text, kept), out);
  }

  bool Write(std::string_view bytes) const override {
    return WriteConsoleAll(console_, DecodeEscapedUtf8(bytes));
  }

 private:
  HANDLE console_;
};

/// A Windows code page, through WideCharToMultiByte. The bidirectional marks are left out rather
/// than shown as default characters.
class CodePageCharset final : public ConsoleCharset {
 public:
  explicit CodePageCharset(UINT code_page) : code_page_(code_page) {}

  // Wine converts a surrogate pair that the code page lacks into two default characters, Windows
  // into one; each pair is converted on its own, so that it shows as one character on both.
  void Append(std::wstring_view text, std::string& out) const override {
    std::wstring kept;
    text = WithoutBidiMarks(text, kept);
    const std::size_t start = out.size();
    for (;;) {
      const std::size_t pair = FindSurrogatePair(text);
      Convert(text.substr(0, pair), out, nullptr);
      if (pair == std::wstring_view::npos) break;
      AppendPair(text.substr(pair, 2), out);
      text.remove_prefix(pair + 2);
    }
    ExpandLineFeeds(out, start);
  }

 private:
  static std::size_t FindSurrogatePair(std::wstring_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (IS_HIGH_SURROGATE(text[i]) && IS_LOW_SURROGATE(text[i + 1])) return i;
    }
    return std::wstring_view::npos;
  }

  /// Appends `text` converted; false when the conversion is refused, for instance because
  /// `used_default` is asked of a code page that cannot tell it.
  bool Convert(std::wstring_view text, std::string& out, BOOL* used_default) const {
    if (text.empty()) return true;
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(code_page_, 0, text.data(), length, nullptr, 0, nullptr, used_default);
    if (size <= 0) return false;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(size));
    WideCharToMultiByte(code_page_, 0, text.data(), length, out.data() + start, size, nullptr, nullptr);
    return true;
  }

  /// Appends the surrogate pair `pair` converted, or one default character when the code page
  /// has no such character.
  void AppendPair(std::wstring_view pair, std::string& out) const {
    BOOL used_default = FALSE;
    const std::size_t start = out.size();
    if (!Convert(pair, out, &used_default)) {
      Convert(pair, out, nullptr);
    } else if (used_default) {
      out.resize(start);
      Convert(pair.substr(0, 1), out, nullptr);
    }
  }

  /// Turns each LF byte from `start` on into CR LF, as a text-mode stream stores it.
  static void ExpandLineFeeds(std::string& out, std::size_t start) {
    std::size_t feeds = 0;
    for (std::size_t i = start; i < out.size(); ++i) feeds += out[i] == '\n';
    if (feeds == 0) return;
    std::size_t from = out.size();
    out.resize(out.size() + feeds);
    for (std::size_t to = out.size(); from > start;) {
      const char c = out[--from];
      out[--to] = c;
      if (c == '\n') out[--to] = '\r';
    }
  }

  UINT code_page_;
};

}  // namespace

std::size_t PathLength(const std::wstring& path) { return path.size(); }

PathKind GetPathKind(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kUnreadable;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kOther;
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

WorkingDirectory GetWorkingDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer.data());
  if (length == 0) return {WorkingDirectory::Status::kGone, {}};
  if (length >= MAX_PATH) return {WorkingDirectory::Status::kTooLong, {}};
  return {WorkingDirectory::Status::kFound, std::wstring(buffer.data(), length)};
}

OutputFile::~OutputFile() { Close(); }

OutputFile::CreateResult OutputFile::CreateNew(const std::wstring& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::kTaken
                                                                       : CreateResult::kFailed;
  }
  handle_ = static_cast<long long>(reinterpret_cast<INT_PTR>(handle));
  return CreateResult::kCreated;
}

bool OutputFile::Write(std::string_view bytes) {
  if (!is_open()) return false;
  const std::size_t allowed = TakeOutputFileAllowance(bytes.size());
  return WriteAll(AsHandle(handle_), bytes.substr(0, allowed)) && allowed == bytes.size();
}

bool OutputFile::Close() {
  if (!is_open()) return true;
  const HANDLE handle = AsHandle(handle_);
  handle_ = kClosed;
  return CloseHandle(handle) != 0;
}

bool WriteStandardOutput(std::string_view bytes) { return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

void WriteStandardError(std::string_view text) { WriteAll(GetStdHandle(STD_ERROR_HANDLE), text); }

const std::string_view kTextLineBreak = "\r\n";

namespace {

/// Only a console has a mode: a file, a pipe or NUL has none.
bool IsConsole(DWORD standard_handle) {
  const HANDLE handle = GetStdHandle(standard_handle);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

bool IsStandardOutputTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool IsStandardErrorTerminal() { return IsConsole(STD_ERROR_HANDLE); }

std::unique_ptr<ConsoleCharset> OpenUserCharset() {
  UINT code_page = 0;
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&code_page), sizeof(code_page) / sizeof(WCHAR)) == 0) {
    throw std::runtime_error("bad locale name");
  }
  // A locale without an ANSI code page of its own writes in the system's.
  return OpenCodePageCharset(code_page != 0 ? code_page : GetACP());
}

std::unique_ptr<ConsoleCharset> OpenStandardOutputCharset() {
  // Made on a console too, so that a locale that fails fails alike wherever the output goes.
  std::unique_ptr<ConsoleCharset> user = OpenUserCharset();
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // Only a console has a mode: a file, a pipe or NUL takes the user's code page.
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) return user;
  return std::make_unique<WideConsoleCharset>(output);
}

std::unique_ptr<ConsoleCharset> OpenCodePageCharset(unsigned code_page) {
  return std::make_unique<CodePageCharset>(code_page);
}

}  // namespace foldercsv::platform
