// The desktop Shell's folder model as the tool uses it: a Shell, its folders, their items and the
// text of each detail column. Every failing call raises `_com_error` (see com_error.h).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace foldercsv {

using HResult = std::int32_t;

inline constexpr HResult kEPointer = static_cast<HResult>(0x80004003);
inline constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000E);
inline constexpr HResult kEAccessDenied = static_cast<HResult>(0x80070005);
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005);

/// Raises `_com_error` carrying `hresult`.
[[noreturn]] void RaiseComError(HResult hresult);

/// Owns one counted Shell reference and releases it once. A call through an empty holder, or
/// the explicit release of one, raises `_com_error` with E_POINTER.
template <class T>
class Holder {
 public:
  Holder() = default;
  explicit Holder(std::unique_ptr<T> object) : object_(std::move(object)) {}

  T* operator->() const { return &Get(); }
  T& Get() const {
    if (!object_) RaiseComError(kEPointer);
    return *object_;
  }
  bool empty() const { return !object_; }

  /// Drops the reference and leaves the holder empty.
  void Release() {
    if (!object_) RaiseComError(kEPointer);
    object_.reset();
  }

 private:
  std::unique_ptr<T> object_;
};

/// One item of a folder's collection.
class ShellItem {
 public:
  virtual ~ShellItem() = default;
};

/// A folder's item collection.
class ShellItems {
 public:
  virtual ~ShellItems() = default;
  /// The number of items in the collection now.
  virtual std::int32_t Count() = 0;
  /// The item at `index`, from 0; the holder is empty when the Shell gives none.
  virtual Holder<ShellItem> Item(std::int32_t index) = 0;
};

/// A folder of the Shell's namespace.
class ShellFolder {
 public:
  virtual ~ShellFolder() = default;
  /// The heading of column `column`; empty past the last column.
  virtual std::wstring GetHeading(std::int32_t column) = 0;
  /// The text of `item` in column `column`, possibly empty. An empty holder is passed on to the
  /// Shell as an item argument without a reference.
  std::wstring GetDetailsOf(const Holder<ShellItem>& item, std::int32_t column) {
    std::wstring text;
    ReadDetailsOf(item, column, text);
    return text;
  }
  /// Puts GetDetailsOf's text into `text`, so that a caller can keep one string for every cell.
  virtual void ReadDetailsOf(const Holder<ShellItem>& item, std::int32_t column, std::wstring& text) = 0;
  /// Points `text` at the UTF-8 form of GetDetailsOf's text where the Shell has it at hand and it
  /// is plain (see PlainUtf8), valid until the next call on the folder; false, with `text` as it
  /// was, where the caller must ask ReadDetailsOf. A Shell that has its texts only in their wide
  /// form gives false.
  virtual bool ReadPlainDetailsOf(const Holder<ShellItem>& item, std::int32_t column,
                                  std::string_view& text) {
    static_cast<void>(item);
    static_cast<void>(column);
    static_cast<void>(text);
    return false;
  }
  /// How many of the first columns may hold text for `item`: its cells in the columns after
  /// them are empty. A Shell that tells only cell by cell gives more than there are columns.
  virtual std::int32_t ColumnsWithText(const Holder<ShellItem>& item) {
    static_cast<void>(item);
    return std::numeric_limits<std::int32_t>::max();
  }
  /// The folder's item collection; the holder is empty when the Shell gives none.
  virtual Holder<ShellItems> Items() = 0;
};

/// The Shell object.
class Shell {
 public:
  virtual ~Shell() = default;
  /// The folder at `path`, which may be relative to the working directory; an empty holder when
  /// the Shell has no folder there.
  virtual Holder<ShellFolder> NameSpace(const std::wstring& path) = 0;
};

/// Makes the calling thread a single-threaded apartment; false when that fails.
bool InitializeApartment();

/// Ends the apartment that InitializeApartment began.
void UninitializeApartment();

/// Creates the Shell object; an empty holder when it cannot be created.
Holder<Shell> CreateShell();

}  // namespace foldercsv
