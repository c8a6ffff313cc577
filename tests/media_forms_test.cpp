// The media columns' forms, from raw values as the libraries give them, and the decoding of the
// texts that image metadata stores as bytes.
#include "shell/linux/media/media_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

namespace foldercsv {
namespace {

// One row of the table below. The form is a function without parameters, so that calls with
// different argument types fit in one table; it runs only when the loop reaches its row.
struct FormCase {
  const char* what;
  std::function<std::wstring()> form;
  std::wstring expected;
};

// Each form turns one raw value into the text of a cell. An empty expected text means that the
// value counts as absent: a zero where zero means unknown, a code outside the known ones, a zero
// denominator or a malformed date. Zero is not absent everywhere: exposure bias, altitude, flash,
// white balance and the yes/no form each have a text for it.
TEST(MediaForms, GiveTheWindowsShellsWording) {
  // Lengths are in milliseconds: 3'723'000 is 3723 seconds, so 01:02:03, and 999 is cut to
  // 00:00:00 rather than taken as absent. Flash values are sums of bits: 95 = 64 (red-eye) + 24
  // (auto) + 6 (strobe return) + 1 (fired), and the text names them in the order flash, mode,
  // red-eye, return. Dates lose their seconds and any zone without conversion.
  const FormCase cases[] = {
      {"EXIF date", [] { return FormatDateTaken("2019:07:14 15:30:45"); }, L"2019-07-14 15:30"},
      {"XMP date with zone, not converted", [] { return FormatDateTaken("2019-07-14T23:59:01+02:00"); },
       L"2019-07-14 23:59"},
      {"XMP date to the minute", [] { return FormatDateTaken("2019-07-14T08:05"); }, L"2019-07-14 08:05"},
      {"XMP date alone", [] { return FormatDateTaken("2019-07-14"); }, L"2019-07-14 00:00"},
      {"zero date", [] { return FormatDateTaken("0000:00:00 00:00:00"); }, L""},
      {"blank date", [] { return FormatDateTaken("    :  :     :  :  "); }, L""},
      {"month 13", [] { return FormatDateTaken("2019:13:14 15:30:45"); }, L""},
      {"hour 24", [] { return FormatDateTaken("2019:07:14 24:30:45"); }, L""},
      {"mixed separators", [] { return FormatDateTaken("2019:07-14 15:30:45"); }, L""},
      {"cut short", [] { return FormatDateTaken("2019:07:14 15"); }, L""},
      {"year alone", [] { return FormatDateTaken("2019"); }, L""},
      {"no date", [] { return FormatDateTaken(""); }, L""},
      {"several values",
       [] {
         // The separator stands between values only, so a single value comes out unchanged.
         return JoinValues({L"Ann", L"Bob", L"Cy"});
       },
       L"Ann; Bob; Cy"},
      {"one value", [] { return JoinValues({L"Ann"}); }, L"Ann"},
      {"no values", [] { return JoinValues({}); }, L""},
      {"year", [] { return FormatCount(2019); }, L"2019"},
      {"track 0", [] { return FormatCount(0); }, L""},
      {"length under an hour", [] { return FormatLength(225'999); }, L"00:03:45"},
      {"length over an hour", [] { return FormatLength(3'723'000); }, L"01:02:03"},
      {"length over a hundred hours", [] { return FormatLength(360'000'000); }, L"100:00:00"},
      {"length under a second", [] { return FormatLength(999); }, L"00:00:00"},
      {"no length", [] { return FormatLength(0); }, L""},
      {"bit rate", [] { return FormatBitRate(192'000); }, L"192kbps"},
      {"bit rate truncated", [] { return FormatBitRate(1'411'200); }, L"1411kbps"},
      {"no bit rate", [] { return FormatBitRate(0); }, L""},
      {"CD sample rate", [] { return FormatSampleRate(44'100); }, L"44.1 kHz"},
      {"whole sample rate", [] { return FormatSampleRate(48'000); }, L"48 kHz"},
      {"sample rate in hundredths", [] { return FormatSampleRate(22'050); }, L"22.05 kHz"},
      {"sample rate in thousandths", [] { return FormatSampleRate(11'025); }, L"11.025 kHz"},
      {"no sample rate", [] { return FormatSampleRate(0); }, L""},
      {"mono", [] { return FormatChannels(1); }, L"1 (mono)"},
      {"stereo", [] { return FormatChannels(2); }, L"2 (stereo)"},
      {"surround", [] { return FormatChannels(6); }, L"6"},
      {"no channels", [] { return FormatChannels(0); }, L""},
      {"NTSC frame rate",
       [] {
         // 30000 / 1001 = 29.970..., shown with two decimals.
         return FormatFrameRate({30000, 1001});
       },
       L"29.97 frames/second"},
      {"whole frame rate",
       [] {
         // Frame rates keep both decimals even when they are zero, unlike sample rates, where
         // 48'000 gives "48 kHz".
         return FormatFrameRate({30, 1});
       },
       L"30.00 frames/second"},
      {"film frame rate, rounded",
       [] {
         // 24000 / 1001 = 23.976..., which is rounded up to 23.98; cutting would give 23.97.
         return FormatFrameRate({24000, 1001});
       },
       L"23.98 frames/second"},
      {"frame rate in a fine time base",
       [] {
         return FormatFrameRate({2997, 100});
       },
       L"29.97 frames/second"},
      {"frame rate below one",
       [] {
         // 1 / 8 = 0.125 lies halfway and goes up to 0.13. A plain printf with two decimals would
         // round the exact half to even and give 0.12.
         return FormatFrameRate({1, 8});
       },
       L"0.13 frames/second"},
      {"no frame rate",
       [] {
         // Both parts are zero, so there must be no division.
         return FormatFrameRate({0, 0});
       },
       L""},
      {"frame rate without a time base",
       [] {
         return FormatFrameRate({30, 0});
       },
       L""},
      {"dimensions", [] { return FormatDimensions(1600, 1200); }, L"1600 x 1200"},
      {"no height", [] { return FormatDimensions(1600, 0); }, L""},
      {"pixels", [] { return FormatPixels(1600); }, L"1600 pixels"},
      {"resolution in inches",
       [] {
         // Unit 2 is the inch in EXIF, so the number stands as it is.
         return FormatResolution({72, 1}, 2);
       },
       L"72 dpi"},
      {"resolution without unit",
       [] {
         // Without a known unit the value is taken as dots per inch.
         return FormatResolution({300, 1}, 0);
       },
       L"300 dpi"},
      {"resolution in centimetres",
       [] {
         // Unit 3 is the centimetre: 28 * 2.54 = 71.12, so 71 dpi.
         return FormatResolution({28, 1}, 3);
       },
       L"71 dpi"},
      {"centimetres rounded up",
       [] {
         // 118 * 2.54 = 299.72. Rounding gives the 300 dpi that was meant; cutting would show 299.
         return FormatResolution({118, 1}, 3);
       },
       L"300 dpi"},
      {"fractional resolution",
       [] {
         // 1441 / 20 = 72.05, rounded to a whole number.
         return FormatResolution({1441, 20}, 2);
       },
       L"72 dpi"},
      {"resolution without denominator",
       [] {
         return FormatResolution({72, 0}, 2);
       },
       L""},
      {"f-stop with a decimal",
       [] {
         return FormatFStop({28, 10});
       },
       L"f/2.8"},
      {"whole f-stop",
       [] {
         return FormatFStop({8, 1});
       },
       L"f/8"},
      {"f-stop rounded",
       [] {
         // 1.849 is rounded once, to 1.8. Rounding to 1.85 first would end at 1.9.
         return FormatFStop({1849, 1000});
       },
       L"f/1.8"},
      {"f-stop rounded to whole",
       [] {
         // 15.99 rounds to 16.0, and the zero decimal is dropped after the rounding, so the text
         // is not "f/16.0".
         return FormatFStop({1599, 100});
       },
       L"f/16"},
      {"no f-stop",
       [] {
         return FormatFStop({0, 1});
       },
       L""},
      {"short exposure",
       [] {
         return FormatExposureTime({1, 60});
       },
       L"1/60 sec."},
      {"short exposure as tenths",
       [] {
         // The fraction need not be in lowest terms: 600 / 10 = 60, the same text as for 1/60.
         return FormatExposureTime({10, 600});
       },
       L"1/60 sec."},
      {"reciprocal rounded",
       [] {
         // 100 / 3 = 33.3, so the nearest whole reciprocal is 33.
         return FormatExposureTime({3, 100});
       },
       L"1/33 sec."},
      {"reciprocal within 1 %",
       [] {
         // 1000 / 333 = 3.003, and 1/3 differs from 0.333 by only 0.1 %, so the reciprocal is
         // close enough to show.
         return FormatExposureTime({333, 1000});
       },
       L"1/3 sec."},
      {"four fifths, not 1/1",
       [] {
         // 5 / 4 = 1.25 would round to 1, and 1/1 is 25 % off, so the decimal form is used.
         return FormatExposureTime({4, 5});
       },
       L"0.8 sec."},
      {"three fifths, not 1/2",
       [] {
         // 5 / 3 = 1.67 would round to 2, but 1/2 is 0.5, not 0.6.
         return FormatExposureTime({3, 5});
       },
       L"0.6 sec."},
      {"two fifths, not 1/3",
       [] {
         // 5 / 2 = 2.5 lies between 1/2 and 1/3, and neither is near 0.4.
         return FormatExposureTime({2, 5});
       },
       L"0.4 sec."},
      {"three tenths, 10 % off 1/3",
       [] {
         return FormatExposureTime({3, 10});
       },
       L"0.3 sec."},
      {"under a twentieth and off 1/N, never 0 sec.",
       [] {
         // 10000 / 488 = 20.49, and 1/20 is about 2.5 % off. The reciprocal is still used, because
         // 0.0488 with one decimal would read 0.0.
         return FormatExposureTime({488, 10000});
       },
       L"1/20 sec."},
      {"two seconds",
       [] {
         return FormatExposureTime({2, 1});
       },
       L"2 sec."},
      {"two and a half seconds",
       [] {
         return FormatExposureTime({5, 2});
       },
       L"2.5 sec."},
      {"one second",
       [] {
         // 10 / 10 is a whole second and is not written as 1/1.
         return FormatExposureTime({10, 10});
       },
       L"1 sec."},
      {"no exposure",
       [] {
         return FormatExposureTime({1, 0});
       },
       L""},
      {"negative exposure",
       [] {
         // A negative time has no meaning and leaves the cell empty, unlike a negative exposure
         // bias.
         return FormatExposureTime({-1, 60});
       },
       L""},
      {"ISO", [] { return FormatIsoSpeed(100); }, L"ISO-100"},
      {"no ISO", [] { return FormatIsoSpeed(0); }, L""},
      {"whole focal length",
       [] {
         return FormatFocalLength({50, 1});
       },
       L"50 mm"},
      {"focal length with a decimal",
       [] {
         return FormatFocalLength({42, 10});
       },
       L"4.2 mm"},
      {"orientation 1", [] { return FormatOrientation(1); }, L"Normal"},
      {"orientation 2", [] { return FormatOrientation(2); }, L"Flip horizontal"},
      {"orientation 3", [] { return FormatOrientation(3); }, L"Rotate 180 degrees"},
      {"orientation 4", [] { return FormatOrientation(4); }, L"Flip vertical"},
      {"orientation 5", [] { return FormatOrientation(5); }, L"Transpose"},
      {"orientation 6, a portrait phone photo", [] { return FormatOrientation(6); }, L"Rotate 270 degrees"},
      {"orientation 7", [] { return FormatOrientation(7); }, L"Transverse"},
      {"orientation 8", [] { return FormatOrientation(8); }, L"Rotate 90 degrees"},
      {"orientation 0", [] { return FormatOrientation(0); }, L""},
      {"orientation 9", [] { return FormatOrientation(9); }, L""},
      {"no rotation", [] { return FormatVideoOrientation(0); }, L"Normal"},
      {"a quarter turn", [] { return FormatVideoOrientation(90); }, L"Rotate 90 degrees"},
      {"three quarter turns", [] { return FormatVideoOrientation(270); }, L"Rotate 270 degrees"},
      {"an odd rotation", [] { return FormatVideoOrientation(45); }, L""},
      {"protected", [] { return FormatYesNo(1); }, L"Yes"},
      {"not protected", [] { return FormatYesNo(0); }, L"No"},
      {"one star", [] { return FormatRating(1); }, L"1 Star"},
      {"stars", [] { return FormatRating(4); }, L"4 Stars"},
      {"five stars", [] { return FormatRating(5); }, L"5 Stars"},
      {"unrated", [] { return FormatRating(kUnrated); }, L"Unrated"},
      {"no rating", [] { return FormatRating(0); }, L""},
      {"six stars", [] { return FormatRating(6); }, L""},
      {"35mm focal length", [] { return FormatMillimetres(50); }, L"50 mm"},
      {"no 35mm focal length", [] { return FormatMillimetres(0); }, L""},
      {"exposure bias up",
       [] {
         // 2 / 3 = 0.67 rounds to 0.7, and a positive bias carries its plus sign.
         return FormatExposureBias({2, 3});
       },
       L"+0.7 step"},
      {"exposure bias down",
       [] {
         return FormatExposureBias({-1, 1});
       },
       L"-1 step"},
      {"exposure bias down over a negative denominator",
       [] {
         // The sign is that of the quotient, not of the numerator: 1 / -3 = -0.33.
         return FormatExposureBias({1, -3});
       },
       L"-0.3 step"},
      {"no exposure bias",
       [] {
         return FormatExposureBias({0, 1});
       },
       L"0 step"},
      {"exposure bias that rounds to none",
       [] {
         // -0.01 rounds to zero, and the sign must go with it, so that the text is not "-0 step".
         return FormatExposureBias({-1, 100});
       },
       L"0 step"},
      {"exposure bias over 0",
       [] {
         return FormatExposureBias({1, 0});
       },
       L""},
      {"exposure program 0", [] { return FormatExposureProgram(0); }, L"Unknown"},
      {"exposure program 3", [] { return FormatExposureProgram(3); }, L"Aperture Priority"},
      {"exposure program 8", [] { return FormatExposureProgram(8); }, L"Landscape Mode"},
      {"exposure program 9", [] { return FormatExposureProgram(9); }, L""},
      {"no flash", [] { return FormatFlash(0); }, L"No flash"},
      {"flash", [] { return FormatFlash(1); }, L"Flash"},
      {"flash, strobe return", [] { return FormatFlash(7); }, L"Flash, strobe return"},
      {"flash, compulsory", [] { return FormatFlash(9); }, L"Flash, compulsory"},
      {"no flash, compulsory", [] { return FormatFlash(16); }, L"No flash, compulsory"},
      {"no flash, auto", [] { return FormatFlash(24); }, L"No flash, auto"},
      {"flash, auto, no strobe return", [] { return FormatFlash(29); }, L"Flash, auto, no strobe return"},
      {"no flash function", [] { return FormatFlash(32); }, L"No flash function"},
      {"flash, red-eye", [] { return FormatFlash(65); }, L"Flash, red-eye"},
      {"flash, auto, red-eye, strobe return", [] { return FormatFlash(95); },
       L"Flash, auto, red-eye, strobe return"},
      {"flash out of range", [] { return FormatFlash(256); }, L""},
      {"metering mode 2", [] { return FormatMeteringMode(2); }, L"Center Weighted Average"},
      {"metering mode 5", [] { return FormatMeteringMode(5); }, L"Pattern"},
      {"metering mode 255", [] { return FormatMeteringMode(255); }, L"Other"},
      {"metering mode 7", [] { return FormatMeteringMode(7); }, L""},
      {"white balance 0", [] { return FormatWhiteBalance(0); }, L"Auto"},
      {"white balance 1", [] { return FormatWhiteBalance(1); }, L"Manual"},
      {"white balance 2", [] { return FormatWhiteBalance(2); }, L""},
      {"light source 0", [] { return FormatLightSource(0); }, L"Unknown"},
      {"light source 1", [] { return FormatLightSource(1); }, L"Daylight"},
      {"light source 10", [] { return FormatLightSource(10); }, L"Cloudy weather"},
      {"light source 17", [] { return FormatLightSource(17); }, L"Standard Illuminant A"},
      {"light source 21", [] { return FormatLightSource(21); }, L"D65"},
      {"light source 5", [] { return FormatLightSource(5); }, L""},
      {"max aperture 3 (f/2.8)",
       [] {
         // The value is an APEX aperture, not an f-number: f = 2^(value / 2), so 3 gives 2^1.5 =
         // 2.83, shown as 2.8.
         return FormatMaxAperture({3, 1});
       },
       L"f/2.8"},
      {"max aperture 4.97 (f/5.6)",
       [] {
         // 2^(4.97 / 2) = 5.598, so f/5.6.
         return FormatMaxAperture({497, 100});
       },
       L"f/5.6"},
      {"max aperture 2 (f/2)",
       [] {
         return FormatMaxAperture({2, 1});
       },
       L"f/2"},
      {"no max aperture",
       [] {
         // The formula would give f/1 for zero, but zero counts as no value.
         return FormatMaxAperture({0, 1});
       },
       L""},
      {"subject distance",
       [] {
         return FormatSubjectDistance({25, 10});
       },
       L"2.5 m"},
      {"subject distance in centimetres",
       [] {
         // Distances keep two decimals where they are needed: 0.35 is not shortened to 0.4.
         return FormatSubjectDistance({35, 100});
       },
       L"0.35 m"},
      {"whole subject distance",
       [] {
         return FormatSubjectDistance({10, 1});
       },
       L"10 m"},
      {"subject distance at infinity",
       [] {
         // EXIF marks infinity with a numerator of all one bits, so this must be recognised before
         // any division.
         return FormatSubjectDistance({0xFFFFFFFF, 1});
       },
       L"Infinity"},
      {"no subject distance",
       [] {
         // EXIF uses a zero numerator for an unknown distance.
         return FormatSubjectDistance({0, 1});
       },
       L""},
      {"bit depth", [] { return FormatBitDepth(24); }, L"24"},
      {"north latitude",
       [] {
         // Degrees come in millionths, and the digit separator stands between whole degrees and
         // fraction. All six decimals are shown.
         return FormatDegrees({47'636762, 1'000'000});
       },
       L"47.636762"},
      {"west longitude",
       [] {
         // The fraction is 5 millionths and needs its leading zeros: without them the text would
         // be -122.5.
         return FormatDegrees({-122'000005, 1'000'000});
       },
       L"-122.000005"},
      {"a degree's fraction alone",
       [] {
         // The whole part is 0 and has no sign, so the minus must come from the value itself.
         return FormatDegrees({-500000, 1'000'000});
       },
       L"-0.500000"},
      {"degrees out of range",
       [] {
         // 181 lies beyond the 180 degrees that a longitude can reach.
         return FormatDegrees({181'000000, 1'000'000});
       },
       L""},
      {"altitude",
       [] {
         return FormatAltitude({152, 1});
       },
       L"152 m"},
      {"altitude below sea level",
       [] {
         return FormatAltitude({-125, 10});
       },
       L"-12.5 m"},
      {"altitude at sea level",
       [] {
         // Sea level is a real altitude, so here zero is shown, unlike in a subject distance.
         return FormatAltitude({0, 1});
       },
       L"0 m"},
  };
  // EXPECT_EQ goes on after a failure, so one run reports every wrong form by its description.
  for (const FormCase& c : cases) EXPECT_EQ(c.form(), c.expected) << c.what;
}

// The expected text is computed from the same instant through the C library, so the test holds in
// whatever time zone it runs.
TEST(FormatMediaCreated, ShowsTheContainersUtcTimeInLocalTime) {
  // localtime_r, unlike localtime, need not read the TZ setting itself, so it is loaded first.
  tzset();
  const std::time_t seconds = 1563118245;  // 2019-07-14 15:30:45 UTC
  std::tm local{};
  localtime_r(&seconds, &local);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M", &local);
  // Widening byte by byte is enough, as the format yields only ASCII digits and punctuation.
  const std::wstring wide(expected, expected + std::strlen(expected));
  // Fraction and zone mark are accepted and leave no trace in the text; the next line does without
  // them and has a space for the T.
  EXPECT_EQ(FormatMediaCreated("2019-07-14T15:30:45.000000Z"), wide);
  EXPECT_EQ(FormatMediaCreated("2019-07-14 15:30:45"), wide);
  // A date without a time is refused here, though FormatDateTaken takes one as midnight. Month 13,
  // slashes and the all-zero date are refused too.
  for (const char* bad :
       {"", "2019-07-14", "2019-13-14T15:30:45Z", "2019/07/14T15:30:45Z", "0000-00-00T00:00:00Z"})
    EXPECT_EQ(FormatMediaCreated(bad), L"") << bad;
}

// Each row checks a scale near the edges of its steps. Percent changes at 13, 38, 63 and 88, the
// popularimeter byte at 32, 96, 160 and 224. Zero and values outside the scale (101, -1, 256) give
// 0 stars, which FormatRating shows as an empty text.
TEST(Stars, FollowTheBoundsOfEachScale) {
  const struct {
    // A plain function pointer lets both scales share the table, as they have the same signature.
    std::int64_t (*stars)(std::int64_t);
    std::int64_t value;
    std::int64_t expected;
  } cases[] = {
      {StarsOfPercent, 0, 0},         {StarsOfPercent, 1, 1},         {StarsOfPercent, 12, 1},
      {StarsOfPercent, 13, 2},        {StarsOfPercent, 25, 2},        {StarsOfPercent, 37, 2},
      {StarsOfPercent, 38, 3},        {StarsOfPercent, 50, 3},        {StarsOfPercent, 62, 3},
      {StarsOfPercent, 63, 4},        {StarsOfPercent, 75, 4},        {StarsOfPercent, 87, 4},
      {StarsOfPercent, 88, 5},        {StarsOfPercent, 99, 5},        {StarsOfPercent, 100, 5},
      {StarsOfPercent, 101, 0},       {StarsOfPercent, -1, 0},        {StarsOfPopularimeter, 0, 0},
      {StarsOfPopularimeter, 1, 1},   {StarsOfPopularimeter, 31, 1},  {StarsOfPopularimeter, 32, 2},
      {StarsOfPopularimeter, 64, 2},  {StarsOfPopularimeter, 95, 2},  {StarsOfPopularimeter, 96, 3},
      {StarsOfPopularimeter, 128, 3}, {StarsOfPopularimeter, 159, 3}, {StarsOfPopularimeter, 160, 4},
      {StarsOfPopularimeter, 196, 4}, {StarsOfPopularimeter, 223, 4}, {StarsOfPopularimeter, 224, 5},
      {StarsOfPopularimeter, 255, 5}, {StarsOfPopularimeter, 256, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.stars(c.value), c.expected) << c.value;
}

// Digits are read from the start; with none there, as in "/12" or "x", the number is 0, which
// FormatCount shows as an empty text.
TEST(LeadingNumber, TakesThePartBeforeAnySlash) {
  // The last case has twenty digits, more than 64 bits can hold. The result stays at eighteen
  // nines, below the largest std::int64_t of about 9.22 * 10^18, so nothing overflows.
  const std::pair<std::wstring, std::int64_t> cases[] = {
      {L"3", 3},
      {L"3/12", 3},
      {L"03", 3},
      {L"/12", 0},
      {L"", 0},
      {L"x", 0},
      {L"99999999999999999999", 999999999999999999},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(LeadingNumber(text), number) << text.size();
}

// The bytes are a std::string because they may hold nulls. Both decoder tests below use this type.
struct TextCase {
  const char* what;
  std::string bytes;
  std::wstring expected;
};

// The choice of encoding is made for the text as a whole: the stray FF makes C3 A9, valid UTF-8 by
// itself, come out as two Latin-1 characters. A null ends the text, and spaces are removed at the
// end only.
TEST(DecodeExifText, TakesUtf8AsUtf8AndOtherBytesAsLatin1) {
  // Texts with nulls are given with their length, such as 9 for five letters, two spaces and two
  // nulls; otherwise the constructor would stop at the first null.
  const TextCase cases[] = {
      {"ASCII", "Canon", L"Canon"},
      {"trailing nulls and spaces", std::string("Canon  \0\0", 9), L"Canon"},
      {"bytes after a null", std::string("Canon\0junk", 10), L"Canon"},
      {"leading spaces stay", "  Canon", L"  Canon"},
      {"UTF-8", "Ren\xC3\xA9 M\xC3\xBCller", L"Ren\u00E9 M\u00FCller"},
      {"Latin-1", "Ren\xE9 M\xFCller", L"Ren\u00E9 M\u00FCller"},
      {"mostly UTF-8 with one stray byte", "\xC3\xA9\xFF", L"\u00C3\u00A9\u00FF"},
      {"line breaks and quotes stay", "a\r\n\"b\"", L"a\r\n\"b\""},
      {"empty", "", L""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(DecodeExifText(c.bytes), c.expected) << c.what;
}

// Each unit has its low byte first: E5 65 is U+65E5. The pair D83D DE00 joins to 10000 + (3D <<
// 10) + 200 = 1F600, all in hexadecimal. A surrogate without its partner becomes U+FFFD and the
// unit after it is kept; a single byte left at the end is dropped.
TEST(DecodeUtf16Le, ReadsWindowsXpTags) {
  // The text ends at a null unit, two zero bytes, not at the zero byte inside each ASCII letter.
  // In the lone high surrogate's case the literal is split because "\xD8a" would be read as one
  // longer hexadecimal escape.
  const TextCase cases[] = {
      {"ASCII", std::string("T\0i\0t\0l\0e\0\0\0", 12), L"Title"},
      {"beyond Latin-1", std::string("\xE5\x65\x2C\x67", 4), L"\u65E5\u672C"},
      {"surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), L"\U0001F600"},
      {"lone high surrogate",
       std::string("\x3D\xD8"
                   "a\0",
                   4),
       L"\uFFFDa"},
      {"lone low surrogate", std::string("\x00\xDE", 2), L"\uFFFD"},
      {"odd last byte", std::string("a\0b", 3), L"a"},
      {"cut at the first null", std::string("a\0\0\0b\0", 6), L"a"},
      {"empty", "", L""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(DecodeUtf16Le(c.bytes), c.expected) << c.what;
}

}  // namespace
}  // namespace foldercsv
