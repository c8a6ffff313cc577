// The texts that the media columns show, made from raw values, and the decoding of the raw texts
// that image metadata stores as bytes.
#include "shell/linux/media/media_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iterator>
#include <utility>

#include "platform/utf8.h"
#include "shell/linux/local_date_posix.h"

namespace foldercsv {
namespace {

/// `number` in decimal digits. (std::to_wstring goes through the C library's wide printf, which
/// cost more than the rest of a photo's row.)
std::wstring Decimal(std::int64_t number) {
  // An int64 takes at most 20 characters (19 digits and a minus sign), so `to_chars` cannot run
  // out of room here and its error code is not looked at. It writes no null byte, so the text is
  // bounded by the returned end.
  char digits[24];
  const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return std::wstring(static_cast<const char*>(digits), end);
}

/// `numerator / denominator`, both above 0, rounded to tenths, as `2.8` or `8`.
std::wstring OneDecimal(std::int64_t numerator, std::int64_t denominator) {
  // Adds half the divisor before the integer division, which rounds halves up without floating
  // point. 28/10 gives (560 + 10) / 20 = 28 tenths, written `2.8`; 8/1 gives 161 / 2 = 80 tenths,
  // and the zero tenth is left off.
  const std::int64_t tenths = (20 * numerator + denominator) / (2 * denominator);
  std::wstring text = Decimal(tenths / 10);
  if (tenths % 10 != 0) (text += L'.') += static_cast<wchar_t>(L'0' + tenths % 10);
  return text;
}

/// Whether the fraction has a value above 0 (EXIF rationals are at most 32 bits each way, so the
/// arithmetic below cannot overflow).
bool Positive(Rational value) {
  // A denominator above 0 also keeps the callers' divisions from dividing by zero.
  return value.numerator > 0 && value.denominator > 0 && value.numerator <= UINT32_MAX &&
         value.denominator <= UINT32_MAX;
}

// These are low surrogates, which well-formed UTF-8 never decodes to where a wchar_t holds a whole
// code point. One of them in decoded text therefore marks a byte that was not UTF-8.
bool IsEscapedByte(wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

/// Writes `value` as two digits at `out`.
void PutTwoDigits(int value, wchar_t* out) {
  // `value` must lie in 0 to 99, or the characters are not digits. No null byte is written, so a
  // caller can fill in part of a template.
  out[0] = static_cast<wchar_t>(L'0' + value / 10);
  out[1] = static_cast<wchar_t>(L'0' + value % 10);
}

/// The stars of `value` on a scale whose least values for one to five stars, and the first past
/// it, are `least`; 0 outside the scale.
std::int64_t ScaleStars(std::int64_t value, const std::int64_t (&least)[6]) {
  // Each step covers its own least value up to, but not including, the next one. With
  // StarsOfPercent's scale, 50 lies in 38 to 62, found at `stars` = 2, and gives 3.
  for (std::int64_t stars = 0; stars < 5; ++stars) {
    if (value >= least[stars] && value < least[stars + 1]) return stars + 1;
  }
  return 0;
}

}  // namespace

// Tries the bytes as UTF-8 first and falls back to one character per byte (Latin-1) for the whole
// text, so that a text is never decoded half one way and half the other.
std::wstring DecodeExifText(std::string_view bytes) {
  // Without a null byte `find` returns npos, and `substr` then keeps everything.
  bytes = bytes.substr(0, bytes.find('\0'));
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  std::wstring text = DecodeEscapedUtf8(bytes);
  if (std::none_of(text.begin(), text.end(), IsEscapedByte)) return text;
  text.clear();
  // The cast through unsigned char matters where char is signed: byte 0xE9 must become U+00E9, not
  // a negative number widened to wchar_t.
  for (const char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

// Reads two bytes at a time up to the first null unit or the end; an odd last byte is ignored.
std::wstring DecodeUtf16Le(std::string_view bytes) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                     << 8;
    if (unit == 0) break;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // Stays 0 when no whole unit follows. As 0 is no low surrogate, a high one at the very end is
    // then handled as unpaired.
    const char32_t next = i + 3 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) |
                                                     static_cast<unsigned char>(bytes[i + 3]) << 8
                                               : 0;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      if constexpr (sizeof(wchar_t) == 2) {
        text += static_cast<wchar_t>(unit);
        text += static_cast<wchar_t>(next);
      } else {
        // Each half of the pair carries ten bits above the base 0x10000: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600.
        text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      }
      // Steps over the low half, in addition to the loop's own step over the high one.
      i += 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Only the unpaired half is replaced; the unit after it is decoded on its own in the next
      // round.
      text += L'\uFFFD';
    } else {
      text += static_cast<wchar_t>(unit);
    }
  }
  return text;
}

