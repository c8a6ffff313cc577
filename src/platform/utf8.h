// UTF-8 encoding of wide text, and the byte-preserving decoding used for POSIX names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace foldercsv {

/// The UTF-8 form of U+FFFD, the replacement character.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

/// Whether every byte of `bytes` is ASCII. (One loop without exits: the compiler makes vector
/// instructions of it.)
inline bool IsAscii(std::string_view bytes) {
  unsigned char high = 0;
  for (const char c : bytes) high |= static_cast<unsigned char>(c);
  return high < 0x80;
}

/// Whether `bytes` is UTF-8: every sequence whole, none overlong, no surrogate and nothing beyond
/// U+10FFFF. (A null byte is ASCII.)
bool IsUtf8(std::string_view bytes);

/// Writes the UTF-8 form of `c`, a code point that is no surrogate, at `out`; returns where it
/// ends.
inline char* PutCodePoint(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

/// Appends the UTF-8 form of `text` to `out`. A high surrogate followed by a low one is one
/// character; any other surrogate unit becomes `lone_surrogate`. Each line feed becomes CR LF.
void AppendUtf8Lines(std::wstring_view text, std::string& out,
                     std::string_view lone_surrogate = kUtf8Replacement);

/// Decodes bytes as UTF-8, keeping each byte that is not part of a valid sequence as the unit
/// U+DC00 + byte (U+DC80 to U+DCFF), so that `EncodeEscapedUtf8` gives the same bytes back.
std::wstring DecodeEscapedUtf8(std::string_view bytes);

/// Puts the decoded `bytes` into `text`, as DecodeEscapedUtf8 gives them, in `text`'s own storage.
void DecodeEscapedUtf8(std::string_view bytes, std::wstring& text);

/// Writes the UTF-8 form of `text` to `out` (room for four bytes a unit) and returns its length
/// when `text` is plain: no null character, quotation mark or line feed, and no surrogate unit
/// or unit beyond U+10FFFF, so that a table's field takes it as it stands, the same in both of
/// its streams. Nothing for any other text.
std::optional<std::size_t> EncodePlainUtf8(std::wstring_view text, char* out);

/// Puts the UTF-8 form of `text` into `utf8` and returns true when `text` is plain (see
/// EncodePlainUtf8); false, with `utf8` empty, for any other text.
bool PlainUtf8(std::wstring_view text, std::string& utf8);

/// Encodes text as UTF-8, turning the units U+DC80 to U+DCFF back into their single bytes.
/// Other surrogate units become U+FFFD.
std::string EncodeEscapedUtf8(std::wstring_view text);

}  // namespace foldercsv
