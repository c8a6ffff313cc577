// The CSV file's bytes and the console's character sets.
#include "export/output_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "export/failure.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

using testing::ReadBytes;

// Builds a text from code units given by number, because a literal may not name a lone surrogate.
// Each number becomes one wchar_t, so a surrogate pair stays two units even where wchar_t has 32
// bits.
std::wstring Units(std::initializer_list<unsigned> units) {
  std::wstring text;
  for (const unsigned unit : units) text += static_cast<wchar_t>(unit);
  return text;
}

// What one case writes to an open file and the whole content expected afterwards, byte order mark
// included. The loop creates and closes the file, so `write` must do neither.
struct FileCase {
  const char* name;
  std::function<void(FileStream&)> write;
  std::string bytes;
};

TEST(FileStream, StoresUtf8AfterOneByteOrderMark) {
  // The mark comes with the first output and not with Create: an empty text leaves a file of no
  // bytes, while an empty quoted field brings the mark and two quotes. Each line feed becomes CR
  // LF even after a carriage return, so "b\r\nc" is stored as "b\r\r\nc". Where a letter from a to
  // f follows the mark, the literal is split, as the escape \xBF would otherwise take that letter
  // as another hex digit.
  const FileCase cases[] = {
      {"nothing written", [](FileStream&) {}, ""},
      {"empty text only", [](FileStream& f) { f.Write(L""); }, ""},
      {"only line breaks", [](FileStream& f) { f.LineBreak(), f.LineBreak(); }, "\xEF\xBB\xBF\r\n\r\n"},
      {"a quoted field", [](FileStream& f) { f.Put('"'), f.Write(L"a"), f.Put('"'); }, "\xEF\xBB\xBF\"a\""},
      {"a field quoted at once", [](FileStream& f) { f.WriteQuoted(L"a\nb"); }, "\xEF\xBB\xBF\"a\r\nb\""},
      {"an empty field", [](FileStream& f) { f.WriteQuoted(L""); }, "\xEF\xBB\xBF\"\""},
      {"mark once across flushes",
       [](FileStream& f) { f.Write(L"a"), f.LineBreak(), f.Write(L"b"), f.LineBreak(); },
       "\xEF\xBB\xBF"
       "a\r\nb\r\n"},
      {"every plane",
       [](FileStream& f) {
         // The pair D83D DE00 joins into one character of four bytes, F0 9F 98 80. The DC00 after
         // it has no partner and becomes U+FFFD, EF BF BD, and the mark 200E is kept.
         f.Write(Units({0xE9, 0x20AC, 0x65E5, 0xD83D, 0xDE00, 0xDC00, 0x200E}));
       },
       "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBD\xE2\x80\x8E"},
      {"line feeds in a value", [](FileStream& f) { f.Write(L"a\nb\r\nc"); },
       "\xEF\xBB\xBF"
       "a\r\nb\r\r\nc"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder folder;
    const auto path = folder / "t.csv";
    {
      FileStream file;
      ASSERT_EQ(file.Create(path.wstring()), platform::OutputFile::CreateResult::kCreated);
      c.write(file);
      // Closed before the file is read back, so that the comparison sees all that was written.
      file.Close();
    }
    EXPECT_EQ(ReadBytes(path), c.bytes);
  }
}

TEST(FileStream, NeverOpensAFileThatExists) {
  const testing::TempFolder folder;
  folder.AddFile("t.csv", "keep me");
  FileStream file;
  EXPECT_EQ(file.Create((folder / "t.csv").wstring()), platform::OutputFile::CreateResult::kTaken);
  // The same stream is asked again after a refusal. A missing parent folder must give a different
  // answer from a taken name, because only a taken name is a reason to try the next candidate.
  EXPECT_EQ(file.Create((folder / "missing" / "t.csv").wstring()),
            platform::OutputFile::CreateResult::kFailed);
  EXPECT_EQ(ReadBytes(folder / "t.csv"), "keep me");
}

// The block ends without Close, so the destructor alone must bring out both the finished line and
// the unfinished row.
TEST(FileStream, KeepsWhatWasWrittenWhenDestroyedUnclosed) {
  const testing::TempFolder folder;
  {
    FileStream file;
    ASSERT_EQ(file.Create((folder / "t.csv").wstring()), platform::OutputFile::CreateResult::kCreated);
    file.Write(L"a");
    file.LineBreak();
    file.Write(L"row in progress");
  }
  EXPECT_EQ(ReadBytes(folder / "t.csv"),
            "\xEF\xBB\xBF"
            "a\r\nrow in progress");
}

// The first candidate already exists when it is offered, as if another process had made it after
// the name was chosen. Create then reports it taken, the callback is asked again and gives
// "b.csv", and the other file keeps its content.
TEST(OpenOutputStreams, TakesTheNextCandidateWhenOneIsTakenMeanwhile) {
  const testing::TempFolder folder;
  folder.AddFile("a.csv", "someone else's");
  std::vector<std::wstring> candidates = {(folder / "a.csv").wstring(), (folder / "b.csv").wstring()};
  std::size_t next = 0;
  FileStream file;
  ConsoleStream console;
  OpenOutputStreams(
      [&]() -> std::optional<std::wstring> {
        // Ends the candidates, so that one request too many gets a failure instead of a read past
        // the vector.
        if (next == candidates.size()) return std::nullopt;
        return candidates[next++];
      },
      file, console);
  file.Write(L"x");
  CloseOutputFile(file);
  EXPECT_EQ(ReadBytes(folder / "a.csv"), "someone else's");
  EXPECT_EQ(ReadBytes(folder / "b.csv"), "\xEF\xBB\xBFx");
}

TEST(OpenOutputStreams, FailsWhenNoCandidateIsLeft) {
  FileStream file;
  ConsoleStream console;
  try {
    OpenOutputStreams([] { return std::optional<std::wstring>(); }, file, console);
    FAIL() << "no failure raised";
  } catch (const MessageFailure& failure) {
    EXPECT_STREQ(failure.text(), "file write failed.");
  }
}

/// A character set that converts each unit by a function of it.
class MappingCharset final : public platform::ConsoleCharset {
 public:
  explicit MappingCharset(std::function<std::string(wchar_t)> map) : map_(std::move(map)) {}
  // Converts each unit alone and appends to `out`, keeping what it already holds; the two halves
  // of a surrogate pair reach the map separately.
  void Append(std::wstring_view text, std::string& out) const override {
    for (const wchar_t c : text) out += map_(c);
  }

 private:
  std::function<std::string(wchar_t)> map_;
};

// A charset qualifies only if each ASCII character gives exactly its own byte. One exception is
// enough to refuse it, be it the tilde, the delete character at the very end of the range, or a
// second byte after each unit, as in 41 00 for "A".
TEST(ShowsAsciiAsItself, TellsWhichCharsetsMayCopyAsciiUnconverted) {
  const auto byte = [](wchar_t c) { return std::string(1, static_cast<char>(c)); };
  const struct {
    const char* name;
    std::function<std::string(wchar_t)> map;
    bool copies;
  } cases[] = {
      {"each unit as its byte", byte, true},
      {"a national variant without the tilde", [&](wchar_t c) { return c == L'~' ? "?" : byte(c); }, false},
      {"the delete character dropped", [&](wchar_t c) { return c == 0x7F ? "" : byte(c); }, false},
      {"two bytes a unit", [&](wchar_t c) { return byte(c) + '\0'; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowsAsciiAsItself(MappingCharset(c.map)), c.copies);
  }
  // The charset of whatever locale the tests run in has to qualify too.
  EXPECT_TRUE(ShowsAsciiAsItself(*platform::OpenUserCharset()));
}

TEST(ShowsUtf8AsItself, TellsWhichCharsetsMayCopyTheFilesBytes) {
  const auto utf8 = [](wchar_t c) {
    std::string bytes;
    AppendUtf8Lines(std::wstring(1, c), bytes);
    return bytes;
  };
  // Each refused charset but the second differs from UTF-8 in a single place: U+FFFD, the no-break
  // space or the bidirectional marks. A check that tried only some ordinary letters would accept
  // all three, and the console would be sent bytes it shows differently.
  const struct {
    const char* name;
    std::function<std::string(wchar_t)> map;
    bool copies;
  } cases[] = {
      {"UTF-8", utf8, true},
      {"ASCII with a default character",
       [](wchar_t c) { return c < 0x80 ? std::string(1, static_cast<char>(c)) : "?"; }, false},
      {"UTF-8 but for the replacement character", [&](wchar_t c) { return c == 0xFFFD ? "?" : utf8(c); },
       false},
      {"UTF-8 but for the no-break space", [&](wchar_t c) { return c == 0xA0 ? " " : utf8(c); }, false},
      {"UTF-8 without the bidirectional marks",
       [&](wchar_t c) { return platform::IsBidiMark(c) ? "" : utf8(c); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowsUtf8AsItself(MappingCharset(c.map)), c.copies);
  }
}

#ifndef _WIN32
/// Sets the locale variables for one case and restores them afterwards.
class LocaleEnvironment {
 public:
  // LC_ALL and LC_CTYPE take precedence over LANG, so they are removed first; otherwise `lang`
  // might have no effect.
  explicit LocaleEnvironment(const char* lang) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // Copied at once, as the pointer from getenv may not survive the changes that follow. An
      // unset variable is kept apart from one set to an empty text.
      saved_.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("LANG", lang, 1);
  }
  // Also runs when a failed assertion leaves the test early, so no case passes its locale on to
  // the next.
  ~LocaleEnvironment() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  // The former values in the order of kNames; the destructor pairs the two by index.
  std::vector<std::optional<std::string>> saved_;
};

TEST(OpenUserCharset, ConvertsToTheCharacterSetOfTheUsersLocale) {
  const std::wstring text = Units({'a', 0xE9, 0x20AC, '\n', 0xDCFF, 'z'});
  // For a locale that is not installed, the charset named after the dot decides: "UTF-8" and
  // "utf8" both count and "@euro" is ignored. Any other name, or none, gives the same result as
  // "C", where é, € and the lone surrogate each become one question mark and the line feed still
  // becomes CR LF.
  const std::pair<const char*, std::string> cases[] = {
      {"C.UTF-8", "a\xC3\xA9\xE2\x82\xAC\r\n\xEF\xBF\xBDz"},
      {"C", "a??\r\n?z"},
      {"POSIX", "a??\r\n?z"},
      {"xx_NOWHERE.UTF-8", "a\xC3\xA9\xE2\x82\xAC\r\n\xEF\xBF\xBDz"},  // named but not installed
      {"xx_NOWHERE.utf8@euro", "a\xC3\xA9\xE2\x82\xAC\r\n\xEF\xBF\xBDz"},
      {"xx_NOWHERE.ISO-8859-1", "a??\r\n?z"},
      {"xx_NOWHERE", "a??\r\n?z"},
  };
  for (const auto& [lang, bytes] : cases) {
    SCOPED_TRACE(lang);
    const LocaleEnvironment environment(lang);
    std::string out;
    // Opened while `environment` is in force, since the locale variables decide which charset it
    // is.
    platform::OpenUserCharset()->Append(text, out);
    EXPECT_EQ(out, bytes);
  }
}

TEST(OpenUserCharset, LeavesOutTheBidiMarksOnlyWhereTheCharacterSetLacksThem) {
  // A date as the Windows Shell writes it, and every mark, between the characters next to them.
  const std::wstring text = Units({0x200E, '1', '/', 0x200F, 0x200E, '2', ' ', 0x200D, 0x200E, 0x200F, 0x2029,
                                   0x202A, 0x202E, 0x202F, 0x2065, 0x2066, 0x2069, 0x206A});
  // The five question marks stand for 200D, 2029, 202F, 2065 and 206A, the characters just outside
  // the ranges of marks. The marks themselves, 200E to 200F, 202A to 202E and 2066 to 2069, vanish
  // without a question mark, so the date stays readable as "1/2".
  const std::pair<const char*, std::string> cases[] = {
      {"C.UTF-8", EncodeEscapedUtf8(text)},
      {"xx_NOWHERE.UTF-8", EncodeEscapedUtf8(text)},
      {"C", "1/2 ?????"},
      {"xx_NOWHERE", "1/2 ?????"},
  };
  for (const auto& [lang, bytes] : cases) {
    SCOPED_TRACE(lang);
    const LocaleEnvironment environment(lang);
    std::string out;
    platform::OpenUserCharset()->Append(text, out);
    EXPECT_EQ(out, bytes);
  }
}
#endif

}  // namespace
}  // namespace foldercsv
