// The stand-in's photo and music columns against real files, their metadata written through
// Exiv2's and TagLib's own calls into copies of the kept fixtures, and hostile files.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include "media_test_support.h"
#include "shell/linux/columns_posix.h"
#include "shell/linux/file_descriptor_posix.h"
#include "shell/linux/media/media_posix.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::Row;

/// `text` as UTF-16 little-endian bytes with a closing null, as Windows writes its XP* tags.
std::string Utf16Le(const std::u16string& text) {
  // Adding u'\0' to the text makes the loop emit the closing null as two more bytes. A character
  // beyond the basic plane is already two units in a u16string, so it needs no special case:
  // U+1F600 is D83D DE00 and comes out as 3D D8 00 DE, low byte first in each unit.
  std::string bytes;
  for (const char16_t unit : text + u'\0') {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// What a case's edit function writes into. The references point at containers that live in
// WriteImage, so an ImageEdit must not outlive that call. Plain values are assigned through
// operator[]; the helpers cover what one assignment can't express: raw bytes, XMP arrays and
// repeated IPTC datasets.
struct ImageEdit {
  Exiv2::ExifData& exif;
  Exiv2::XmpData& xmp;
  Exiv2::IptcData& iptc;

  // The value is typed as unsigned bytes and read from a buffer, because reading from a string
  // would parse the text as a list of decimal numbers. Exiv2 clones the value in add, so the local
  // one may end with this call.
  void Xp(const char* key, const std::u16string& text) {
    Exiv2::DataValue value(Exiv2::unsignedByte);
    const std::string bytes = Utf16Le(text);
    value.read(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    exif.add(Exiv2::ExifKey(key), &value);
  }
  // Each read on an XMP array value appends one element, so the loop builds a single property with
  // several items. The type chooses between an unordered bag and an ordered sequence, and must be
  // an array type for this to hold.
  void XmpArray(const char* key, Exiv2::TypeId type, std::initializer_list<const char*> values) {
    const auto value = Exiv2::Value::create(type);
    for (const char* text : values) value->read(text);
    xmp.add(Exiv2::XmpKey(key), value.get());
  }
  void Keywords(std::initializer_list<const char*> values) {
    IptcValues("Iptc.Application2.Keywords", values);
  }
  // IPTC holds a list as one dataset repeated, so each text is added as its own entry under the
  // same key. Assigning through operator[] would keep replacing the first entry, and only the last
  // text would be left.
  void IptcValues(const char* key, std::initializer_list<const char*> values) {
    for (const char* text : values) {
      Exiv2::StringValue value(text);
      iptc.add(Exiv2::IptcKey(key), &value);
    }
  }
};

/// Copies the fixture `fixture` to `path` and writes metadata into it with Exiv2.
void WriteImage(const std::string& fixture, const fs::path& path,
                const std::function<void(ImageEdit&)>& edit) {
  // copy_file throws when the target exists, so each path may be written once in a folder. An
  // exception here ends the calling test.
  fs::copy_file(testing::MediaFixture(fixture), path);
  auto image = Exiv2::ImageFactory::open(path.string());
  image->readMetadata();
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  Exiv2::IptcData iptc;
  ImageEdit editor{exif, xmp, iptc};
  edit(editor);
  // The three containers start empty and replace what readMetadata loaded, so the fixture's own
  // descriptive metadata doesn't leak into a case. This shows in the expectations: the untouched
  // picture.tif has a program name, while exif-in.tif, written through here, expects none.
  image->setExifData(exif);
  image->setXmpData(xmp);
  image->setIptcData(iptc);
  image->writeMetadata();
}

// One picture to write and the row it should give. The name becomes the file's name in the test's
// folder, so it must be unique within its table, and in the first test its ending also selects the
// fixture to copy.
struct ImageCase {
  const char* name;
  std::function<void(ImageEdit&)> edit;
  Row expected;
};

/// What each picture fixture gives: its size and bit depth (GIF, WebP and TGA state none:
/// kPictureWithoutBitDepth), and no rating.
const Row kPlainPicture = {{L"Dimensions", L"40 x 30"},
                           {L"Width", L"40 pixels"},
                           {L"Height", L"30 pixels"},
                           {L"Bit depth", L"24"},
                           {L"Rating", L"Unrated"}};
const Row kPictureWithoutBitDepth = {{L"Dimensions", L"40 x 30"},
                                     {L"Width", L"40 pixels"},
                                     {L"Height", L"30 pixels"},
                                     {L"Rating", L"Unrated"}};

// Inserting a range doesn't overwrite keys that are present, so what the case states wins over the
// plain row. A case with Rating "3 Stars" keeps it and gains the size and bit depth; one without a
// rating gets "Unrated".
Row AsPicture(Row row) {
  row.insert(kPlainPicture.begin(), kPlainPicture.end());
  return row;
}

// The same merge for formats whose bit depth is not expected. Using AsPicture for them would
// demand a "24" that the columns leave out.
Row AsPictureWithoutBitDepth(Row row) {
  row.insert(kPictureWithoutBitDepth.begin(), kPictureWithoutBitDepth.end());
  return row;
}

// Every case is written into one folder, which is read once, and then each row is compared. The
// cases are thus also checked side by side: values of one photo must not turn up in the row of
// another.
TEST(MediaColumns, ShowEachImageFieldInTheShellsForm) {
  const ImageCase cases[] = {
      {"camera.jpg",
       [](ImageEdit& e) {
         e.exif["Exif.Image.Make"] = std::string("Canon");
         e.exif["Exif.Image.Model"] = std::string("Canon EOS 5D");
         // The seconds are dropped, not rounded: 15:30:45 is shown as 15:30.
         e.exif["Exif.Photo.DateTimeOriginal"] = std::string("2019:07:14 15:30:45");
         // Exif stores the aperture as a fraction, here 28/10, which is shown as f/2.8. The
         // exposure time of 1/60 below stays a fraction in the column, since it is shorter than a
         // second.
         e.exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
         e.exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 60);
         e.exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{100};
         e.exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
         e.exif["Exif.Image.Orientation"] = std::uint16_t{6};
         e.exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
         e.exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
         // Unit 2 is the inch, so the 72/1 of both resolutions is shown unchanged as 72 dpi. The
         // edge-forms case uses unit 3, the centimetre, where the numbers have to be converted.
         e.exif["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
       },
       AsPicture({{L"Camera maker", L"Canon"},
                  {L"Camera model", L"Canon EOS 5D"},
                  {L"Date taken", L"2019-07-14 15:30"},
                  {L"F-stop", L"f/2.8"},
                  {L"Exposure time", L"1/60 sec."},
                  {L"ISO speed", L"ISO-100"},
                  {L"Focal length", L"50 mm"},
                  {L"Orientation", L"Rotate 270 degrees"},
                  {L"Horizontal resolution", L"72 dpi"},
                  {L"Vertical resolution", L"72 dpi"}})},
      {"edge-forms.jpg",
       [](ImageEdit& e) {
         // A whole number is shown without a decimal: 8/1 gives f/8, not f/8.0. An exposure longer
         // than a second is shown as a decimal instead of a fraction, so 5/2 gives 2.5 sec.
         e.exif["Exif.Photo.FNumber"] = Exiv2::URational(8, 1);
         e.exif["Exif.Photo.ExposureTime"] = Exiv2::URational(5, 2);
         e.exif["Exif.Photo.FocalLength"] = Exiv2::URational(42, 10);
         // With unit 3 these are dots per centimetre and are multiplied by 2.54, then rounded: 28
         // gives 71.12, shown as 71 dpi, and 118 gives 299.72, shown as 300 dpi. The second value
         // would be 299 if it were cut.
         e.exif["Exif.Image.XResolution"] = Exiv2::URational(28, 1);
         e.exif["Exif.Image.YResolution"] = Exiv2::URational(118, 1);
         e.exif["Exif.Image.ResolutionUnit"] = std::uint16_t{3};
         // Exif defines orientations 1 to 8. The 9 is outside them, so the expected row has no
         // Orientation at all, rather than a number or a guess.
         e.exif["Exif.Image.Orientation"] = std::uint16_t{9};
         // An all-zero date is how some cameras say that the clock was not set. The expected row
         // has no Date taken for it.
         e.exif["Exif.Photo.DateTimeOriginal"] = std::string("0000:00:00 00:00:00");
       },
       AsPicture({{L"F-stop", L"f/8"},
                  {L"Exposure time", L"2.5 sec."},
                  {L"Focal length", L"4.2 mm"},
                  {L"Horizontal resolution", L"71 dpi"},
                  {L"Vertical resolution", L"300 dpi"}})},
      {"latin1-and-utf8.jpg",
       [](ImageEdit& e) {
         // A lone E9 byte at the end is not valid UTF-8, so the text has to be taken as a
         // single-byte encoding, where E9 is é. The model on the next line is valid UTF-8 and must
         // be decoded as such; the pair guards both ways of the choice.
         e.exif["Exif.Image.Make"] = std::string("Ren\xE9");
         e.exif["Exif.Image.Model"] = std::string("M\xC3\xBCller \xE6\x97\xA5");
         // The blanks at the end are trimmed, while the line break and the quotes inside the text
         // are kept as they are.
         e.exif["Exif.Image.Artist"] = std::string("Line one\nsays \"hi\"   ");
       },
       AsPicture({{L"Camera maker", L"Ren\u00E9"},
                  {L"Camera model", L"M\u00FCller \u65E5"},
                  {L"Authors", L"Line one\nsays \"hi\""}})},
      {"windows-xp-tags.jpg",
       [](ImageEdit& e) {
         // The title mixes a character of one UTF-16 unit with an emoji of two, so a decoder that
         // treats each unit as a character would break the second one.
         e.Xp("Exif.Image.XPTitle", u"T\u00EEtle \U0001F600");
         // Semicolons separate the names within one tag, and the column joins them with a
         // semicolon and a space. "Ann;Bob" gains the space, and "cat; dog" on the next line must
         // not end up with two.
         e.Xp("Exif.Image.XPAuthor", u"Ann;Bob");
         e.Xp("Exif.Image.XPKeywords", u"cat; dog");
         e.Xp("Exif.Image.XPComment", u"A comment");
       },
       AsPicture({{L"Title", L"T\u00EEtle \U0001F600"},
                  {L"Authors", L"Ann; Bob"},
                  {L"Tags", L"cat; dog"},
                  {L"Comments", L"A comment"}})},
      {"first-sources-win.jpg",
       [](ImageEdit& e) {
         e.exif["Exif.Photo.DateTimeOriginal"] = std::string("2019:07:14 15:30:45");
         e.xmp["Xmp.exif.DateTimeOriginal"] = "2001-01-01T01:01:01";
         e.XmpArray("Xmp.dc.subject", Exiv2::xmpBag, {"xmp-tag"});
         e.Xp("Exif.Image.XPKeywords", u"xp-tag");
         e.Keywords({"iptc-tag"});
         e.exif["Exif.Image.Artist"] = std::string("Exif Artist");
         e.Xp("Exif.Image.XPAuthor", u"XP Author");
         e.XmpArray("Xmp.dc.creator", Exiv2::xmpSeq, {"XMP Creator"});
         e.Xp("Exif.Image.XPTitle", u"XP Title");
         e.xmp["Xmp.dc.title"] = "XMP Title";
         e.exif["Exif.Image.ImageDescription"] = std::string("Description");
         e.Xp("Exif.Image.XPComment", u"XP Comment");
         // The "charset=Ascii " prefix is Exiv2's notation for the character code of a user
         // comment. It is not part of the text, which is why the cases that do show this comment
         // expect only "User comment".
         e.exif["Exif.Photo.UserComment"] = std::string("charset=Ascii User comment");
         e.exif["Exif.Image.Copyright"] = std::string("Exif Copyright");
         e.xmp["Xmp.dc.rights"] = "XMP Rights";
       },
       AsPicture({{L"Date taken", L"2019-07-14 15:30"},
                  {L"Tags", L"xmp-tag"},
                  {L"Authors", L"Exif Artist"},
                  {L"Title", L"XP Title"},
                  {L"Comments", L"XP Comment"},
                  {L"Copyright", L"Exif Copyright"}})},
      {"second-sources.jpg",
       [](ImageEdit& e) {
         // The winners of the case before are left out, so the next source in line shows. IPTC
         // keywords now beat XPKeywords, and the XMP creator beats XPAuthor. The date keeps its
         // local time: 04:05 with an offset of +07:00 stays 04:05 and is not moved to UTC.
         e.xmp["Xmp.exif.DateTimeOriginal"] = "2001-02-03T04:05:06+07:00";
         e.Xp("Exif.Image.XPKeywords", u"xp-tag;xp-other");
         e.Keywords({"iptc-tag"});
         e.Xp("Exif.Image.XPAuthor", u"XP Author");
         e.XmpArray("Xmp.dc.creator", Exiv2::xmpSeq, {"XMP Creator"});
         e.xmp["Xmp.dc.title"] = "XMP Title";
         e.exif["Exif.Image.ImageDescription"] = std::string("Description");
         e.exif["Exif.Photo.UserComment"] = std::string("charset=Ascii User comment");
         e.xmp["Xmp.dc.rights"] = "XMP Rights";
       },
       AsPicture({{L"Date taken", L"2001-02-03 04:05"},
                  {L"Tags", L"iptc-tag"},
                  {L"Authors", L"XMP Creator"},
                  {L"Title", L"XMP Title"},
                  {L"Comments", L"User comment"},
                  {L"Copyright", L"XMP Rights"}})},
      {"last-sources.jpg",
       [](ImageEdit& e) {
         // Repeated IPTC keywords and the items of an XMP sequence are both joined in their stored
         // order with a semicolon and a space. With no XP or XMP title present, the image
         // description becomes the title.
         e.Keywords({"iptc-one", "iptc-two"});
         e.XmpArray("Xmp.dc.creator", Exiv2::xmpSeq, {"Ann", "Bob"});
         e.exif["Exif.Image.ImageDescription"] = std::string("Description");
       },
       AsPicture({{L"Tags", L"iptc-one; iptc-two"}, {L"Authors", L"Ann; Bob"}, {L"Title", L"Description"}})},
      {"iptc-only.jpg",
       [](ImageEdit& e) {
         // IPTC keeps the date and the time in two datasets, which the column joins into one. As
         // with XMP dates, the offset is not applied, so 15:30:45+02:00 is shown as 15:30.
         e.iptc["Iptc.Application2.DateCreated"] = std::string("2019-07-14");
         e.iptc["Iptc.Application2.TimeCreated"] = std::string("15:30:45+02:00");
         e.iptc["Iptc.Application2.Caption"] = std::string("IPTC caption");
         e.IptcValues("Iptc.Application2.Byline", {"Ann", "Bob"});
         e.iptc["Iptc.Application2.Copyright"] = std::string("IPTC copyright");
         e.Keywords({"iptc-tag"});
       },
       AsPicture({{L"Date taken", L"2019-07-14 15:30"},
                  {L"Title", L"IPTC caption"},
                  {L"Authors", L"Ann; Bob"},
                  {L"Copyright", L"IPTC copyright"},
                  {L"Tags", L"iptc-tag"}})},
      {"xmp-camera-settings.jpg",
       [](ImageEdit& e) {
         // XMP properties are text, so fractions and codes have to be parsed before they take the
         // same forms as Exif values: "28/10" becomes f/2.8 and "8" becomes a rotation. The ISO
         // speed is an array even when it holds a single number.
         e.xmp["Xmp.tiff.Make"] = "Editor Make";
         e.xmp["Xmp.tiff.Model"] = "Editor Model";
         e.xmp["Xmp.exif.FNumber"] = "28/10";
         e.xmp["Xmp.exif.ExposureTime"] = "1/125";
         e.XmpArray("Xmp.exif.ISOSpeedRatings", Exiv2::xmpSeq, {"400"});
         e.xmp["Xmp.exif.FocalLength"] = "35/1";
         e.xmp["Xmp.tiff.Orientation"] = "8";
         e.xmp["Xmp.tiff.XResolution"] = "300/1";
         e.xmp["Xmp.tiff.YResolution"] = "300/1";
         e.xmp["Xmp.tiff.ResolutionUnit"] = "2";
         // With no title of any kind in the file, the user comment fills both Title and Comments.
         // The xmp-create-date case checks the same for the Exif user comment.
         e.xmp["Xmp.exif.UserComment"] = "XMP comment";
         e.xmp["Xmp.tiff.Artist"] = "XMP Artist";
       },
       AsPicture({{L"Camera maker", L"Editor Make"},
                  {L"Camera model", L"Editor Model"},
                  {L"F-stop", L"f/2.8"},
                  {L"Exposure time", L"1/125 sec."},
                  {L"ISO speed", L"ISO-400"},
                  {L"Focal length", L"35 mm"},
                  {L"Orientation", L"Rotate 90 degrees"},
                  {L"Horizontal resolution", L"300 dpi"},
                  {L"Vertical resolution", L"300 dpi"},
                  {L"Title", L"XMP comment"},
                  {L"Comments", L"XMP comment"},
                  {L"Authors", L"XMP Artist"}})},
      {"exif-before-xmp-settings.jpg",
       [](ImageEdit& e) {
         // Exif goes before XMP for the camera settings, and for the date even when the Exif side
         // has only the digitized date: 2018 is expected although XMP states an original date of
         // 2001.
         e.exif["Exif.Image.Model"] = std::string("EXIF Model");
         e.xmp["Xmp.tiff.Model"] = "XMP Model";
         e.exif["Exif.Photo.FNumber"] = Exiv2::URational(4, 1);
         e.xmp["Xmp.exif.FNumber"] = "28/10";
         e.exif["Exif.Photo.DateTimeDigitized"] = std::string("2018:01:02 03:04:05");
         e.xmp["Xmp.exif.DateTimeOriginal"] = "2001-01-01T01:01:01";
       },
       AsPicture(
           {{L"Camera model", L"EXIF Model"}, {L"F-stop", L"f/4"}, {L"Date taken", L"2018-01-02 03:04"}})},
      {"xmp-create-date.jpg",
       [](ImageEdit& e) {
         // One XMP date does go before an Exif one: CreateDate beats DateTimeDigitized here, while
         // the case above has DateTimeDigitized beating the XMP DateTimeOriginal. The order is
         // therefore not simply one format after the other.
         e.xmp["Xmp.xmp.CreateDate"] = "2017-06-05T04:03:02";
         e.exif["Exif.Photo.DateTimeDigitized"] = std::string("2018:01:02 03:04:05");
         e.exif["Exif.Photo.UserComment"] = std::string("charset=Ascii User comment");
       },
       AsPicture({{L"Date taken", L"2017-06-05 04:03"},
                  {L"Title", L"User comment"},
                  {L"Comments", L"User comment"}})},
      {"exif-in.png", [](ImageEdit& e) { e.exif["Exif.Image.Model"] = std::string("In a PNG"); },
       AsPicture({{L"Camera model", L"In a PNG"}})},
      {"exif-in.webp", [](ImageEdit& e) { e.exif["Exif.Image.Model"] = std::string("In a WebP"); },
       AsPictureWithoutBitDepth({{L"Camera model", L"In a WebP"}})},
      {"exif-in.tif", [](ImageEdit& e) { e.exif["Exif.Image.Model"] = std::string("In a TIFF"); },
       AsPicture({{L"Camera model", L"In a TIFF"},
                  {L"Horizontal resolution", L"72 dpi"},
                  {L"Vertical resolution", L"72 dpi"}})},
  };
  const testing::TempFolder temp;
  for (const ImageCase& c : cases) {
    const std::string name = c.name;
    // The ending, dot included, picks the fixture: "exif-in.webp" is made from picture.webp. Each
    // ending used in a case name therefore needs a picture fixture of that type.
    WriteImage("picture" + name.substr(name.rfind('.')), temp / name, c.edit);
  }
  // Untouched copies beside the edited ones show what the formats give with nothing written into
  // them. Their names must differ from the case names, or the copy would throw.
  for (const char* plain :
       {"picture.jpg", "picture.png", "picture.gif", "picture.bmp", "picture.tif", "picture.webp"}) {
    fs::copy_file(testing::MediaFixture(plain), temp / plain);
  }
  const testing::Table table = testing::ReadTable(temp.path());
  for (const ImageCase& c : cases) testing::ExpectMediaColumns(table, c.name, c.expected);
  for (const char* plain : {"picture.jpg", "picture.png", "picture.bmp"})
    testing::ExpectMediaColumns(table, plain, kPlainPicture);
  for (const char* plain : {"picture.gif", "picture.webp"})
    testing::ExpectMediaColumns(table, plain, kPictureWithoutBitDepth);
  // A TIFF always states its resolution; FFmpeg, which made it, names itself.
  testing::ExpectMediaColumns(table, "picture.tif",
                              AsPicture({{L"Horizontal resolution", L"72 dpi"},
                                         {L"Vertical resolution", L"72 dpi"},
                                         {L"Program name", L"Lavc59.37.100"}}));
}

// Each detail column is checked first with Exif values, then with codes that are zero, then with
// XMP alone, and last with coordinates that can't be used.
TEST(MediaColumns, ReadEachCameraDetailFromExifElseXmp) {
  const ImageCase cases[] = {
      {"exif-details.jpg",
       [](ImageEdit& e) {
         e.exif["Exif.Image.Software"] = std::string("Editor 2.1");
         // ExifVersion is of the undefined type, and a value of that type reads a list of decimal
         // byte values. 48 50 51 50 are the codes of the characters 0232, the text that the column
         // shows.
         Exiv2::DataValue version(Exiv2::undefined);
         version.read("48 50 51 50");
         e.exif.add(Exiv2::ExifKey("Exif.Photo.ExifVersion"), &version);
         e.xmp["Xmp.xmp.CreatorTool"] = "XMP tool";
         // -2/3 is -0.667 and is rounded to one decimal, -0.7. A positive bias gets a plus sign,
         // as the XMP case shows with 1/3 as +0.3, and zero gets no sign.
         e.exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(-2, 3);
         e.exif["Exif.Photo.ExposureProgram"] = std::uint16_t{3};
         // The flash code is a set of bits: 25 is 1 + 8 + 16, where 1 says that the flash fired
         // and 8 + 16 that it was in automatic mode. Hence "Flash, auto".
         e.exif["Exif.Photo.Flash"] = std::uint16_t{25};
         e.exif["Exif.Photo.FocalLengthIn35mmFilm"] = std::uint16_t{28};
         e.exif["Exif.Photo.LensMake"] = std::string("Lens Co");
         e.exif["Exif.Photo.LensModel"] = std::string("24-70mm F2.8");
         e.xmp["Xmp.aux.Lens"] = "XMP lens";
         e.exif["Exif.Photo.LightSource"] = std::uint16_t{21};
         // The maximum aperture is stored as an APEX value, not as an f-number. The f-number is 2
         // to the power of half of it: 2.97 / 2 is 1.485, and 2^1.485 is about 2.80, shown as
         // f/2.8. Shown directly it would read f/3.0.
         e.exif["Exif.Photo.MaxApertureValue"] = Exiv2::URational(297, 100);
         e.exif["Exif.Photo.MeteringMode"] = std::uint16_t{5};
         e.exif["Exif.Photo.SubjectDistance"] = Exiv2::URational(25, 10);
         e.exif["Exif.Photo.WhiteBalance"] = std::uint16_t{1};
         e.exif["Exif.Photo.BodySerialNumber"] = std::string("123456");
         e.exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
         // Degrees, minutes and seconds, each a fraction: 47 + 38/60 + 12.34/3600 is 47.636761.
         // For the longitude 122 + 7/60 + 30/3600 is 122.125, made negative by the reference W.
         e.exif["Exif.GPSInfo.GPSLatitude"] = "47/1 38/1 1234/100";
         e.exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("W");
         e.exif["Exif.GPSInfo.GPSLongitude"] = "122/1 7/1 30/1";
         e.exif["Exif.GPSInfo.GPSAltitudeRef"] = std::uint8_t{0};
         e.exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(1525, 10);
         // A different latitude in XMP, south of the equator. The row must keep the Exif one, so a
         // mix-up of the two would show in the sign as well as in the number.
         e.xmp["Xmp.exif.GPSLatitude"] = "10,30.0S";
       },
       AsPicture({{L"Program name", L"Editor 2.1"},
                  {L"EXIF version", L"0232"},
                  {L"Exposure bias", L"-0.7 step"},
                  {L"Exposure program", L"Aperture Priority"},
                  {L"Flash mode", L"Flash, auto"},
                  {L"35mm focal length", L"28 mm"},
                  {L"Lens maker", L"Lens Co"},
                  {L"Lens model", L"24-70mm F2.8"},
                  {L"Light source", L"D65"},
                  {L"Max aperture", L"f/2.8"},
                  {L"Metering mode", L"Pattern"},
                  {L"Subject distance", L"2.5 m"},
                  {L"White balance", L"Manual"},
                  {L"Camera serial number", L"123456"},
                  {L"Latitude", L"47.636761"},
                  {L"Longitude", L"-122.125000"},
                  {L"Altitude", L"152.5 m"}})},
      {"zero-codes.jpg",
       [](ImageEdit& e) {
         // Zero is a stated value here, not a missing one. Code that took 0 for "absent" would
         // leave these columns empty instead of showing "No flash", "Auto" and "0 step".
         e.exif["Exif.Photo.Flash"] = std::uint16_t{0};
         e.exif["Exif.Photo.WhiteBalance"] = std::uint16_t{0};
         e.exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(0, 1);
         // Reference 1 means below sea level, so the stored 12 is shown as -12 m. The altitude
         // itself is an unsigned fraction and can't carry the sign.
         e.exif["Exif.GPSInfo.GPSAltitudeRef"] = std::uint8_t{1};
         e.exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(12, 1);
       },
       AsPicture({{L"Flash mode", L"No flash"},
                  {L"White balance", L"Auto"},
                  {L"Exposure bias", L"0 step"},
                  {L"Altitude", L"-12 m"}})},
      {"xmp-details.jpg",
       [](ImageEdit& e) {
         e.xmp["Xmp.xmp.CreatorTool"] = "XMP tool";
         e.xmp["Xmp.exif.ExposureBiasValue"] = "1/3";
         e.xmp["Xmp.exif.ExposureProgram"] = "1";
         e.xmp["Xmp.exif.FocalLengthIn35mmFilm"] = "85";
         e.xmp["Xmp.exifEX.LensMake"] = "XMP maker";
         e.xmp["Xmp.aux.Lens"] = "XMP lens";
         e.xmp["Xmp.exif.LightSource"] = "0";
         e.xmp["Xmp.exif.MeteringMode"] = "2";
         e.xmp["Xmp.aux.SerialNumber"] = "XMP serial";
         // XMP writes a coordinate as text with its hemisphere letter at the end, with either
         // decimal minutes or seconds. "10,30.5S" is -(10 + 30.5/60), -10.508333, and "2,3,36E" is
         // 2 + 3/60 + 36/3600, 2.06.
         e.xmp["Xmp.exif.GPSLatitude"] = "10,30.5S";
         e.xmp["Xmp.exif.GPSLongitude"] = "2,3,36E";
         e.xmp["Xmp.exif.GPSAltitude"] = "100/1";
         e.xmp["Xmp.exif.GPSAltitudeRef"] = "1";
       },
       AsPicture({{L"Program name", L"XMP tool"},
                  {L"Exposure bias", L"+0.3 step"},
                  {L"Exposure program", L"Manual"},
                  {L"35mm focal length", L"85 mm"},
                  {L"Lens maker", L"XMP maker"},
                  {L"Lens model", L"XMP lens"},
                  {L"Light source", L"Unknown"},
                  {L"Metering mode", L"Center Weighted Average"},
                  {L"Camera serial number", L"XMP serial"},
                  {L"Latitude", L"-10.508333"},
                  {L"Longitude", L"2.060000"},
                  {L"Altitude", L"-100 m"}})},
      {"bad-gps.jpg",
       [](ImageEdit& e) {
         // The minutes divide by zero and there is no hemisphere reference; the XMP longitude
         // below lacks its letter. Neither column may show a partial coordinate, so the row is
         // that of a plain picture.
         e.exif["Exif.GPSInfo.GPSLatitude"] = "47/1 38/0 12/1";
         e.xmp["Xmp.exif.GPSLongitude"] = "2,3,36";
       },
       kPlainPicture},
  };
  const testing::TempFolder temp;
  for (const ImageCase& c : cases) WriteImage("picture.jpg", temp / c.name, c.edit);
  const testing::Table table = testing::ReadTable(temp.path());
  for (const ImageCase& c : cases) testing::ExpectMediaColumns(table, c.name, c.expected);
}

TEST(MediaColumns, TakeAVorbisCommentsPublisherAndEncoderUnderTheirOtherNames) {
  // The fields of each file name more than one possible source, or the less common one. LABEL goes
  // before PUBLISHER and PUBLISHER before ORGANIZATION, and the encoder is found with and without
  // the dash. The file without an encoder field expects an empty text.
  const struct {
    const char* name;
    std::map<std::string, std::string> fields;
    std::wstring publisher;
    std::wstring encoded_by;
  } cases[] = {
      {"label.flac",
       {{"LABEL", "Label"}, {"PUBLISHER", "Publisher"}, {"ENCODEDBY", "Enc"}},
       L"Label",
       L"Enc"},
      {"publisher.flac", {{"PUBLISHER", "Publisher"}, {"ORGANIZATION", "Org"}}, L"Publisher", L""},
      {"organization.flac", {{"ORGANIZATION", "Org"}, {"ENCODED-BY", "Dashed"}}, L"Org", L"Dashed"},
  };
  const testing::TempFolder temp;
  for (const auto& c : cases) {
    fs::copy_file(testing::MediaFixture("tone.flac"), temp / c.name);
    TagLib::FileRef file((temp / c.name).c_str());
    TagLib::PropertyMap tags;
    for (const auto& [key, value] : c.fields) tags[key] = TagLib::String(value);
    // setProperties replaces the tags of the file with the map, so a publisher or encoder left in
    // the fixture can't decide the result.
    file.file()->setProperties(tags);
    ASSERT_TRUE(file.save());
  }
  const testing::Table table = testing::ReadTable(temp.path());
  for (const auto& c : cases) {
    EXPECT_EQ(table.rows.at(c.name).at(L"Publisher"), c.publisher) << c.name;
    EXPECT_EQ(table.rows.at(c.name).at(L"Encoded by"), c.encoded_by) << c.name;
  }
}

TEST(MediaColumns, SayWhetherASongIsProtected) {
  const testing::TempFolder temp;
  std::string m4a = ReadBytes(testing::MediaFixture("tone.m4a"));
  // The first "mp4a" in the bytes must be the sample entry of the track. The assertion keeps a
  // changed fixture from passing npos to replace, which would throw.
  const std::size_t entry = m4a.find("mp4a");
  ASSERT_NE(entry, std::string::npos);
  // The plain copy is written before the bytes are changed, because both files come from the same
  // string. The replacement is four bytes for four, so the box sizes and offsets around it stay
  // right.
  temp.AddFile("plain.m4a", m4a);
  m4a.replace(entry, 4, "drms");  // the sample entry of a track under Apple's FairPlay
  temp.AddFile("fairplay.m4a", m4a);
  temp.AddFile("plain.mp3", ReadBytes(testing::MediaFixture("tone.mp3")));
  const testing::Table table = testing::ReadTable(temp.path());
  EXPECT_EQ(table.rows.at("fairplay.m4a").at(L"Protected"), L"Yes");
  EXPECT_EQ(table.rows.at("plain.m4a").at(L"Protected"), L"No");
  EXPECT_EQ(table.rows.at("plain.mp3").at(L"Protected"), L"No");
}

// Four forms of rating are tried in turn: XMP stars, Exif stars, the XMP percentage and the Exif
// percentage. Each case removes the form that won before and leaves a rival with another value, so
// the result names its source.
TEST(MediaColumns, TakeAPhotosRatingFromTheFirstFormThatStatesOne) {
  const ImageCase cases[] = {
      {"xmp-stars.jpg",
       [](ImageEdit& e) {
         e.xmp["Xmp.xmp.Rating"] = "3";
         e.exif["Exif.Image.Rating"] = std::uint16_t{5};
         e.xmp["Xmp.MicrosoftPhoto.Rating"] = "99";
       },
       AsPicture({{L"Rating", L"3 Stars"}})},
      {"exif-stars.jpg",
       [](ImageEdit& e) {
         e.exif["Exif.Image.Rating"] = std::uint16_t{1};
         e.xmp["Xmp.MicrosoftPhoto.Rating"] = "99";
       },
       AsPicture({{L"Rating", L"1 Star"}})},
      {"xmp-percent.jpg",
       [](ImageEdit& e) {
         // A percentage is turned into stars by steps, not by dividing by 20: 25 gives 2 stars and
         // 75 gives 4. The rival 99 would give 5.
         e.xmp["Xmp.MicrosoftPhoto.Rating"] = "25";
         e.exif["Exif.Image.RatingPercent"] = std::uint16_t{99};
       },
       AsPicture({{L"Rating", L"2 Stars"}})},
      {"exif-percent.jpg", [](ImageEdit& e) { e.exif["Exif.Image.RatingPercent"] = std::uint16_t{75}; },
       AsPicture({{L"Rating", L"4 Stars"}})},
      {"zero-stars-then-exif.jpg",
       [](ImageEdit& e) {
         // Zero stars in XMP means that no rating was given, so the search goes on and finds the 5
         // in Exif. This differs from the flash and white balance codes, where zero is an answer.
         e.xmp["Xmp.xmp.Rating"] = "0";
         e.exif["Exif.Image.Rating"] = std::uint16_t{5};
       },
       AsPicture({{L"Rating", L"5 Stars"}})},
      {"rejected.jpg", [](ImageEdit& e) { e.xmp["Xmp.xmp.Rating"] = "-1"; }, kPlainPicture},
      {"none.jpg", [](ImageEdit&) {}, kPlainPicture},
  };
  const testing::TempFolder temp;
  for (const ImageCase& c : cases) WriteImage("picture.jpg", temp / c.name, c.edit);
  const testing::Table table = testing::ReadTable(temp.path());
  for (const ImageCase& c : cases) testing::ExpectMediaColumns(table, c.name, c.expected);
}

TEST(MediaColumns, TakeASongsRatingFromItsPopularimeterOrSharedUserRating) {
  // The two formats use different scales for the same five stars. On the MP3 scale 128 is 3 stars
  // and 255 is 5; on the WMA scale 25 is 2 and 99 is 5. A stated 0 and a missing rating both give
  // "Unrated".
  const struct {
    const char* name;
    int rating;  // POPM's 0 to 255 for an MP3, WM/SharedUserRating's 0 to 99 for a WMA; -1 for none
    std::wstring expected;
  } cases[] = {
      {"popm-1.mp3", 1, L"1 Star"},      {"popm-128.mp3", 128, L"3 Stars"}, {"popm-255.mp3", 255, L"5 Stars"},
      {"popm-0.mp3", 0, L"Unrated"},     {"none.mp3", -1, L"Unrated"},      {"shared-25.wma", 25, L"2 Stars"},
      {"shared-99.wma", 99, L"5 Stars"}, {"none.wma", -1, L"Unrated"},
  };
  const testing::TempFolder temp;
  for (const auto& c : cases) {
    const std::string name = c.name;
    const fs::path path = temp / name;
    fs::copy_file(testing::MediaFixture(name.ends_with(".mp3") ? "tone.mp3" : "tone.wma"), path);
    // A negative rating leaves the copy untouched, for the case of a song that holds no rating at
    // all.
    if (c.rating < 0) continue;
    if (name.ends_with(".mp3")) {
      TagLib::MPEG::File file(path.c_str());
      // Created with new and never deleted here, because addFrame hands the frame to the tag,
      // which frees it with the file. Deleting it as well would free it twice.
      auto* popm = new TagLib::ID3v2::PopularimeterFrame();
      popm->setEmail("someone@example.com");
      popm->setRating(c.rating);
      file.ID3v2Tag(true)->addFrame(popm);
      ASSERT_TRUE(file.save());
    } else {
      TagLib::ASF::File file(path.c_str());
      // The cast selects the 32-bit constructor. Attribute has constructors for several integer
      // types and bool, and a plain int would fit them equally well, which doesn't compile.
      file.tag()->setAttribute("WM/SharedUserRating",
                               TagLib::ASF::Attribute(static_cast<unsigned>(c.rating)));
      ASSERT_TRUE(file.save());
    }
  }
  const testing::Table table = testing::ReadTable(temp.path());
  for (const auto& c : cases) EXPECT_EQ(table.rows.at(c.name).at(L"Rating"), c.expected) << c.name;
}

/// Copies the fixture `fixture` to `path` and writes a full set of tags into it with TagLib.
void WriteSong(const std::string& fixture, const fs::path& path) {
  fs::copy_file(testing::MediaFixture(fixture), path);
  TagLib::FileRef file(path.c_str());
  // An assertion in a helper leaves only the helper, not the test that called it. The caller goes
  // on with the other fixtures, and the message names the one that could not be opened.
  ASSERT_FALSE(file.isNull()) << fixture;
  TagLib::PropertyMap tags;
  // The encoding is given because TagLib takes a narrow string for Latin-1 by default, and would
  // turn the two UTF-8 bytes of î into two characters.
  tags["TITLE"] = TagLib::String("T\u00EEtle \"quoted\"", TagLib::String::UTF8);
  // Two separate values, not one text with a separator. The column does the joining, "Ann; Bob",
  // and the same holds for the composers and conductors below.
  tags["ARTIST"].append("Ann");
  tags["ARTIST"].append("Bob");
  tags["ALBUM"] = TagLib::String("Album");
  tags["DATE"] = TagLib::String("2019");
  // The number and the total are written together, and the columns show only the number: "3/12"
  // gives 3 and "1/2" gives 1.
  tags["TRACKNUMBER"] = TagLib::String("3/12");
  tags["DISCNUMBER"] = TagLib::String("1/2");
  tags["GENRE"] = TagLib::String("Jazz");
  tags["COMMENT"] = TagLib::String("A comment");
  tags["ALBUMARTIST"] = TagLib::String("The Band");
  tags["COMPOSER"].append("Cy");
  tags["COMPOSER"].append("Di");
  tags["COPYRIGHT"] = TagLib::String("2019 Label");
  tags["CONDUCTOR"].append("Ed");
  tags["CONDUCTOR"].append("Flo");
  tags["LABEL"] = TagLib::String("The Label");
  tags["BPM"] = TagLib::String("120");
  tags["ENCODEDBY"] = TagLib::String("Encoder");
  tags["SUBTITLE"] = TagLib::String("The subtitle");
  file.file()->setProperties(tags);
  ASSERT_TRUE(file.save()) << fixture;
}

TEST(MediaColumns, ShowEachSongFieldInTheShellsForm) {
  struct SongCase {
    const char* fixture;
    Row properties;  // the audio properties of the fixture as TagLib reads them, and other differences
  };
  // The fixture name is also the name of the copy. Each row lists what the encoding of that file
  // decides, and overrides the common tags where a format can't keep them as written.
  const SongCase cases[] = {
      {"tone.mp3", {{L"Bit rate", L"32kbps"}, {L"Audio sample rate", L"8 kHz"}, {L"Channels", L"1 (mono)"}}},
      {"tone.flac", {{L"Bit rate", L"31kbps"}, {L"Audio sample rate", L"8 kHz"}, {L"Channels", L"1 (mono)"}}},
      {"tone.ogg", {{L"Bit rate", L"5kbps"}, {L"Audio sample rate", L"8 kHz"}, {L"Channels", L"1 (mono)"}}},
      {"tone.opus",
       {{L"Bit rate", L"19kbps"}, {L"Audio sample rate", L"48 kHz"}, {L"Channels", L"1 (mono)"}}},
      {"tone.m4a",
       {{L"Bit rate", L"17kbps"}, {L"Audio sample rate", L"8 kHz"}, {L"Channels", L"2 (stereo)"}}},
      // 24-bit ALAC, whose own header gives the rate of its uncompressed samples, 192kbps.
      {"tone-alac.m4a",
       {{L"Bit rate", L"113kbps"}, {L"Audio sample rate", L"8 kHz"}, {L"Channels", L"1 (mono)"}}},
      {"tone.wav", {{L"Bit rate", L"128kbps"}, {L"Audio sample rate", L"8 kHz"}, {L"Channels", L"1 (mono)"}}},
      {"tone.aiff",
       {{L"Bit rate", L"128kbps"}, {L"Audio sample rate", L"8 kHz"}, {L"Channels", L"1 (mono)"}}},
      // ASF keeps one author, which TagLib writes as the artists joined by a space, and gives
      // repeated attributes back in another order.
      {"tone.wma",
       {{L"Bit rate", L"24kbps"},
        {L"Audio sample rate", L"8 kHz"},
        {L"Channels", L"1 (mono)"},
        {L"Contributing artists", L"Ann Bob"},
        {L"Composers", L"Di; Cy"},
        {L"Conductors", L"Flo; Ed"}}},
  };
  // What each format should give for the tags that WriteSong writes, along with the length and the
  // two columns that don't depend on them. A new tag there needs its heading here.
  const Row tags = {
      {L"Title", L"T\u00EEtle \"quoted\""},
      {L"Contributing artists", L"Ann; Bob"},
      {L"Album", L"Album"},
      {L"Year", L"2019"},
      {L"#", L"3"},
      {L"Part of set", L"1"},
      {L"Genre", L"Jazz"},
      {L"Comments", L"A comment"},
      {L"Album artist", L"The Band"},
      {L"Composers", L"Cy; Di"},
      {L"Copyright", L"2019 Label"},
      {L"Length", L"00:00:01"},
      {L"Rating", L"Unrated"},
      {L"Protected", L"No"},
      {L"Conductors", L"Ed; Flo"},
      {L"Publisher", L"The Label"},
      {L"Beats-per-minute", L"120"},
      {L"Encoded by", L"Encoder"},
      {L"Subtitle", L"The subtitle"},
  };
  const testing::TempFolder temp;
  for (const SongCase& c : cases) WriteSong(c.fixture, temp / c.fixture);
  const testing::Table table = testing::ReadTable(temp.path());
  for (const SongCase& c : cases) {
    Row expected = c.properties;
    // The fixture's own row is the base and insert doesn't replace its entries, so tone.wma keeps
    // "Ann Bob" and "Di; Cy" where the other songs take the common values.
    expected.insert(tags.begin(), tags.end());
    testing::ExpectMediaColumns(table, c.fixture, expected);
  }
}

/// `gif` with an XMP application extension holding `packet` before its first image, as editors
/// write it: the packet's bytes as they are, then a trailer that reads as sub-blocks.
std::string GifWithXmp(const std::string& gif, const std::string& packet) {
  // The screen descriptor's flags are byte 10. If bit 7 is set, a colour table follows the 13
  // bytes of header, with 3 bytes for each of 2^(n+1) colours, where n is the low three bits. With
  // flags of F7 that is 3 << 8, or 768 bytes, so the extension goes in at 781.
  const auto flags = static_cast<unsigned char>(gif[10]);
  const std::size_t at = 13 + ((flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0);
  // A reader of sub-blocks takes packet bytes for lengths and lands somewhere in this trailer.
  // There a byte of value v stands v + 1 bytes before the final zero, so whichever it lands on,
  // the next step reaches the terminator: from FF it skips 255 bytes, from 01 just one.
  std::string trailer(1, '\x01');
  for (int byte = 0xFF; byte >= 0; --byte) trailer += static_cast<char>(byte);
  trailer += '\0';
  return gif.substr(0, at) + "\x21\xFF\x0BXMP DataXMP" + packet + trailer + gif.substr(at);
}

TEST(MediaColumns, ReadAGifsXmpTitleAndCreator) {
  Exiv2::XmpData xmp;
  // The "lang=x-default " prefix is how Exiv2 takes the language of an XMP text. It becomes an
  // attribute in the packet and must not appear in the column.
  xmp["Xmp.dc.title"] = "lang=x-default Gif title";
  Exiv2::XmpArrayValue creators(Exiv2::xmpSeq);
  creators.read("Ann");
  creators.read("Bob");
  xmp.add(Exiv2::XmpKey("Xmp.dc.creator"), &creators);
  std::string packet;
  // encode returns 0 on success and fills `packet` with the serialized XMP. A packet that could
  // not be made would otherwise look like a GIF whose title was not read.
  ASSERT_EQ(Exiv2::XmpParser::encode(packet, xmp), 0);
  const testing::TempFolder temp;
  temp.AddFile("titled.gif", GifWithXmp(ReadBytes(testing::MediaFixture("picture.gif")), packet));
  const testing::Table table = testing::ReadTable(temp.path());
  testing::ExpectMediaColumns(
      table, "titled.gif", AsPictureWithoutBitDepth({{L"Title", L"Gif title"}, {L"Authors", L"Ann; Bob"}}));
}

/// Sets the total sample count in the STREAMINFO block of the FLAC file at `path`.
void SetFlacSamples(const fs::path& path, std::uint64_t samples) {
  std::string bytes = ReadBytes(path);
  ASSERT_EQ(bytes.substr(0, 4), "fLaC");
  // STREAMINFO follows the marker and a 4-byte block header; its sample count is the low 36 bits
  // of the 8 bytes that start 10 bytes in.
  unsigned char* field = reinterpret_cast<unsigned char*>(bytes.data()) + 8 + 13;
  // The count shares its first byte with the end of the bits-per-sample field, so the upper half
  // is kept and only the lower half takes bits 32 to 35. Overwriting the whole byte would change
  // the sample format.
  field[0] = static_cast<unsigned char>((field[0] & 0xF0) | ((samples >> 32) & 0x0F));
  // The other 32 bits, highest byte first. The 29791000 samples used below are 01 C6 93 18.
  for (int i = 1; i <= 4; ++i) field[i] = static_cast<unsigned char>(samples >> (8 * (4 - i)));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(MediaColumns, ShowSongEdgeForms) {
  const testing::TempFolder temp;
  // An hour, two minutes and three seconds, and a little more, which is cut.
  fs::copy_file(testing::MediaFixture("tone.flac"), temp / "long.flac");
  // At 8000 samples a second this is 3723.875 seconds. 3723 is 3600 + 2 * 60 + 3, and the
  // remaining 0.875 is dropped, so 01:02:03 is expected and rounding would give 01:02:04.
  SetFlacSamples(temp / "long.flac", 3723ULL * 8000 + 7000);
  // Track and disc 0, year 0; an ID3v2 genre given by its ID3v1 number.
  fs::copy_file(testing::MediaFixture("tone.mp3"), temp / "zeros.mp3");
  {
    TagLib::MPEG::File file((temp / "zeros.mp3").c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle("Zeros");
    tag->setTrack(0);
    tag->setYear(0);
    auto* genre = new TagLib::ID3v2::TextIdentificationFrame("TCON", TagLib::String::Latin1);
    // ID3v2.3 refers to an ID3v1 genre by its number in brackets, and 8 is Jazz. The file is saved
    // as version 3 below to match this form.
    genre->setText("(8)");
    tag->addFrame(genre);
    auto* disc = new TagLib::ID3v2::TextIdentificationFrame("TPOS", TagLib::String::Latin1);
    disc->setText("0/2");
    tag->addFrame(disc);
    // StripOthers removes tags of the other kinds, so nothing but this ID3v2 tag can supply the
    // row.
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
  }
  // Only an ID3v1 tag, whose genre is a number.
  fs::copy_file(testing::MediaFixture("tone.mp3"), temp / "id3v1.mp3");
  {
    TagLib::MPEG::File file((temp / "id3v1.mp3").c_str());
    TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
    tag->setTitle("Old");
    // ID3v1 stores the genre as one byte, an index into a fixed list where 17 is Rock. Since the
    // save strips the ID3v2 tag, the name in the row must come from that list.
    tag->setGenreNumber(17);
    tag->setTrack(7);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
  }
  const testing::Table table = testing::ReadTable(temp.path());
  const Row mp3 = {{L"Length", L"00:00:01"},   {L"Bit rate", L"32kbps"}, {L"Audio sample rate", L"8 kHz"},
                   {L"Channels", L"1 (mono)"}, {L"Rating", L"Unrated"},  {L"Protected", L"No"}};
  Row zeros = mp3;
  // The row has no "#", Year or Part of set: a zero in these fields means that they were not
  // filled in, and "0/2" counts as zero despite its total.
  zeros.insert({{L"Title", L"Zeros"}, {L"Genre", L"Jazz"}});
  testing::ExpectMediaColumns(table, "zeros.mp3", zeros);
  Row id3v1 = mp3;
  id3v1.insert({{L"Title", L"Old"}, {L"Genre", L"Rock"}, {L"#", L"7"}});
  testing::ExpectMediaColumns(table, "id3v1.mp3", id3v1);
  EXPECT_EQ(table.rows.at("long.flac").at(L"Length"), L"01:02:03");
}

/// Copies tone.mp3 to `path` and writes into it the tags that `edit` makes, none copied into another.
void WriteMp3Tags(const fs::path& path, const std::function<void(TagLib::MPEG::File&)>& edit) {
  fs::copy_file(testing::MediaFixture("tone.mp3"), path);
  TagLib::MPEG::File file(path.c_str());
  edit(file);
  // By default TagLib copies fields between ID3v1 and ID3v2 when it saves. That would fill the
  // gaps which the tests leave on purpose, and the row could no longer tell which tag a field was
  // read from.
  ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                        TagLib::File::DoNotDuplicate));
}

/// Copies tone.wav to `path` with the RIFF INFO fields `info` and, unless empty, an `id3 ` chunk
/// whose title is `id3_title`.
void WriteWavTags(const fs::path& path, const std::map<std::string, std::string>& info,
                  const std::string& id3_title) {
  fs::copy_file(testing::MediaFixture("tone.wav"), path);
  TagLib::RIFF::WAV::File file(path.c_str());
  for (const auto& [id, text] : info) file.InfoTag()->setFieldText(TagLib::ByteVector(id.c_str()), text);
  // An empty title adds no frame, so the file gets its fields from the INFO list alone.
  file.ID3v2Tag()->setTitle(id3_title);
  ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone));
}

TEST(MediaColumns, TakeEachSongFieldFromTheFirstTagThatHasIt) {
  const testing::TempFolder temp;
  // ID3v2 with only an encoder's name: every other field comes from ID3v1.
  WriteMp3Tags(temp / "encoder-only.mp3", [](TagLib::MPEG::File& file) {
    // A tag that is present but has none of the wanted fields must not hide the older one. The
    // search goes field by field, not tag by tag.
    auto* encoder = new TagLib::ID3v2::TextIdentificationFrame("TSSE", TagLib::String::Latin1);
    encoder->setText("LAME");
    file.ID3v2Tag(true)->addFrame(encoder);
    TagLib::ID3v1::Tag* old = file.ID3v1Tag(true);
    old->setTitle("Old title");
    old->setArtist("Old artist");
    old->setAlbum("Old album");
  });
  // Each field from the first of ID3v2, APE and ID3v1 that has it.
  WriteMp3Tags(temp / "three-tags.mp3", [](TagLib::MPEG::File& file) {
    // Every lower tag also holds the fields of the tags above it, so a wrong order shows at once:
    // the title comes from ID3v2, the artist and composer from APE, and the album and year from
    // ID3v1.
    file.ID3v2Tag(true)->setTitle("New title");
    TagLib::APE::Tag* ape = file.APETag(true);
    ape->setTitle("Ape title");
    ape->setArtist("Ape artist");
    ape->addValue("COMPOSER", "Ape composer");
    TagLib::ID3v1::Tag* old = file.ID3v1Tag(true);
    old->setTitle("Old title");
    old->setArtist("Old artist");
    old->setAlbum("Old album");
    old->setYear(1999);
  });
  // Genres by ID3v1 number and by name in one frame, and one repeated.
  WriteMp3Tags(temp / "genres.mp3", [](TagLib::MPEG::File& file) {
    auto* genre = new TagLib::ID3v2::TextIdentificationFrame("TCON", TagLib::String::Latin1);
    // One frame with three values. "17" is translated to Rock first, and the third value then
    // repeats it and is dropped, which gives "Rock; Electronic" in the order of first appearance.
    genre->setText(TagLib::StringList().append("17").append("Electronic").append("Rock"));
    file.ID3v2Tag(true)->addFrame(genre);
  });
  // The creation date is a full date, of which the Year column shows the first part, 2004.
  const std::map<std::string, std::string> info = {
      {"INAM", "Info title"}, {"IART", "Info artist"}, {"IPRD", "Info album"},      {"ICRD", "2004-05-06"},
      {"IGNR", "Blues"},      {"ICMT", "Info note"},   {"ICOP", "2004 Info label"}, {"ITRK", "5"}};
  WriteWavTags(temp / "info.wav", info, "");
  WriteWavTags(temp / "id3-and-info.wav", info, "Id3 title");
  WriteWavTags(temp / "iprt.wav", {{"IPRT", "6"}}, "");
  const testing::Table table = testing::ReadTable(temp.path());

  const Row mp3 = {{L"Length", L"00:00:01"},   {L"Bit rate", L"32kbps"}, {L"Audio sample rate", L"8 kHz"},
                   {L"Channels", L"1 (mono)"}, {L"Rating", L"Unrated"},  {L"Protected", L"No"}};
  const Row wav = {{L"Length", L"00:00:01"},   {L"Bit rate", L"128kbps"}, {L"Audio sample rate", L"8 kHz"},
                   {L"Channels", L"1 (mono)"}, {L"Rating", L"Unrated"},   {L"Protected", L"No"}};
  const Row info_row = {{L"Title", L"Info title"},
                        {L"Contributing artists", L"Info artist"},
                        {L"Album", L"Info album"},
                        {L"Year", L"2004"},
                        {L"Genre", L"Blues"},
                        {L"Comments", L"Info note"},
                        {L"Copyright", L"2004 Info label"},
                        {L"#", L"5"}};
  const std::pair<const char*, Row> cases[] = {
      {"encoder-only.mp3",
       {{L"Title", L"Old title"}, {L"Contributing artists", L"Old artist"}, {L"Album", L"Old album"}}},
      {"three-tags.mp3",
       {{L"Title", L"New title"},
        {L"Contributing artists", L"Ape artist"},
        {L"Composers", L"Ape composer"},
        {L"Album", L"Old album"},
        {L"Year", L"1999"}}},
      {"genres.mp3", {{L"Genre", L"Rock; Electronic"}}},
      {"info.wav", info_row},
      {"iprt.wav", {{L"#", L"6"}}},
  };
  for (const auto& [name, tags] : cases) {
    // The ending chooses the audio columns, which depend on the fixture that the file was copied
    // from. The case adds only the tag columns.
    Row expected = fs::path(name).extension() == ".mp3" ? mp3 : wav;
    expected.insert(tags.begin(), tags.end());
    testing::ExpectMediaColumns(table, name, expected);
  }
  // Only the title is in both tags, and there the ID3 one wins. The other fields still come from
  // INFO, so the two tags are merged as in an MP3.
  Row both = info_row;
  both[L"Title"] = L"Id3 title";
  both.insert(wav.begin(), wav.end());
  testing::ExpectMediaColumns(table, "id3-and-info.wav", both);
}

/// The CRC-32 of `bytes`, as PNG chunks carry it.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is applied only for a set bit, without a branch. The bits are taken lowest first, which is
    // why the shift goes right and the polynomial is in reversed form.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string BigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string PngChunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, while the checksum covers the type and the data. An IEND
  // chunk is therefore 12 bytes long and states a length of 0.
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

/// A PNG whose header claims `width` columns and one row.
std::string PngClaiming(std::uint32_t width) {
  // The string is built with its length because it contains nulls, at which a plain literal would
  // end. The five bytes say 8 bits a sample, RGB colour, and the standard compression, filter and
  // no interlacing.
  const std::string header = BigEndian32(width) + BigEndian32(1) + std::string("\x08\x02\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", header) + PngChunk("IEND", "");
}

/// An ID3v2.3 tag header whose size field (seven bits a byte) claims `size` bytes.
std::string Id3HeaderClaiming(std::uint32_t size) {
  // The length is given since the version and flag bytes hold nulls.
  std::string header = std::string("ID3\x03\x00\x00", 6);
  // Each byte carries seven bits and keeps its top bit clear, highest group first. 200000000
  // becomes 5F 2F 04 00. Four such bytes hold 28 bits, so a claim of 268435456 or more would lose
  // its top.
  for (int shift = 21; shift >= 0; shift -= 7) header += static_cast<char>((size >> shift) & 0x7F);
  return header;
}

/// `bytes` with the `value` of `width` bytes at `at` written little-endian.
std::string PatchLittleEndian(std::string bytes, std::size_t at, int width, std::int64_t value) {
  // The bytes are taken by value, so the caller's string stays as it was and calls can be nested.
  // A negative value keeps its sign through the shifts: -30 in four bytes is E2 FF FF FF. The
  // caller must see that the field lies within the bytes.
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

TEST(MediaColumns, ReadTheResolutionAndSizeThatAnImagesOwnHeaderStates) {
  struct Case {
    const char* name;
    std::string bytes;
    Row expected;
  };
  const std::string jpeg = ReadBytes(testing::MediaFixture("picture.jpg"));
  const std::string png = ReadBytes(testing::MediaFixture("picture.png"));
  const std::string bmp = ReadBytes(testing::MediaFixture("picture.bmp"));
  // Offset 13 is the unit byte of a JFIF header: 2 bytes of start marker, 2 of segment marker, 2
  // of length, 5 of name and 2 of version come before it. The five bytes replaced are the unit and
  // the two densities, so the fixture must start with a JFIF segment.
  std::string jfif_dpi = jpeg;
  jfif_dpi.replace(13, 5, std::string("\x01\x00\x48\x00\x48", 5));  // dots per inch, 72 by 72
  std::string jfif_dpcm = jpeg;
  jfif_dpcm.replace(13, 5, std::string("\x02\x00\x76\x00\x76", 5));  // dots per centimetre, 118
  // pHYs after IHDR: 11811 pixels per metre each way.
  const std::string phys = PngChunk("pHYs", BigEndian32(11811) + BigEndian32(11811) + std::string(1, '\x01'));
  // Bytes 38 and 42 of a BMP hold its pixels per metre across and down. 3780 times 0.0254 is
  // 96.01, shown as 96 dpi; the PNG's 11811 gives 299.9994 in the same way, shown as 300.
  std::string bmp_dpi = PatchLittleEndian(PatchLittleEndian(bmp, 38, 4, 3780), 42, 4, 3780);
  const Row dpi72 = {{L"Horizontal resolution", L"72 dpi"}, {L"Vertical resolution", L"72 dpi"}};
  const Row dpi300 = {{L"Horizontal resolution", L"300 dpi"}, {L"Vertical resolution", L"300 dpi"}};
  const Row dpi96 = {{L"Horizontal resolution", L"96 dpi"}, {L"Vertical resolution", L"96 dpi"}};
  // The unedited JPEG states only an aspect ratio, which must not be shown as a resolution. The
  // PNG is split at 33, after its 8-byte signature and the 25 bytes of IHDR. A negative BMP height
  // means that rows run from the top, and the column still shows 30 pixels.
  const Case cases[] = {
      {"jfif-dpi.jpg", jfif_dpi, AsPicture(dpi72)},
      {"jfif-dpcm.jpg", jfif_dpcm, AsPicture(dpi300)},
      {"jfif-aspect-only.jpg", jpeg, AsPicture({})},
      {"phys.png", png.substr(0, 33) + phys + png.substr(33), AsPicture(dpi300)},
      {"ppm.bmp", bmp_dpi, AsPicture(dpi96)},
      {"top-down.bmp", PatchLittleEndian(bmp_dpi, 22, 4, -30), AsPicture(dpi96)},
      {"picture.tga", ReadBytes(testing::MediaFixture("picture.tga")), AsPictureWithoutBitDepth({})},
  };
  const testing::TempFolder temp;
  for (const Case& c : cases) temp.AddFile(c.name, c.bytes);
  const testing::Table table = testing::ReadTable(temp.path());
  for (const Case& c : cases) testing::ExpectMediaColumns(table, c.name, c.expected);
}

TEST(MediaColumns, LeaveEveryFieldEmptyForHostileFiles) {
  const testing::TempFolder temp;
  // Sparse: three gigabytes of zeros that take no room.
  const int zeros = open((temp / "zeros.mp3").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(zeros, 0);
  // Growing the file this way allocates no blocks, so the test needs no disk space for it.
  ASSERT_EQ(ftruncate(zeros, 3LL << 30), 0);
  close(zeros);
  WriteImage("picture.jpg", temp / "whole.jpg",
             [](ImageEdit& e) { e.exif["Exif.Image.Model"] = std::string("Cut off"); });
  const std::string whole = ReadBytes(temp / "whole.jpg");
  // Forty bytes keep the start of a real JPEG and nothing of use after it. The metadata is written
  // first so that there is something to lose.
  temp.AddFile("truncated.jpg", whole.substr(0, 40));
  temp.AddFile("text.jpg", "This is a letter, not a picture.\n");
  // 0x80000000 is one more than the largest width that PNG allows, 2^31 - 1, and is negative when
  // taken as a signed 32-bit number. No Dimensions may come from it.
  temp.AddFile("wide.png", PngClaiming(0x80000000));
  // The file is the 10-byte header alone, which claims 200 million bytes that aren't there.
  temp.AddFile("huge-tag.mp3", Id3HeaderClaiming(200'000'000));
  temp.AddFile("empty.jpg");
  temp.AddFile("empty.mp3");
  const testing::Table table = testing::ReadTable(temp.path());
  for (const char* name :
       {"zeros.mp3", "truncated.jpg", "text.jpg", "wide.png", "huge-tag.mp3", "empty.jpg", "empty.mp3"}) {
    testing::ExpectMediaColumns(table, name, {});
  }
}

std::string BigEndian64(std::uint64_t value) {
  return BigEndian32(static_cast<std::uint32_t>(value >> 32)) +
         BigEndian32(static_cast<std::uint32_t>(value));
}

std::string LittleEndian32(std::uint32_t value) {
  // The bytes of the big-endian form in reverse, so the two can't disagree about the value.
  std::string bytes = BigEndian32(value);
  return {bytes.rbegin(), bytes.rend()};
}

/// An MP4 box of `type` holding `payload`.
std::string Mp4Box(const std::string& type, const std::string& payload) {
  // The size includes the 8 bytes of the size and type fields themselves, so an empty box states
  // 8.
  return BigEndian32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

/// An M4A whose only metadata items are `items` (no audio track).
std::string M4aWithItems(const std::string& items) {
  // "meta" has four bytes of version and flags before its child boxes, unlike "udta" and "moov"
  // around it. Without them a reader would look for "ilst" in the wrong place.
  const std::string meta = Mp4Box("meta", std::string(4, '\0') + Mp4Box("ilst", items));
  return Mp4Box("ftyp", std::string("M4A \0\0\0\0M4A ", 12)) + Mp4Box("moov", Mp4Box("udta", meta));
}

/// An M4A metadata item `type` holding the text `text`.
std::string M4aTextItem(const std::string& type, const std::string& text) {
  // The data box starts with its type, 1 for UTF-8 text, and a locale of 0. For "Artist" it is 8 +
  // 8 + 6 = 22 bytes long, and the item around it 30.
  return Mp4Box(type, Mp4Box("data", BigEndian32(1) + BigEndian32(0) + text));
}

/// How many bytes this process has read so far, through any call (`rchar` of /proc/self/io).
std::uint64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // The file is a list of names and numbers, read in pairs. The reads of this file are counted
  // too, but they are far too few to matter for the limit in the test.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

TEST(MediaColumns, ReadLittleOfASongWhoseItemClaimsGigabytes) {
  // Each file is `content` made sparse to `size` bytes, so that its claim is within the file.
  struct Case {
    const char* name;
    const char* type;
    std::string content;
    std::int64_t size;
    Row expected;  // what the rest of the file still gives
  };
  // The literal is split because a hexadecimal escape takes every hexadecimal digit after it: in
  // one piece the A of ART would be read as part of the escape. The "nam" items need no split, as
  // n is not such a digit.
  const std::string artist = M4aTextItem(
      "\xA9"
      "ART",
      "Artist");
  // A 64-bit item size, whose low 32 bits (16) are all that a cut to 32 bits would keep.
  const std::string over_4_gib = BigEndian32(1) + "\xA9nam" + BigEndian64(0x100000010) + "data";
  const std::string wav = ReadBytes(testing::MediaFixture("tone.wav"));
  const Row wav_audio = {{L"Length", L"00:00:01"},         {L"Bit rate", L"128kbps"},
                         {L"Audio sample rate", L"8 kHz"}, {L"Channels", L"1 (mono)"},
                         {L"Rating", L"Unrated"},          {L"Protected", L"No"}};
  // The artist comes before the oversized item, so it must still be read after the claim is
  // refused. In the WAV the claim ends exactly at the end of the file: its own size, 8 bytes of
  // chunk header and the 0xF0000000 claimed.
  const Case cases[] = {
      {"over-4-gib-item.m4a",
       "audio/mp4",
       M4aWithItems(artist + over_4_gib),
       (4LL << 30) + 4096,
       {{L"Contributing artists", L"Artist"}, {L"Rating", L"Unrated"}, {L"Protected", L"No"}}},
      {"3-gib-item.m4a",
       "audio/mp4",
       M4aWithItems(artist + BigEndian32(0xC0000000) + "\xA9nam"),
       (3LL << 30) + 4096,
       {{L"Contributing artists", L"Artist"}, {L"Rating", L"Unrated"}, {L"Protected", L"No"}}},
      {"3.75-gib-list.wav", "audio/x-wav", wav + "LIST" + LittleEndian32(0xF0000000) + "INFO",
       static_cast<std::int64_t>(wav.size()) + 8 + 0xF0000000LL, wav_audio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder temp;
    temp.AddFile(c.name, c.content);
    // truncate also lengthens a file, and the added part is a hole that reads as zeros. The claims
    // thus lie within the file and can't be refused just for passing its end.
    ASSERT_EQ(truncate((temp / c.name).c_str(), c.size), 0);
    // The count is for this process, so the reader is run here directly and not through the table.
    // A reader that loaded the claimed item would pass the limit of 64 MiB many times over.
    const std::uint64_t before = BytesReadByThisProcess();
    testing::ReadHere(*MakeTagLibReader(), temp / c.name, c.type);
    EXPECT_LT(BytesReadByThisProcess() - before, 64u << 20);
    testing::ExpectMediaColumns(testing::ReadTable(temp.path()), c.name, c.expected);
  }
}

std::string LittleEndian64(std::uint64_t value) {
  return LittleEndian32(static_cast<std::uint32_t>(value)) +
         LittleEndian32(static_cast<std::uint32_t>(value >> 32));
}

/// An ASF object of the 16-byte `guid` holding `payload`.
std::string AsfObject(const std::string& guid, const std::string& payload) {
  // The size counts the object's own header, 16 bytes of identifier and 8 of size, so an object
  // with no payload states 24.
  return guid + LittleEndian64(24 + payload.size()) + payload;
}

/// tone.wma with `object` added first to its header's objects.
std::string WmaWithObject(const std::string& object) {
  std::string bytes = ReadBytes(testing::MediaFixture("tone.wma"));
  std::uint64_t size = 0;
  // The header's own size is a little-endian number at byte 16, put together from its highest byte
  // down.
  for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(bytes[16 + i]);
  const std::uint32_t count = static_cast<unsigned char>(bytes[24]) + 1;  // tone.wma has 5
  // The header is rebuilt with its size grown by the object and its count raised from 5 to 6; both
  // must agree with the content for the object to be found. The 2 bytes at 28 are kept, and the
  // new object goes in at 30, where the first one started.
  return bytes.substr(0, 16) + LittleEndian64(size + object.size()) + LittleEndian32(count) +
         bytes.substr(28, 2) + object + bytes.substr(30);
}

/// The most memory that this process has held since the last ResetPeakMemory, in bytes.
std::uint64_t PeakMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The number follows the 6 characters of the label. stoull skips the blanks before it and
    // stops at the unit, which is kB, hence the factor of 1024.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}

// Writing 5 to clear_refs sets the peak back to what the process holds now. The stream is a
// temporary, so the write has happened when the statement ends.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST(MediaColumns, TakeLittleMemoryForAWmaWhoseAttributeCountClaimsMoreThanFit) {
  // The identifiers are built with an explicit length of 16, since some contain null bytes at
  // which a plain literal would end.
  const std::string extended_content =
      std::string("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
  const std::string metadata =
      std::string("\xEA\xCB\xF8\xC5\xAF\x5B\x77\x48\x84\x67\xAA\x8C\x44\xFA\x4C\xCA", 16);
  const std::string header_extension =
      std::string("\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16);
  const std::string most = "\xFF\xFF";  // 65535 attributes, in an object that holds none
  const std::string in_extension = AsfObject(metadata, most);
  // The same count is tested in an object of the header itself and in one nested in the header
  // extension, which states the size of what it holds: here 26 bytes, 24 of object header and the
  // 2 of the count.
  const std::pair<const char*, std::string> cases[] = {
      {"extended-content.wma", WmaWithObject(AsfObject(extended_content, most))},
      {"metadata.wma",
       WmaWithObject(AsfObject(header_extension, std::string(16, '\0') + std::string("\x06\x00", 2) +
                                                     LittleEndian32(in_extension.size()) + in_extension))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const testing::TempFolder temp;
    temp.AddFile(name, bytes);
    // Read in a child of its own, whose peak is not that of an earlier case's freed memory.
    const pid_t pid = fork();
    if (pid == 0) {
      // The reader is made before the peak is reset, so the memory for setting it up isn't charged
      // to the file.
      const std::unique_ptr<MediaReader> reader = MakeTagLibReader();
      ResetPeakMemory();
      const std::uint64_t before = PeakMemory();
      const bool empty = !testing::ReadHere(*reader, temp / name, "audio/x-ms-wma").Has(Property::kLength);
      // The child leaves with _exit so that it doesn't run the parent's cleanup, such as removing
      // the temporary folder, or go on with the other tests. The result travels in the exit code:
      // 0 needs both a peak below 16 MiB and no length.
      _exit(PeakMemory() - before < (16u << 20) && empty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "more than 16 MiB, or a length read";
  }
}

TEST(MediaColumns, ReadTheSizeAndTheExifThatAnotherToolWroteIntoAHeifOrAvif) {
  // exiftool puts a HEIF file's EXIF in an item layout that Exiv2's own reading of the format
  // misses; the size is the primary image's, as libheif reads it.
  const struct {
    const char* name;
    const wchar_t* model;
  } cases[] = {{"picture.heic", L"HEIC camera"}, {"picture.avif", L"AVIF camera"}};
  const testing::TempFolder temp;
  for (const auto& c : cases) fs::copy_file(testing::MediaFixture(c.name), temp / c.name);
  const testing::Table table = testing::ReadTable(temp.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the columns of interest are compared, not the whole row.
    const Row& row = table.rows.at(c.name);
    EXPECT_EQ(row.at(L"Camera model"), c.model);
    EXPECT_EQ(row.at(L"Camera maker"), L"Maker");
    EXPECT_EQ(row.at(L"Dimensions"), L"40 x 30");
  }
}

TEST(MediaColumns, GiveACameraRawsMainImageSizeNotItsPreviews) {
  // Each raw fixture holds a smaller preview before its main image (tests/media/make-raw-fixtures).
  const struct {
    const char* name;
    const wchar_t* dimensions;
  } cases[] = {
      {"raw.dng", L"64 x 48"},          // the default crop of the raw image in a SubIFD
      {"raw-in-ifd0.dng", L"72 x 52"},  // the raw image in IFD0, a preview in its SubIFD
      {"raw.nef", L"80 x 56"},          // the second SubIFD, after a JPEG preview
      {"raw.arw", L"88 x 60"},          // the larger of two full-resolution images
      {"raw.cr2", L"96 x 64"},          // the size that Canon's EXIF states
      {"raw.cr3", L"100 x 68"},
      {"raw.orf", L"76 x 50"},      // the crop that Olympus's image processing tags state
      {"raw.rw2", L"80 x 54"},      // the sensor within its borders
      {"picture.tif", L"40 x 30"},  // a plain TIFF: its one directory
      {"pages.tif", L"40 x 30"},    // a TIFF's first page, not its larger second
  };
  const testing::TempFolder temp;
  for (const auto& c : cases) fs::copy_file(testing::MediaFixture(c.name), temp / c.name);
  const testing::Table table = testing::ReadTable(temp.path());
  for (const auto& c : cases) EXPECT_EQ(table.rows.at(c.name).at(L"Dimensions"), c.dimensions) << c.name;
}

TEST(MediaColumns, ReadTheExifOfAJpegCutShortAfterIt) {
  const testing::TempFolder temp;
  WriteImage("picture.jpg", temp / "whole.jpg",
             [](ImageEdit& e) { e.exif["Exif.Image.Model"] = std::string("Cut after EXIF"); });
  const std::string whole = ReadBytes(temp / "whole.jpg");
  const std::size_t app1 = whole.find("\xFF\xE1");
  ASSERT_NE(app1, std::string::npos);
  // The length is stored highest byte first and counts its own two bytes but not the marker's. The
  // segment therefore ends at app1 + 2 + length, and the 3 more bytes belong to the next one.
  const std::size_t length =
      static_cast<unsigned char>(whole[app1 + 2]) << 8 | static_cast<unsigned char>(whole[app1 + 3]);
  // The EXIF segment whole, then the next segment's first bytes: no frame header, no pixel size.
  temp.AddFile("cut.jpg", whole.substr(0, app1 + 2 + length + 3));
  // Half of the segment: the EXIF is started but not complete. Unlike the other file, this one
  // gives no columns, not even an "Unrated".
  temp.AddFile("cut-in-exif.jpg", whole.substr(0, app1 + 2 + length / 2));
  const testing::Table table = testing::ReadTable(temp.path());
  testing::ExpectMediaColumns(table, "cut.jpg",
                              {{L"Camera model", L"Cut after EXIF"}, {L"Rating", L"Unrated"}});
  testing::ExpectMediaColumns(table, "cut-in-exif.jpg", {});
}

TEST(MediaColumns, ReadATiffWhoseXmpNamespaceIsOneBitOff) {
  // Exiv2 registers the unknown namespace that the packet declares, for the life of the process,
  // which the leak checker of the sanitizer build reports at exit unless told it is a cache.
  const testing::TempFolder temp;
  WriteImage("picture.tif", temp / "whole.tif", [](ImageEdit& e) { e.xmp["Xmp.dc.title"] = "Title"; });
  std::string bytes = ReadBytes(temp / "whole.tif");
  const std::size_t ns = bytes.find("http://purl.org/dc/elements/1.1/");
  ASSERT_NE(ns, std::string::npos);
  bytes[ns + 7] ^= 1;  // purl as qurl
  temp.AddFile("flipped.tif", bytes);
  const testing::Table table = testing::ReadTable(temp.path());
  // Only the size is checked: the picture's own columns must survive XMP in a namespace that Exiv2
  // doesn't know.
  EXPECT_EQ(table.rows.at("flipped.tif").at(L"Dimensions"), L"40 x 30");
}

TEST(MediaColumns, ReadAnMp3WhoseTagClaimsMoreThanTheFileHolds) {
  const testing::TempFolder temp;
  // The claim of 200 MB is cut at the end of the file: the frames in it are read.
  std::string frame = "TIT2" + BigEndian32(6) + std::string("\0\0\0Title", 9);
  // The frame states 6 bytes, one for the encoding and five for the text. Its string has two flag
  // bytes before them and the literal's closing null after them, 9 in all, and that null reads as
  // padding, where the frames end.
  temp.AddFile("huge-tag.mp3",
               Id3HeaderClaiming(200'000'000) + frame + ReadBytes(testing::MediaFixture("tone.mp3")));
  const testing::Table table = testing::ReadTable(temp.path());
  EXPECT_EQ(table.rows.at("huge-tag.mp3").at(L"Title"), L"Title");
  // The claim swallows the song's audio too, so no length is known although the sound data is in
  // the file.
  EXPECT_EQ(table.rows.at("huge-tag.mp3").at(L"Length"), L"");
}

std::string LittleEndian16(std::uint16_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8)};
}

/// One little-endian TIFF directory entry.
std::string TiffEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
  // An entry is 12 bytes. Its last field holds the value itself when that fits in four bytes, and
  // otherwise the value's offset from the start of the file; the test below uses both.
  return LittleEndian16(tag) + LittleEndian16(type) + LittleEndian32(count) + LittleEndian32(value);
}

TEST(MediaColumns, ReadATiffWhoseDirectoriesFollowItsImageData) {
  // As scanners write them: the header at the start, the directories a megabyte on (the space
  // between is a hole). IFD0 holds the model and points to the EXIF directory, which holds the
  // exposure time; each value lies beyond its directory.
  constexpr std::uint32_t kAt = 1 << 20;
  // The offsets follow from the sizes. This directory is 2 bytes of count, two entries of 12 and a
  // 4-byte link, 30 in all, so the model's text lies at kAt + 30. It takes 10 bytes, so the EXIF
  // directory starts at kAt + 40. Adding an entry moves them all.
  std::string directories = LittleEndian16(2) + TiffEntry(0x110, 2, 10, kAt + 30) +
                            TiffEntry(0x8769, 4, 1, kAt + 40) + LittleEndian32(0) +
                            std::string("Far model\0", 10);
  // One entry makes this directory 2 + 12 + 4 = 18 bytes, so its value lies at 40 + 18 = 58: the
  // fraction 1/250 as two 32-bit numbers.
  directories += LittleEndian16(1) + TiffEntry(0x829A, 5, 1, kAt + 58) + LittleEndian32(0) +
                 LittleEndian32(1) + LittleEndian32(250);
  const testing::TempFolder temp;
  temp.AddFile("far.tif", std::string("II*\0", 4) + LittleEndian32(kAt));
  const int fd = ::open((temp / "far.tif").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Writing past the end of the 8-byte file leaves the hole between the header and the
  // directories.
  ASSERT_EQ(pwrite(fd, directories.data(), directories.size(), kAt),
            static_cast<ssize_t>(directories.size()));
  close(fd);
  const testing::Table table = testing::ReadTable(temp.path());
  // No Dimensions are expected, since neither directory states a width or a height.
  testing::ExpectMediaColumns(
      table, "far.tif",
      {{L"Camera model", L"Far model"}, {L"Exposure time", L"1/250 sec."}, {L"Rating", L"Unrated"}});
}

/// Makes every later mapping of a file fail in this process (anonymous mappings, which the
/// allocator makes, stay allowed), as a page of a file that another process cut would fault.
void ForbidFileMappings() {
  // The jumps count the instructions to skip. A call other than mmap skips three and reaches the
  // final allow. For mmap the flags are loaded: with MAP_ANONYMOUS set one instruction is skipped
  // and the call is allowed, otherwise it gets EACCES.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mmap, 0, 3),
      // The flags' low half, on a little-endian machine.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, MAP_ANONYMOUS, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // A process without privileges may install a filter only after giving up new ones, so the order
  // of the two calls matters. The filter can't be removed again, which is why this belongs in a
  // forked child. Exit code 2 tells the parent that the filter was never in place.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(2);
}

TEST(MediaDescriber, ReadsATiffWithoutAMappingOfTheFile) {
  // Exiv2's TIFF parser reads the whole file at one address. Through a mapping of the file, a file
  // that another process cuts while it is read ends the run with SIGBUS.
  const testing::TempFolder temp;
  WriteImage("picture.tif", temp / "photo.tif",
             [](ImageEdit& e) { e.exif["Exif.Image.Model"] = std::string("In a TIFF"); });
  const std::unique_ptr<MediaReader> reader = MakeExiv2Reader();
  // A first read sets up what the library keeps for good, in mappings of files.
  ASSERT_EQ(testing::ReadHere(*reader, temp / "photo.tif", "image/tiff").Text(Property::kCameraModel),
            L"In a TIFF");
  // The fork comes after the first read, so the child inherits the mappings that the library
  // already set up, and the filter stops only what the second read would map.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ForbidFileMappings();
    const PropertyList values = testing::ReadHere(*reader, temp / "photo.tif", "image/tiff");
    // _exit skips the parent's cleanup, which would remove the folder while the parent still uses
    // it.
    _exit(values.Text(Property::kCameraModel) == L"In a TIFF" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the model was not read; 2: no filter";
}

TEST(MediaColumns, OpenOnlyRegularFilesOfAReadType) {
  const testing::TempFolder temp;
  WriteSong("tone.mp3", temp / "song.mp3");
  // The target is relative and is looked up in the folder of the link.
  std::filesystem::create_symlink("song.mp3", temp / "link.mp3");
  std::filesystem::create_symlink("song.mp3", temp / "link-named.txt");
  std::filesystem::create_symlink("nowhere.mp3", temp / "dangling.mp3");
  // The same bytes as the song under an ending that isn't read: the type comes from the name, so
  // the row has no song columns.
  std::filesystem::copy_file(temp / "song.mp3", temp / "song.txt");
  std::filesystem::create_directory(temp / "folder.mp3");
  // Opening a FIFO for reading would wait for a writer: the run would hang.
  ASSERT_EQ(mkfifo((temp / "fifo.mp3").c_str(), 0644), 0);
  const testing::Table table = testing::ReadTable(temp.path());
  EXPECT_EQ(table.rows.at("song.mp3").at(L"Title"), L"T\u00EEtle \"quoted\"");
  // A link is read as what it points to, by the type its target's name gives.
  EXPECT_EQ(table.rows.at("link.mp3").at(L"Title"), L"T\u00EEtle \"quoted\"");
  EXPECT_EQ(table.rows.at("link-named.txt").at(L"Title"), L"T\u00EEtle \"quoted\"");
  for (const char* name : {"dangling.mp3", "song.txt", "folder.mp3", "fifo.mp3"})
    testing::ExpectMediaColumns(table, name, {});
}

TEST(MediaDescriber, ReadsNothingFromAnEntryThatIsNoLongerARegularFile) {
  // The listing found regular files; each was replaced by a FIFO or a folder before its row.
  const testing::TempFolder temp;
  // The entries are opened relative to this descriptor, so it must stay open for as long as the
  // describer is asked.
  const FileDescriptor folder_fd(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  MediaDescriber describer;
  const std::pair<const char*, const char*> entries[] = {
      {"song.mp3", "audio/mpeg"}, {"photo.jpg", "image/jpeg"}, {"clip.mp4", "video/mp4"}};
  for (const bool fifo : {true, false}) {
    for (const auto& [name, type] : entries) {
      SCOPED_TRACE(std::string(name) + (fifo ? " as a FIFO" : " as a folder"));
      const fs::path path = temp / name;
      // Nothing is there on the first pass; on the second it removes the FIFOs, whose names the
      // folders need.
      fs::remove_all(path);
      ASSERT_TRUE(fifo ? mkfifo(path.c_str(), 0644) == 0 : fs::create_directory(path));
      // The type passed is the one that the listing would have given for a regular file, so only a
      // check at the time of opening can turn the entry down. An open that waited for a writer
      // would hang here on the first pass.
      EXPECT_EQ(describer.ReadValues(folder_fd.get(), name, type), nullptr);
    }
  }
}

TEST(MediaColumns, AreReadForAnItemWhoseFirstCellAskedIsAMediaOne) {
  const testing::TempFolder temp;
  WriteImage("picture.jpg", temp / "photo.jpg",
             [](ImageEdit& e) { e.exif["Exif.Image.Model"] = std::string("M"); });
  // The shell is used directly, because this test depends on which cell is asked for first, and a
  // whole table would start at the first column.
  Holder<Shell> shell = CreateShell();
  Holder<ShellFolder> folder = shell->NameSpace(DecodeEscapedUtf8(temp.path().string()));
  std::int32_t model = 0;
  while (folder->GetHeading(model) != L"Camera model") ++model;
  Holder<ShellItems> items = folder->Items();
  const Holder<ShellItem> item = items->Item(0);
  // The media cell must come first. Its row is then read on behalf of a media column, and the name
  // asked for afterwards must still be right.
  EXPECT_EQ(folder->GetDetailsOf(item, model), L"M");
  EXPECT_EQ(folder->GetDetailsOf(item, 0), L"photo.jpg");
  EXPECT_EQ(folder->GetDetailsOf(item, model + 2), L"");  // Camera maker, which the file lacks
}

TEST(MediaDescriber, TellsOfEachOfManyTypesWhetherAReaderReadsIt) {
  // More types than the describer keeps at hand, so that some share its slots, each asked for
  // after others.
  std::vector<std::string> types = {"image/jpeg", "audio/mpeg", "video/mp4", "text/plain",
                                    "image/x-sony-arw"};
  for (int i = 0; i < 300; ++i) {
    types.push_back("type/" + std::to_string(i));
    types.push_back("video/x-" + std::to_string(i));
  }
  // No reader programs are given, since the question is only whether a type would be read and no
  // file is involved.
  MediaDescriber describer(ReaderPool::Programs{});
  // In the second pass each type is asked for again after hundreds of others, some of which took
  // its slot. A slot that answered for the type it held before would disagree with ReaderKindOf.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& type : types)
      EXPECT_EQ(describer.Reads(type), ReaderKindOf(type) != nullptr) << type;
  }
}

TEST(MediaColumns, LeaveTheDateAccessedAsItWas) {
  const testing::TempFolder temp;
  WriteSong("tone.mp3", temp / "song.mp3");
  WriteImage("picture.jpg", temp / "photo.jpg",
             [](ImageEdit& e) { e.exif["Exif.Image.Model"] = std::string("M"); });
  // An access time before the modification time is what a relatime mount updates on a read.
  const timespec times[2] = {{1'000'000'000, 0}, {UTIME_OMIT, UTIME_OMIT}};
  // Set after the files are written, because creating and tagging them touches their times.
  // UTIME_OMIT leaves the modification time as it is.
  for (const char* name : {"song.mp3", "photo.jpg"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (temp / name).c_str(), times, 0), 0);
  }
  const testing::Table table = testing::ReadTable(temp.path());
  // Proof that the photo really was opened and read; otherwise an unchanged access time would mean
  // nothing.
  EXPECT_EQ(table.rows.at("photo.jpg").at(L"Camera model"), L"M");
  for (const char* name : {"song.mp3", "photo.jpg"}) {
    struct stat status {};
    ASSERT_EQ(stat((temp / name).c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, 1'000'000'000) << name;
  }
}

TEST(MediaReaders, AreStartedOnlyWhenAFolderHoldsAPhotoASongOrAClip) {
  struct Case {
    const char* fixture;  // copied into the folder beside a text file; null for none
    int started;
  };
  // A photo or a song alone starts one reader, not one for each kind, and a folder without real
  // media starts none.
  const Case cases[] = {{nullptr, 0}, {"picture.jpg", 1}, {"tone.mp3", 1}};
  for (const Case& c : cases) {
    const testing::TempFolder temp;
    temp.AddFile("notes.txt", "text");
    temp.AddFile("fake.jpg", "");                        // empty: never opened
    temp.AddFile("zeros.mp3", std::string(8192, '\0'));  // given to no reader
    if (c.fixture != nullptr) fs::copy_file(testing::MediaFixture(c.fixture), temp / c.fixture);
    const char* fixture = c.fixture != nullptr ? c.fixture : "no media";
    // The counter runs for the whole process and earlier tests have started readers, so only the
    // difference counts.
    const int before = ReadersStarted();
    testing::ReadTable(temp.path());
    EXPECT_EQ(ReadersStarted() - before, c.started) << fixture;
    // The program itself loads none of the readers' libraries.
    const std::string libraries = testing::LibrariesLoadedByARun(temp.path());
    for (const char* library : {"libexiv2", "libtag", "libavformat"})
      EXPECT_EQ(libraries.find(library), std::string::npos) << fixture << ": " << library;
  }
}

TEST(MediaReaders, LeavePhotoAndSongFieldsEmptyWhenTheyCannotStart) {
  const testing::TempFolder temp;
  fs::copy_file(testing::MediaFixture("picture.jpg"), temp / "picture.jpg");
  fs::copy_file(testing::MediaFixture("tone.mp3"), temp / "tone.mp3");
  const struct {
    std::string program;
    const char* why;
  } cases[] = {
      {(temp / "missing").string(), "missing"},
      {testing::MediaFixture("picture.jpg").string(), "not a program"},
      {"/bin/true", "a program that ends at once"},
  };
  for (const auto& c : cases) {
    // Both kinds get the same unusable program, so the photo and the song are tested in one read
    // of the folder.
    SetReaderProgramsForTesting(ReaderPool::Programs{{"photo", c.program}, {"song", c.program}});
    const testing::Table table = testing::ReadTable(temp.path());
    // Reset before the checks: `at` throws when a row or column is absent, and the replaced
    // programs would then stay in force for later tests.
    SetReaderProgramsForTesting(std::nullopt);
    EXPECT_EQ(table.rows.at("picture.jpg").at(L"Dimensions"), L"") << c.why;
    EXPECT_EQ(table.rows.at("tone.mp3").at(L"Length"), L"") << c.why;
    // Columns that need no reader are still filled, so a reader that can't start costs only the
    // media fields.
    EXPECT_EQ(table.rows.at("tone.mp3").at(L"Size"), L"5.5\u00A0kB") << c.why;
  }
  // The readers of the build fill them.
  const testing::Table table = testing::ReadTable(temp.path());
  EXPECT_EQ(table.rows.at("picture.jpg").at(L"Dimensions"), L"40 x 30");
  EXPECT_EQ(table.rows.at("tone.mp3").at(L"Length"), L"00:00:01");
}

TEST(MediaReaders, LoseOnlyTheFieldsOfAFileThatCrashesHangsOrExhaustsItsReader) {
  // Each photo's first word tells the fault reader what to do with it.
  const testing::TempFolder temp;
  // An "ok" follows each of the first faults, and the last one follows two in a row, so every
  // recovery is followed by a photo that must be read. A reader that ended or hung has to be
  // replaced for the next file.
  const char* const words[] = {"ok", "crash", "ok", "hang", "ok", "allocate", "garbage", "ok"};
  // The number in front keeps the names apart, as "ok" occurs several times.
  for (std::size_t i = 0; i < std::size(words); ++i)
    temp.AddFile(std::to_string(i) + "-" + words[i] + ".jpg", std::string(words[i]) + "\n");
  temp.AddFile("notes.txt", "text");
  SetReaderProgramsForTesting(ReaderPool::Programs{{"photo", FOLDERCSV_FAULT_READER}});
  const testing::Table table = testing::ReadTable(temp.path());
  SetReaderProgramsForTesting(std::nullopt);
  // No row may be missing, whatever the reader did with its file; the one extra is the text file.
  ASSERT_EQ(table.rows.size(), std::size(words) + 1);
  for (std::size_t i = 0; i < std::size(words); ++i) {
    const std::string name = std::to_string(i) + "-" + words[i] + ".jpg";
    // Only the files marked "ok" have a title, the "read" that the fault reader gives. For the
    // others the field is empty, and the name on the next line must still be there.
    EXPECT_EQ(table.rows.at(name).at(L"Title"), std::string(words[i]) == "ok" ? L"read" : L"") << name;
    EXPECT_EQ(table.rows.at(name).at(L"Name"), DecodeEscapedUtf8(name));
  }
  EXPECT_EQ(table.rows.at("notes.txt").at(L"Name"), L"notes.txt");
}

}  // namespace
}  // namespace foldercsv
