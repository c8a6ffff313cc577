// The least that any exporter of a folder's photo and music columns must do: read the folder, and
// for each photo (Exiv2) or song (TagLib, fast audio properties) open it with the library, read the
// same fields as foldercsv's media columns, and write one row to standard output and to a file,
// each written out at every line break. The fields are printed raw, without the columns' forms.
#include <dirent.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tpropertymap.h>

namespace {

/// The keys that foldercsv's photo columns read, EXIF's, XMP's and IPTC's.
constexpr const char* kExifKeys[] = {
    "Exif.GPSInfo.GPSAltitude",
    "Exif.GPSInfo.GPSAltitudeRef",
    "Exif.GPSInfo.GPSLatitude",
    "Exif.GPSInfo.GPSLatitudeRef",
    "Exif.GPSInfo.GPSLongitude",
    "Exif.GPSInfo.GPSLongitudeRef",
    "Exif.Image.Artist",
    "Exif.Image.BitsPerSample",
    "Exif.Image.Copyright",
    "Exif.Image.ImageDescription",
    "Exif.Image.Make",
    "Exif.Image.Model",
    "Exif.Image.Orientation",
    "Exif.Image.Rating",
    "Exif.Image.RatingPercent",
    "Exif.Image.Software",
    "Exif.Image.XPAuthor",
    "Exif.Image.XPComment",
    "Exif.Image.XPKeywords",
    "Exif.Image.XPTitle",
    "Exif.Image.XResolution",
    "Exif.Image.YResolution",
    "Exif.Image.ResolutionUnit",
    "Exif.Photo.BodySerialNumber",
    "Exif.Photo.DateTimeDigitized",
    "Exif.Photo.DateTimeOriginal",
    "Exif.Photo.ExifVersion",
    "Exif.Photo.ExposureBiasValue",
    "Exif.Photo.ExposureProgram",
    "Exif.Photo.ExposureTime",
    "Exif.Photo.FNumber",
    "Exif.Photo.Flash",
    "Exif.Photo.FocalLength",
    "Exif.Photo.FocalLengthIn35mmFilm",
    "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.LensMake",
    "Exif.Photo.LensModel",
    "Exif.Photo.LightSource",
    "Exif.Photo.MaxApertureValue",
    "Exif.Photo.MeteringMode",
    "Exif.Photo.SubjectDistance",
    "Exif.Photo.UserComment",
    "Exif.Photo.WhiteBalance",
};
// The order here is the order of the fields. A key added to this list adds a field to every photo
// row and shifts the IPTC fields that follow.
constexpr const char* kXmpKeys[] = {
    "Xmp.MicrosoftPhoto.Rating",
    "Xmp.aux.Lens",
    "Xmp.aux.SerialNumber",
    "Xmp.dc.creator",
    "Xmp.dc.description",
    "Xmp.dc.rights",
    "Xmp.dc.subject",
    "Xmp.dc.title",
    "Xmp.exif.DateTimeOriginal",
    "Xmp.exif.ExifVersion",
    "Xmp.exif.ExposureBiasValue",
    "Xmp.exif.ExposureProgram",
    "Xmp.exif.ExposureTime",
    "Xmp.exif.FNumber",
    "Xmp.exif.FocalLength",
    "Xmp.exif.FocalLengthIn35mmFilm",
    "Xmp.exif.GPSAltitude",
    "Xmp.exif.GPSAltitudeRef",
    "Xmp.exif.GPSLatitude",
    "Xmp.exif.GPSLongitude",
    "Xmp.exif.ISOSpeed",
    "Xmp.exif.ISOSpeedRatings",
    "Xmp.exif.LightSource",
    "Xmp.exif.MaxApertureValue",
    "Xmp.exif.MeteringMode",
    "Xmp.exif.SubjectDistance",
    "Xmp.exif.UserComment",
    "Xmp.exif.WhiteBalance",
    "Xmp.exifEX.BodySerialNumber",
    "Xmp.exifEX.LensMake",
    "Xmp.exifEX.LensModel",
    "Xmp.tiff.Artist",
    "Xmp.tiff.Make",
    "Xmp.tiff.Model",
    "Xmp.tiff.Orientation",
    "Xmp.tiff.XResolution",
    "Xmp.tiff.YResolution",
    "Xmp.tiff.ResolutionUnit",
    "Xmp.xmp.CreateDate",
    "Xmp.xmp.CreatorTool",
    "Xmp.xmp.Rating",
};
// IPTC keeps the date and the time of creation in separate datasets, hence two keys. Keywords may
// occur many times in one file, and Fields keeps just the first.
constexpr const char* kIptcKeys[] = {
    "Iptc.Application2.Byline",      "Iptc.Application2.Caption",  "Iptc.Application2.Copyright",
    "Iptc.Application2.DateCreated", "Iptc.Application2.Keywords", "Iptc.Application2.TimeCreated",
};

// Puts a comma only between fields, so a row starts with a quote and main must supply the comma
// after the file name. An empty value still adds a quoted pair, which makes the row non-empty and
// keeps later fields in their columns.
void Field(std::string& row, std::string_view value) {
  if (!row.empty()) row += ',';
  row += '"';
  row += value;
  row += '"';
}

/// The raw value of each of `keys` that `data` holds (the first datum of a key), in the order of
/// `keys`: each datum's key is made once and looked up (each kind of data has its own list).
template <typename Data, std::size_t kCount>
void Fields(std::string& row, const Data& data, const char* const (&keys)[kCount]) {
  // Built on the first call of each instantiation and reused for every later photo. A second list
  // of the same length for the same data type would still be matched against the first list. The
  // views point into string literals, so they stay valid for the whole run.
  static const std::unordered_set<std::string_view> wanted(std::begin(keys), std::end(keys));
  std::unordered_map<std::string, std::string> found;
  // Without metadata the scan is skipped, but the loop below still writes one empty field per key.
  if (!data.empty()) {
    for (const auto& datum : data) {
      std::string key = datum.key();
      // try_emplace leaves an existing entry alone, so the first datum wins: with the keywords
      // "sea" and then "sun", the field is "sea".
      if (wanted.contains(key)) found.try_emplace(std::move(key), datum.toString());
    }
  }
  // Walking the keys rather than the map gives every photo the same columns, whatever order the
  // file stores its metadata in.
  for (const char* key : keys) {
    const auto value = found.find(key);
    Field(row, value != found.end() ? value->second : std::string());
  }
}

// Exiv2 reports a file that it cannot open or read by throwing. The exception leaves this function
// before a row is returned, so main's row stays empty and the photo is skipped.
std::string PhotoRow(const std::string& path) {
  std::string row;
  auto image = Exiv2::ImageFactory::open(path);
  // The pixel size and the three metadata sets are filled by this call, so it must come before
  // they are read.
  image->readMetadata();
  Field(row, std::to_string(image->pixelWidth()) + " x " + std::to_string(image->pixelHeight()));
  Fields(row, image->exifData(), kExifKeys);
  Fields(row, image->xmpData(), kXmpKeys);
  Fields(row, image->iptcData(), kIptcKeys);
  return row;
}

// Returns an empty row when TagLib cannot open the file or finds no tag, which main skips. The
// tag, its frames and the audio properties belong to the FileRef, so the pointers and references
// taken below are good only while it lives.
std::string SongRow(const std::string& path) {
  std::string row;
  TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Fast);
  if (file.isNull() || file.tag() == nullptr) return row;
  const TagLib::Tag& tag = *file.tag();
  // The property map reaches fields that the basic tag interface lacks, such as the composer or
  // the disc number.
  const TagLib::PropertyMap properties = file.file()->properties();
  for (const TagLib::String& text : {tag.title(), tag.album(), tag.genre(), tag.comment()}) {
    // The argument true asks for UTF-8; without it TagLib would give Latin-1.
    Field(row, text.to8Bit(true));
  }
  // TagLib gives 0 for a year or track that is not set, so "0" stands for a missing value here.
  Field(row, std::to_string(tag.year()));
  Field(row, std::to_string(tag.track()));
  for (const char* key : {"ARTIST", "ALBUMARTIST", "COMPOSER", "DISCNUMBER", "COPYRIGHT", "CONDUCTOR",
                          "LABEL", "PUBLISHER", "ORGANIZATION", "BPM", "ENCODEDBY", "SUBTITLE"}) {
    const auto found = properties.find(key);
    // A property can hold several values, which are joined into one field: the artists "A" and "B"
    // become "A; B". A missing property gives an empty field.
    Field(row, found != properties.end() ? found->second.toString("; ").to8Bit(true) : "");
  }
  // The rating of an MP3's ID3v2 popularimeter.
  auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file());
  // The cast gives null for a file that is not an MPEG file, and the rating is then 0.
  const TagLib::ID3v2::Tag* id3 = mpeg != nullptr ? mpeg->ID3v2Tag() : nullptr;
  // The list is tested before front() is called, which needs at least one frame. Only the first
  // popularimeter counts, and the cast gives null if TagLib holds that frame as another class.
  const auto* popularity =
      id3 != nullptr && !id3->frameListMap()["POPM"].isEmpty()
          ? dynamic_cast<const TagLib::ID3v2::PopularimeterFrame*>(id3->frameListMap()["POPM"].front())
          : nullptr;
  // A rating of 0 is written both for a song without a popularimeter and for one whose
  // popularimeter says 0.
  Field(row, std::to_string(popularity != nullptr ? popularity->rating() : 0));
  // These four numbers come last, so a song without audio properties has a shorter row but no
  // shifted fields.
  if (const TagLib::AudioProperties* audio = file.audioProperties()) {
    for (const int number :
         {audio->lengthInMilliseconds(), audio->bitrate(), audio->sampleRate(), audio->channels()}) {
      Field(row, std::to_string(number));
    }
  }
  return row;
}

