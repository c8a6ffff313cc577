// The texts that the media columns show, made from raw values, and the decoding of the raw texts
// that image metadata stores as bytes. No library is called here: a library's change cannot move a
// form. Every form of a value the file does not have (0, a zero denominator) is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/linux/media/property_list.h"

namespace foldercsv {

/// An EXIF ASCII string: cut at its first null byte, then of trailing spaces; valid UTF-8 is
/// taken as UTF-8, anything else byte by byte as Latin-1.
std::wstring DecodeExifText(std::string_view bytes);

/// A Windows XP* tag's bytes, UTF-16 little-endian, cut at the first null unit. A lone surrogate
/// becomes U+FFFD; an odd last byte is dropped.
std::wstring DecodeUtf16Le(std::string_view bytes);

/// The number that `text` begins with, as in a disc or track number `1/2`; 0 when there is none.
std::int64_t LeadingNumber(std::wstring_view text);

/// The number that the `count` digits at `text[at]` spell; -1 where one is missing or not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t count);

/// `YYYY-MM-DD HH:MM` from an EXIF (`2019:07:14 15:30:45`) or XMP (`2019-07-14T15:30:45+02:00`)
/// date, as recorded: the zone is neither applied nor shown. Empty for a zero or unreadable date.
std::wstring FormatDateTaken(std::string_view recorded);

/// `seconds` since 1970 in UTC as a local `YYYY-MM-DD HH:MM`, the form of Date modified, for
/// years 1 to 9999; empty for any other or when the C library cannot tell the local time. The
/// caller has called tzset.
std::wstring FormatLocalDate(std::int64_t seconds);

/// The values joined by `; `.
std::wstring JoinValues(const std::vector<std::wstring>& values);

/// `2019`, `3`: a whole number above 0, else empty.
std::wstring FormatCount(std::int64_t number);

/// `00:03:45`, `01:02:03`: whole seconds, truncated; empty for 0 ms or less.
std::wstring FormatLength(std::int64_t milliseconds);

/// `192kbps` from bits per second (thousands, truncated).
std::wstring FormatBitRate(std::int64_t bits_per_second);

/// `44.1 kHz`, `48 kHz`, `22.05 kHz` from hertz.
std::wstring FormatSampleRate(std::int64_t hertz);

/// `1 (mono)`, `2 (stereo)`, else the number.
std::wstring FormatChannels(std::int64_t channels);

/// `29.97 frames/second`, `30.00 frames/second`: two decimals, rounded.
std::wstring FormatFrameRate(Rational frames_per_second);

/// `1600 x 1200`; empty unless both are above 0.
std::wstring FormatDimensions(std::int64_t width, std::int64_t height);

/// `1600 pixels`.
std::wstring FormatPixels(std::int64_t pixels);

/// `72 dpi`: dots per inch, rounded; `unit` 3 means the value is per centimetre.
std::wstring FormatResolution(Rational resolution, std::int64_t unit);

/// `f/2.8`, `f/8`: at most one decimal, none when whole.
std::wstring FormatFStop(Rational f_number);

/// Below a second `1/60 sec.` where the time is 1/N within 1 % (or shorter than a twentieth),
/// else tenths: `0.8 sec.`, `2 sec.`, `2.5 sec.`.
std::wstring FormatExposureTime(Rational seconds);

/// `ISO-100`.
std::wstring FormatIsoSpeed(std::int64_t iso);

/// `50 mm`, `4.2 mm`.
std::wstring FormatFocalLength(Rational millimetres);

/// The name of EXIF orientation 1 to 8 (`Normal` … `Rotate 90 degrees`); empty for any other.
std::wstring FormatOrientation(std::int64_t orientation);

/// `2019-07-14 17:30` in local time from a container's UTC time in ISO 8601
/// (`2019-07-14T15:30:45.000000Z`), as Date modified words a time; empty for an unreadable one.
/// The caller has called tzset.
std::wstring FormatMediaCreated(std::string_view utc);

/// `Normal`, `Rotate 90 degrees`, `Rotate 180 degrees`, `Rotate 270 degrees` for a clockwise
/// display rotation of 0, 90, 180 or 270 degrees; else empty.
std::wstring FormatVideoOrientation(std::int64_t degrees);

/// `Yes` for 1, `No` for 0; else empty.
std::wstring FormatYesNo(std::int64_t flag);

/// `1 Star`, `2 Stars` … `5 Stars` for 1 to 5 stars, `Unrated` for kUnrated; else empty.
std::wstring FormatRating(std::int64_t stars);

/// The stars of a rating in per cent, as Windows writes it (MicrosoftPhoto:Rating, EXIF
/// RatingPercent, ASF WM/SharedUserRating): 1-12 one, 13-37 two, 38-62 three, 63-87 four, 88-100
/// five; 0 for 0 or a value out of range.
std::int64_t StarsOfPercent(std::int64_t percent);

/// The stars of an ID3v2 POPM rating byte: 1-31 one, 32-95 two, 96-159 three, 160-223 four,
/// 224-255 five; 0 for 0 or a value out of range.
std::int64_t StarsOfPopularimeter(std::int64_t rating);

/// `50 mm` from whole millimetres above 0.
std::wstring FormatMillimetres(std::int64_t millimetres);

/// `+0.7 step`, `-1 step`, `0 step`: exposure values, to one decimal, signed unless 0.
std::wstring FormatExposureBias(Rational steps);

/// Windows' words for EXIF ExposureProgram 0 to 8 (`Manual`, `Aperture Priority` …); else empty.
std::wstring FormatExposureProgram(std::int64_t program);

/// Windows' words for EXIF Flash: `No flash`, `Flash`, then `, compulsory` or `, auto`,
/// `, red-eye`, and `, no strobe return` or `, strobe return`; `No flash function`.
std::wstring FormatFlash(std::int64_t flash);

/// Windows' words for EXIF MeteringMode (`Average`, `Center Weighted Average` …); else empty.
std::wstring FormatMeteringMode(std::int64_t mode);

/// `Auto` or `Manual` for EXIF WhiteBalance 0 or 1; else empty.
std::wstring FormatWhiteBalance(std::int64_t balance);

/// The words for EXIF LightSource (`Daylight`, `Standard Illuminant A`, `D65` …); else empty.
std::wstring FormatLightSource(std::int64_t source);

/// `f/2.8`: the F-number of an APEX aperture value (2 to the power of half of it), one decimal.
std::wstring FormatMaxAperture(Rational apex);

/// `2.5 m`, `0.35 m`: metres to at most two decimals; `Infinity` for EXIF's 0xFFFFFFFF / 1.
std::wstring FormatSubjectDistance(Rational metres);

/// `24`: a whole number above 0.
std::wstring FormatBitDepth(std::int64_t bits);

/// `47.636762`, `-122.123457`: signed degrees to six decimals, from millionths of a degree.
std::wstring FormatDegrees(Rational degrees);

/// `152 m`, `-12.5 m`: metres to at most one decimal, negative below sea level.
std::wstring FormatAltitude(Rational metres);

}  // namespace foldercsv
