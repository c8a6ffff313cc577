// Fake Shell automation objects (IShellDispatch, Folder, FolderItems, FolderItem) over a described
// table, for the Windows tests and the test Shell: they count their references, log every call and
// fail any call on request, with error information.
#pragma once

#include <ole2.h>
#include <oleauto.h>
#include <shldisp.h>
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace foldercsv::testing {

/// How a failing call answers: its HRESULT and, when `description` is not empty, error
/// information for the thread.
struct ComFailure {
  HRESULT hresult;
  std::wstring description;
};

/// What the fake objects offer to tell whether their interface gives error information.
enum class ErrorInfoSupport { kNoInterface, kDenied, kSupported };

/// The folder that the fakes describe.
struct ComTable {
  ComTable() = default;
  ComTable(std::vector<std::wstring> headings_, std::vector<std::vector<std::wstring>> rows_)
      : headings(std::move(headings_)), rows(std::move(rows_)) {}

  std::vector<std::wstring> headings;           // past the last one GetDetailsOf gives ""
  std::vector<std::vector<std::wstring>> rows;  // each row's values; missing cells are ""
  std::vector<LONG> counts;                     // get_Count's answers in turn, the last repeating;
                                                // none: the number of rows
  std::set<LONG> empty_items;                   // rows whose Item gives S_OK and no item
  bool no_items = false;                        // Items gives S_OK and no collection
  std::map<std::string, ComFailure> failures;   // "NameSpace", "Items", "Count 2" (n-th call from 0),
                                                // "Item 3", "Heading 1", "Value 1 2" (row, column)
  ErrorInfoSupport error_info = ErrorInfoSupport::kSupported;
};

class CountedObject;

/// Owns every fake object until the census goes, so that a release too many is counted instead of
/// freeing an object twice; logs every call made on them.
class ComCensus {
 public:
  ComCensus();
  ComCensus(const ComCensus&) = delete;
  ComCensus& operator=(const ComCensus&) = delete;
  ~ComCensus();

  /// The references held now on all fake objects together.
  long references() const { return references_; }
  /// How many times an object without references was released.
  int over_releases() const { return over_releases_; }
  /// Every call on a fake object, in order, as "Heading 2", "Value 1 0 refs 2", "Item I2 5".
  const std::vector<std::string>& log() const { return log_; }

 private:
  friend class CountedObject;
  std::vector<std::unique_ptr<CountedObject>> objects_;
  std::vector<std::string> log_;
  long references_ = 0;
  int over_releases_ = 0;
};

/// Gives the table of the folder at a path; nothing when there is no folder there.
using TableSource = std::function<std::optional<ComTable>(const std::wstring& path)>;

/// A fake Shell whose NameSpace describes the tables that `tables` gives. The caller holds the one
/// reference that comes back.
IShellDispatch* MakeFakeShell(ComCensus& census, TableSource tables, ErrorInfoSupport error_info);

/// A fake folder describing `table`. The caller holds the one reference that comes back.
Folder* MakeFakeFolder(ComCensus& census, ComTable table);

}  // namespace foldercsv::testing
