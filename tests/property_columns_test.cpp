// The media properties' rows and the value lists that readers fill: which value a cell shows when
// a reader added several, or none.
#include "shell/linux/media/property_columns.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/linux/media/media_forms.h"

namespace foldercsv {
namespace {

// The cell's text as the property's own form makes it. The text starts as "stale", so a form that
// appends to it, or returns without clearing it when there is no value, fails the comparison.
std::wstring Cell(const PropertyList& values, Property property) {
  std::wstring text = L"stale";
  InfoOf(property).form(values, property, text);
  return text;
}

TEST(PropertyColumns, ShowTheFirstValueOfATextAndEveryItemOfAList) {
  PropertyList values;
  values.Add(Property::kTitle, L"");  // an empty source is no value: the next one is taken
  values.Add(Property::kTitle, L"First");
  values.Add(Property::kTitle, L"Second");
  values.Add(Property::kTags, L"sea");
  values.Add(Property::kTags, L"");
  values.AddEach(Property::kTags, {L"sky", L"sand"});
  // A year of zero counts as no value, just as the fraction with a zero denominator below does, so
  // the next one is shown.
  values.Add(Property::kYear, std::int64_t{0});
  values.Add(Property::kYear, std::int64_t{2019});
  values.Add(Property::kFStop, Rational{28, 0});
  values.Add(Property::kFStop, Rational{28, 10});

  EXPECT_EQ(Cell(values, Property::kTitle), L"First");
  EXPECT_EQ(Cell(values, Property::kTags), L"sea; sky; sand");
  EXPECT_EQ(Cell(values, Property::kYear), L"2019");
  EXPECT_EQ(Cell(values, Property::kFStop), L"f/2.8");
  // Eleven values were offered: three titles, four tags, two years and two fractions. Without the
  // four empty ones, 2 + 3 + 1 + 1 = 7 remain.
  EXPECT_EQ(values.values().size(), 7u);  // the four empty sources added nothing
}

TEST(PropertyColumns, MakeTheCellsThatTwoPropertiesDecide) {
  struct Case {
    std::function<void(PropertyList&)> add;
    Property property;
    std::wstring cell;
  };
  // Dimensions need both sides; a width alone shows nothing. A date taken loses its seconds, and
  // U+0130 must not pass for a digit although its low byte is that of "0". The editing time is in
  // milliseconds: 3723000 are 3600 + 120 + 3 seconds, so 01:02:03.
  const Case cases[] = {
      {[](PropertyList& v) {
         v.Add(Property::kWidth, std::int64_t{1600});
         v.Add(Property::kHeight, std::int64_t{1200});
       },
       Property::kDimensions, L"1600 x 1200"},
      {[](PropertyList& v) { v.Add(Property::kWidth, std::int64_t{1600}); }, Property::kDimensions, L""},
      {[](PropertyList& v) {
         v.Add(Property::kHorizontalResolution, Rational{72, 1});
       },
       Property::kHorizontalResolution, L"72 dpi"},
      {[](PropertyList& v) {
         // Unit 3 counts dots per centimetre: 118 x 2.54 = 299.72, shown as 300. The case above
         // gives no unit, and its 72 is taken as per inch.
         v.Add(Property::kVerticalResolution, Rational{118, 1});
         v.Add(Property::kResolutionUnit, std::int64_t{3});
       },
       Property::kVerticalResolution, L"300 dpi"},
      {[](PropertyList& v) { v.Add(Property::kDateTaken, L"2019:07:14 15:30:45"); }, Property::kDateTaken,
       L"2019-07-14 15:30"},
      {[](PropertyList& v) { v.Add(Property::kDateTaken, L"2019:07:14 1\u0130:30:45"); },
       Property::kDateTaken, L""},
      // A document's date is a time, not a text: the epoch is one, and only an absent date is none.
      {[](PropertyList& v) { v.AddDate(Property::kContentCreated, 0); }, Property::kContentCreated,
       FormatLocalDate(0)},
      {[](PropertyList&) {}, Property::kLastPrinted, L""},
      {[](PropertyList& v) { v.Add(Property::kTotalEditingTime, std::int64_t{3723000}); },
       Property::kTotalEditingTime, L"01:02:03"},
      {[](PropertyList& v) {
         v.AddEach(Property::kCategories, {L"Reports", L"2019"});
       },
       Property::kCategories, L"Reports; 2019"},
  };
  for (const Case& c : cases) {
    PropertyList values;
    c.add(values);
    EXPECT_EQ(Cell(values, c.property), c.cell) << static_cast<int>(c.property);
  }
}

TEST(PropertyColumns, LeaveEveryCellEmptyForAFileWithoutValues) {
  const PropertyList none;
  // Walks the table itself, so a property added to it is checked here at once: its form must
  // accept an empty list and clear the text.
  for (int column = 0; column < kPropertyColumnCount; ++column) {
    const PropertyInfo& info = kProperties[column];
    EXPECT_EQ(Cell(none, info.property), L"") << static_cast<int>(column);
  }
}

}  // namespace
}  // namespace foldercsv
