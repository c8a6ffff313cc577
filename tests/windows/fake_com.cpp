// Fake Shell automation objects over a described table, counting their references.
#include "fake_com.h"

#include <algorithm>
#include <utility>

namespace foldercsv::testing {

/// A fake object's reference count, kept in its census.
class CountedObject {
 public:
  // The constructor leaves the count at zero; the first reference comes from Create. The census is
  // held by reference, so it must outlive the object and every pointer handed out to it.
  explicit CountedObject(ComCensus& census) : census_(census) {}
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;
  virtual ~CountedObject() = default;

  /// A new object of type T, owned by `census`, with one reference for the caller.
  template <class T, class... Args>
  static T* Create(ComCensus& census, Args&&... args) {
    // Ownership and reference count are separate here: the census's unique_ptr keeps the object
    // alive, and the count is only bookkeeping. A count of zero therefore deletes nothing, and a
    // late call still reaches a live object that can record it.
    auto object = std::make_unique<T>(census, std::forward<Args>(args)...);
    // The raw pointer is taken before the move, which leaves `object` empty.
    T* created = object.get();
    census.objects_.push_back(std::move(object));
    created->AddReference();
    return created;
  }

  ULONG references() const { return references_; }

 protected:
  // Raises the object's own count and the census's total together; ReleaseReference lowers both,
  // so the total stays the sum over all fakes. Neither is atomic, so the fakes of one census must
  // be used by one thread at a time.
  ULONG AddReference() {
    ++census_.references_;
    return ++references_;
  }
  ULONG ReleaseReference() {
    // A release at zero is only counted. Going on would wrap the unsigned count round to its
    // largest value and take a reference off the total that belongs to another object.
    if (references_ == 0) {
      ++census_.over_releases_;
      return 0;
    }
    --census_.references_;
    // The farewell is logged at the moment the count falls from 1 to 0, so its place in the log
    // shows whether the release came before or after other calls. An object with an empty farewell
    // goes without an entry.
    if (--references_ == 0 && !farewell_.empty()) Log(farewell_);
    return references_;
  }
  void Log(std::string entry) { census_.log_.push_back(std::move(entry)); }

  ComCensus& census_;
  std::string farewell_;  // logged when the last reference goes

