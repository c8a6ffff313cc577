// UTF-8 encoding of wide text, and the byte-preserving decoding used for POSIX names.
#include "platform/utf8.h"

#include <algorithm>
#include <cstdint>

namespace foldercsv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendCodePoint(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, PutCodePoint(c, bytes));
}

/// The code point that starts at text[i], advancing i past it. Pairs of surrogates combine;
/// a lone surrogate comes back as itself for the caller to map.
char32_t NextCodePoint(std::wstring_view text, std::size_t& i) {
  const auto c = static_cast<char32_t>(text[i++]);
  if (IsHighSurrogate(c) && i < text.size()) {
    const auto low = static_cast<char32_t>(text[i]);
    if (IsLowSurrogate(low)) {
      ++i;
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return c;
}

/// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when there is none;
/// stores its code point in `c`.
std::size_t ValidSequence(std::string_view bytes, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  char32_t minimum;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, minimum = 0x80, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, minimum = 0x800, c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, minimum = 0x10000, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

/// Appends the leading ASCII characters of `text` other than line feeds, which stand for themselves
/// in UTF-8, in one step; returns how many units that took.
std::size_t AppendAsciiRun(std::wstring_view text, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* bytes = out.data() + start;
  std::size_t n = 0;
  for (; n < text.size(); ++n) {
    const auto c = static_cast<char32_t>(text[n]);
    if (c >= 0x80 || c == U'\n') break;
    bytes[n] = static_cast<char>(c);
  }
  out.resize(start + n);
  return n;
}

/// Appends the leading ASCII bytes of `bytes` to `text` as their units; returns how many. A name
/// is most often ASCII throughout, which a loop without exits (vector instructions) finds first.
std::size_t AppendWidened(std::string_view bytes, std::wstring& text) {
  std::size_t n = bytes.size();
  if (!IsAscii(bytes)) {
    n = 0;
    while (static_cast<unsigned char>(bytes[n]) < 0x80) ++n;
  }
  const std::size_t start = text.size();
  text.resize(start + n);
  wchar_t* units = text.data() + start;
  for (std::size_t k = 0; k < n; ++k) units[k] = static_cast<wchar_t>(bytes[k]);
  return n;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  // Sixteen bytes at a time: a block of ASCII, most of most texts, is passed in one step, the
  // others sequence by sequence.
  constexpr std::size_t kBlock = 16;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t end = std::min(bytes.size(), i + kBlock);
    if (end - i == kBlock && IsAscii(std::string_view(bytes.data() + i, kBlock))) {
      i = end;
      continue;
    }
    while (i < end) {
      if (static_cast<unsigned char>(bytes[i]) < 0x80) {
        ++i;
        continue;
      }
      char32_t c;
      const std::size_t length = ValidSequence(bytes.substr(i), c);
      if (length == 0) return false;
      i += length;
    }
  }
  return true;
}

void AppendUtf8Lines(std::wstring_view text, std::string& out, std::string_view lone_surrogate) {
  for (std::size_t i = 0; i < text.size();) {
    i += AppendAsciiRun(text.substr(i), out);
    if (i == text.size()) break;
    const char32_t c = NextCodePoint(text, i);
    if (c == U'\n') {
      out += "\r\n";
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += lone_surrogate;
    } else {
      AppendCodePoint(c, out);
    }
  }
}

std::optional<std::size_t> EncodePlainUtf8(std::wstring_view text, char* out) {
  char* const start = out;
  for (const wchar_t unit : text) {
    const auto c = static_cast<char32_t>(unit);
    if (c == 0 || c == '"' || c == '\n' || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    out = PutCodePoint(c, out);
  }
  return static_cast<std::size_t>(out - start);
}

bool PlainUtf8(std::wstring_view text, std::string& utf8) {
  utf8.resize(4 * text.size());
  const std::optional<std::size_t> length = EncodePlainUtf8(text, utf8.data());
  utf8.resize(length.value_or(0));
  return length.has_value();
}

std::wstring DecodeEscapedUtf8(std::string_view bytes) {
  std::wstring text;
  DecodeEscapedUtf8(bytes, text);
  return text;
}

void DecodeEscapedUtf8(std::string_view bytes, std::wstring& text) {
  if (IsAscii(bytes)) {
    // Most names: each byte is its unit. Sized first, so that only what the string grows by is
    // cleared before it is written.
    text.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), text.begin());
    return;
  }
  text.clear();
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += AppendWidened(bytes.substr(i), text);
    if (i == bytes.size()) break;
    char32_t c;
    const std::size_t length = ValidSequence(bytes.substr(i), c);
    if (length == 0) {
      c = 0xDC00 + static_cast<unsigned char>(bytes[i]);
      i += 1;
    } else {
      i += length;
    }
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      text += static_cast<wchar_t>(c);
    }
  }
}

std::string EncodeEscapedUtf8(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = NextCodePoint(text, i);
    if (c >= 0xDC80 && c <= 0xDCFF) {
      bytes += static_cast<char>(c - 0xDC00);
    } else {
      AppendCodePoint(c >= 0xD800 && c <= 0xDFFF ? kReplacement : c, bytes);
    }
  }
  return bytes;
}

}  // namespace foldercsv
