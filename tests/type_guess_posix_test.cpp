// Which names GLib's content-type guess decides by their ending alone: for every such name, GLib's
// guess must be that for a plain name with the same ending.
#include "shell/type_guess_posix.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace foldercsv {
namespace {

/// A name that `pattern` matches: each wildcard replaced by a letter, each bracket by its first member.
std::string Instance(const std::string& pattern) {
  std::string name;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*' || pattern[i] == '?') {
      name += 'q';
    } else if (pattern[i] == '[' && pattern.find(']', i + 2) != std::string::npos) {
      const std::size_t first = pattern[i + 1] == '!' || pattern[i + 1] == '^' ? std::string::npos : i + 1;
      name += first == std::string::npos ? '~' : pattern[first];
      i = pattern.find(']', i + 2);
    } else {
      name += pattern[i];
    }
  }
  return name;
}

/// Every pattern of the database's globs2 files.
std::set<std::string> DatabasePatterns() {
  std::set<std::string> patterns;
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    std::ifstream lines(std::string(*dir) + "/mime/globs2");
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t type = line.find(':');
      const std::size_t pattern = line.find(':', type + 1);
      if (pattern != std::string::npos)
        patterns.insert(line.substr(pattern + 1, line.find(':', pattern + 1) - pattern - 1));
    }
  }
  return patterns;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

/// Expects that where the guesser lets the ending of `name` decide, a plain name with that ending
/// gets the same guess from GLib.
void ExpectTheEndingToDecide(TypeGuesser& guesser, const std::string& name) {
  const std::optional<std::string_view> ending = guesser.DecidingEnding(name);
  if (!ending) return;
  const std::string plain = "plain" + std::string(*ending);
  ASSERT_EQ(guesser.DecidingEnding(plain), *ending) << plain;
  EXPECT_EQ(TypeGuesser::Guess(name), TypeGuesser::Guess(plain)) << name;
}

TEST(TypeGuesser, DecidesByEndingOnlyWhereGlibAgreesForNamesMatchedWhole) {
  const std::string names[] = {
      "Makefile",       "makefile",    "GNUmakefile", "Makefile.am",   "Makefile.in", "README",   "README.md",
      "readme.txt",     "core",        "Core",        "foo.tar.gz",    "foo.gz",      "x.tar.GZ", "file~",
      "notes.txt~",     "x,v",         "libfoo.so.1", "libfoo.so.1.2", "ls.1",        "x.anim3",  "123.vdr",
      "CMakeLists.txt", "meson.build", "a.txt",       ".profile",      "x.profile",   "noext",    "",
      "\xC3\xBC.txt",   "UPPER.TXT",   "a.C",         "a.c",           "foo.",        ".",        "..x",
      "SConscript.py",  "x.7z.001",    "x.pdf.bz2",   "Cargo.lock",
  };
  TypeGuesser guesser;
  for (const std::string& name : names) ExpectTheEndingToDecide(guesser, name);
}

TEST(TypeGuesser, LetsTheEndingDecideForOrdinaryNames) {
  TypeGuesser guesser;
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"file0012345.txt", ".txt"},
      {"photo.JPG", ".JPG"},
      {"a.b.c", ".c"},
      {"noext", ""},
      {"x.tar.gz", ".tar.gz"},
      {"X.TAR.GZ", ".TAR.GZ"},
      {"notes.txt~", ".txt~"},
      {"file~", "~"},
      {"x.tar.gz.txt", ".txt"},
      {"Makefile", std::nullopt},
      {"README.md", std::nullopt},
      {"\xC3\xBC.txt", std::nullopt},
  };
  for (const auto& [name, ending] : cases) EXPECT_EQ(guesser.DecidingEnding(name), ending) << name;
}

TEST(TypeGuesser, DecidesByEndingOnlyWhereGlibAgreesForEveryDatabasePattern) {
  const std::set<std::string> patterns = DatabasePatterns();
  if (patterns.empty()) GTEST_SKIP() << "no shared MIME database";
  TypeGuesser guesser;
  for (const std::string& pattern : patterns) {
    const std::string name = Instance(pattern);
    for (const std::string& variant : {name, Upper(name), "x" + name, "x." + name, name + "x", name + ".x"}) {
      ExpectTheEndingToDecide(guesser, variant);
    }
  }
}

}  // namespace
}  // namespace foldercsv
