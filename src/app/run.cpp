// One run of the tool, from the command line to the exit status.
#include "app/run.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "app/output_path.h"
#include "app/target_folder.h"
#include "export/failure.h"
#include "export/output_stream.h"
#include "export/progress.h"
#include "export/property_table.h"
#include "platform/platform.h"
#include "shell/com_error.h"
#include "shell/shell.h"

namespace foldercsv {
namespace {

// The failure lines repeat the constants in export/failure.h, the text of StreamFailure and the
// "bad allocation" that RunExport writes. A change to one of those texts has to be made here too,
// or the help describes a line that is never printed.
constexpr std::string_view kHelpText =
    "Usage: foldercsv [FOLDER | FILE]\n"
    "       foldercsv -- FOLDER\n"
    "Write every detail column of a folder's items as one CSV table, to standard output\n"
    "and to a new UTF-8 file named after the folder, beside the program.\n"
    "\n"
    "  (no argument)  the working directory\n"
    "  FOLDER         that folder, as typed\n"
    "  FILE           the folder that holds FILE\n"
    "  --             ends the options: -- --help (or ./--help) names a folder\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The exit status is 0 when the whole table was written. On failure one line goes\n"
    "to standard error, without a line break, and the status is 1:\n"
    "  failed to copy a string        the path is longer than the system takes\n"
    "  failed to get file attributes  the path names nothing that can be reached\n"
    "  unable to analyze file path    a file named without a folder before it\n"
    "  file write failed.             no CSV file can be made beside the program\n"
    "  ios_base::badbit set: ...      the CSV file refused a write (a full disk)\n"
    "  error has occurred in the shell. (0x...)  the shell failed, with its code\n"
    "  initialization failed.         the shell could not be started\n"
    "  bad allocation                 memory ran out\n"
    "\n"
    "The manual page and the README list the columns and how the file is named.\n";

// FOLDERCSV_VERSION has to expand to a string literal, since it is joined to its neighbours by
// literal concatenation.
constexpr std::string_view kVersionText = "foldercsv " FOLDERCSV_VERSION
                                          "\n"
                                          "Licensed under the MIT License: see the LICENSE file.\n";

/// Writes `text` to standard output with the platform's line breaks; false when that is refused.
bool WriteText(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') {
      lines += platform::kTextLineBreak;
    } else {
      lines += c;
    }
  }
  return platform::WriteStandardOutput(lines);
}

/// The whole run. Whatever it set up is undone, newest first, as a failure leaves it; the
/// apartment is ended only after a run that succeeded.
void ExportFolder(const std::vector<std::wstring>& args) {
  // This comes before CreateShell because the Shell's COM objects need an initialized apartment on
  // the thread that uses them.
  if (!InitializeApartment()) throw MessageFailure(kInitializationFailed);
  Holder<Shell> shell = CreateShell();
  if (shell.empty()) throw MessageFailure(kShellFailed);

  std::wstring folder_path;
  Holder<ShellFolder> folder;
  ResolveTargetFolder(args, shell, folder_path, folder);

  OutputPathChooser output_paths(folder_path, args.empty() ? std::wstring() : args[0]);
  FileStream file;
  ConsoleStream console;
  // The chooser is called again each time a candidate turns out to be taken at creation, so it has
  // to outlive this call and keep its place between calls.
  OpenOutputStreams([&] { return output_paths.ChooseOutputPath(); }, file, console);

  Holder<ShellItems> items;
  // Declared after the streams, so it is destroyed before them. When an exception leaves this
  // function, the count is erased before RunExport's handler writes the failure text to the same
  // terminal.
  ProgressLine progress(ProgressLine::ShowsProgress());
  WritePropertyTable(folder, console, file, items, progress);
  // Line breaks are written before each item's row, not after it, so the last row ends without one
  // and may still be buffered here. For an empty folder that is the whole heading row.
  console.Flush();
  // Closing explicitly lets a refused last write raise StreamFailure and so reach the exit status.
  // The destructor of FileStream ignores the result of that write.
  CloseOutputFile(file);

  // The Shell objects are let go by hand, items first, because their holders are destroyed only at
  // the closing brace, after the apartment has ended.
  items.Release();
  folder.Release();
  shell.Release();
  UninitializeApartment();
}

// The cast lets a negative code print as its eight hexadecimal digits: -2147467259 gives
// "(0x80004005)". The text takes 32 characters and the code 13, so 46 bytes with the terminator
// fit in the buffer.
void ReportComError(HResult hresult) {
  char text[64];
  std::snprintf(text, sizeof text, "%s (0x%08X)", kShellFailed, static_cast<unsigned>(hresult));
  platform::WriteStandardError(text);
}

}  // namespace

int RunExport(const std::vector<std::wstring>& args) {
  try {
    switch (ReadCommandRequest(args)) {
      case CommandRequest::kHelp:
        return WriteText(kHelpText) ? 0 : 1;
      case CommandRequest::kVersion:
        return WriteText(kVersionText) ? 0 : 1;
      case CommandRequest::kTable:
        break;
    }
    ExportFolder(args);
    return 0;
  } catch (const MessageFailure& failure) {
    platform::WriteStandardError(failure.text());
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, because the wording of what() for bad_alloc
    // differs between standard libraries.
    platform::WriteStandardError("bad allocation");
  } catch (const std::exception& failure) {
    // StreamFailure arrives here through std::ios_base::failure, and its own what() supplies the
    // text.
    platform::WriteStandardError(failure.what());
  } catch (const _com_error& error) {
    ReportComError(static_cast<HResult>(error.Error()));
  }
  return 1;
}

}  // namespace foldercsv
