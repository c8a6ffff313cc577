// What the desktop's settings say, worked out by the rules GLib follows, without loading GLib:
// where its shared data lies, which languages its user reads, and how a letter is capitalised.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldercsv {

/// The folders of the shared MIME database, each ending in `/`, in the order GLib reads them:
/// `mime/` in the user's data folder (XDG_DATA_HOME, else `.local/share` in the home folder),
/// then in each of XDG_DATA_DIRS (by default `/usr/local/share/` and `/usr/share/`).
std::vector<std::string> MimeFolders();

/// The language names that g_get_language_names gives, most desirable first, ending in "C":
/// each of the languages that LANGUAGE, LC_ALL, LC_MESSAGES or LANG (the first one set) lists,
/// through the aliases of `/usr/share/locale/locale.alias`, with its variants. Asks GLib where
/// the aliases loop; empty when GLib is then missing.
std::vector<std::string> LanguageNames();

/// The language names for the colon-separated `languages` with the aliases of `alias_text`
/// (`locale.alias` as GLib reads it); nothing when an alias chain is too long to follow.
std::optional<std::vector<std::string>> LanguageNames(std::string_view languages,
                                                      std::string_view alias_text);

/// `c` in title case, as g_unichar_totitle gives it: worked out for ASCII, asked of GLib beyond
/// (`c` itself when GLib is missing).
char32_t TitleCase(char32_t c);

}  // namespace foldercsv
