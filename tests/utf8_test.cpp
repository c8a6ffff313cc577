// UTF-8 encoding of the table's text and the byte-preserving decoding of POSIX names.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <optional>

namespace foldercsv {
namespace {

std::wstring Units(std::initializer_list<unsigned> units) {
  std::wstring text;
  for (const unsigned unit : units) text += static_cast<wchar_t>(unit);
  return text;
}

TEST(AppendUtf8Lines, EncodesEveryPlaneAndStoresLineFeedsAsCrLf) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"a", "a"},
      {Units({0xE9}), "\xC3\xA9"},
      {Units({0x20AC}), "\xE2\x82\xAC"},
      {Units({0x65E5}), "\xE6\x97\xA5"},
      {Units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {Units({0xD83D}), "\xEF\xBF\xBD"},              // lone high surrogate
      {Units({0xDE00, 0x41}),
       "\xEF\xBF\xBD"
       "A"},  // lone low surrogate
      {Units({0xD83D, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {L"a\nb", "a\r\nb"},
      {L"a\r\nb", "a\r\r\nb"},
  };
  for (const auto& [text, bytes] : cases) {
    std::string out;
    AppendUtf8Lines(text, out);
    EXPECT_EQ(out, bytes);
  }
  if constexpr (sizeof(wchar_t) == 4) {
    std::string out;
    AppendUtf8Lines(Units({0x1F600}), out);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
  }
}

TEST(PlainUtf8, EncodesOnlyTextsThatAFieldTakesAsTheyStand) {
  const std::pair<std::wstring, std::optional<std::string>> cases[] = {
      {L"", ""},
      {L"a, b", "a, b"},
      {Units({0xE9, 0xA0}), "\xC3\xA9\xC2\xA0"},
      {Units({0x65E5}), "\xE6\x97\xA5"},
      {L"a\"b", std::nullopt},
      {L"a\nb", std::nullopt},
      {Units({0x61, 0, 0x62}), std::nullopt},
      {Units({0xD83D, 0xDE00}), std::nullopt},  // even a pair: a field encodes it for each stream
      {Units({0xDC80}), std::nullopt},          // an escaped byte of a name
  };
  for (const auto& [text, utf8] : cases) {
    std::string out = "left over";
    EXPECT_EQ(PlainUtf8(text, out), utf8.has_value()) << EncodeEscapedUtf8(text);
    EXPECT_EQ(out, utf8.value_or("")) << EncodeEscapedUtf8(text);
  }
  if constexpr (sizeof(wchar_t) == 4) {
    std::string out;
    EXPECT_TRUE(PlainUtf8(Units({0x1F600}), out));
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
    EXPECT_FALSE(PlainUtf8(Units({0x110000}), out));
  }
}

TEST(DecodeEscapedUtf8, KeepsEveryInvalidByteSoThatEncodingGivesTheSameBytes) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"plain", L"plain"},
      {"\xC3\xA9", Units({0xE9})},
      {"a\xFF"
       "b",
       Units({'a', 0xDCFF, 'b'})},
      {"\xC3", Units({0xDCC3})},                                      // truncated sequence
      {"\xC0\xAF", Units({0xDCC0, 0xDCAF})},                          // overlong form
      {"\xED\xA0\x80", Units({0xDCED, 0xDCA0, 0xDC80})},              // an encoded surrogate
      {"\xF4\x90\x80\x80", Units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},  // past U+10FFFF
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(DecodeEscapedUtf8(bytes), text);
    EXPECT_EQ(EncodeEscapedUtf8(DecodeEscapedUtf8(bytes)), bytes);
  }
}

TEST(IsUtf8, RejectsEveryBadSequenceWhereverItFallsInTheText) {
  // Sixteen ASCII bytes, so that a sequence can stand on each side of a block's end.
  const std::string ascii = "0123456789abcdef";
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {ascii + ascii + "xyz", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {std::string("a\0b", 3), true},
      {"0123456789abcde\xC3\xA9" + ascii, true},  // a sequence across a block's end
      {ascii + ascii + "\xFF", false},
      {"0123456789abcde\xC3", false},  // cut short at the end
      {"\xC3" + ascii, false},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // an encoded surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80" + ascii, false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsUtf8(bytes), valid) << bytes;
}

TEST(DecodeEscapedUtf8, ShowsEscapedBytesAsReplacementCharactersInTheTable) {
  std::string out;
  AppendUtf8Lines(DecodeEscapedUtf8("a\xFF"), out);
  EXPECT_EQ(out, "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace foldercsv
