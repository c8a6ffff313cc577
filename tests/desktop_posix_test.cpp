// The desktop's settings as the stand-in works them out, which must be what GLib works out from
// the same environment.
#include "shell/linux/types/desktop_posix.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foldercsv {
namespace {

using Settings = std::vector<std::pair<const char*, const char*>>;

/// Clears every variable that `variables` names, then sets those of `settings` (a null value
/// leaves one unset).
void SetEnvironment(const std::vector<const char*>& variables, const Settings& settings) {
  for (const char* const variable : variables) unsetenv(variable);
  for (const auto& [variable, value] : settings) {
    if (value != nullptr) setenv(variable, value, 1);
  }
}

/// `names` joined by `|`, for messages.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "|";
  return text;
}

/// Exits with 0 when LanguageNames() gives g_get_language_names()'s list in the environment
/// `settings`, else with 1 after showing both.
[[noreturn]] void CompareLanguageNames(const Settings& settings) {
  SetEnvironment({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}, settings);
  std::vector<std::string> glib;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) glib.emplace_back(*name);
  const std::vector<std::string> ours = LanguageNames();
  if (ours != glib) std::fprintf(stderr, "ours %s, GLib's %s\n", Joined(ours).c_str(), Joined(glib).c_str());
  std::exit(ours == glib ? 0 : 1);
}

TEST(LanguageNames, AreThoseOfGlibForEachSettingOfTheLocale) {
  // Each in a fresh process, since GLib keeps the environment it has read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Settings settings[] = {
      {},
      {{"LANG", "de_DE.UTF-8"}},
      {{"LANG", "de"}, {"LC_MESSAGES", "fr_FR@euro"}},
      {{"LANG", "de"}, {"LC_MESSAGES", "fr"}, {"LC_ALL", "en_GB.UTF-8@euro"}},
      {{"LC_ALL", "C"}, {"LANGUAGE", "pt_BR:zh_TW"}},
      {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "it_IT"}},
      {{"LANGUAGE", "de::fr:"}},
      {{"LANG", "german"}},
      {{"LANGUAGE", "norwegian:bokmal"}},
      {{"LANG", "sr_RS@latin"}},
      {{"LANG", "C.UTF-8"}},
      {{"LANG", "en.UTF-8_x@y"}},
      {{"LANG", "_US.cs@m"}},
      {{"LANG", "@euro"}},
  };
  for (const Settings& setting : settings) {
    std::string shown;
    for (const auto& [variable, value] : setting) shown += std::string(variable) + "=" + value + " ";
    EXPECT_EXIT(CompareLanguageNames(setting), ::testing::ExitedWithCode(0), "") << shown;
  }
}

TEST(LanguageNames, FollowAliasesAsGlibReadsThem) {
  const std::string long_line = "#" + std::string(254, 'x') + "long de_DE\n";
  const struct {
    const char* languages;
    std::string aliases;
    std::optional<std::vector<std::string>> names;
  } cases[] = {
      {"de_AT", "", std::vector<std::string>{"de_AT", "de", "C"}},
      {"deutsch", "# a comment\n\n  deutsch \t de_DE.UTF-8  extra\n",
       std::vector<std::string>{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}},
      {"a", "a: b\na c\nb\tc\n", std::vector<std::string>{"c", "C"}},
      {"a", "a\nb c\n", std::vector<std::string>{"a", "C"}},
      {"self", "self self\n", std::vector<std::string>{"self", "C"}},
      // A line is read in pieces of 255 bytes, the second of which here names an alias.
      {"long", long_line, std::vector<std::string>{"de_DE", "de", "C"}},
      {"a", "a b\nb a\n", std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(LanguageNames(test.languages, test.aliases), test.names)
        << test.languages << " " << test.aliases;
  }
}

/// Exits with 0 when MimeFolders() names GLib's data folders in the environment `settings`, else
/// with 1 after showing both.
[[noreturn]] void CompareMimeFolders(const Settings& settings) {
  SetEnvironment({"XDG_DATA_HOME", "HOME", "XDG_DATA_DIRS"}, settings);
  std::vector<std::string> glib = {std::string(g_get_user_data_dir())};
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) glib.emplace_back(*dir);
  for (std::string& folder : glib) {
    char* const mime = g_build_filename(folder.c_str(), "mime", nullptr);
    folder = std::string(mime) + "/";
    g_free(mime);
  }
  const std::vector<std::string> ours = MimeFolders();
  if (ours != glib) std::fprintf(stderr, "ours %s, GLib's %s\n", Joined(ours).c_str(), Joined(glib).c_str());
  std::exit(ours == glib ? 0 : 1);
}

TEST(MimeFolders, AreThoseOfGlibForEachSettingOfTheDataFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Settings settings[] = {
      {{"HOME", "/home/u"}},
      {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"XDG_DATA_DIRS", "/a:/b/"}},
      {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}},
      {{"HOME", "/"}, {"XDG_DATA_DIRS", "/a::/b:"}},
      {{"HOME", ""}},
      {},
  };
  for (const Settings& setting : settings) {
    std::string shown;
    for (const auto& [variable, value] : setting) shown += std::string(variable) + "=" + value + " ";
    EXPECT_EXIT(CompareMimeFolders(setting), ::testing::ExitedWithCode(0), "") << shown;
  }
}

TEST(TitleCase, IsThatOfGlib) {
  std::vector<char32_t> letters;
  for (char32_t c = 0; c < 0x250; ++c) letters.push_back(c);
  for (const char32_t c : {U'\u01C6', U'\u01C4', U'\u0437', U'\u03C9', U'\u1F80', U'\uFB01', U'\U00010428'}) {
    letters.push_back(c);
  }
  for (const char32_t c : letters)
    EXPECT_EQ(TitleCase(c), g_unichar_totitle(c)) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace foldercsv
