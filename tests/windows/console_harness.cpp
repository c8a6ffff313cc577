// Runs a program on a console of its own and gives back what the console shows.
//
//   foldercsv_console_harness CODE_PAGE OUTPUT PROGRAM [ARGS...]
//
// CODE_PAGE is the console's output code page (0 leaves it as it is); OUTPUT is what the program
// gets as standard output: `screen`, the console's screen buffer, or `input`, the console's input
// buffer, a console handle that refuses every write. The program's standard input is the console's
// input, its standard error the harness's. Once it has ended, the screen's rows, from the first to
// the cursor's, go to the harness's standard output as UTF-8, each without its trailing spaces and
// followed by a line feed but the last; the exit status is the program's, or 255 when the harness
// failed, which it says on its standard error.
//
// The harness first starts itself again with CREATE_NO_WINDOW: Wine then gives the new process a
// console without a window, which it cannot give a process that asks for one itself.
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr wchar_t kOnConsole[] = L"--on-console";
constexpr SHORT kColumns = 400;  // wide enough that no row of the tests wraps
constexpr SHORT kRows = 2000;
constexpr DWORD kHarnessFailed = 255;

/// A kernel handle, closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

/// Says on standard error what failed, and gives the harness's failure status.
DWORD Fail(std::string_view what) {
  const std::string text =
      "console harness: " + std::string(what) + " failed, error " + std::to_string(GetLastError()) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return kHarnessFailed;
}

/// `arg` as one argument of a command line; the tests' arguments hold no quotation marks.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t") == std::wstring::npos) return arg;
  return L'"' + arg + L'"';
}

std::wstring CommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const std::wstring& arg : args) line += (line.empty() ? L"" : L" ") + Quoted(arg);
  return line;
}

/// Starts `args` (the program first) with `startup`, waits until it ends and gives its exit
/// status, or the harness's failure status.
DWORD RunToEnd(const std::vector<std::wstring>& args, STARTUPINFOW& startup, DWORD flags) {
  std::wstring line = CommandLine(args);
  PROCESS_INFORMATION process = {};
  // A start that Wine refuses under load is tried twice more, as the test's own starts are.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = CreateProcessW(args[0].c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                             &startup, &process) != 0;
  }
  if (!started) return Fail("starting a process");
  const Handle process_handle(process.hProcess);
  const Handle thread_handle(process.hThread);
  DWORD status = kHarnessFailed;
  WaitForSingleObject(process_handle.get(), INFINITE);
  if (!GetExitCodeProcess(process_handle.get(), &status)) return Fail("reading the exit status");
  return status;
}

/// Starts the harness again, on a console of its own, with the same arguments and standard
/// handles.
DWORD RelaunchOnConsole(const std::vector<std::wstring>& args) {
  wchar_t own_path[MAX_PATH];
  if (GetModuleFileNameW(nullptr, own_path, MAX_PATH) == 0) return Fail("finding the harness");
  std::vector<std::wstring> relaunch = {own_path, kOnConsole};
  relaunch.insert(relaunch.end(), args.begin() + 1, args.end());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  return RunToEnd(relaunch, startup, CREATE_NO_WINDOW);
}

Handle OpenConsoleBuffer(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  return Handle(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherited, OPEN_EXISTING, 0, nullptr));
}

/// Makes the screen buffer `screen` kColumns by kRows, blank, with the cursor at its start.
bool ClearScreen(HANDLE screen) {
  DWORD written = 0;
  return SetConsoleScreenBufferSize(screen, COORD{kColumns, kRows}) &&
         FillConsoleOutputCharacterW(screen, L' ', DWORD{kColumns} * kRows, COORD{0, 0}, &written) &&
         SetConsoleCursorPosition(screen, COORD{0, 0});
}

/// The screen's rows up to the cursor's, as UTF-8, each without its trailing spaces.
bool ReadScreen(HANDLE screen, std::string& utf8) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return false;
  std::wstring text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring cells(kColumns, L' ');
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(screen, cells.data(), kColumns, COORD{0, row}, &read)) return false;
    cells.resize(read);
    cells.erase(cells.find_last_not_of(L' ') + 1);
    text += (row == 0 ? L"" : L"\n") + cells;
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  utf8.assign(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  return true;
}

/// On the console, with `args` as the harness was given them after relaunching: runs the program on
/// it, then writes out the screen.
DWORD RunOnConsole(const std::vector<std::wstring>& args) {
  if (args.size() < 5 || (args[3] != L"screen" && args[3] != L"input")) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return Fail("reading the arguments");
  }
  const Handle screen = OpenConsoleBuffer(L"CONOUT$");
  const Handle input = OpenConsoleBuffer(L"CONIN$");
  if (!screen.valid() || !input.valid()) return Fail("opening the console");
  if (!ClearScreen(screen.get())) return Fail("clearing the screen");
  const UINT code_page = static_cast<UINT>(std::wcstoul(args[2].c_str(), nullptr, 10));
  if (code_page != 0 && !SetConsoleOutputCP(code_page)) return Fail("setting the code page");

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = args[3] == L"screen" ? screen.get() : input.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const DWORD status = RunToEnd(std::vector<std::wstring>(args.begin() + 4, args.end()), startup, 0);

  std::string shown;
  if (!ReadScreen(screen.get(), shown)) return Fail("reading the screen");
  DWORD written = 0;
  if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), shown.data(), static_cast<DWORD>(shown.size()), &written,
                 nullptr)) {
    return Fail("writing out the screen");
  }
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> args(argv, argv + argc);
  if (args.size() > 1 && args[1] == kOnConsole) {
    return static_cast<int>(RunOnConsole(args));
  }
  return static_cast<int>(RelaunchOnConsole(args));
}
