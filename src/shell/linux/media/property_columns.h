// The media properties, one row each: the heading of its column, the kind of value that readers
// add for it and the form that makes a cell's text of a file's values. The rows are in the order of
// Property, which is the columns' order.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

#include "shell/linux/media/media_forms.h"
#include "shell/linux/media/property_list.h"

namespace foldercsv {

/// Puts into `text` the cell of `property`'s column for a file whose values are `values`; empty
/// where the file has no value for it.
using PropertyForm = void (*)(const PropertyList& values, Property property, std::wstring& text);

/// The form that hands a property's number to `kFormat` (of media_forms.h).
template <std::wstring (*kFormat)(std::int64_t)>
void NumberForm(const PropertyList& values, Property property, std::wstring& text) {
  // Number gives 0 when the list has no value of the property, and Add drops a number of 0, so
  // kFormat meets 0 only as the mark of an absent value in the rows whose readers use Add. A
  // Rating of kUnrated is -1, not 0, so it does reach FormatRating as a value. The assignment
  // replaces whatever text held before.
  text = kFormat(values.Number(property));
}

/// The form that hands a property's fraction to `kFormat`.
template <std::wstring (*kFormat)(Rational)>
void FractionForm(const PropertyList& values, Property property, std::wstring& text) {
  // An absent fraction arrives as 0 over 0, so kFormat has to tell absence by the denominator and
  // not by the numerator. An exposure bias of 0/10 passes Add, whose test is on the denominator
  // alone, and comes here as a real value of zero.
  text = kFormat(values.Fraction(property));
}

/// The form that gives the words `kWords` has for an enumerated value, where the file states one:
/// a code of 0 has its words too.
template <std::wstring (*kWords)(std::int64_t)>
void CodeForm(const PropertyList& values, Property property, std::wstring& text) {
  // Number alone cannot tell an absent code from a code of 0, hence the question to Has first. A
  // Flash of 0 added with AddCode gives kWords(0); the same 0 handed to Add is dropped and leaves
  // the cell empty, so readers must use AddCode for the properties of these rows.
  text = values.Has(property) ? kWords(values.Number(property)) : std::wstring();
}

/// The forms of the rows below that take more than one value or a text (property_columns.cpp).
void FormText(const PropertyList& values, Property property, std::wstring& text);
// Joins every item added for the property in the order of adding: Rock and then Pop give "Rock;
// Pop". FormText would show just the first of them.
void FormList(const PropertyList& values, Property property, std::wstring& text);
// Narrows the recorded text to ASCII before FormatDateTaken sees it; a character of 0x80 or above
// becomes a question mark, so it cannot pass for a digit or a separator.
void FormDate(const PropertyList& values, Property property, std::wstring& text);
// Asks Has before it takes the number, because 0 seconds is a date (the start of 1970 in UTC) that
// AddDate keeps. Without a value it clears the text, so nothing of an earlier cell stays.
void FormLocalDate(const PropertyList& values, Property property, std::wstring& text);
// Ignores the property it is given and reads kWidth and kHeight instead; either one is 0 when the
// file has no value for it.
void FormDimensions(const PropertyList& values, Property property, std::wstring& text);
// Serves both resolution rows: the fraction is the row's own, the unit comes from kResolutionUnit.
// The unit is 0 when no reader added one, which FormatResolution receives as it is.
void FormResolution(const PropertyList& values, Property property, std::wstring& text);
// Narrows the text as FormDate does, but hands it to FormatMediaCreated, since a container states
// its time in UTC.
void FormMediaCreated(const PropertyList& values, Property property, std::wstring& text);

/// One property: the heading of its column (null for one without a column), the kind of value
/// that readers add and its column's form.
struct PropertyInfo {
  // Repeats the row's own index, so that the assertion on the order below can compare the two;
  // InfoOf goes by position and does not read it.
  Property property;
  // The first null here ends the columns: kPropertyColumnCount counts up to it.
  const wchar_t* heading;
  // The kind of the property as a whole, which can differ from PropertyValue::kind: the items of a
  // kList property are each added as a kText value. It is kNone where the cell is made from other
  // properties' values, as for kDimensions.
  ValueKind kind;
  // Null where the heading is null, so a caller going through the rows must stay below
  // kPropertyColumnCount before it calls this.
  PropertyForm form;
};

/// Every property, in the order of Property.
inline constexpr PropertyInfo kProperties[] = {
    {Property::kDateTaken, L"Date taken", ValueKind::kText, FormDate},
    {Property::kContributingArtists, L"Contributing artists", ValueKind::kList, FormList},
    {Property::kAlbum, L"Album", ValueKind::kText, FormText},
    {Property::kYear, L"Year", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kGenre, L"Genre", ValueKind::kList, FormList},
    {Property::kConductors, L"Conductors", ValueKind::kList, FormList},
    {Property::kTags, L"Tags", ValueKind::kList, FormList},
    {Property::kRating, L"Rating", ValueKind::kNumber, NumberForm<FormatRating>},
    {Property::kAuthors, L"Authors", ValueKind::kList, FormList},
    {Property::kTitle, L"Title", ValueKind::kText, FormText},
    {Property::kSubject, L"Subject", ValueKind::kText, FormText},
    {Property::kCategories, L"Categories", ValueKind::kList, FormList},
    {Property::kComments, L"Comments", ValueKind::kText, FormText},
    {Property::kCopyright, L"Copyright", ValueKind::kText, FormText},
    {Property::kTrack, L"#", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kLength, L"Length", ValueKind::kNumber, NumberForm<FormatLength>},
    {Property::kBitRate, L"Bit rate", ValueKind::kNumber, NumberForm<FormatBitRate>},
    {Property::kProtected, L"Protected", ValueKind::kNumber, CodeForm<FormatYesNo>},
    {Property::kCameraModel, L"Camera model", ValueKind::kText, FormText},
    {Property::kDimensions, L"Dimensions", ValueKind::kNone, FormDimensions},
    {Property::kCameraMaker, L"Camera maker", ValueKind::kText, FormText},
    {Property::kCompany, L"Company", ValueKind::kText, FormText},
    {Property::kManager, L"Manager", ValueKind::kText, FormText},
    {Property::kProgramName, L"Program name", ValueKind::kText, FormText},
    {Property::kPages, L"Pages", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kWordCount, L"Word count", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kCharacterCount, L"Character count", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kContentCreated, L"Content created", ValueKind::kDate, FormLocalDate},
    {Property::kDateLastSaved, L"Date last saved", ValueKind::kDate, FormLocalDate},
    {Property::kLastPrinted, L"Last printed", ValueKind::kDate, FormLocalDate},
    {Property::kLastSavedBy, L"Last saved by", ValueKind::kText, FormText},
    {Property::kRevisionNumber, L"Revision number", ValueKind::kText, FormText},
    {Property::kTotalEditingTime, L"Total editing time", ValueKind::kNumber, NumberForm<FormatLength>},
    {Property::kTemplate, L"Template", ValueKind::kText, FormText},
    {Property::kAlbumArtist, L"Album artist", ValueKind::kText, FormText},
    {Property::kBeatsPerMinute, L"Beats-per-minute", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kComposers, L"Composers", ValueKind::kList, FormList},
    {Property::kPartOfSet, L"Part of set", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kPublisher, L"Publisher", ValueKind::kText, FormText},
    {Property::kEncodedBy, L"Encoded by", ValueKind::kText, FormText},
    {Property::kSubtitle, L"Subtitle", ValueKind::kText, FormText},
    {Property::kBitDepth, L"Bit depth", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kWidth, L"Width", ValueKind::kNumber, NumberForm<FormatPixels>},
    {Property::kHeight, L"Height", ValueKind::kNumber, NumberForm<FormatPixels>},
    {Property::kHorizontalResolution, L"Horizontal resolution", ValueKind::kFraction, FormResolution},
    {Property::kVerticalResolution, L"Vertical resolution", ValueKind::kFraction, FormResolution},
    {Property::kExifVersion, L"EXIF version", ValueKind::kText, FormText},
    {Property::kExposureBias, L"Exposure bias", ValueKind::kFraction, FractionForm<FormatExposureBias>},
    {Property::kExposureProgram, L"Exposure program", ValueKind::kNumber, CodeForm<FormatExposureProgram>},
    {Property::kFStop, L"F-stop", ValueKind::kFraction, FractionForm<FormatFStop>},
    {Property::kExposureTime, L"Exposure time", ValueKind::kFraction, FractionForm<FormatExposureTime>},
    {Property::kFlashMode, L"Flash mode", ValueKind::kNumber, CodeForm<FormatFlash>},
    {Property::kIsoSpeed, L"ISO speed", ValueKind::kNumber, NumberForm<FormatIsoSpeed>},
    {Property::kFocalLength, L"Focal length", ValueKind::kFraction, FractionForm<FormatFocalLength>},
    {Property::kFocalLength35mm, L"35mm focal length", ValueKind::kNumber, NumberForm<FormatMillimetres>},
    {Property::kLensMaker, L"Lens maker", ValueKind::kText, FormText},
    {Property::kLensModel, L"Lens model", ValueKind::kText, FormText},
    {Property::kLightSource, L"Light source", ValueKind::kNumber, CodeForm<FormatLightSource>},
    {Property::kMaxAperture, L"Max aperture", ValueKind::kFraction, FractionForm<FormatMaxAperture>},
    {Property::kMeteringMode, L"Metering mode", ValueKind::kNumber, CodeForm<FormatMeteringMode>},
    {Property::kOrientation, L"Orientation", ValueKind::kNumber, NumberForm<FormatOrientation>},
    {Property::kSubjectDistance, L"Subject distance", ValueKind::kFraction,
     FractionForm<FormatSubjectDistance>},
    {Property::kWhiteBalance, L"White balance", ValueKind::kNumber, CodeForm<FormatWhiteBalance>},
    {Property::kCameraSerialNumber, L"Camera serial number", ValueKind::kText, FormText},
    {Property::kLatitude, L"Latitude", ValueKind::kFraction, FractionForm<FormatDegrees>},
    {Property::kLongitude, L"Longitude", ValueKind::kFraction, FractionForm<FormatDegrees>},
    {Property::kAltitude, L"Altitude", ValueKind::kFraction, FractionForm<FormatAltitude>},
    {Property::kAudioSampleRate, L"Audio sample rate", ValueKind::kNumber, NumberForm<FormatSampleRate>},
    {Property::kChannels, L"Channels", ValueKind::kNumber, NumberForm<FormatChannels>},
    {Property::kMediaCreated, L"Media created", ValueKind::kText, FormMediaCreated},
    {Property::kVideoCompression, L"Video compression", ValueKind::kText, FormText},
    {Property::kDirectors, L"Directors", ValueKind::kList, FormList},
    {Property::kProducers, L"Producers", ValueKind::kList, FormList},
    {Property::kWriters, L"Writers", ValueKind::kList, FormList},
    {Property::kFrameWidth, L"Frame width", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kFrameHeight, L"Frame height", ValueKind::kNumber, NumberForm<FormatCount>},
    {Property::kFrameRate, L"Frame rate", ValueKind::kFraction, FractionForm<FormatFrameRate>},
    {Property::kDataRate, L"Data rate", ValueKind::kNumber, NumberForm<FormatBitRate>},
    {Property::kVideoOrientation, L"Video orientation", ValueKind::kNumber, CodeForm<FormatVideoOrientation>},
    {Property::kTotalBitrate, L"Total bitrate", ValueKind::kNumber, NumberForm<FormatBitRate>},
    {Property::kResolutionUnit, nullptr, ValueKind::kNumber, nullptr},
};

/// The row of `property`.
constexpr const PropertyInfo& InfoOf(Property property) {
  // Indexes without a search or a range check, which holds because the assertions below tie each
  // row's position to its enumerator. kCount is not a property and would index one past the last
  // row.
  return kProperties[static_cast<std::size_t>(property)];
}

/// How many properties have a column: those before the first without a heading.
inline constexpr int kPropertyColumnCount = [] {
  // Runs at compile time and needs at least one row with a null heading to stop at; without one,
  // the read past the array's end would fail the build. With kResolutionUnit as that row, the
  // count equals its index.
  int count = 0;
  while (kProperties[count].heading != nullptr) ++count;
  return count;
}();

// Enumerators count from 0, so kCount equals the number of properties before it. A property added
// to the enum without a row here, or a row without a property, stops the build.
static_assert(std::size(kProperties) == static_cast<std::size_t>(Property::kCount), "one row per property");
// The size check alone would let two swapped rows through, and InfoOf would then give one property
// the heading and form of the other.
static_assert(
    [] {
      // With the rows of kWidth and kHeight exchanged, for example, the loop fails at the index of
      // kWidth, where it finds kHeight.
      for (std::size_t i = 0; i < std::size(kProperties); ++i)
        if (static_cast<std::size_t>(kProperties[i].property) != i) return false;
      return true;
    }(),
    "the rows are in the order of Property");
// A row with a heading placed after kResolutionUnit would be left out of kPropertyColumnCount, and
// its column would be lost without a word. New properties with a column therefore go before it, in
// the enum and here.
static_assert(
    [] {
      // Starts at the first row without a heading; the rows before it have one by the way they
      // were counted.
      for (std::size_t i = static_cast<std::size_t>(kPropertyColumnCount); i < std::size(kProperties); ++i)
        if (kProperties[i].heading != nullptr) return false;
      return true;
    }(),
    "the properties with a column come first");

}  // namespace foldercsv
