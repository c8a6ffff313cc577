// What the desktop's settings say, worked out by the rules GLib follows.
#include "shell/linux/types/desktop_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/types/glib_library_posix.h"

namespace foldercsv {
namespace {

/// The environment variable `name`, null when unset.
const char* Variable(const char* name) { return std::getenv(name); }

/// The environment variable `name` where it is set and not empty.
std::optional<std::string_view> NonEmptyVariable(const char* name) {
  const char* const value = Variable(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return value;
}

/// `folder` and `name` joined by one separator; `name` alone for an empty folder.
std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path.append(name);
}

/// The password entry's home folder of the user that LOGNAME names where that is this process's
/// user, else of this process's user; "/" when there is none.
std::string PasswordHome() {
  std::string buffer(16384, '\0');
  struct passwd entry;
  struct passwd* found = nullptr;
  if (const char* const login = Variable("LOGNAME"); login != nullptr) {
    getpwnam_r(login, &entry, buffer.data(), buffer.size(), &found);
    if (found != nullptr && found->pw_uid != getuid()) found = nullptr;
  }
  if (found == nullptr) getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  return found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "/";
}

std::string UserDataFolder() {
  if (const auto data_home = NonEmptyVariable("XDG_DATA_HOME")) return std::string(*data_home);
  // HOME is taken as it stands, empty or not.
  const char* const home = Variable("HOME");
  return Join(home != nullptr ? std::string(home) : PasswordHome(), ".local/share");
}

/// `text` split at each `separator`, keeping empty fields.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t at = text.find(separator);
    fields.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Strip(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

/// Each alias's name and the locale it stands for, in the file's order.
using Aliases = std::vector<std::pair<std::string_view, std::string_view>>;

/// Adds the alias that one line of `locale.alias` gives: the name up to a space, tab or colon,
/// then the locale up to a space or tab.
void AddAlias(std::string_view line, Aliases& aliases) {
  line = Strip(line.substr(0, line.find('\0')));
  if (line.empty() || line[0] == '#') return;
  const std::size_t name_end = line.find_first_of(" \t:");
  if (name_end == std::string_view::npos) return;
  std::string_view locale = line.substr(name_end + 1);
  locale.remove_prefix(std::min(locale.find_first_not_of(" \t"), locale.size()));
  if (locale.empty()) return;
  aliases.emplace_back(line.substr(0, name_end), locale.substr(0, locale.find_first_of(" \t")));
}

/// The aliases of `text`, read as GLib reads the file: in pieces of at most 255 bytes, each
/// ending at a line's end or where the piece is full.
Aliases ReadAliases(std::string_view text) {
  Aliases aliases;
  constexpr std::size_t kPiece = 255;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), kPiece - 1) + 1;
    AddAlias(text.substr(0, end), aliases);
    text.remove_prefix(std::min(end, text.size()));
  }
  return aliases;
}

/// The locale that the first alias named `name` stands for, if there is one.
std::optional<std::string_view> AliasOf(const Aliases& aliases, std::string_view name) {
  for (const auto& [alias, locale] : aliases) {
    if (alias == name) return locale;
  }
  return std::nullopt;
}

/// The whole file at `path`; empty when it cannot be read.
std::string ReadFile(const char* path) {
  std::string text;
  const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return text;
  char chunk[8192];
  for (ssize_t length; (length = ::read(file.get(), chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(length));
  }
  return text;
}

/// Appends `locale`'s variants, most desirable first: it whole, then without its modifier,
/// codeset or territory in every combination, in the order GLib gives them.
void AppendVariants(const std::string& locale, std::vector<std::string>& names) {
  // language[_territory][.codeset][@modifier], each part found from where the one before starts.
  const std::size_t territory = locale.find('_');
  const std::size_t codeset = locale.find('.', territory == std::string::npos ? 0 : territory);
  const std::size_t modifier = locale.find('@', codeset != std::string::npos     ? codeset
                                                : territory != std::string::npos ? territory
                                                                                 : 0);
  const std::size_t modifier_at = std::min(modifier, locale.size());
  const std::size_t codeset_at = std::min(codeset, modifier_at);
  const std::size_t territory_at = std::min(territory, codeset_at);
  const std::string parts[] = {
      locale.substr(codeset_at, modifier_at - codeset_at),     // the codeset, bit 1
      locale.substr(territory_at, codeset_at - territory_at),  // the territory, bit 2
      locale.substr(modifier_at),                              // the modifier, bit 4
  };
  const unsigned mask = (codeset != std::string::npos ? 1u : 0u) |
                        (territory != std::string::npos ? 2u : 0u) |
                        (modifier != std::string::npos ? 4u : 0u);
  for (unsigned kept = mask + 1; kept-- > 0;) {
    if ((kept & ~mask) != 0) continue;
    std::string name = locale.substr(0, territory_at);
    for (const unsigned bit : {2u, 1u, 4u}) {
      if ((kept & bit) != 0) name += parts[bit == 4 ? 2 : bit - 1];
    }
    names.push_back(std::move(name));
  }
}

}  // namespace

std::vector<std::string> MimeFolders() {
  std::vector<std::string> folders = {Join(UserDataFolder(), "mime/")};
  const auto data_dirs = NonEmptyVariable("XDG_DATA_DIRS");
  for (const std::string& folder : Split(data_dirs.value_or("/usr/local/share/:/usr/share/"), ':')) {
    folders.push_back(Join(folder, "mime/"));
  }
  return folders;
}

std::optional<std::vector<std::string>> LanguageNames(std::string_view languages,
                                                      std::string_view alias_text) {
  const Aliases aliases = ReadAliases(alias_text);
  std::vector<std::string> names;
  for (std::string language : Split(languages, ':')) {
    // Each alias leads on to the next, for some thirty steps at most.
    int steps = 0;
    for (auto alias = AliasOf(aliases, language); alias && *alias != language;
         alias = AliasOf(aliases, language)) {
      if (steps++ == 30) return std::nullopt;
      language = *alias;
    }
    AppendVariants(language, names);
  }
  names.emplace_back("C");
  return names;
}

std::vector<std::string> LanguageNames() {
  std::string_view languages = "C";
  for (const char* const variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const auto value = NonEmptyVariable(variable)) {
      languages = *value;
      break;
    }
  }
  if (auto names = LanguageNames(languages, ReadFile("/usr/share/locale/locale.alias")))
    return std::move(*names);
  std::vector<std::string> names;
  if (const GlibFunctions* const glib = Glib()) {
    for (const char* const* name = glib->g_get_language_names(); *name != nullptr; ++name)
      names.emplace_back(*name);
  }
  return names;
}

char32_t TitleCase(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
  const GlibFunctions* const glib = Glib();
  return glib != nullptr ? glib->g_unichar_totitle(c) : c;
}

}  // namespace foldercsv
