// Whole runs of the built program from a Windows test, through CreateProcessW.
#include "program_run.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace foldercsv::testing {
namespace {

/// A kernel handle, closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = nullptr;
};

/// A new file for a child's output, which the child inherits.
Handle CreateOutputFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  return Handle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string ReadAll(HANDLE handle) {
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(handle, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
  return bytes;
}

/// `arg` as one argument of a command line; the tests' arguments hold no quotation marks.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t") == std::wstring::npos) return arg;
  return L'"' + arg + L'"';
}

std::wstring TempRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  return HostPath(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp");
}

}  // namespace

WindowsTempFolder::WindowsTempFolder() {
  static std::atomic<int> counter{0};
  for (;;) {
    path_ = TempRoot() + L"\\foldercsv-wine-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(counter++);
    if (CreateDirectoryW(path_.c_str(), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

WindowsTempFolder::~WindowsTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

std::wstring HostPath(std::string_view path) {
  std::wstring windows = L"Z:";
  for (const char c : path) windows += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  while (windows.size() > 3 && windows.back() == L'\\') windows.pop_back();
  return windows;
}

std::string ReadBytes(const std::wstring& path) {
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() ? ReadAll(file.get()) : std::string();
}

bool WriteBytes(const std::wstring& path, std::string_view bytes) {
  const Handle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file.valid() &&
         WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::string EncodeUtf8(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::vector<std::wstring> FilesIn(const std::wstring& path) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path))) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ProgramOutcome RunProgram(const std::wstring& program, const std::vector<std::wstring>& args,
                          const std::wstring& cwd) {
  std::wstring command_line = Quoted(program);
  for (const std::wstring& arg : args) command_line += L' ' + Quoted(arg);
  // Files rather than pipes: Wine's desktop process, which the child may start, inherits the
  // child's standard handles and would hold a pipe open for seconds after the child ends.
  const WindowsTempFolder capture;
  ProgramOutcome outcome;
  {
    const Handle out = CreateOutputFile(capture / L"stdout");
    const Handle err = CreateOutputFile(capture / L"stderr");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process = {};
    // Wine, with many programs starting at once, now and then fails to start one that starts at
    // the next try: a refused start is tried twice more before it counts.
    for (int attempt = 0; attempt < 3 && !outcome.started; ++attempt) {
      outcome.started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                       DETACHED_PROCESS, nullptr, cwd.c_str(), &startup, &process) != 0;
      if (!outcome.started) outcome.start_error = GetLastError();
    }
    if (!outcome.started) return outcome;
    const Handle process_handle(process.hProcess);
    const Handle thread_handle(process.hThread);
    WaitForSingleObject(process_handle.get(), INFINITE);
    GetExitCodeProcess(process_handle.get(), &outcome.status);
  }
  outcome.out = ReadBytes(capture / L"stdout");
  outcome.err = ReadBytes(capture / L"stderr");
  return outcome;
}

}  // namespace foldercsv::testing
