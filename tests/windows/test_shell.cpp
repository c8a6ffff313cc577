// A test Shell: an in-process COM server under the desktop Shell's class id whose NameSpace gives
// a fake folder describing the table in the file shell-table.txt of the folder asked for. When the
// server is unloaded it writes the references left on its objects to shell-references.txt there.
//
// shell-table.txt is UTF-8, one directive a line, its fields separated by tabs; in a field, \t,
// \n, \r and \\ stand for themselves and \uHHHH for one UTF-16 unit:
//   headings <h0> <h1> ...        the Shell's headings
//   row <v0> <v1> ...             one row's values
//   rows <n> <v0> <v1> ...        n rows, "{row}" in a value standing for the row's number
//   counts <c0> <c1> ...          what the collection's Count gives in turn, the last repeating
//   fail <call> <hresult> <text>  the call ("Item 3", "Value 1 2", ...) that fails, with error
//                                 information describing it as <text>
#include <ole2.h>
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_com.h"

namespace {

using foldercsv::testing::ComCensus;
using foldercsv::testing::ComTable;

constexpr CLSID kShellClass = {0x13709620, 0xC279, 0x11CE, {0xA4, 0x9E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr wchar_t kTableFile[] = L"\\shell-table.txt";
constexpr wchar_t kReportFile[] = L"\\shell-references.txt";

/// A file handle, closed when it goes.
class File {
 public:
  File(const std::wstring& path, DWORD access, DWORD disposition)
      : handle_(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (is_open()) CloseHandle(handle_);
  }
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

/// The whole content of the file at `path`; nothing when it cannot be read.
std::optional<std::string> ReadBytes(const std::wstring& path) {
  const File file(path, GENERIC_READ, OPEN_EXISTING);
  if (!file.is_open()) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
  return bytes;
}

std::wstring DecodeUtf8(std::string_view bytes) {
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), size);
  return text;
}

std::wstring Unescape(std::wstring_view field) {
  std::wstring text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != L'\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    const wchar_t code = field[++i];
    if (code == L'u' && i + 4 < field.size()) {
      text += static_cast<wchar_t>(std::stoul(std::wstring(field.substr(i + 1, 4)), nullptr, 16));
      i += 4;
    } else {
      text += code == L't' ? L'\t' : code == L'n' ? L'\n' : code == L'r' ? L'\r' : code;
    }
  }
  return text;
}

std::vector<std::wstring> SplitFields(std::wstring_view line) {
  std::vector<std::wstring> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find(L'\t', start);
    fields.push_back(Unescape(line.substr(start, tab == std::wstring_view::npos ? tab : tab - start)));
    if (tab == std::wstring_view::npos) return fields;
    start = tab + 1;
  }
}

/// The name of a call as the fakes' failures are keyed; the names are ASCII.
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += static_cast<char>(c);
  return narrow;
}

/// `values` for row `row`, each "{row}" replaced by its number.
std::vector<std::wstring> NumberedRow(const std::vector<std::wstring>& values, long row) {
  std::vector<std::wstring> numbered = values;
  const std::wstring number = std::to_wstring(row);
  for (std::wstring& value : numbered) {
    for (std::size_t at = value.find(L"{row}"); at != std::wstring::npos; at = value.find(L"{row}", at)) {
      value.replace(at, 5, number);
    }
  }
  return numbered;
}

void ApplyDirective(std::vector<std::wstring> fields, ComTable& table) {
  const std::wstring directive = fields.front();
  fields.erase(fields.begin());
  if (directive == L"headings") {
    table.headings = std::move(fields);
  } else if (directive == L"row") {
    table.rows.push_back(std::move(fields));
  } else if (directive == L"rows" && !fields.empty()) {
    const long count = std::stol(fields.front());
    fields.erase(fields.begin());
    for (long row = 0; row < count; ++row) table.rows.push_back(NumberedRow(fields, row));
  } else if (directive == L"counts") {
    for (const std::wstring& count : fields) table.counts.push_back(std::stol(count));
  } else if (directive == L"fail" && fields.size() == 3) {
    const auto hresult = static_cast<HRESULT>(std::stoul(fields[1], nullptr, 16));
    table.failures[Narrow(fields[0])] = {hresult, fields[2]};
  }
}

/// The table that the folder at `path` describes; nothing when it has no table file.
std::optional<ComTable> ReadTable(const std::wstring& path) {
  const std::optional<std::string> bytes = ReadBytes(path + kTableFile);
  if (!bytes) return std::nullopt;
  const std::wstring text = DecodeUtf8(*bytes);
  ComTable table;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring_view line = std::wstring_view(text).substr(start, end - start);
    if (!line.empty()) ApplyDirective(SplitFields(line), table);
    start = end + 1;
  }
  return table;
}

/// The fake objects of this process, and the folder whose report receives what they leave.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (folder_.empty()) return;
    const File file(folder_ + kReportFile, GENERIC_WRITE, CREATE_ALWAYS);
    const std::string report = "references " + std::to_string(census_.references()) + " over-releases " +
                               std::to_string(census_.over_releases()) + "\n";
    DWORD written = 0;
    if (file.is_open())
      WriteFile(file.get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  }

  ComCensus& census() { return census_; }

  std::optional<ComTable> TableAt(const std::wstring& path) {
    folder_ = path;
    return ReadTable(path);
  }

 private:
  ComCensus census_;
  std::wstring folder_;
};

Session& CurrentSession() {
  static Session session;
  return session;
}

/// Makes the fake Shell; one object for the whole process, never counted itself.
class ShellFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Session& session = CurrentSession();
    IShellDispatch* shell = foldercsv::testing::MakeFakeShell(
        session.census(), [&session](const std::wstring& path) { return session.TableAt(path); },
        foldercsv::testing::ErrorInfoSupport::kSupported);
    const HRESULT hresult = shell->QueryInterface(iid, object);
    shell->Release();
    return hresult;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

ShellFactory shell_factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != kShellClass) return CLASS_E_CLASSNOTAVAILABLE;
  return shell_factory.QueryInterface(iid, object);
}

// Stays loaded until the process ends, so that the report sees every release.
STDAPI DllCanUnloadNow() { return S_FALSE; }
