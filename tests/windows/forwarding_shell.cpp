// Wine's own Shell with Folder.GetDetailsOf filled in: an in-process COM server under the desktop
// Shell's class id that forwards every call on the Shell, Folder, FolderItems and FolderItem, through
// their tables and through IDispatch::Invoke alike, to the objects of Wine's shell32.dll, and answers
// GetDetailsOf itself from the folder's IShellFolder2, as the Windows Shell does inside its own.
#include <ole2.h>
#include <oleauto.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A client comes in through DllGetClassObject and ShellFactory, which has shell32.dll make the
// real Shell object and puts a ShellForwarder around it. Folders, item collections and items that
// later calls return go through Wrapped, which gives them forwarders of their own; variants passed
// in go through Unwrapped, so that shell32.dll gets its own objects back. Each forwarder owns a
// reference to its real object and is deleted at its last Release. FolderForwarder also keeps its
// folder binding, its children, its column count and a member id, each fetched at first need; Bind
// must succeed before children or columns are read.
constexpr CLSID kShellClass = {0x13709620, 0xC279, 0x11CE, {0xA4, 0x9E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Answered by a forwarder alone, with the IDispatch of the object that it forwards to.
constexpr IID kForwardedObjectId = {
    0x5B0C7E3A, 0x8F4D, 0x4C21, {0x9A, 0x61, 0x2E, 0x7D, 0x13, 0xC4, 0x58, 0xB9}};
// Bounds the probing in ColumnCount, which would not end in a folder that has a heading for every
// number.
constexpr int kMostColumns = 1000;

/// Owns one COM reference and releases it once.
template <class T>
class Ref {
 public:
  Ref() = default;
  /// Takes over `object`'s reference.
  explicit Ref(T* object) : object_(object) {}
  // A copy would release the same reference a second time.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  /// The place for a call to put a new reference, the old one released.
  T** put() {
    // Without this, a second call into the same Ref would leak the reference that the first one
    // put there.
    Reset();
    return &object_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  /// Hands the reference to the caller.
  T* release() { return std::exchange(object_, nullptr); }

 private:
  void Reset() {
    // The member is null before Release runs, so code that Release sets off and that comes back to
    // this Ref finds it empty.
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  T* object_ = nullptr;
};

// The Shell allocates item ID lists with the COM task allocator, so delete or free would be the
// wrong way to give them back.
struct ItemIdFree {
  void operator()(ITEMIDLIST* id) const { CoTaskMemFree(id); }
};
/// An item ID list that the Shell allocated, freed when it goes.
using ItemId = std::unique_ptr<ITEMIDLIST, ItemIdFree>;

/// The text of `text`, which is freed.
std::wstring TakeText(BSTR text) {
  // The length comes from the BSTR, so a null character inside the text does not cut it short.
  // SysStringLen gives 0 for a null BSTR, but the constructor needs a valid pointer even then.
  std::wstring copy(text != nullptr ? text : L"", SysStringLen(text));
  SysFreeString(text);
  return copy;
}

/// The text that `result` holds for `child`, or nothing when a call fails.
std::optional<std::wstring> TextOf(HRESULT result, STRRET& text, PCUITEMID_CHILD child) {
  BSTR copy = nullptr;
  // The order matters: `text` is read only once `result` is known to be a success. StrRetToBSTR
  // needs `child` because a STRRET may hold just an offset into the item ID list, and it frees a
  // string that the STRRET owns.
  if (FAILED(result) || FAILED(StrRetToBSTR(&text, child, &copy))) return std::nullopt;
  return TakeText(copy);
}

/// Column `column` of `child` in `folder` as IShellFolder2 gives it, or its heading for no child;
/// nothing where the folder has no such column.
std::optional<std::wstring> DetailOf(IShellFolder2* folder, PCUITEMID_CHILD child, UINT column) {
  SHELLDETAILS details = {};
  // TextOf takes details.str by reference, so it sees what GetDetailsOf wrote whichever argument
  // is evaluated first.
  return TextOf(folder->GetDetailsOf(child, column, &details), details.str, child);
}

/// `real` in the forwarder of the Shell interface it has, or itself; takes over its reference.
IDispatch* Wrap(IDispatch* real);
// Overloads are chosen by the static type of the pointer: a Folder* goes straight to its
// forwarder, while an IDispatch* is first asked what it is. They must be declared ahead of
// Wrapped, whose call would not otherwise find them, as the interface types live outside this
// unnamed namespace.
IShellDispatch* Wrap(IShellDispatch* real);
Folder* Wrap(Folder* real);
FolderItems* Wrap(FolderItems* real);
FolderItem* Wrap(FolderItem* real);

/// Replaces the object that a forwarded call gave in `object` by its forwarder.
template <class T>
HRESULT Wrapped(HRESULT result, T** object) {
  // Goes by the pointer rather than by `result`, so a call that succeeds with no object, such as a
  // name not found, passes its null through. The forwarder takes over the reference that the call
  // gave, so the count on the real object stays as it was.
  if (object != nullptr && *object != nullptr) *object = Wrap(*object);
  return result;
}

/// `value` with a forwarder in it replaced by the object it forwards to, which the forwarder
/// keeps alive.
VARIANT Unwrapped(VARIANT value) {
  IDispatch* real = nullptr;
  if (value.vt == VT_DISPATCH && value.pdispVal != nullptr &&
      SUCCEEDED(value.pdispVal->QueryInterface(kForwardedObjectId, reinterpret_cast<void**>(&real)))) {
    // QueryInterface added a reference, which is given back at once; the forwarder's own keeps the
    // object alive. The VARIANT returned therefore only borrows its pointer: it must not be
    // cleared, nor used after the forwarder is gone.
    real->Release();
    value.pdispVal = real;
  }
  return value;
}

// Invoke for any forwarder: arguments are unwrapped on the way in and an object in the result is
// wrapped on the way out, so late-bound callers get forwarders just as callers through the table
// do.
HRESULT ForwardInvoke(IDispatch* real, DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argument_error) {
  DISPPARAMS forwarded = {};
  std::vector<VARIANT> arguments;
  if (params != nullptr) {
    // Carries over the named arguments and both counts; only the argument array is replaced below.
    forwarded = *params;
    // A shallow copy, so the caller's array is not changed. The copies own nothing and are never
    // cleared, and one that refers to a caller's variable still points at that variable, so values
    // written through it arrive.
    arguments.assign(params->rgvarg, params->rgvarg + params->cArgs);
    for (VARIANT& argument : arguments) argument = Unwrapped(argument);
    forwarded.rgvarg = arguments.data();
  }
  const HRESULT hresult = real->Invoke(member, iid, locale, flags, params != nullptr ? &forwarded : nullptr,
                                       result, exception, argument_error);
  // `result` is read only after success, since a failed call need not have filled it in.
  if (SUCCEEDED(hresult) && result != nullptr && result->vt == VT_DISPATCH)
    Wrapped(hresult, &result->pdispVal);
  return hresult;
}

/// The IUnknown and IDispatch parts of a forwarder to an `Interface` of Wine's, to which it holds a
/// reference. Another interface asked for is the real object's own.
template <class Interface>
class Forwarder : public Interface {
 public:
  // Takes over the caller's reference to `real`, and starts with a count of one that belongs to
  // whoever made the forwarder.
  explicit Forwarder(Interface* real) : real_(real) {}
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;
  // Virtual because Release deletes through this base, and FolderForwarder has members of its own
  // to free.
  virtual ~Forwarder() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Unwrapped relies on this answer to tell a forwarder from any other object. The pointer comes
    // with a reference, as from any QueryInterface.
    if (iid == kForwardedObjectId) return real_->QueryInterface(IID_IDispatch, object);
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != __uuidof(Interface)) {
      // What comes back here is the real object, not a forwarder, so calls made through it bypass
      // this class.
      return real_->QueryInterface(iid, object);
    }
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // Destroying the forwarder also releases the real object through real_. The count is returned
    // from a local because the member no longer exists by then.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return real_->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return real_->GetTypeInfo(index, locale, info);
  }
  // Names resolve to the real object's member ids, which is why Invoke can pass an id on
  // unchanged.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* members) override {
    return real_->GetIDsOfNames(iid, names, count, locale, members);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argument_error) override {
    return ForwardInvoke(real_.get(), member, iid, locale, flags, params, result, exception, argument_error);
  }

 protected:
  Ref<Interface> real_;

 private:
  // Starts at one, for the creator; an AddRef in Wrap would leak the forwarder.
  ULONG references_ = 1;
};

// Properties typed as IDispatch go through Wrapped, which finds out what the object is: the folder
// behind get_GetFolder becomes a FolderForwarder, so its GetDetailsOf is answered here too.
class ItemForwarder final : public Forwarder<FolderItem> {
 public:
  using Forwarder::Forwarder;

  HRESULT STDMETHODCALLTYPE get_Application(IDispatch** out) override {
    return Wrapped(real_->get_Application(out), out);
  }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch** out) override {
    return Wrapped(real_->get_Parent(out), out);
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return real_->get_Name(name); }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override { return real_->put_Name(name); }
  HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) override { return real_->get_Path(path); }
  HRESULT STDMETHODCALLTYPE get_GetLink(IDispatch** out) override {
    return Wrapped(real_->get_GetLink(out), out);
  }
  HRESULT STDMETHODCALLTYPE get_GetFolder(IDispatch** out) override {
    return Wrapped(real_->get_GetFolder(out), out);
  }
  HRESULT STDMETHODCALLTYPE get_IsLink(VARIANT_BOOL* is) override { return real_->get_IsLink(is); }
  HRESULT STDMETHODCALLTYPE get_IsFolder(VARIANT_BOOL* is) override { return real_->get_IsFolder(is); }
  HRESULT STDMETHODCALLTYPE get_IsFileSystem(VARIANT_BOOL* is) override {
    return real_->get_IsFileSystem(is);
  }
  HRESULT STDMETHODCALLTYPE get_IsBrowsable(VARIANT_BOOL* is) override { return real_->get_IsBrowsable(is); }
  HRESULT STDMETHODCALLTYPE get_ModifyDate(DATE* date) override { return real_->get_ModifyDate(date); }
  HRESULT STDMETHODCALLTYPE put_ModifyDate(DATE date) override { return real_->put_ModifyDate(date); }
  HRESULT STDMETHODCALLTYPE get_Size(LONG* size) override { return real_->get_Size(size); }
  HRESULT STDMETHODCALLTYPE get_Type(BSTR* type) override { return real_->get_Type(type); }
  // There is no forwarder for verbs, so the real collection is handed out as it is.
  HRESULT STDMETHODCALLTYPE Verbs(FolderItemVerbs** verbs) override { return real_->Verbs(verbs); }
  HRESULT STDMETHODCALLTYPE InvokeVerb(VARIANT verb) override { return real_->InvokeVerb(Unwrapped(verb)); }
};

