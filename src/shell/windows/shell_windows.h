// The Windows Shell backend's entry points for objects that are already at hand.
#pragma once

#include <shldisp.h>

#include "shell/shell.h"

namespace foldercsv {

/// A Shell over `shell`, holding a reference of its own; empty for a null pointer.
Holder<Shell> WrapShell(IShellDispatch* shell);

/// A folder over `folder`, holding a reference of its own; empty for a null pointer.
Holder<ShellFolder> WrapFolder(Folder* folder);

}  // namespace foldercsv
