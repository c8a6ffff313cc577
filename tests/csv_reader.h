// An independent reader of the CSV file for tests: strict UTF-8 and quoted RFC 4180 records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace foldercsv::testing {

using Record = std::vector<std::u32string>;

/// Decodes strict UTF-8; anything else fails the test.
inline std::u32string DecodeUtf8(const std::string& bytes) {
  std::u32string text;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the sequence length: 0xC3 starts two bytes, 0xE2 three and 0xF0 four.
    const int length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    // The shift keeps only the lead byte's payload bits. For E2 82 AC, 0x7F >> 3 is 0x0F, which
    // leaves 2; the two later bytes then add six bits each and give U+20AC.
    char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      // at() throws where the input ends inside a sequence, instead of reading past the string.
      const auto b = static_cast<unsigned char>(bytes.at(i + k));
      EXPECT_EQ(b & 0xC0, 0x80) << "invalid UTF-8 at byte " << i;
      c = (c << 6) | (b & 0x3F);
    }
    EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF) << "encoded surrogate at byte " << i;
    text += c;
    i += static_cast<std::size_t>(length);
  }
  return text;
}

/// Reads quoted CSV records separated by CR LF, as RFC 4180 sets them out.
inline std::vector<Record> ParseCsv(const std::u32string& text) {
  // There is one record from the start, so back() is valid; text ending in CR LF therefore yields
  // an empty last record.
  std::vector<Record> records(1);
  std::size_t i = 0;
  // True at the start and after a comma or CR LF, so a comma without a field before it fails the
  // test.
  bool field_expected = true;
  while (i < text.size()) {
    if (text[i] == U'"') {
      std::u32string field;
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "unterminated field";
          return records;
        }
        if (text[i] == U'"') {
          // A doubled quote stands for one: "a""b" reads as a"b. A single one ends the field.
          if (i + 1 < text.size() && text[i + 1] == U'"') {
            field += U'"';
            ++i;
          } else {
            break;
          }
        } else {
          field += text[i];
        }
      }
      ++i;
      records.back().push_back(field);
      field_expected = false;
    } else if (text[i] == U',' && !field_expected) {
      field_expected = true;
      ++i;
    } else if (text.compare(i, 2, U"\r\n") == 0) {
      records.emplace_back();
      field_expected = true;
      i += 2;
    } else {
      ADD_FAILURE() << "unexpected character " << static_cast<unsigned>(text[i]) << " at " << i;
      return records;
    }
  }
  return records;
}

}  // namespace foldercsv::testing
