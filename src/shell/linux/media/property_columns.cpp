// The media columns' forms: each takes its property's value from a file's list and hands it to
// one of media_forms.h.
#include "shell/linux/media/property_columns.h"

#include "shell/linux/media/media_forms.h"

namespace foldercsv {
namespace {

/// Puts into `text` the words that `words` gives an enumerated value, where the file states one:
/// a code of 0 has its words too.
void FormCode(const PropertyList& values, Property property, std::wstring& text,
              std::wstring (*words)(std::int64_t)) {
  text = values.Has(property) ? words(values.Number(property)) : std::wstring();
}

}  // namespace

void FormText(const PropertyList& values, Property property, std::wstring& text) {
  text.assign(values.Text(property));
}

void FormList(const PropertyList& values, Property property, std::wstring& text) {
  text = values.Joined(property);
}

void FormDate(const PropertyList& values, Property property, std::wstring& text) {
  // A recorded date is ASCII where it is a date at all: any other character spoils it.
  std::string recorded;
  for (const wchar_t c : values.Text(property)) recorded += c < 0x80 ? static_cast<char>(c) : '?';
  text = FormatDateTaken(recorded);
}

void FormLocalDate(const PropertyList& values, Property property, std::wstring& text) {
  if (values.Has(property))
    text = FormatLocalDate(values.Number(property));
  else
    text.clear();
}

void FormCount(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatCount(values.Number(property));
}

void FormLength(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatLength(values.Number(property));
}

void FormBitRate(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatBitRate(values.Number(property));
}

void FormDimensions(const PropertyList& values, Property, std::wstring& text) {
  text = FormatDimensions(values.Number(Property::kWidth), values.Number(Property::kHeight));
}

void FormPixels(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatPixels(values.Number(property));
}

void FormResolution(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatResolution(values.Fraction(property), values.Number(Property::kResolutionUnit));
}

void FormFStop(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatFStop(values.Fraction(property));
}

void FormExposureTime(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatExposureTime(values.Fraction(property));
}

void FormIsoSpeed(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatIsoSpeed(values.Number(property));
}

void FormFocalLength(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatFocalLength(values.Fraction(property));
}

void FormOrientation(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatOrientation(values.Number(property));
}

void FormSampleRate(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatSampleRate(values.Number(property));
}

void FormChannels(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatChannels(values.Number(property));
}

void FormFrameRate(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatFrameRate(values.Fraction(property));
}

void FormRating(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatRating(values.Number(property));
}

void FormMillimetres(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatMillimetres(values.Number(property));
}

void FormExposureBias(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatExposureBias(values.Fraction(property));
}

void FormExposureProgram(const PropertyList& values, Property property, std::wstring& text) {
  FormCode(values, property, text, FormatExposureProgram);
}

void FormFlash(const PropertyList& values, Property property, std::wstring& text) {
  FormCode(values, property, text, FormatFlash);
}

void FormMeteringMode(const PropertyList& values, Property property, std::wstring& text) {
  FormCode(values, property, text, FormatMeteringMode);
}

void FormWhiteBalance(const PropertyList& values, Property property, std::wstring& text) {
  FormCode(values, property, text, FormatWhiteBalance);
}

void FormLightSource(const PropertyList& values, Property property, std::wstring& text) {
  FormCode(values, property, text, FormatLightSource);
}

void FormMaxAperture(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatMaxAperture(values.Fraction(property));
}

void FormSubjectDistance(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatSubjectDistance(values.Fraction(property));
}

void FormDegrees(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatDegrees(values.Fraction(property));
}

void FormAltitude(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatAltitude(values.Fraction(property));
}

void FormYesNo(const PropertyList& values, Property property, std::wstring& text) {
  FormCode(values, property, text, FormatYesNo);
}

void FormMediaCreated(const PropertyList& values, Property property, std::wstring& text) {
  std::string recorded;
  for (const wchar_t c : values.Text(property)) recorded += c < 0x80 ? static_cast<char>(c) : '?';
  text = FormatMediaCreated(recorded);
}

void FormVideoOrientation(const PropertyList& values, Property property, std::wstring& text) {
  FormCode(values, property, text, FormatVideoOrientation);
}

}  // namespace foldercsv