 private:
  ULONG references_ = 0;
};

// Both are defined here, where CountedObject is complete, because the unique_ptrs in `objects_`
// need its destructor; the header only declares the class.
ComCensus::ComCensus() = default;
// Frees every fake whatever its count, so references must be given back before the census goes.
// Members are destroyed in reverse order of declaration, the log before the objects, so a fake's
// destructor must not log or count.
ComCensus::~ComCensus() = default;

namespace {

// UTF-16 to UTF-8 for the log, in two passes: the first asks for the size, the second fills the
// string. For an empty text the conversion reports failure with 0, which gives an empty string.
std::string Narrow(const std::wstring& text) {
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

// Allocates with an explicit length, so null characters inside the text are kept. The caller owns
// the BSTR and frees it with SysFreeString.
HRESULT CopyText(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

/// Error information that describes a failure.
class FakeErrorInfo final : public IErrorInfo, public CountedObject {
 public:
  // No farewell is set, so the last release of error information leaves no log entry and shows
  // only in the census's total.
  FakeErrorInfo(ComCensus& census, std::wstring description)
      : CountedObject(census), description_(std::move(description)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != __uuidof(IErrorInfo)) return E_NOINTERFACE;
    *object = static_cast<IErrorInfo*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* text) override {
    return text == nullptr ? E_POINTER : CopyText(description_, text);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD*) override { return E_NOTIMPL; }

 private:
  std::wstring description_;
};

/// The IUnknown, IDispatch and ISupportErrorInfo parts of a fake automation object.
template <class Interface>
class FakeDispatch : public Interface, public ISupportErrorInfo, public CountedObject {
 public:
  // `support` decides two answers. kNoInterface makes QueryInterface refuse ISupportErrorInfo;
  // kDenied gives that interface, but it answers S_FALSE; kSupported gives it and answers S_OK for
  // `Interface` alone.
  FakeDispatch(ComCensus& census, ErrorInfoSupport support) : CountedObject(census), support_(support) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Both COM bases carry an IUnknown of their own, so the cast has to pick one. IUnknown is
    // always answered through `Interface`, since COM compares that pointer to tell whether two
    // interfaces belong to the same object.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(Interface)) {
      *object = static_cast<Interface*>(this);
    } else if (iid == __uuidof(ISupportErrorInfo) && support_ != ErrorInfoSupport::kNoInterface) {
      *object = static_cast<ISupportErrorInfo*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // This one override serves the IUnknown methods of both COM bases, so references taken through
  // either interface land in the same count.
  ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // Late binding is not offered: callers have to use the methods of `Interface` directly.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return support_ == ErrorInfoSupport::kSupported && iid == __uuidof(Interface) ? S_OK : S_FALSE;
  }

 protected:
  /// Logs `key` followed by `detail`, and answers as the table says a call named `key` does,
  /// setting the thread's error information for a failure that has a description.
  HRESULT Answer(const std::map<std::string, ComFailure>& failures, const std::string& key,
                 const std::string& detail = {}) {
    // The call is logged before its outcome is looked up, so failing calls appear too. Only `key`
    // selects the failure: Item 3 asked for with a VT_I2 is logged as "Item 3 I2" but looked up as
    // "Item 3".
    Log(key + detail);
    const auto failure = failures.find(key);
    if (failure == failures.end()) return S_OK;
    // A failure without a description does not touch the thread's error information, so whatever
    // was set earlier stays there.
    if (!failure->second.description.empty()) {
      IErrorInfo* info = Create<FakeErrorInfo>(census_, failure->second.description);
      SetErrorInfo(0, info);
      // SetErrorInfo takes a reference of its own, so the one from Create is given back here. The
      // census's total still includes the thread's reference until the error information is
      // fetched and released, or replaced.
      info->Release();
    }
    // The table may also name a success code such as S_FALSE. Callers test with FAILED, so the
    // call then does its normal work and returns that code.
    return failure->second.hresult;
  }

 private:
  ErrorInfoSupport support_;
};

/// A table and the calls made on it so far, shared by a folder and what it gives out.
struct TableState {
  ComTable table;
  // Belongs to the folder, not to one collection: a second collection from the same folder goes on
  // with the numbering of the first.
  int count_calls = 0;

  // A cell outside the table is an empty text, not an error. A negative column turns into a huge
  // unsigned number in the cast and so fails the size test as well.
  std::wstring Cell(LONG row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= table.rows.size()) return L"";
    const auto& values = table.rows[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < values.size() ? values[static_cast<std::size_t>(column)] : L"";
  }
  std::wstring Heading(int column) const {
    return column >= 0 && static_cast<std::size_t>(column) < table.headings.size()
               ? table.headings[static_cast<std::size_t>(column)]
               : L"";
  }
  // Each call moves on by one, and the last entry repeats: with counts {5, 3} the answers are 5,
  // 3, 3 and so on. This lets a test change the number of items between two calls.
  LONG NextCount() {
    const int call = count_calls++;
    if (table.counts.empty()) return static_cast<LONG>(table.rows.size());
    return table.counts[std::min(static_cast<std::size_t>(call), table.counts.size() - 1)];
  }
};

// An item carries nothing but its row number; its texts are read through the folder's
// GetDetailsOf, so its own properties are not implemented.
class FakeItem final : public FakeDispatch<FolderItem> {
 public:
  FakeItem(ComCensus& census, std::shared_ptr<TableState> state, LONG row)
      : FakeDispatch(census, state->table.error_info), row_(row) {
    // Row 3 logs "Release item 3" when its last reference goes, so a test can see when each item
    // was let go.
    farewell_ = "Release item " + std::to_string(row);
  }
  LONG row() const { return row_; }

  HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Path(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_GetLink(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_GetFolder(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsLink(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsFolder(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsFileSystem(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsBrowsable(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ModifyDate(DATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ModifyDate(DATE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Size(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Type(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Verbs(FolderItemVerbs**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InvokeVerb(VARIANT) override { return E_NOTIMPL; }

 private:
  LONG row_;
};

class FakeItems final : public FakeDispatch<FolderItems> {
 public:
  FakeItems(ComCensus& census, std::shared_ptr<TableState> state)
      : FakeDispatch(census, state->table.error_info), state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    // The key uses the number of this call, so it must be built before NextCount advances it. A
    // failing call uses up its number too: after a failing "Count 0" the next call is "Count 1".
    const HRESULT hresult = Answer(state_->table.failures, "Count " + std::to_string(state_->count_calls));
    *count = state_->NextCount();
    return hresult;
  }

  HRESULT STDMETHODCALLTYPE Item(VARIANT index, FolderItem** item) override {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    LONG row = 0;
    std::string form;
    // Both integer widths are accepted, and the log keeps which one the caller used. Other types
    // are logged by number and refused, so a BSTR gives "Item of type 8".
    if (index.vt == VT_I2) {
      row = index.iVal;
      form = " I2";
    } else if (index.vt == VT_I4) {
      row = index.lVal;
      form = " I4";
    } else {
      Log("Item of type " + std::to_string(index.vt));
      return E_INVALIDARG;
    }
    const HRESULT hresult = Answer(state_->table.failures, "Item " + std::to_string(row), form);
    // A row in `empty_items` returns success while `*item` stays null, a case the caller has to
    // check for. The row is not compared with the table's size: an item past the end is still
    // created, and its cells read as empty.
    if (FAILED(hresult) || state_->table.empty_items.count(row) != 0) return hresult;
    *item = Create<FakeItem>(census_, state_, row);
    return hresult;
  }

  HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown**) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<TableState> state_;
};

class FakeFolder final : public FakeDispatch<Folder> {
 public:
  // The base class reads `error_info` from `table` first; the table is moved into the shared state
  // only in the body, so the two steps must keep this order.
  FakeFolder(ComCensus& census, ComTable table)
      : FakeDispatch(census, table.error_info), state_(std::make_shared<TableState>()) {
    state_->table = std::move(table);
  }

  HRESULT STDMETHODCALLTYPE Items(FolderItems** items) override {
    if (items == nullptr) return E_POINTER;
    *items = nullptr;
    const HRESULT hresult = Answer(state_->table.failures, "Items");
    // With `no_items` the call succeeds but `*items` stays null, so a caller that checks only the
    // HRESULT would go on without a collection.
    if (FAILED(hresult) || state_->table.no_items) return hresult;
    *items = Create<FakeItems>(census_, state_);
    return hresult;
  }

  /// Gives a heading for the integer 0 and a cell for one of this table's items; any other
  /// argument is refused.
  HRESULT STDMETHODCALLTYPE GetDetailsOf(VARIANT argument, int column, BSTR* text) override {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    const std::string at = std::to_string(column);
    // A heading needs exactly VT_INT with the value 0. A VT_I4 zero falls through to the refusal
    // below and is logged as type 3, and a VT_INT of 5 is refused as type 22.
    if (argument.vt == VT_INT && argument.intVal == 0) {
      const HRESULT hresult = Answer(state_->table.failures, "Heading " + at);
      return FAILED(hresult) ? hresult : CopyText(state_->Heading(column), text);
    }
    if (argument.vt != VT_DISPATCH) {
      Log("GetDetailsOf of type " + std::to_string(argument.vt) + " " + at);
      return E_INVALIDARG;
    }
    // A null object is answered with success and an empty text under its own key, such as "Value
    // none 2" for column 2, so a test can see it in the log or make it fail.
    if (argument.pdispVal == nullptr) {
      const HRESULT hresult = Answer(state_->table.failures, "Value none " + at);
      return FAILED(hresult) ? hresult : CopyText(L"", text);
    }
    // The cast recognises a FakeItem by its C++ type, whichever fake folder made it; only its row
    // number is used, and the text comes from this folder's table.
    const auto* item = dynamic_cast<FakeItem*>(argument.pdispVal);
    if (item == nullptr) {
      Log("GetDetailsOf of a foreign object " + at);
      return E_INVALIDARG;
    }
    // The reference count goes into the detail, not the key: "Value 1 0 refs 2" means row 1,
    // column 0, with two references held on the item during the call, while a failure is still
    // found under "Value 1 0".
    const HRESULT hresult = Answer(state_->table.failures, "Value " + std::to_string(item->row()) + " " + at,
                                   " refs " + std::to_string(item->references()));
    return FAILED(hresult) ? hresult : CopyText(state_->Cell(item->row(), column), text);
  }

  HRESULT STDMETHODCALLTYPE get_Title(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentFolder(Folder**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ParseName(BSTR, FolderItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewFolder(BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveHere(VARIANT, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyHere(VARIANT, VARIANT) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<TableState> state_;
};

class FakeShell final : public FakeDispatch<IShellDispatch> {
 public:
  // `error_info` applies to the Shell object alone; folders, collections and items take theirs
  // from their table.
  FakeShell(ComCensus& census, TableSource tables, ErrorInfoSupport error_info)
      : FakeDispatch(census, error_info), tables_(std::move(tables)) {}

  /// Gives the folder of the table at a path in a BSTR, S_FALSE and no folder where there is none.
  HRESULT STDMETHODCALLTYPE NameSpace(VARIANT directory, Folder** folder) override {
    if (folder == nullptr) return E_POINTER;
    *folder = nullptr;
    if (directory.vt != VT_BSTR) {
      Log("NameSpace of type " + std::to_string(directory.vt));
      return E_INVALIDARG;
    }
    // The length comes from the BSTR itself, so the path is not cut at a null character inside it.
    const std::wstring path(directory.bstrVal, SysStringLen(directory.bstrVal));
    // The source is asked on every call, so opening the same path twice gives two folders, each
    // with its own table and its count calls starting at 0.
    std::optional<ComTable> table = tables_(path);
    const std::string detail = ' ' + Narrow(path);
    // The call is logged even for a path without a table; the empty map then stands in for its
    // failures, Answer returns S_OK, and the check below turns that into S_FALSE.
    const HRESULT hresult =
        Answer(table ? table->failures : std::map<std::string, ComFailure>(), "NameSpace", detail);
    if (FAILED(hresult)) return hresult;
    if (!table) return S_FALSE;
    *folder = MakeFakeFolder(census_, std::move(*table));
    return hresult;
  }

  HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BrowseForFolder(LONG, BSTR, LONG, VARIANT, Folder**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Windows(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Open(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Explore(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MinimizeAll() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UndoMinimizeALL() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FileRun() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CascadeWindows() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TileVertically() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TileHorizontally() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShutdownWindows() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Suspend() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EjectPC() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTime() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TrayProperties() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Help() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFiles() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindComputer() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RefreshMenu() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ControlPanelItem(BSTR) override { return E_NOTIMPL; }

 private:
  TableSource tables_;
};

}  // namespace

IShellDispatch* MakeFakeShell(ComCensus& census, TableSource tables, ErrorInfoSupport error_info) {
  return CountedObject::Create<FakeShell>(census, std::move(tables), error_info);
}

// The table comes by value and is moved into the folder's state, so later changes to the caller's
// own copy do not reach the fakes.
Folder* MakeFakeFolder(ComCensus& census, ComTable table) {
  return CountedObject::Create<FakeFolder>(census, std::move(table));
}

}  // namespace foldercsv::testing
