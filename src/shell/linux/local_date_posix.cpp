// A time in local time as the date columns write it.
#include "shell/linux/local_date_posix.h"

#include <cstdint>
#include <ctime>
#include <iterator>

namespace foldercsv {
namespace {

/// Writes `value` as `width` decimal digits ending just before `end`; returns where they begin.
wchar_t* PutDigits(wchar_t* end, int value, int width) {
  for (int i = 0; i < width; ++i, value /= 10) *--end = static_cast<wchar_t>(L'0' + value % 10);
  return end;
}

/// Seconds in 400 Gregorian years: dates, weekdays and the rules of time zones repeat after them.
constexpr std::int64_t kGregorianCycle = std::int64_t{146097} * 86400;
/// Times within this many seconds of the epoch (some 1.1 million years) have a local time that the
/// C library tells right: farther out, its arithmetic for summer time overflows, and then that of
/// std::tm's year.
constexpr std::int64_t kTmSafeSeconds = std::int64_t{1} << 45;

/// Puts `seconds` in local time into `local`, and its year into `year`; false when the C library
/// cannot tell the local time. A time farther out is moved by whole 400-year cycles towards the
/// epoch first, and the cycles are added back to its year.
bool LocalTime(std::int64_t seconds, std::tm& local, std::int64_t& year) {
  std::int64_t cycles = 0;
  if (seconds > kTmSafeSeconds) cycles = (seconds - kTmSafeSeconds) / kGregorianCycle + 1;
  if (seconds < -kTmSafeSeconds) cycles = -((-kTmSafeSeconds - seconds) / kGregorianCycle + 1);
  const auto moved = static_cast<std::time_t>(seconds - cycles * kGregorianCycle);
  if (localtime_r(&moved, &local) == nullptr) return false;
  year = std::int64_t{local.tm_year} + 1900 + cycles * 400;
  return true;
}

/// Writes `year` with at least four digits, and a minus sign when it is negative, ending just
/// before `end`; returns where it begins.
wchar_t* PutYear(wchar_t* end, std::int64_t year) {
  std::uint64_t magnitude =
      year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  for (int width = 0; width < 4 || magnitude != 0; ++width, magnitude /= 10) {
    *--end = static_cast<wchar_t>(L'0' + magnitude % 10);
  }
  if (year < 0) *--end = L'-';
  return end;
}

}  // namespace

std::wstring FormatDate(std::int64_t seconds_since_epoch) {
  std::tm local{};
  std::int64_t year = 0;
  if (!LocalTime(seconds_since_epoch, local, year)) return {};
  wchar_t text[] = L"-292277026596-MM-DD HH:MM";  // room for the longest year
  wchar_t* const end = std::end(text) - 1;
  PutDigits(end - 9, local.tm_mon + 1, 2);
  PutDigits(end - 6, local.tm_mday, 2);
  PutDigits(end - 3, local.tm_hour, 2);
  PutDigits(end, local.tm_min, 2);
  return std::wstring(PutYear(end - 12, year), end);
}

}  // namespace foldercsv
