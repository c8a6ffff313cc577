// The least that any exporter of a folder's photo and music columns must do: read the folder, and
// for each photo (Exiv2) or song (TagLib, fast audio properties) open it with the library, read the
// same fields as foldercsv's media columns, and write one row to standard output and to a file,
// each written out at every line break. The fields are printed raw, without the columns' forms.
#include <dirent.h>

#include <cstdio>
#include <string>
#include <string_view>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

namespace {

constexpr const char* kImageKeys[] = {
    "Exif.Photo.DateTimeOriginal",
    "Exif.Image.XPKeywords",
    "Exif.Image.Artist",
    "Exif.Image.XPAuthor",
    "Exif.Image.XPTitle",
    "Exif.Image.ImageDescription",
    "Exif.Image.XPComment",
    "Exif.Photo.UserComment",
    "Exif.Image.Copyright",
    "Exif.Image.Model",
    "Exif.Image.Make",
    "Exif.Image.XResolution",
    "Exif.Image.YResolution",
    "Exif.Image.ResolutionUnit",
    "Exif.Photo.FNumber",
    "Exif.Photo.ExposureTime",
    "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.FocalLength",
    "Exif.Image.Orientation",
};
constexpr const char* kXmpKeys[] = {"Xmp.exif.DateTimeOriginal", "Xmp.dc.subject", "Xmp.dc.creator",
                                    "Xmp.dc.title", "Xmp.dc.rights"};

void Field(std::string& row, std::string_view value) {
  if (!row.empty()) row += ',';
  row += '"';
  row += value;
  row += '"';
}

std::string PhotoRow(const std::string& path) {
  std::string row;
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  Field(row, std::to_string(image->pixelWidth()) + " x " + std::to_string(image->pixelHeight()));
  const Exiv2::ExifData& exif = image->exifData();
  for (const char* key : kImageKeys) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    Field(row, found != exif.end() ? found->toString() : "");
  }
  const Exiv2::XmpData& xmp = image->xmpData();
  for (const char* key : kXmpKeys) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    Field(row, found != xmp.end() ? found->toString() : "");
  }
  const Exiv2::IptcData& iptc = image->iptcData();
  const auto keywords = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
  Field(row, keywords != iptc.end() ? keywords->toString() : "");
  return row;
}

std::string SongRow(const std::string& path) {
  std::string row;
  TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Fast);
  if (file.isNull() || file.tag() == nullptr) return row;
  const TagLib::Tag& tag = *file.tag();
  const TagLib::PropertyMap properties = file.file()->properties();
  for (const TagLib::String& text : {tag.title(), tag.album(), tag.genre(), tag.comment()}) {
    Field(row, text.to8Bit(true));
  }
  Field(row, std::to_string(tag.year()));
  Field(row, std::to_string(tag.track()));
  for (const char* key : {"ARTIST", "ALBUMARTIST", "COMPOSER", "DISCNUMBER", "COPYRIGHT"}) {
    const auto found = properties.find(key);
    Field(row, found != properties.end() ? found->second.toString("; ").to8Bit(true) : "");
  }
  if (const TagLib::AudioProperties* audio = file.audioProperties()) {
    for (const int number :
         {audio->lengthInMilliseconds(), audio->bitrate(), audio->sampleRate(), audio->channels()}) {
      Field(row, std::to_string(number));
    }
  }
  return row;
}

bool EndsWith(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER OUTPUT\n", argv[0]);
    return 2;
  }
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  DIR* dir = opendir(argv[1]);
  FILE* out = std::fopen(argv[2], "wx");
  if (dir == nullptr || out == nullptr) {
    std::perror("media_floor");
    return 1;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    const std::string path = std::string(argv[1]) + "/" + entry->d_name;
    std::string row;
    try {
      if (EndsWith(name, ".jpg")) row = PhotoRow(path);
      if (EndsWith(name, ".mp3")) row = SongRow(path);
    } catch (const std::exception&) {
    }
    if (row.empty()) continue;
    row = "\"" + std::string(name) + "\"," + row + "\r\n";
    std::fwrite(row.data(), 1, row.size(), stdout);
    std::fflush(stdout);
    std::fwrite(row.data(), 1, row.size(), out);
    std::fflush(out);
  }
  closedir(dir);
  return std::fclose(out) == 0 ? 0 : 1;
}
