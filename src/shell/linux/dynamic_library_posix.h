// Opening a shared library at run time, on first need, the same way for every library we load.
#pragma once

#include <dlfcn.h>

namespace foldercsv {

/// Opens the shared library `file` (a path, or a soname that the loader searches for), null when
/// it is missing or cannot be loaded. Its symbols stay out of the global scope, and it is never
/// unloaded: what it and its dependencies keep for the process stays theirs (unloading would
/// leave that unreachable), and a second opening finds it in place.
inline void* OpenLibrary(const char* file) { return ::dlopen(file, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE); }

/// Resolves `name` from `library` into `function`; false when it is missing.
template <class Function>
bool Resolve(void* library, const char* name, Function& function) {
  void* symbol = ::dlsym(library, name);
  function = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

}  // namespace foldercsv
