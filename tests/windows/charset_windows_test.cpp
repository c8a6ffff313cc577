// The console's conversion through the real code pages of the system.
#include "platform/platform_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace foldercsv {
namespace {

struct CharsetCase {
  unsigned code_page;
  std::wstring text;
  std::string expected;
};

TEST(CodePageCharset, ConvertsEachCharacterAndShowsTheUnknownOnesAsOneDefaultCharacterButTheMarksAsNone) {
  const CharsetCase cases[] = {
      {1252, L"\u00E9\u20AC", "\xE9\x80"},
      {1252, L"a\u65E5b", "a?b"},
      {1252, L"\u200E2024/\u200E01", "2024/01"},
      {1252, L"\u200D\u200E\u200F\u2029\u202A\u202E\u202F\u2065\u2066\u2069\u206A", "?????"},
      {1252, L"a\U0001F600b", "a?b"},
      {1252, L"a\U0001F600\U0001F600", "a??"},
      {1252,
       L"a\xD83D"
       L"b\xDE00",
       "a?b?"},
      {1252, L"x\ny\r\n", "x\r\ny\r\r\n"},
      {1255, L"a\u200Eb\u200Fc", "abc"},  // the code page has the two marks, but the console leaves them out
      {932, L"\u65E5\u672C", "\x93\xFA\x96\x7B"},
      {932, L"\u200E\U00020000z", "?z"},
      {65001, L"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80"},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.code_page) + " case " + std::to_string(&c - cases));
    std::string out = "kept";
    platform::OpenCodePageCharset(c.code_page)->Append(c.text, out);
    EXPECT_EQ(out, "kept" + c.expected);
  }
}

}  // namespace
}  // namespace foldercsv
