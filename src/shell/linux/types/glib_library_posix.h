// GLib and GIO, loaded by their sonames on first need: the stand-in reads the shared MIME database
// and the desktop's settings itself, and asks GLib only what its own reading cannot settle.
#pragma once

#include <gio/gio.h>

#include <string>

namespace foldercsv {

/// The functions of libglib that the stand-in may ask, resolved once.
struct GlibFunctions {
  decltype(&::g_get_language_names) g_get_language_names;
  decltype(&::g_unichar_totitle) g_unichar_totitle;
  decltype(&::g_free) g_free;
};

/// The functions of libgio that the stand-in may ask, resolved once.
struct GioFunctions {
  decltype(&::g_content_type_guess) g_content_type_guess;
  decltype(&::g_content_type_get_description) g_content_type_get_description;
  decltype(&::g_free) g_free;
};

/// libglib-2.0.so.0's functions, the library loaded on the first call; null, for good, when it
/// is missing or lacks one of them.
const GlibFunctions* Glib();

/// libgio-2.0.so.0's functions, loaded as Glib() loads its own.
const GioFunctions* Gio();

/// For tests: libraries loaded from now on come from `glib_file` and `gio_file` (paths or
/// sonames) in place of the system's; empty names give the system's back. A library that this
/// process has loaded already stays loaded.
void SetGlibFilesForTesting(std::string glib_file, std::string gio_file);

}  // namespace foldercsv