// Returns -1 both for a text that is too short and for a character that is not a digit, signs and
// spaces included. The date functions below rely on this: their range checks turn away -1 along
// with other bad values. `count` must be small enough for the number to fit an int.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::int64_t LeadingNumber(std::wstring_view text) {
  std::int64_t number = 0;
  // Eighteen digits always fit an int64, so the sum cannot overflow; digits after them are not
  // read. `3/12` gives 3, and a text that does not begin with a digit gives 0.
  for (const wchar_t c : text.substr(0, 18)) {
    if (c < L'0' || c > L'9') break;
    number = number * 10 + (c - L'0');
  }
  return number;
}

std::wstring FormatDateTaken(std::string_view recorded) {
  // YYYY?MM?DD, then optionally a space or T and HH:MM; seconds and zone are not shown.
  const int year = Digits(recorded, 0, 4);
  const int month = Digits(recorded, 5, 2);
  const int day = Digits(recorded, 8, 2);
  // A date without a time keeps these zeros and is shown as midnight.
  int hour = 0;
  int minute = 0;
  if (recorded.size() > 10) {
    // The length is tested before position 13 is read. Anything after the date must be a full
    // time, so a date followed by a lone space is turned away.
    if ((recorded[10] != ' ' && recorded[10] != 'T') || recorded.size() < 16 || recorded[13] != ':')
      return {};
    hour = Digits(recorded, 11, 2);
    minute = Digits(recorded, 14, 2);
  }
  // The length test comes first because it guards the reads at positions 4 and 7. Both separators
  // must be the same, `:` as EXIF writes them or `-`.
  if (recorded.size() < 10 || (recorded[4] != ':' && recorded[4] != '-') || recorded[7] != recorded[4])
    return {};
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59) {
    return {};
  }
  // The digits overwrite the letters and the separators stay. The year has at most four digits
  // here, so it splits into two pairs: 2024 is written as 20 and 24. The time is shown as
  // recorded, with no move to local time.
  wchar_t text[] = L"YYYY-MM-DD HH:MM";
  PutTwoDigits(year / 100, text);
  PutTwoDigits(year % 100, text + 2);
  PutTwoDigits(month, text + 5);
  PutTwoDigits(day, text + 8);
  PutTwoDigits(hour, text + 11);
  PutTwoDigits(minute, text + 14);
  return std::wstring(text, std::size(text) - 1);
}

std::wstring FormatLocalDate(std::int64_t seconds) {
  // Documents' dates lie in years 1 to 9999; one outside them is no date.
  constexpr std::int64_t kYear1 = -62135596800;
  // The first second past year 9999 in UTC, hence the exclusive comparison.
  constexpr std::int64_t kYear10000 = 253402300800;
  if (seconds < kYear1 || seconds >= kYear10000) return {};
  const std::wstring text = FormatDate(seconds);
  // The bounds above hold in UTC, but local time can differ: in a zone ahead of UTC, the last
  // hours of 9999 fall in year 10000, whose text has 17 characters. An empty text from FormatDate
  // ends up empty here too.
  return text.size() == 16 ? text : std::wstring();
}

std::wstring JoinValues(const std::vector<std::wstring>& values) {
  std::wstring text;
  for (const std::wstring& value : values) {
    // Tests the text so far and not the position, so empty values at the front add no separator.
    if (!text.empty()) text += L"; ";
    text += value;
  }
  return text;
}