// Wraps the items it hands out one by one; an index that is itself a forwarder is unwrapped first.
class ItemsForwarder final : public Forwarder<FolderItems> {
 public:
  using Forwarder::Forwarder;

  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override { return real_->get_Count(count); }
  HRESULT STDMETHODCALLTYPE get_Application(IDispatch** out) override {
    return Wrapped(real_->get_Application(out), out);
  }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch** out) override {
    return Wrapped(real_->get_Parent(out), out);
  }
  HRESULT STDMETHODCALLTYPE Item(VARIANT index, FolderItem** item) override {
    return Wrapped(real_->Item(Unwrapped(index), item), item);
  }
  // The enumerator is the real one, so items taken from it are not forwarders. FolderForwarder
  // accepts them all the same, since Unwrapped leaves an object that does not know
  // kForwardedObjectId alone.
  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** items) override { return real_->_NewEnum(items); }
};

/// A folder whose GetDetailsOf is answered from its IShellFolder2, bound on first need; an item is
/// found among the folder's children, enumerated once, by its parsing path, since parsing the path
/// back would lose a name that ends in a full stop.
class FolderForwarder final : public Forwarder<Folder> {
 public:
  using Forwarder::Forwarder;

  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argument_error) override {
    // Only the plain call with two positional arguments is answered here; any other member or
    // shape of call goes to the real folder.
    if (member != DetailsOfMember() || params == nullptr || params->cArgs != 2 || params->cNamedArgs != 0) {
      return Forwarder::Invoke(member, iid, locale, flags, params, result, exception, argument_error);
    }
    // IDispatch passes arguments last first: for GetDetailsOf(item, 3), rgvarg[0] holds the 3 and
    // rgvarg[1] the item.
    return InvokeDetailsOf(params->rgvarg[1], params->rgvarg[0], result);
  }

  HRESULT STDMETHODCALLTYPE get_Title(BSTR* title) override { return real_->get_Title(title); }
  HRESULT STDMETHODCALLTYPE get_Application(IDispatch** out) override {
    return Wrapped(real_->get_Application(out), out);
  }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch** out) override {
    return Wrapped(real_->get_Parent(out), out);
  }
  HRESULT STDMETHODCALLTYPE get_ParentFolder(Folder** out) override {
    return Wrapped(real_->get_ParentFolder(out), out);
  }
  HRESULT STDMETHODCALLTYPE Items(FolderItems** items) override {
    return Wrapped(real_->Items(items), items);
  }
  HRESULT STDMETHODCALLTYPE ParseName(BSTR name, FolderItem** item) override {
    return Wrapped(real_->ParseName(name, item), item);
  }
  HRESULT STDMETHODCALLTYPE NewFolder(BSTR name, VARIANT options) override {
    return real_->NewFolder(name, Unwrapped(options));
  }
  HRESULT STDMETHODCALLTYPE MoveHere(VARIANT item, VARIANT options) override {
    return real_->MoveHere(Unwrapped(item), Unwrapped(options));
  }
  HRESULT STDMETHODCALLTYPE CopyHere(VARIANT item, VARIANT options) override {
    return real_->CopyHere(Unwrapped(item), Unwrapped(options));
  }

  /// The text of column `column` for an item of this folder, or its heading for any other
  /// argument; an empty text past the last column.
  HRESULT STDMETHODCALLTYPE GetDetailsOf(VARIANT item, int column, BSTR* text) override {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    const HRESULT bound = Bind();
    if (FAILED(bound)) return bound;
    PCUITEMID_CHILD child = nullptr;
    // With no item, `child` stays null, which asks IShellFolder2 for the heading. An item that is
    // not among this folder's children is an error instead, so that a heading is never given in
    // place of its detail.
    if (const std::optional<std::wstring> path = PathOf(item)) {
      child = ChildAt(*path);
      if (child == nullptr) return E_INVALIDARG;
    }
    SHELLDETAILS details = {};
    // A negative column is refused before the cast, which would turn -1 into 4294967295.
    const HRESULT hresult =
        column < 0 ? E_INVALIDARG : shell_folder_->GetDetailsOf(child, static_cast<UINT>(column), &details);
    if (SUCCEEDED(hresult)) return StrRetToBSTR(&details.str, child, text);
    // Tells a real failure from a column past the end. With five columns, a failure at column 4 is
    // returned as it is, while column 5 gives an empty text and success; a negative column keeps
    // its error. The columns are counted only after a failure, so the usual call does not pay for
    // it.
    if (column < 0 || column < ColumnCount()) return hresult;
    *text = SysAllocString(L"");
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Asks the real folder for the id once, so that Invoke compares numbers rather than names. If
  // the lookup fails, DISPID_UNKNOWN is what is kept.
  DISPID DetailsOfMember() {
    if (!details_of_member_) {
      wchar_t name[] = L"GetDetailsOf";
      LPOLESTR names[] = {name};
      DISPID member = DISPID_UNKNOWN;
      real_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member);
      details_of_member_ = member;
    }
    return *details_of_member_;
  }

  // Turns loosely typed arguments into those of GetDetailsOf, then hands the text to the caller or
  // frees it.
  HRESULT InvokeDetailsOf(VARIANT& item, VARIANT& column, VARIANT* result) {
    VARIANT item_value;
    VARIANT column_value;
    VariantInit(&item_value);
    VariantInit(&column_value);
    // Follows a variant that refers to another, as script engines pass variables, so that PathOf
    // sees the object itself. The copy holds its own reference until VariantClear below.
    HRESULT hresult = VariantCopyInd(&item_value, &item);
    // Accepts whatever converts to a 32-bit integer: a 16-bit 3 or the string "3" both become
    // column 3. The converted value owns no memory, so it is not cleared.
    if (SUCCEEDED(hresult)) hresult = VariantChangeType(&column_value, &column, 0, VT_I4);
    BSTR text = nullptr;
    if (SUCCEEDED(hresult)) hresult = GetDetailsOf(item_value, column_value.lVal, &text);
    VariantClear(&item_value);
    if (SUCCEEDED(hresult) && result != nullptr) {
      // The caller now owns the text and frees it with the variant. What `result` held before is
      // overwritten, not released.
      result->vt = VT_BSTR;
      result->bstrVal = text;
    } else {
      // Also reached after success when the caller wants no result; SysFreeString accepts null.
      SysFreeString(text);
    }
    return hresult;
  }

  /// The parsing path of the item in `item`; nothing when it holds no item.
  static std::optional<std::wstring> PathOf(VARIANT item) {
    // Works on its own copy of the variant, which borrows the object and must not be cleared.
    item = Unwrapped(item);
    Ref<FolderItem> folder_item;
    if (item.vt != VT_DISPATCH || item.pdispVal == nullptr ||
        FAILED(item.pdispVal->QueryInterface(__uuidof(FolderItem), folder_item.put_void()))) {
      return std::nullopt;
    }
    BSTR path = nullptr;
    if (FAILED(folder_item->get_Path(&path))) return std::nullopt;
    return TakeText(path);
  }

  /// Binds this folder's IShellFolder2, through the parsing path of the folder's own item.
  HRESULT Bind() {
    // Only a successful binding is kept, so after a failure the next call tries again.
    if (shell_folder_.get() != nullptr) return S_OK;
    // Folder2 is needed for get_Self, which gives the folder as an item and so its path.
    Ref<Folder2> folder;
    HRESULT hresult = real_->QueryInterface(__uuidof(Folder2), folder.put_void());
    Ref<FolderItem> self;
    if (SUCCEEDED(hresult)) hresult = folder->get_Self(self.put());
    BSTR path = nullptr;
    if (SUCCEEDED(hresult)) hresult = self.get() != nullptr ? self->get_Path(&path) : E_POINTER;
    if (FAILED(hresult)) return hresult;
    ITEMIDLIST* id = nullptr;
    // The temporary string lives until the end of this statement, long enough for the call.
    hresult = SHParseDisplayName(TakeText(path).c_str(), nullptr, &id, 0, nullptr);
    // Takes ownership before the result is checked, so every return below frees the list.
    const ItemId owner(id);
    Ref<IShellFolder> desktop;
    if (SUCCEEDED(hresult)) hresult = SHGetDesktopFolder(desktop.put());
    if (FAILED(hresult)) return hresult;
    // An empty ID list stands for the desktop itself, which cannot be bound as a child of itself,
    // so the desktop folder is asked for the interface directly.
    if (id->mkid.cb == 0) return desktop->QueryInterface(IID_IShellFolder2, shell_folder_.put_void());
    // The parsed list is absolute, that is, relative to the desktop, so the desktop folder is the
    // one to bind it.
    return desktop->BindToObject(id, nullptr, IID_IShellFolder2, shell_folder_.put_void());
  }

  // Call only after Bind has succeeded. The pointer belongs to children_ and stays valid as long
  // as this forwarder, since the map is never rebuilt; a child created after the first lookup is
  // therefore not found. Paths must match exactly, case included.
  PCUITEMID_CHILD ChildAt(const std::wstring& path) {
    if (!children_) children_ = ChildrenByPath();
    const auto child = children_->find(path);
    return child != children_->end() ? child->second.get() : nullptr;
  }

  std::map<std::wstring, ItemId> ChildrenByPath() const {
    std::map<std::wstring, ItemId> children;
    Ref<IEnumIDList> list;
    const SHCONTF kinds = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN;
    // EnumObjects may succeed without giving a list when there is nothing to enumerate, hence the
    // test for null.
    if (FAILED(shell_folder_->EnumObjects(nullptr, kinds, list.put())) || list.get() == nullptr)
      return children;
    ITEMIDLIST* id = nullptr;
    // The count of items fetched may be null only because one item is asked for at a time.
    while (list->Next(1, &id, nullptr) == S_OK) {
      // Owned from here on, so a child whose path cannot be read is freed at the end of the pass.
      ItemId child(id);
      STRRET name = {};
      std::optional<std::wstring> path =
          TextOf(shell_folder_->GetDisplayNameOf(child.get(), SHGDN_FORPARSING, &name), name, child.get());
      // If two children share a path, the first stays and the second is freed.
      if (path) children.emplace(std::move(*path), std::move(child));
    }
    return children;
  }

  // Asks for headings from column 0 up to the first one refused: if 0 to 4 have headings and 5 has
  // none, the count is 5. Needs a bound folder.
  int ColumnCount() {
    if (!columns_) {
      int column = 0;
      while (column < kMostColumns && DetailOf(shell_folder_.get(), nullptr, static_cast<UINT>(column)))
        ++column;
      columns_ = column;
    }
    return *columns_;
  }

  Ref<IShellFolder2> shell_folder_;
  // Unset means not enumerated yet, which differs from an empty map, the answer for a folder
  // without children.
  std::optional<std::map<std::wstring, ItemId>> children_;
  std::optional<int> columns_;
  std::optional<DISPID> details_of_member_;
};

