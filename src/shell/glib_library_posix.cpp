// GLib and GIO, loaded by their sonames on first need.
#include "shell/glib_library_posix.h"

#include <memory>
#include <utility>

#include "shell/dynamic_library_posix.h"

namespace foldercsv {
namespace {

constexpr const char kGlibSoname[] = "libglib-2.0.so.0";
constexpr const char kGioSoname[] = "libgio-2.0.so.0";

std::string glib_file_for_testing;
std::string gio_file_for_testing;

/// Loads `file` and fills `functions` by `resolve`; null when either fails. A library that
/// cannot serve stays loaded: GLib keeps state of its own, so it is never unloaded.
template <class Functions, class ResolveAll>
std::unique_ptr<Functions> Load(const std::string& file, const char* soname, ResolveAll resolve) {
  void* const library = OpenLibrary(file.empty() ? soname : file.c_str());
  if (library == nullptr) return nullptr;
  auto functions = std::make_unique<Functions>();
  if (!resolve(library, *functions)) return nullptr;
  return functions;
}

/// The functions, loaded once per test setting: the process's loaded libraries stay as they are.
template <class Functions>
struct Loaded {
  std::string file;
  bool tried = false;
  std::unique_ptr<Functions> functions;
};

Loaded<GlibFunctions> glib;
Loaded<GioFunctions> gio;

}  // namespace

const GlibFunctions* Glib() {
  if (!glib.tried || glib.file != glib_file_for_testing) {
    glib = {glib_file_for_testing, true, nullptr};
    glib.functions = Load<GlibFunctions>(glib.file, kGlibSoname, [](void* library, GlibFunctions& f) {
      return Resolve(library, "g_get_language_names", f.g_get_language_names) &&
             Resolve(library, "g_unichar_totitle", f.g_unichar_totitle) &&
             Resolve(library, "g_free", f.g_free);
    });
  }
  return glib.functions.get();
}

const GioFunctions* Gio() {
  if (!gio.tried || gio.file != gio_file_for_testing) {
    gio = {gio_file_for_testing, true, nullptr};
    // GIO's handle reaches the functions of the GLib that it loaded with it.
    gio.functions = Load<GioFunctions>(gio.file, kGioSoname, [](void* library, GioFunctions& f) {
      return Resolve(library, "g_content_type_guess", f.g_content_type_guess) &&
             Resolve(library, "g_content_type_get_description", f.g_content_type_get_description) &&
             Resolve(library, "g_free", f.g_free);
    });
  }
  return gio.functions.get();
}

void SetGlibFilesForTesting(std::string glib_file, std::string gio_file) {
  glib_file_for_testing = std::move(glib_file);
  gio_file_for_testing = std::move(gio_file);
}

}  // namespace foldercsv