std::wstring FormatCount(std::int64_t number) { return number > 0 ? Decimal(number) : std::wstring(); }

std::wstring FormatLength(std::int64_t milliseconds) {
  if (milliseconds <= 0) return {};
  // Part of a second is cut off, not rounded: 3,725,900 ms is 3725 s, shown as `01:02:05`.
  const std::int64_t seconds = milliseconds / 1000;
  const std::int64_t hours = seconds / 3600;
  wchar_t rest[] = L":MM:SS";
  PutTwoDigits(static_cast<int>(seconds / 60 % 60), rest + 1);
  PutTwoDigits(static_cast<int>(seconds % 60), rest + 4);
  std::wstring text = Decimal(hours);
  // Hours have at least two digits but no upper limit, so 100 hours keep all three.
  if (hours < 10) text.insert(0, 1, L'0');
  return text.append(rest, std::size(rest) - 1);
}

std::wstring FormatBitRate(std::int64_t bits_per_second) {
  // Cuts to whole thousands; a rate below 1000 is left empty instead of being shown as `0kbps`.
  return bits_per_second >= 1000 ? Decimal(bits_per_second / 1000) + L"kbps" : std::wstring();
}

std::wstring FormatSampleRate(std::int64_t hertz) {
  if (hertz <= 0) return {};
  std::wstring text = Decimal(hertz / 1000);
  if (hertz % 1000 != 0) {
    // Adding 1000 and dropping the leading 1 keeps the zeros at the front: 11,025 Hz gives 1025,
    // then `025`, and so `11.025 kHz`. The remainder is not 0, so the loop that strips zeros stops
    // at a digit before the text runs empty.
    std::wstring fraction = Decimal(hertz % 1000 + 1000).substr(1);
    while (fraction.back() == L'0') fraction.pop_back();
    (text += L'.') += fraction;
  }
  return text + L" kHz";
}

std::wstring FormatChannels(std::int64_t channels) {
  if (channels == 1) return L"1 (mono)";
  if (channels == 2) return L"2 (stereo)";
  return FormatCount(channels);
}

std::wstring FormatFrameRate(Rational frames_per_second) {
  if (!Positive(frames_per_second)) return {};
  // Rounds to hundredths: 30000/1001 gives 6001001 / 2002 = 2997, shown as `29.97`. Both places
  // are always written, so 25 becomes `25.00`.
  const std::int64_t hundredths = (200 * frames_per_second.numerator + frames_per_second.denominator) /
                                  (2 * frames_per_second.denominator);
  std::wstring fraction = Decimal(hundredths % 100 + 100).substr(1);
  return Decimal(hundredths / 100) + L'.' + fraction + L" frames/second";
}

std::wstring FormatDimensions(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 ? Decimal(width) + L" x " + Decimal(height) : std::wstring();
}

std::wstring FormatPixels(std::int64_t pixels) {
  return pixels > 0 ? Decimal(pixels) + L" pixels" : std::wstring();
}

std::wstring FormatResolution(Rational resolution, std::int64_t unit) {
  if (!Positive(resolution)) return {};
  // Unit 3 is EXIF's centimetre, and an inch has 2.54 of them; any other unit is taken as inches.
  // 118 per centimetre gives 29972/100, which rounds to 300 dpi.
  const std::int64_t numerator = resolution.numerator * (unit == 3 ? 254 : 100);
  const std::int64_t denominator = resolution.denominator * 100;
  const std::int64_t dpi = (2 * numerator + denominator) / (2 * denominator);
  return dpi > 0 ? Decimal(dpi) + L" dpi" : std::wstring();
}

std::wstring FormatFStop(Rational f_number) {
  return Positive(f_number) ? L"f/" + OneDecimal(f_number.numerator, f_number.denominator) : std::wstring();
}

