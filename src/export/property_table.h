// The property table: a heading row of the Shell's columns and a row per item, every field quoted.
#pragma once

#include <string>
#include <string_view>

#include "export/output_stream.h"
#include "export/progress.h"
#include "shell/shell.h"

namespace foldercsv {

/// `text` with every quotation mark doubled.
std::wstring EscapeQuotes(std::wstring_view text);

/// Writes the heading row and then one row per item of `folder`, each piece to `console` first and
/// then to `file`; fills `items` with the folder's item collection. Raises `_com_error` when a
/// Shell call fails, and StreamFailure when the file refuses a write; what was written stays.
void WritePropertyTable(Holder<ShellFolder>& folder, OutputStream& console, OutputStream& file,
                        Holder<ShellItems>& items);

/// WritePropertyTable, telling `progress` before each row how many of the items are written.
void WritePropertyTable(Holder<ShellFolder>& folder, OutputStream& console, OutputStream& file,
                        Holder<ShellItems>& items, ProgressLine& progress);

}  // namespace foldercsv
