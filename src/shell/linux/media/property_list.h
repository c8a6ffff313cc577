// What a media reader found in one file: (property, value) pairs as the library gave them, before
// any form. A reader only adds; the columns make their texts from the list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/linux/value_kind.h"

namespace foldercsv {

/// A fraction as EXIF stores it; a zero denominator means no value.
struct Rational {
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
};

/// The properties of the media columns, in the columns' order, then those that only qualify
/// another's value. kCount follows the last.
enum class Property : std::uint16_t {
  kDateTaken,  // text, as recorded: EXIF `YYYY:MM:DD HH:MM:SS` or XMP `YYYY-MM-DDTHH:MM...`
  kContributingArtists,
  kAlbum,
  kYear,
  kGenre,
  kConductors,
  kTags,
  kRating,  // stars, 1 to 5, or kUnrated
  kAuthors,
  kTitle,
  kSubject,
  kCategories,
  kComments,
  kCopyright,
  kTrack,
  kLength,     // milliseconds
  kBitRate,    // bits per second
  kProtected,  // 1 for a file under DRM, 0 for one without
  kCameraModel,
  kDimensions,  // made from kWidth and kHeight
  kCameraMaker,
  kCompany,
  kManager,
  kProgramName,  // the program that wrote the file: a photo's software, a document's application
  kPages,
  kWordCount,
  kCharacterCount,
  kContentCreated,  // seconds since 1970 in UTC, as a date
  kDateLastSaved,
  kLastPrinted,
  kLastSavedBy,
  kRevisionNumber,    // text, as the file states it
  kTotalEditingTime,  // milliseconds
  kTemplate,
  kAlbumArtist,
  kBeatsPerMinute,
  kComposers,
  kPartOfSet,  // the disc number
  kPublisher,
  kEncodedBy,
  kSubtitle,
  kBitDepth,  // bits per pixel, all channels together
  kWidth,     // pixels, as stored (Orientation not applied)
  kHeight,
  kHorizontalResolution,  // per resolution unit
  kVerticalResolution,
  kExifVersion,      // as stored: `0232`
  kExposureBias,     // exposure values
  kExposureProgram,  // EXIF ExposureProgram, 0 included
  kFStop,
  kExposureTime,  // seconds
  kFlashMode,     // EXIF Flash, 0 included
  kIsoSpeed,
  kFocalLength,      // millimetres
  kFocalLength35mm,  // whole millimetres
  kLensMaker,
  kLensModel,
  kLightSource,      // EXIF LightSource, 0 included
  kMaxAperture,      // APEX
  kMeteringMode,     // EXIF MeteringMode, 0 included
  kOrientation,      // EXIF Orientation, 1 to 8
  kSubjectDistance,  // metres
  kWhiteBalance,     // EXIF WhiteBalance, 0 included
  kCameraSerialNumber,
  kLatitude,         // millionths of a degree, north positive
  kLongitude,        // millionths of a degree, east positive
  kAltitude,         // metres, negative below sea level
  kAudioSampleRate,  // hertz
  kChannels,
  kMediaCreated,      // text, as the container states it: ISO 8601 in UTC
  kVideoCompression,  // the codec's usual name
  kDirectors,
  kProducers,
  kWriters,
  kFrameWidth,  // the first video stream's, in pixels
  kFrameHeight,
  kFrameRate,         // its average, in frames per second
  kDataRate,          // its bits per second
  kVideoOrientation,  // its display rotation clockwise: 0, 90, 180 or 270 degrees, 0 included
  kTotalBitrate,      // the container's, all streams together
  kResolutionUnit,    // EXIF ResolutionUnit: 2 inches (also when absent), 3 centimetres
  kCount,
};

/// The Rating of a photo or song that states none.
inline constexpr std::int64_t kUnrated = -1;

/// One value that a reader found.
struct PropertyValue {
  Property property;
  ValueKind kind;
  std::int64_t number = 0;       // a number, or a fraction's numerator
  std::int64_t denominator = 0;  // a fraction's
  std::wstring text;
};

/// The values that a reader found in one file, in the order it found them. A value that the file
/// does not have (an empty text, a number of 0, a fraction over 0) is never added, so that a
/// reader can hand over whatever its library gave.
class PropertyList {
 public:
  /// Adds a text, or one item of a list.
  void Add(Property property, std::wstring text) {
    if (!text.empty()) Push({property, ValueKind::kText, 0, 0, std::move(text)});
  }
  void Add(Property property, std::int64_t number) {
    if (number != 0) Push({property, ValueKind::kNumber, number, 0, {}});
  }
  /// Adds a date, `seconds` since 1970 in UTC; every such number is a date.
  void AddDate(Property property, std::int64_t seconds) {
    Push({property, ValueKind::kDate, seconds, 0, {}});
  }
  /// Adds one of a field's enumerated values, 0 included (EXIF Flash 0 is `No flash`).
  void AddCode(Property property, std::int64_t code) { Push({property, ValueKind::kNumber, code, 0, {}}); }
  void Add(Property property, Rational fraction) {
    if (fraction.denominator != 0)
      Push({property, ValueKind::kFraction, fraction.numerator, fraction.denominator, {}});
  }
  /// Adds each of `texts` as an item of a list.
  void AddEach(Property property, const std::vector<std::wstring>& texts) {
    for (const std::wstring& text : texts) Add(property, text);
  }

  /// Whether a value of `property` was added.
  bool Has(Property property) const { return Find(property) != nullptr; }

  /// The first text added for `property`; empty when none was.
  std::wstring_view Text(Property property) const {
    const PropertyValue* value = Find(property);
    return value != nullptr ? std::wstring_view(value->text) : std::wstring_view();
  }
  /// The first number added for `property`; 0 when none was.
  std::int64_t Number(Property property) const {
    const PropertyValue* value = Find(property);
    return value != nullptr ? value->number : 0;
  }
  /// The first fraction added for `property`; over 0 when none was.
  Rational Fraction(Property property) const {
    const PropertyValue* value = Find(property);
    return value != nullptr ? Rational{value->number, value->denominator} : Rational{};
  }
  /// Every text added for `property`, joined by `; `.
  std::wstring Joined(Property property) const {
    std::wstring joined;
    for (const PropertyValue& value : values_) {
      if (value.property != property) continue;
      if (!joined.empty()) joined += L"; ";
      joined += value.text;
    }
    return joined;
  }

  bool empty() const { return values_.empty(); }
  const std::vector<PropertyValue>& values() const { return values_; }

  /// Adds `value` as it stands; for a list handed over whole, as from the media module.
  void AddValue(PropertyValue value) { Push(std::move(value)); }
  /// Makes room for `count` values in all.
  void Reserve(std::size_t count) { values_.reserve(count); }

 private:
  void Push(PropertyValue value) {
    std::uint32_t& first = first_[static_cast<std::size_t>(value.property)];
    if (first == 0) first = static_cast<std::uint32_t>(values_.size() + 1);
    values_.push_back(std::move(value));
  }

  const PropertyValue* Find(Property property) const {
    const std::uint32_t first = first_[static_cast<std::size_t>(property)];
    return first != 0 ? &values_[first - 1] : nullptr;
  }

  std::vector<PropertyValue> values_;
  /// Where each property's first value is in `values_`, counted from 1; 0 for none. (A row's
  /// every media column asks for its property's value.)
  std::array<std::uint32_t, static_cast<std::size_t>(Property::kCount)> first_{};
};

}  // namespace foldercsv