std::wstring FormatExposureTime(Rational seconds) {
  if (!Positive(seconds)) return {};
  if (seconds.numerator >= seconds.denominator) {
    return OneDecimal(seconds.numerator, seconds.denominator) + L" sec.";
  }
  // 1/N where the time is within 1 % of it, else tenths; a time too short for a tenth is 1/N too.
  const std::int64_t reciprocal = (2 * seconds.denominator + seconds.numerator) / (2 * seconds.numerator);
  // Compared with the denominator, this is the relative error of 1/N. For 10/1250, N is 125 and
  // the miss is 0, giving `1/125 sec.`; for 3/10, N is 3 and the miss is -1, a tenth of the
  // denominator, giving `0.3 sec.`.
  const std::int64_t miss = seconds.numerator * reciprocal - seconds.denominator;
  // The second condition holds from 1/20 s up, where rounding gives at least one tenth. 2/45
  // misses 1/23 by more than 1 % but is shorter than that, so it is shown as `1/23 sec.`, not as
  // 0.
  if (100 * (miss < 0 ? -miss : miss) > seconds.denominator &&
      20 * seconds.numerator >= seconds.denominator) {
    return OneDecimal(seconds.numerator, seconds.denominator) + L" sec.";
  }
  return L"1/" + Decimal(reciprocal) + L" sec.";
}

std::wstring FormatIsoSpeed(std::int64_t iso) { return iso > 0 ? L"ISO-" + Decimal(iso) : std::wstring(); }

std::wstring FormatFocalLength(Rational millimetres) {
  return Positive(millimetres) ? OneDecimal(millimetres.numerator, millimetres.denominator) + L" mm"
                               : std::wstring();
}

std::wstring FormatOrientation(std::int64_t orientation) {
  static constexpr const wchar_t* kNames[] = {
      L"Normal",    L"Flip horizontal",    L"Rotate 180 degrees", L"Flip vertical",
      L"Transpose", L"Rotate 270 degrees", L"Transverse",         L"Rotate 90 degrees",
  };
  return orientation >= 1 && orientation <= 8 ? kNames[orientation - 1] : L"";
}

std::wstring FormatMediaCreated(std::string_view utc) {
  const int year = Digits(utc, 0, 4);
  const int month = Digits(utc, 5, 2);
  const int day = Digits(utc, 8, 2);
  const int hour = Digits(utc, 11, 2);
  const int minute = Digits(utc, 14, 2);
  const int second = Digits(utc, 17, 2);
  // The order of these tests matters: `second` is not negative only if the text has at least 19
  // characters, so the separators are read after that is known. Second 60 admits a leap second,
  // which `timegm` carries into the next minute.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60 || utc[4] != '-' || utc[7] != '-' ||
      (utc[10] != 'T' && utc[10] != ' '))
    return {};
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  // `timegm` takes the fields as UTC, and FormatLocalDate then moves them to local time, unlike
  // FormatDateTaken.
  return FormatLocalDate(timegm(&time));
}

std::wstring FormatVideoOrientation(std::int64_t degrees) {
  if (degrees == 0) return L"Normal";
  if (degrees == 90 || degrees == 180 || degrees == 270) return L"Rotate " + Decimal(degrees) + L" degrees";
  return {};
}

std::wstring FormatYesNo(std::int64_t flag) {
  return flag == 1 ? L"Yes" : flag == 0 ? L"No" : std::wstring();
}

std::wstring FormatRating(std::int64_t stars) {
  // Tested before the range, so the marker does not have to lie in 1 to 5.
  if (stars == kUnrated) return L"Unrated";
  if (stars < 1 || stars > 5) return {};
  return Decimal(stars) + (stars == 1 ? L" Star" : L" Stars");
}

std::wstring FormatMillimetres(std::int64_t millimetres) {
  return millimetres > 0 ? Decimal(millimetres) + L" mm" : std::wstring();
}

