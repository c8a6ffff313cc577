// The media columns' forms that take more than one value, or a text, from a file's list and hand
// them to media_forms.h.
#include "shell/linux/media/property_columns.h"

#include "shell/linux/media/media_forms.h"

namespace foldercsv {
namespace {

/// A recorded date's text, which is ASCII where it is a date at all: any other character becomes
/// one that spoils it.
std::string RecordedDate(const PropertyList& values, Property property) {
  std::string recorded;
  for (const wchar_t c : values.Text(property)) recorded += c < 0x80 ? static_cast<char>(c) : '?';
  return recorded;
}

}  // namespace

void FormText(const PropertyList& values, Property property, std::wstring& text) {
  text.assign(values.Text(property));
}

void FormList(const PropertyList& values, Property property, std::wstring& text) {
  text = values.Joined(property);
}

void FormDate(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatDateTaken(RecordedDate(values, property));
}

void FormLocalDate(const PropertyList& values, Property property, std::wstring& text) {
  if (values.Has(property))
    text = FormatLocalDate(values.Number(property));
  else
    text.clear();
}

void FormDimensions(const PropertyList& values, Property, std::wstring& text) {
  text = FormatDimensions(values.Number(Property::kWidth), values.Number(Property::kHeight));
}

void FormResolution(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatResolution(values.Fraction(property), values.Number(Property::kResolutionUnit));
}

void FormMediaCreated(const PropertyList& values, Property property, std::wstring& text) {
  text = FormatMediaCreated(RecordedDate(values, property));
}

}  // namespace foldercsv
