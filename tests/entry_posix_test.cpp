// The POSIX stand-in's column texts that it works out without GLib or keeps between entries,
// checked against what GLib and the C library give for the same input.
#include "shell/linux/entries/entry_posix.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "shell/linux/local_date_posix.h"
#include "shell/linux/media/media_forms.h"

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
  std::string utf8 = "left over";
  for (const std::uint64_t size : sizes) {
    FormatSize(size, text);
    ASSERT_EQ(text, GlibSize(size)) << size;
    FormatSize(size, utf8);
    ASSERT_EQ(utf8, EncodeEscapedUtf8(text)) << size;
  }
}

/// Sets the time zone for a while, as TZ names it.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* saved = std::getenv("TZ");
    if (saved != nullptr) saved_ = saved;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(FormatLocalDate, WritesADocumentsDateAsDateModifiedIsWritten) {
  const TimeZone zone("Europe/Berlin");
  // Summer and winter time, the epoch, a leap day, the first and last second of years 1 and 9999.
  for (const std::int64_t seconds :
       {std::int64_t{1563111045}, std::int64_t{1577836799}, std::int64_t{0}, std::int64_t{951782400},
        std::int64_t{-62135596800} + 3600, std::int64_t{253402300799} - 3600}) {
    EXPECT_EQ(FormatLocalDate(seconds), FormatDate(seconds)) << seconds;
  }
  // Outside years 1 to 9999 no document's date lies.
  EXPECT_EQ(FormatLocalDate(-62135596800 - 86400), L"");
  EXPECT_EQ(FormatLocalDate(253402300800 + 86400), L"");
}

TEST(FormatDate, WritesYearsOutsideFourDigitsWithoutOverflow) {
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* zone;
    std::int64_t seconds;
    const wchar_t* text;
  } cases[] = {
      {"UTC0", 0, L"1970-01-01 00:00"},
      {"UTC0", -62167219200, L"0000-01-01 00:00"},
      {"UTC0", -62167219201, L"-0001-12-31 23:59"},
      {"UTC0", -62482838400, L"-0011-12-31 00:00"},
      {"UTC0", 253402300799, L"9999-12-31 23:59"},
      {"UTC0", 253402300800, L"10000-01-01 00:00"},
      // The last second whose year std::tm holds, where tm_year + 1900 leaves int, and the next.
      {"UTC0", 67768036191676799, L"2147485547-12-31 23:59"},
      {"UTC0", 67768036191676800, L"2147485548-01-01 00:00"},
      {"UTC0", -67768040609740800, L"-2147481748-01-01 00:00"},
      {"UTC0", -67768040609740801, L"-2147481749-12-31 23:59"},
      {"UTC0", kLatest, L"292277026596-12-04 15:30"},
      {"UTC0", kEarliest, L"-292277022657-01-27 08:29"},
      // Far beyond std::tm the zone's rule still decides summer time, and the local date.
      {"EST5EDT,M3.2.0,M11.1.0", 3155695137848548800, L"100000000000-07-01 08:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 3155695137832824000, L"100000000000-01-01 07:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 3155695137832788000, L"99999999999-12-31 21:00"},
      {"EST5EDT,M3.2.0,M11.1.0", kEarliest, L"-292277022657-01-27 03:29"},
      {"IST-5:30", kLatest, L"292277026596-12-04 21:00"},
      {"IST-5:30", kEarliest, L"-292277022657-01-27 13:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
    const TimeZone zone(c.zone);
    EXPECT_EQ(FormatDate(c.seconds), c.text);
  }
}

}  // namespace
}  // namespace foldercsv