std::wstring FormatExposureBias(Rational steps) {
  // EXIF and XMP fractions are at most 32 bits each way, which OneDecimal's arithmetic takes.
  constexpr std::int64_t kMost = UINT32_MAX;
  if (steps.denominator == 0 || steps.denominator > kMost || steps.denominator < -kMost ||
      steps.numerator > kMost || steps.numerator < -kMost)
    return {};
  // Moves the sign to the numerator, since OneDecimal needs a denominator above 0: 1/-3 becomes
  // -1/3.
  if (steps.denominator < 0) steps = {-steps.numerator, -steps.denominator};
  const bool negative = steps.numerator < 0;
  const std::int64_t magnitude = negative ? -steps.numerator : steps.numerator;
  const std::wstring number = OneDecimal(magnitude, steps.denominator);
  // A small bias can round to 0, and then takes no sign: -1/30 gives `0 step`, while -2/3 gives
  // `-0.7 step`.
  if (number == L"0") return L"0 step";
  return (negative ? L"-" : L"+") + number + L" step";
}

std::wstring FormatExposureProgram(std::int64_t program) {
  static constexpr const wchar_t* kPrograms[] = {
      L"Unknown",
      L"Manual",
      L"Normal",
      L"Aperture Priority",
      L"Shutter Priority",
      L"Creative Program (biased toward depth of field)",
      L"Action Program (biased toward shutter speed)",
      L"Portrait Mode",
      L"Landscape Mode",
  };
  return program >= 0 && program < static_cast<std::int64_t>(std::size(kPrograms)) ? kPrograms[program]
                                                                                   : std::wstring();
}

// Reads EXIF's flash value as bit fields: bit 0 for fired, bits 1 and 2 for the strobe's return,
// bits 3 and 4 for the mode, bit 5 for no flash function and bit 6 for red-eye. 0x5F gives `Flash,
// auto, red-eye, strobe return`.
std::wstring FormatFlash(std::int64_t flash) {
  if (flash < 0 || flash > 0x7F) return {};
  if ((flash & 0x20) != 0 && (flash & 1) == 0) return L"No flash function";
  std::wstring text = (flash & 1) != 0 ? L"Flash" : L"No flash";
  const std::int64_t mode = flash >> 3 & 3;
  // Modes 1 and 2 are compulsory firing and compulsory suppression; the text's beginning already
  // tells which. Mode 0 is unknown and adds nothing.
  if (mode == 1 || mode == 2) text += L", compulsory";
  if (mode == 3) text += L", auto";
  if ((flash & 0x40) != 0) text += L", red-eye";
  const std::int64_t strobe = flash >> 1 & 3;
  if (strobe == 2) text += L", no strobe return";
  if (strobe == 3) text += L", strobe return";
  return text;
}

std::wstring FormatMeteringMode(std::int64_t mode) {
  static constexpr const wchar_t* kModes[] = {
      L"Unknown", L"Average", L"Center Weighted Average", L"Spot", L"Multi Spot", L"Pattern", L"Partial",
  };
  // Lies far past the table, so it is handled before the index check.
  if (mode == 255) return L"Other";
  return mode >= 0 && mode < static_cast<std::int64_t>(std::size(kModes)) ? kModes[mode] : std::wstring();
}

std::wstring FormatWhiteBalance(std::int64_t balance) {
  return balance == 0 ? L"Auto" : balance == 1 ? L"Manual" : std::wstring();
}

std::wstring FormatLightSource(std::int64_t source) {
  static constexpr std::pair<std::int64_t, const wchar_t*> kSources[] = {
      {0, L"Unknown"},
      {1, L"Daylight"},
      {2, L"Fluorescent"},
      {3, L"Tungsten"},
      {4, L"Flash"},
      {9, L"Fine weather"},
      {10, L"Cloudy weather"},
      {11, L"Shade"},
      {12, L"Daylight fluorescent"},
      {13, L"Day white fluorescent"},
      {14, L"Cool white fluorescent"},
      {15, L"White fluorescent"},
      {17, L"Standard Illuminant A"},
      {18, L"Standard Illuminant B"},
      {19, L"Standard Illuminant C"},
      {20, L"D55"},
      {21, L"D65"},
      {22, L"D75"},
      {23, L"D50"},
      {24, L"ISO studio tungsten"},
      {255, L"Other"},
  };
  // The values have gaps (5 to 8, and 16), so they are searched for instead of serving as an
  // index; one that is not listed gives an empty text.
  for (const auto& [value, name] : kSources) {
    if (value == source) return name;
  }
  return {};
}