// Case-sensitive: "a.JPG" is passed over. The size test guards the subtraction, which would wrap
// for a short name.
bool EndsWith(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER OUTPUT\n", argv[0]);
    return 2;
  }
  // Keeps Exiv2's warnings about odd metadata off standard error; errors still arrive as
  // exceptions.
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  DIR* dir = opendir(argv[1]);
  // Mode "x" refuses an output file that already exists.
  FILE* out = std::fopen(argv[2], "wx");
  if (dir == nullptr || out == nullptr) {
    std::perror("media_floor");
    return 1;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    const std::string path = std::string(argv[1]) + "/" + entry->d_name;
    std::string row;
    // The try block lies inside the loop so that one unreadable file costs only its own row and
    // the run goes on with the next entry.
    try {
      if (EndsWith(name, ".jpg")) row = PhotoRow(path);
      if (EndsWith(name, ".mp3")) row = SongRow(path);
    } catch (const std::exception&) {
    }
    if (row.empty()) continue;
    // The comma after the name is added here because Field leaves it out before a row's first
    // field.
    row = "\"" + std::string(name) + "\"," + row + "\r\n";
    std::fwrite(row.data(), 1, row.size(), stdout);
    std::fflush(stdout);
    std::fwrite(row.data(), 1, row.size(), out);
    std::fflush(out);
  }
  closedir(dir);
  return std::fclose(out) == 0 ? 0 : 1;
}
