// The values that documents state as text, read into the forms that readers add.
#include "shell/linux/media/readers/document_values_posix.h"

#include <cstddef>

#include "shell/linux/media/media_forms.h"

namespace foldercsv {
namespace {

/// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Counting years from March puts the leap day at the very end, so no later month shifts: January
  // 2000 belongs to year 1999.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are lowered first to round down and keep
  // `year_of_era` within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const int shifted_month = month > 2 ? month - 3 : month + 9;
  // The fraction yields the days before a month counted from March: 0 for March, 155 / 5 = 31 for
  // April, 308 / 5 = 61 for May.
  const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years hold 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. That date
  // gives 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

// The defaults complete a shortened date, so a year alone means 1 January at midnight UTC. The
// year has no usable default: -1 is refused by `SecondsOf`.
struct Civil {
  int year = -1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int zone_minutes = 0;  // east of UTC
};

// `month` must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::optional<std::int64_t> SecondsOf(const Civil& c) {
  // The month is tested before `DaysInMonth` uses it. Negative fields, which `Digits` gives for
  // text it can't read, fail here too, so the parsers needn't check each one. Second 60 admits a
  // leap second, counted as the first second of the next minute.
  if (c.year < 1 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > DaysInMonth(c.year, c.month) ||
      c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 60) {
    return std::nullopt;
  }
  // A zone east of UTC is ahead of it, so its offset is subtracted: 12:00 at +02:00 is 10:00 UTC.
  return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second -
         c.zone_minutes * 60;
}

/// Reads a zone, `Z`, `+HH:MM`, `+HHMM` or PDF's `+HH'MM'` and `Z'`, at `at` into `zone_minutes`; false
/// for anything else. Nothing at all is UTC.
bool ReadZone(std::string_view text, std::size_t at, int& zone_minutes) {
  // After `Z`, PDF writers add `'`, `00'00'` and the like.
  if (at >= text.size()) return true;
  if (text[at] == 'Z') return text.find_first_not_of("0123456789'", at + 1) == std::string_view::npos;
  if (text[at] != '+' && text[at] != '-') return false;
  const int hours = Digits(text, at + 1, 2);
  std::size_t minutes_at = at + 3;
  if (minutes_at < text.size() && (text[minutes_at] == ':' || text[minutes_at] == '\'')) ++minutes_at;
  // Minutes may be left out: `+02` is 120 minutes.
  const int minutes = minutes_at < text.size() ? Digits(text, minutes_at, 2) : 0;
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return false;
  zone_minutes = (hours * 60 + minutes) * (text[at] == '-' ? -1 : 1);
  return true;
}

}  // namespace

std::optional<std::int64_t> ParseW3cDate(std::string_view text) {
  Civil c;
  c.year = Digits(text, 0, 4);
  std::size_t at = 4;
  // Each part is looked for only after the one before it, so `2024-05` stops at `at` = 7 and means
  // 1 May.
  if (at < text.size() && text[at] == '-') {
    c.month = Digits(text, 5, 2);
    at = 7;
    if (at < text.size() && text[at] == '-') {
      c.day = Digits(text, 8, 2);
      at = 10;
    }
  }
  if (at < text.size() && text[at] == 'T') {
    c.hour = Digits(text, at + 1, 2);
    // An hour must come with minutes; `T10` alone is refused.
    if (at + 3 >= text.size() || text[at + 3] != ':') return std::nullopt;
    c.minute = Digits(text, at + 4, 2);
    at += 6;
    if (at < text.size() && text[at] == ':') {
      c.second = Digits(text, at + 1, 2);
      at += 3;
      // Fractions of a second are skipped, not rounded.
      if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      }
    }
  }
  // Whatever the steps above left unread must be a zone, so trailing text makes the date fail.
  if (!ReadZone(text, at, c.zone_minutes)) return std::nullopt;
  return SecondsOf(c);
}

std::optional<std::int64_t> ParsePdfDate(std::string_view text) {
  if (text.starts_with("D:")) text.remove_prefix(2);
  Civil c;
  c.year = Digits(text, 0, 4);
  // Each later field is two digits, present only where all before it are.
  int* const fields[] = {&c.month, &c.day, &c.hour, &c.minute, &c.second};
  std::size_t at = 4;
  for (int* field : fields) {
    const int value = Digits(text, at, 2);
    // `at` stays on the unread text, where `ReadZone` expects the zone to begin.
    if (value < 0) break;
    *field = value;
    at += 2;
  }
  if (!ReadZone(text, at, c.zone_minutes)) return std::nullopt;
  return SecondsOf(c);
}

std::optional<std::int64_t> SecondsOfFileTime(std::uint64_t file_time) {
  constexpr std::uint64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSeconds1601To1970 = 11644473600;
  constexpr std::uint64_t kYear10000 = (253402300800 + kSeconds1601To1970) * kTicksPerSecond;
  // Zero counts as no date, and the upper bound keeps years to four digits.
  if (file_time == 0 || file_time >= kYear10000) return std::nullopt;
  return static_cast<std::int64_t>(file_time / kTicksPerSecond) - kSeconds1601To1970;
}

// Adds up days, hours, minutes and seconds: `PT1H30M` gives 5400000 ms. Malformed text gives 0,
// not the sum so far.
std::int64_t ParseIsoDuration(std::string_view text) {
  if (!text.starts_with('P')) return 0;
  bool in_time = false;
  std::int64_t milliseconds = 0;
  std::size_t at = 1;
  while (at < text.size()) {
    if (text[at] == 'T') {
      in_time = true;
      ++at;
      continue;
    }
    std::int64_t whole = 0;
    std::int64_t fraction = 0;  // thousandths
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12; ++at, ++digits)
      whole = whole * 10 + (text[at] - '0');
    if (digits == 0) return 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      // The scale runs 100, 10, 1, then 0, so digits past the thousandths add nothing.
      std::int64_t scale = 100;
      for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
        fraction += (text[at] - '0') * scale;
    }
    if (at >= text.size()) return 0;
    // `M` means minutes only after `T`; before it, it would be months, which like years have no
    // fixed length and leave the unit 0.
    std::int64_t unit = 0;  // milliseconds
    switch (text[at]) {
      case 'D':
        unit = in_time ? 0 : 86400000;
        break;
      case 'H':
        unit = in_time ? 3600000 : 0;
        break;
      case 'M':
        unit = in_time ? 60000 : 0;
        break;
      case 'S':
        unit = in_time ? 1000 : 0;
        break;
      default:
        break;
    }
    if (unit == 0) return 0;
    // For `PT1.5S` this adds 1 * 1000 + 500 * 1000 / 1000 = 1500.
    milliseconds += whole * unit + fraction * unit / 1000;
    ++at;
  }
  return milliseconds;
}

// The items are views into `text`, whose characters must outlive them. Blank items are dropped:
// `a; b ;;c` gives `a`, `b` and `c`.
std::vector<std::wstring_view> SplitKeywords(std::wstring_view text) {
  std::vector<std::wstring_view> items;
  while (!text.empty()) {
    const std::size_t end = text.find(L';');
    std::wstring_view item = text.substr(0, end);
    while (!item.empty() && (item.front() == L' ' || item.front() == L'\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == L' ' || item.back() == L'\t')) item.remove_suffix(1);
    if (!item.empty()) items.push_back(item);
    // Without this stop, `npos + 1` would wrap to 0, remove nothing and loop forever on the last
    // item.
    if (end == std::wstring_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return items;
}

}  // namespace foldercsv