// The root of the forwarded objects: folders from NameSpace and BrowseForFolder leave it wrapped,
// and the commands without objects pass straight through.
class ShellForwarder final : public Forwarder<IShellDispatch> {
 public:
  using Forwarder::Forwarder;

  HRESULT STDMETHODCALLTYPE get_Application(IDispatch** out) override {
    return Wrapped(real_->get_Application(out), out);
  }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch** out) override {
    return Wrapped(real_->get_Parent(out), out);
  }
  HRESULT STDMETHODCALLTYPE NameSpace(VARIANT directory, Folder** folder) override {
    return Wrapped(real_->NameSpace(Unwrapped(directory), folder), folder);
  }
  HRESULT STDMETHODCALLTYPE BrowseForFolder(LONG window, BSTR title, LONG options, VARIANT root,
                                            Folder** folder) override {
    return Wrapped(real_->BrowseForFolder(window, title, options, Unwrapped(root), folder), folder);
  }
  // Declared as IDispatch, so Wrap probes the object and returns it unchanged if it has none of
  // the four interfaces.
  HRESULT STDMETHODCALLTYPE Windows(IDispatch** out) override { return Wrapped(real_->Windows(out), out); }
  HRESULT STDMETHODCALLTYPE Open(VARIANT directory) override { return real_->Open(Unwrapped(directory)); }
  HRESULT STDMETHODCALLTYPE Explore(VARIANT directory) override {
    return real_->Explore(Unwrapped(directory));
  }
  HRESULT STDMETHODCALLTYPE MinimizeAll() override { return real_->MinimizeAll(); }
  HRESULT STDMETHODCALLTYPE UndoMinimizeALL() override { return real_->UndoMinimizeALL(); }
  HRESULT STDMETHODCALLTYPE FileRun() override { return real_->FileRun(); }
  HRESULT STDMETHODCALLTYPE CascadeWindows() override { return real_->CascadeWindows(); }
  HRESULT STDMETHODCALLTYPE TileVertically() override { return real_->TileVertically(); }
  HRESULT STDMETHODCALLTYPE TileHorizontally() override { return real_->TileHorizontally(); }
  HRESULT STDMETHODCALLTYPE ShutdownWindows() override { return real_->ShutdownWindows(); }
  HRESULT STDMETHODCALLTYPE Suspend() override { return real_->Suspend(); }
  HRESULT STDMETHODCALLTYPE EjectPC() override { return real_->EjectPC(); }
  HRESULT STDMETHODCALLTYPE SetTime() override { return real_->SetTime(); }
  HRESULT STDMETHODCALLTYPE TrayProperties() override { return real_->TrayProperties(); }
  HRESULT STDMETHODCALLTYPE Help() override { return real_->Help(); }
  HRESULT STDMETHODCALLTYPE FindFiles() override { return real_->FindFiles(); }
  HRESULT STDMETHODCALLTYPE FindComputer() override { return real_->FindComputer(); }
  HRESULT STDMETHODCALLTYPE RefreshMenu() override { return real_->RefreshMenu(); }
  HRESULT STDMETHODCALLTYPE ControlPanelItem(BSTR directory) override {
    return real_->ControlPanelItem(directory);
  }
};

