// Whole runs of the built program from a Windows test: temporary folders, files' bytes, and a child
// process whose standard output and error come back as bytes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace foldercsv::testing {

/// A new folder under the host's temporary folder (a Z:\ path under Wine), removed with everything
/// in it when it goes.
class WindowsTempFolder {
 public:
  WindowsTempFolder();
  WindowsTempFolder(const WindowsTempFolder&) = delete;
  WindowsTempFolder& operator=(const WindowsTempFolder&) = delete;
  ~WindowsTempFolder();

  const std::wstring& path() const { return path_; }
  std::wstring operator/(std::wstring_view name) const { return path_ + L'\\' + std::wstring(name); }

 private:
  std::wstring path_;
};

/// The Windows form of the host path `path`, on the drive that Wine maps to the root.
std::wstring HostPath(std::string_view path);

/// The bytes of the file at `path`; empty when there is none.
std::string ReadBytes(const std::wstring& path);

/// Creates or replaces the file at `path` with `bytes`; false when that fails.
bool WriteBytes(const std::wstring& path, std::string_view bytes);

/// The UTF-8 form of `text`.
std::string EncodeUtf8(std::wstring_view text);

/// The names in the folder at `path`, sorted.
std::vector<std::wstring> FilesIn(const std::wstring& path);

struct ProgramOutcome {
  DWORD status = 0;
  std::string out;
  std::string err;
  bool started = false;
  DWORD start_error = 0;  // why the last start failed
};

/// Runs the program at `program` with `args` after argument zero, in the working directory `cwd`,
/// without a console, until it ends; what it writes to standard output and error comes back as
/// bytes. `started` is false when it could not be started, for the reason in `start_error`.
ProgramOutcome RunProgram(const std::wstring& program, const std::vector<std::wstring>& args,
                          const std::wstring& cwd);

}  // namespace foldercsv::testing
