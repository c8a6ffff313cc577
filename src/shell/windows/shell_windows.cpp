// The Windows Shell through its automation objects: IShellDispatch, Folder, FolderItems, FolderItem.
#include <ole2.h>
#include <oleauto.h>
#include <shldisp.h>
#include <windows.h>

#include <utility>

#include "shell/com_error.h"
#include "shell/shell.h"
#include "shell/windows/shell_windows.h"

namespace foldercsv {
namespace {

// The Shell automation object and the interfaces it is used through.
constexpr CLSID kShellClass = {0x13709620, 0xC279, 0x11CE, {0xA4, 0x9E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr IID kShellDispatchId = {
    0xD8F015C0, 0xC278, 0x11CE, {0xA4, 0x9E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr IID kFolderId = {0xBBCBDE60, 0xC3FF, 0x11CE, {0x83, 0x50, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr IID kFolderItemsId = {0x744129E0, 0xCBE5, 0x11CE, {0x83, 0x50, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr DWORD kShellClassContext = 0x17;  // in-process, local and remote servers, in-process handler
constexpr std::int32_t kLargestShortIndex = 32767;

/// Owns one counted COM reference and releases it once.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  /// Takes over `object`'s reference.
  explicit ComPtr(T* object) : object_(object) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (object_ != nullptr) object_->Release();
  }

  /// Adds a reference of its own to `object`.
  static ComPtr Share(T* object) {
    if (object != nullptr) object->AddRef();
    return ComPtr(object);
  }

  T* get() const { return object_; }
  T* operator->() const {
    if (object_ == nullptr) RaiseComError(kEPointer);
    return object_;
  }

 private:
  T* object_ = nullptr;
};

/// A VARIANT that is cleared when it goes.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }
  VARIANT& get() { return value_; }

 private:
  VARIANT value_;
};

/// A Shell text, freed when it goes.
class ShellString {
 public:
  ShellString() = default;
  ShellString(const ShellString&) = delete;
  ShellString& operator=(const ShellString&) = delete;
  ~ShellString() { SysFreeString(text_); }
  BSTR* put() { return &text_; }
  /// Puts a copy of the text into `copy`; a missing text is empty.
  void CopyTo(std::wstring& copy) const {
    if (text_ != nullptr) {
      copy.assign(text_, SysStringLen(text_));
    } else {
      copy.clear();
    }
  }

 private:
  BSTR text_ = nullptr;
};

/// Raises `_com_error` for `hresult` from a call on `object` through the interface `iid`, with the
/// thread's error information when the object says that interface supports it.
[[noreturn]] void RaiseCallError(HRESULT hresult, IUnknown* object, REFIID iid) {
  IErrorInfo* info = nullptr;
  ISupportErrorInfo* support = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
    const bool supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
    support->Release();
    if (supported && GetErrorInfo(0, &info) != S_OK) info = nullptr;
  }
  throw _com_error(hresult, info);
}

void Check(HRESULT hresult, IUnknown* object, REFIID iid) {
  if (FAILED(hresult)) RaiseCallError(hresult, object, iid);
}

class ComItem final : public ShellItem {
 public:
  explicit ComItem(ComPtr<FolderItem> item) : item_(std::move(item)) {}
  FolderItem* get() const { return item_.get(); }

 private:
  ComPtr<FolderItem> item_;
};

class ComItems final : public ShellItems {
 public:
  explicit ComItems(ComPtr<FolderItems> items) : items_(std::move(items)) {}

  std::int32_t Count() override {
    long count = 0;
    Check(items_->get_Count(&count), items_.get(), kFolderItemsId);
    return static_cast<std::int32_t>(count);
  }

  Holder<ShellItem> Item(std::int32_t index) override {
    // A 16-bit index names the first 32,768 rows, as the Shell has always been asked; a 32-bit
    // one names the rest.
    Variant position;
    if (index <= kLargestShortIndex) {
      position.get().vt = VT_I2;
      position.get().iVal = static_cast<SHORT>(index);
    } else {
      position.get().vt = VT_I4;
      position.get().lVal = index;
    }
    FolderItem* item = nullptr;
    const HRESULT hresult = items_->Item(position.get(), &item);
    ComPtr<FolderItem> owner(item);
    Check(hresult, items_.get(), kFolderItemsId);
    if (item == nullptr) return {};
    return Holder<ShellItem>(std::make_unique<ComItem>(std::move(owner)));
  }

 private:
  ComPtr<FolderItems> items_;
};

class ComFolder final : public ShellFolder {
 public:
  explicit ComFolder(ComPtr<Folder> folder) : folder_(std::move(folder)) {}

  std::wstring GetHeading(std::int32_t column) override {
    Variant heading;
    heading.get().vt = VT_INT;
    heading.get().intVal = 0;
    std::wstring text;
    DetailsOf(heading, column, text);
    return text;
  }

  void ReadDetailsOf(const Holder<ShellItem>& item, std::int32_t column, std::wstring& text) override {
    Variant value;
    value.get().vt = VT_DISPATCH;
    FolderItem* dispatch = item.empty() ? nullptr : static_cast<ComItem&>(item.Get()).get();
    if (dispatch != nullptr) dispatch->AddRef();
    value.get().pdispVal = dispatch;
    DetailsOf(value, column, text);
  }

  Holder<ShellItems> Items() override {
    FolderItems* items = nullptr;
    const HRESULT hresult = folder_->Items(&items);
    ComPtr<FolderItems> owner(items);
    Check(hresult, folder_.get(), kFolderId);
    if (items == nullptr) return {};
    return Holder<ShellItems>(std::make_unique<ComItems>(std::move(owner)));
  }

 private:
  void DetailsOf(Variant& argument, std::int32_t column, std::wstring& copy) {
    ShellString text;
    Check(folder_->GetDetailsOf(argument.get(), column, text.put()), folder_.get(), kFolderId);
    text.CopyTo(copy);
  }

  ComPtr<Folder> folder_;
};

/// `path` as the Shell takes it, which is fully qualified: made full as the file system resolves it
/// from the working directory, its `.` and `..` resolved and its forward slashes made backslashes.
/// A bare drive designator, which a file in a drive's root leaves, stands for that root. A path
/// whose full form would not fit MAX_PATH goes as it is.
std::wstring FullPath(const std::wstring& path) {
  if (path.size() == 2 && path[1] == L':') return path + L'\\';
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return path;
  return std::wstring(full, length);
}

class ComShell final : public Shell {
 public:
  explicit ComShell(ComPtr<IShellDispatch> shell) : shell_(std::move(shell)) {}

  Holder<ShellFolder> NameSpace(const std::wstring& path) override {
    const std::wstring full_path = FullPath(path);
    Variant directory;
    directory.get().vt = VT_BSTR;
    directory.get().bstrVal = SysAllocStringLen(full_path.data(), static_cast<UINT>(full_path.size()));
    if (directory.get().bstrVal == nullptr) RaiseComError(kEOutOfMemory);
    Folder* folder = nullptr;
    const HRESULT hresult = shell_->NameSpace(directory.get(), &folder);
    ComPtr<Folder> owner(folder);
    Check(hresult, shell_.get(), kShellDispatchId);
    return WrapFolder(owner.get());
  }

 private:
  ComPtr<IShellDispatch> shell_;
};

}  // namespace

void RaiseComError(HResult hresult) { throw _com_error(static_cast<HRESULT>(hresult)); }

bool InitializeApartment() { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK; }

void UninitializeApartment() { CoUninitialize(); }

Holder<Shell> CreateShell() {
  IUnknown* unknown = nullptr;
  HRESULT hresult = CoCreateInstance(kShellClass, nullptr, kShellClassContext, IID_IUnknown,
                                     reinterpret_cast<void**>(&unknown));
  const ComPtr<IUnknown> owner(unknown);
  if (SUCCEEDED(hresult)) hresult = OleRun(unknown);
  IShellDispatch* shell = nullptr;
  if (SUCCEEDED(hresult)) {
    hresult = unknown->QueryInterface(kShellDispatchId, reinterpret_cast<void**>(&shell));
  }
  ComPtr<IShellDispatch> shell_owner(shell);
  if (hresult != S_OK || shell == nullptr) return {};
  return WrapShell(shell);
}

Holder<Shell> WrapShell(IShellDispatch* shell) {
  if (shell == nullptr) return {};
  return Holder<Shell>(std::make_unique<ComShell>(ComPtr<IShellDispatch>::Share(shell)));
}

Holder<ShellFolder> WrapFolder(Folder* folder) {
  if (folder == nullptr) return {};
  return Holder<ShellFolder>(std::make_unique<ComFolder>(ComPtr<Folder>::Share(folder)));
}

}  // namespace foldercsv