IShellDispatch* Wrap(IShellDispatch* real) { return new ShellForwarder(real); }
Folder* Wrap(Folder* real) { return new FolderForwarder(real); }
FolderItems* Wrap(FolderItems* real) { return new ItemsForwarder(real); }
FolderItem* Wrap(FolderItem* real) { return new ItemForwarder(real); }

/// `real` in the forwarder for `Interface`; null, its reference left alone, when it has no such
/// interface.
template <class Interface>
IDispatch* WrapAs(IDispatch* real) {
  // On success this is a further reference, which the new forwarder takes over; the caller still
  // has to deal with the one in `real`.
  Interface* typed = nullptr;
  if (FAILED(real->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(&typed)))) return nullptr;
  return Wrap(typed);
}

// `owner` drops the original reference once a forwarder holds its own. If no interface fits,
// release() hands that same reference back with the bare object.
IDispatch* Wrap(IDispatch* real) {
  Ref<IDispatch> owner(real);
  if (IDispatch* wrapped = WrapAs<Folder>(real)) return wrapped;
  if (IDispatch* wrapped = WrapAs<FolderItems>(real)) return wrapped;
  if (IDispatch* wrapped = WrapAs<FolderItem>(real)) return wrapped;
  if (IDispatch* wrapped = WrapAs<IShellDispatch>(real)) return wrapped;
  return owner.release();
}

