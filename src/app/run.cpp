// One run of the tool, from the command line to the exit status.
#include "app/run.h"

#include <cstdio>
#include <exception>
#include <new>

#include "app/output_path.h"
#include "app/target_folder.h"
#include "export/failure.h"
#include "export/output_stream.h"
#include "export/property_table.h"
#include "platform/platform.h"
#include "shell/com_error.h"
#include "shell/shell.h"

namespace foldercsv {
namespace {

/// The whole run. Whatever it set up is undone, newest first, as a failure leaves it; the
/// apartment is ended only after a run that succeeded.
void ExportFolder(const std::vector<std::wstring>& args) {
  if (!InitializeApartment()) throw MessageFailure(kInitializationFailed);
  Holder<Shell> shell = CreateShell();
  if (shell.empty()) throw MessageFailure(kShellFailed);

  std::wstring folder_path;
  Holder<ShellFolder> folder;
  ResolveTargetFolder(args, shell, folder_path, folder);

  OutputPathChooser output_paths(folder_path, args.empty() ? std::wstring() : args[0]);
  FileStream file;
  ConsoleStream console;
  OpenOutputStreams([&] { return output_paths.ChooseOutputPath(); }, file, console);

  Holder<ShellItems> items;
  WritePropertyTable(folder, console, file, items);
  console.Flush();
  CloseOutputFile(file);

  items.Release();
  folder.Release();
  shell.Release();
  UninitializeApartment();
}

void ReportComError(HResult hresult) {
  char text[64];
  std::snprintf(text, sizeof text, "%s (0x%08X)", kShellFailed, static_cast<unsigned>(hresult));
  platform::WriteStandardError(text);
}

}  // namespace

int RunExport(const std::vector<std::wstring>& args) {
  try {
    ExportFolder(args);
    return 0;
  } catch (const MessageFailure& failure) {
    platform::WriteStandardError(failure.text());
  } catch (const std::bad_alloc&) {
    platform::WriteStandardError("bad allocation");
  } catch (const std::exception& failure) {
    platform::WriteStandardError(failure.what());
  } catch (const _com_error& error) {
    ReportComError(static_cast<HResult>(error.Error()));
  }
  return 1;
}

}  // namespace foldercsv
