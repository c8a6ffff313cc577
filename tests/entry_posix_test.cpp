// The POSIX stand-in's column texts that it works out without GLib or keeps between entries,
// checked against what GLib and the C library give for the same input.
#include "shell/entry_posix.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/utf8.h"

namespace foldercsv {
namespace {

std::wstring GlibSize(std::uint64_t bytes) {
  char* text = g_format_size(bytes);
  std::wstring wide = DecodeEscapedUtf8(text);
  g_free(text);
  return wide;
}

TEST(FormatSize, WordsEverySizeAsGlibDoes) {
  std::vector<std::uint64_t> sizes = {0, 1, 2, 999, UINT64_MAX, UINT64_MAX - 1, 1ULL << 53, (1ULL << 53) + 1};
  // Each unit's edges, the quotients that end in 5 hundredths, where rounding can go either way,
  // and those that are exact ties in binary (x.25, x.75), which go to the even tenth.
  for (const std::uint64_t unit : {1'000ULL, 1'000'000ULL, 1'000'000'000ULL, 1'000'000'000'000ULL,
                                   1'000'000'000'000'000ULL, 1'000'000'000'000'000'000ULL}) {
    for (const std::uint64_t multiple : {1, 10, 18, 100, 999}) {
      if (unit > UINT64_MAX / multiple) continue;
      const std::uint64_t base = unit * multiple;
      for (const std::uint64_t size :
           {base - 1, base, base + 1, base + unit / 20 - 1, base + unit / 20, base + 3 * unit / 20,
            base + 19 * unit / 20, base + 19 * unit / 20 + 1, base + unit / 4, base + 3 * unit / 4}) {
        sizes.push_back(size);
      }
    }
  }
  std::mt19937_64 random(6);
  for (int i = 0; i < 20000; ++i) sizes.push_back(random() >> (random() % 64));
  std::wstring text = L"left over from an earlier cell";  // one string serves every size
  for (const std::uint64_t size : sizes) {
    FormatSize(size, text);
    ASSERT_EQ(text, GlibSize(size)) << size;
  }
}

}  // namespace
}  // namespace foldercsv