std::wstring FormatMaxAperture(Rational apex) {
  if (!Positive(apex)) return {};
  // An APEX aperture is twice the base-2 logarithm of the f-number: 3 gives 2^1.5 = 2.83, which
  // becomes 28/10 and `f/2.8`.
  const double f_number =
      std::exp2(static_cast<double>(apex.numerator) / static_cast<double>(apex.denominator) / 2);
  // A large APEX value makes `exp2` overflow to infinity, which must not reach `llround`.
  if (!(f_number < 1e6)) return {};
  return FormatFStop({std::llround(f_number * 10), 10});
}

std::wstring FormatSubjectDistance(Rational metres) {
  // EXIF's mark for infinity. Positive would accept it as an ordinary distance, so it is tested
  // first.
  if (metres.numerator == UINT32_MAX && metres.denominator == 1) return L"Infinity";
  if (!Positive(metres)) return {};
  const std::int64_t hundredths = (200 * metres.numerator + metres.denominator) / (2 * metres.denominator);
  std::wstring text = Decimal(hundredths / 100);
  // Writes only the decimals that are needed: 5/2 gives 250 hundredths and `2.5 m`, 21/20 gives
  // `1.05 m`, and 3/1 gives `3 m`.
  if (hundredths % 100 != 0) {
    text += L'.';
    text += static_cast<wchar_t>(L'0' + hundredths / 10 % 10);
    if (hundredths % 10 != 0) text += static_cast<wchar_t>(L'0' + hundredths % 10);
  }
  return text + L" m";
}

std::wstring FormatBitDepth(std::int64_t bits) { return FormatCount(bits); }

std::wstring FormatDegrees(Rational degrees) {
  // Takes only fractions in millionths of a degree, which the six decimals below depend on.
  if (degrees.denominator != 1'000'000 || degrees.numerator < -180'000'000 || degrees.numerator > 180'000'000)
    return {};
  const std::int64_t magnitude = degrees.numerator < 0 ? -degrees.numerator : degrees.numerator;
  std::wstring fraction = Decimal(magnitude % 1'000'000);
  // Restores the zeros that Decimal leaves off: -50,000 millionths give `50000`, padded to
  // `050000`, and so `-0.050000`. The sign comes from the numerator because the whole part, 0,
  // cannot carry it.
  fraction.insert(0, 6 - fraction.size(), L'0');
  return (degrees.numerator < 0 ? L"-" : L"") + Decimal(magnitude / 1'000'000) + L'.' + fraction;
}

std::wstring FormatAltitude(Rational metres) {
  if (metres.denominator <= 0 || metres.denominator > UINT32_MAX || metres.numerator > UINT32_MAX ||
      metres.numerator < -INT64_C(0xFFFFFFFF))
    return {};
  const bool below = metres.numerator < 0;
  const std::wstring number = OneDecimal(below ? -metres.numerator : metres.numerator, metres.denominator);
  // A depth that rounds to 0 drops its minus sign: -1/50 is shown as `0 m`.
  return (below && number != L"0" ? L"-" : L"") + number + L" m";
}

std::int64_t StarsOfPercent(std::int64_t percent) {
  // The last number is the first value past the scale, so 100 still gives five stars, while 0 and
  // 101 give 0.
  static constexpr std::int64_t kLeast[] = {1, 13, 38, 63, 88, 101};
  return ScaleStars(percent, kLeast);
}

std::int64_t StarsOfPopularimeter(std::int64_t rating) {
  // The scale covers one byte, 1 to 255: 196 lies in 160 to 223 and gives four stars, and 0 gives
  // none.
  static constexpr std::int64_t kLeast[] = {1, 32, 96, 160, 224, 256};
  return ScaleStars(rating, kLeast);
}

}  // namespace foldercsv
