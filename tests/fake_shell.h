// A recording fake of the Shell: a described table, scripted counts and failures, and a log of
// every call in the order it came.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace foldercsv::testing {

struct FakeTable {
  FakeTable() = default;
  FakeTable(std::vector<std::wstring> headings_, std::vector<std::vector<std::wstring>> rows_)
      : headings(std::move(headings_)), rows(std::move(rows_)) {}

  std::vector<std::wstring> headings;           // the Shell's headings; past the end it gives ""
  std::vector<std::vector<std::wstring>> rows;  // each row's values; missing cells are ""
  /// What Count gives at its n-th call (from 0); by default the number of rows.
  std::function<std::int32_t(int call)> count;
  std::set<std::int32_t> empty_items;       // rows whose Item gives no item
  std::map<std::string, HResult> failures;  // "Item 2", "Count 3" (n-th call), "Heading 1",
                                            // "Value 1 2" (row, column), "Items", "NameSpace"
  bool no_items = false;                    // Items gives no collection
  /// Rows whose folder tells how many of the first columns may hold text ("Columns 1" in the
  /// log); the others' it tells cell by cell.
  std::map<std::int32_t, std::int32_t> columns_with_text;
  /// Cells (row, column) whose folder gives their UTF-8 form ("Plain 1 2" in the log).
  std::map<std::pair<std::int32_t, std::int32_t>, std::string> plain;
};

/// A folder of the fake Shell that describes `table`. Every call is appended to `log`; `live`
/// counts the fake objects that exist.
Holder<ShellFolder> MakeFakeFolder(FakeTable table, std::shared_ptr<std::vector<std::string>> log,
                                   std::shared_ptr<int> live);

}  // namespace foldercsv::testing
