// GLib and GIO, loaded by their sonames on first need.
#include "shell/linux/types/glib_library_posix.h"

#include <memory>
#include <utility>

#include "shell/linux/dynamic_library_posix.h"

namespace foldercsv {
namespace {

constexpr const char kGlibSoname[] = "libglib-2.0.so.0";
constexpr const char kGioSoname[] = "libgio-2.0.so.0";

std::string glib_file_for_testing;
std::string gio_file_for_testing;

/// The functions, loaded once per test setting: the process's loaded libraries stay as they are.
template <class Functions>
struct Loaded {
  std::string file;
  bool tried = false;
  std::unique_ptr<Functions> functions;
};

Loaded<GlibFunctions> glib;
Loaded<GioFunctions> gio;

/// The functions of `loaded`, from `file_for_testing` or else `soname`, filled by `resolve` on the
/// first call for that file; null when the library is missing or `resolve` fails. A library that
/// cannot serve stays loaded: GLib keeps state of its own, so it is never unloaded.
template <class Functions, class ResolveAll>
const Functions* LoadOnce(Loaded<Functions>& loaded, const std::string& file_for_testing, const char* soname,
                          ResolveAll resolve) {
  if (!loaded.tried || loaded.file != file_for_testing) {
    loaded = {file_for_testing, true, nullptr};
    void* const library = OpenLibrary(loaded.file.empty() ? soname : loaded.file.c_str());
    auto functions = std::make_unique<Functions>();
    if (library != nullptr && resolve(library, *functions)) loaded.functions = std::move(functions);
  }
  return loaded.functions.get();
}

}  // namespace

const GlibFunctions* Glib() {
  return LoadOnce(glib, glib_file_for_testing, kGlibSoname, [](void* library, GlibFunctions& f) {
    return Resolve(library, "g_get_language_names", f.g_get_language_names) &&
           Resolve(library, "g_unichar_totitle", f.g_unichar_totitle) && Resolve(library, "g_free", f.g_free);
  });
}

const GioFunctions* Gio() {
  // GIO's handle reaches the functions of the GLib that it loaded with it.
  return LoadOnce(gio, gio_file_for_testing, kGioSoname, [](void* library, GioFunctions& f) {
    return Resolve(library, "g_content_type_guess", f.g_content_type_guess) &&
           Resolve(library, "g_content_type_get_description", f.g_content_type_get_description) &&
           Resolve(library, "g_free", f.g_free);
  });
}

void SetGlibFilesForTesting(std::string glib_file, std::string gio_file) {
  glib_file_for_testing = std::move(glib_file);
  gio_file_for_testing = std::move(gio_file);
}

}  // namespace foldercsv