/// The Shell object of Wine's shell32.dll, made by its own class factory.
HRESULT CreateWineShell(Ref<IShellDispatch>& shell) {
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  // Loaded at the first call and never freed, since objects made from it run its code for as long
  // as they live.
  static const HMODULE shell32 = LoadLibraryW(L"shell32.dll");
  if (shell32 == nullptr) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  // The cast goes through void (*)() because compilers may warn about a direct cast between unlike
  // function types.
  const auto get_class_object = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void (*)()>(GetProcAddress(shell32, "DllGetClassObject")));
  if (get_class_object == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  Ref<IClassFactory> factory;
  // Asks the DLL itself rather than COM, which could lead back to this server, registered under
  // the same class id.
  const HRESULT hresult = get_class_object(kShellClass, IID_IClassFactory, factory.put_void());
  if (FAILED(hresult)) return hresult;
  return factory->CreateInstance(nullptr, __uuidof(IShellDispatch), shell.put_void());
}

/// Makes the forwarding Shell; one object for the whole process, never counted itself.
class ShellFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // No AddRef is needed before handing out the pointer, as the factory's lifetime does not
    // depend on a count.
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // Fixed, nonzero answers: the factory is a static object that must never be deleted by a
  // Release.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Ref<IShellDispatch> real;
    const HRESULT hresult = CreateWineShell(real);
    if (FAILED(hresult)) return hresult;
    // Holds the forwarder's first reference during the query. On success the caller's reference is
    // the one that remains; on failure the forwarder, and the real Shell with it, goes here.
    const Ref<IShellDispatch> shell(Wrap(real.release()));
    return shell->QueryInterface(iid, object);
  }
  // Nothing to count, since DllCanUnloadNow refuses to unload in any case.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

ShellFactory shell_factory;

}  // namespace

// The entry point COM calls to get the factory; any class id but the Shell's is refused, with
// `object` already set to null.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != kShellClass) return CLASS_E_CLASSNOTAVAILABLE;
  return shell_factory.QueryInterface(iid, object);
}

// Stays loaded until the process ends, as Wine's shell32 does.
STDAPI DllCanUnloadNow() { return S_FALSE; }
