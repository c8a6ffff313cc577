// The image reader: Exiv2 reads EXIF, XMP and IPTC and the pixel size, through our descriptor.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

// Exiv2 0.27 hands images over in std::auto_ptr, which the standard deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "shell/descriptor_reader_posix.h"
#include "shell/media_forms.h"
#include "shell/media_reader_posix.h"
#include "shell/media_types_posix.h"

namespace foldercsv {
namespace {

/// Exiv2's input, read from a descriptor of ours: reads through a DescriptorReader, maps
/// read-only, never writes.
class DescriptorIo final : public Exiv2::BasicIo {
 public:
  DescriptorIo(int fd, long size) : reader_(fd, size), size_(size) {}
  ~DescriptorIo() override { munmap(); }

  int open() override {
    position_ = 0;
    eof_ = false;
    return 0;
  }
  int close() override { return munmap(); }
  long write(const Exiv2::byte*, long) override { return 0; }
  long write(Exiv2::BasicIo&) override { return 0; }
  int putb(Exiv2::byte) override { return EOF; }

  Exiv2::DataBuf read(long count) override {
    // A length field's claim allocates no more than the file holds.
    Exiv2::DataBuf buffer(std::clamp(count, 0L, size_ - std::min(position_, size_)));
    buffer.size_ = read(buffer.pData_, buffer.size_);
    return buffer;
  }

  long read(Exiv2::byte* buffer, long count) override {
    if (count <= 0) return 0;
    const auto done = static_cast<long>(reader_.ReadAt(position_, buffer, static_cast<std::size_t>(count)));
    position_ += done;
    if (done < count) eof_ = true;
    return done;
  }

  int getb() override {
    Exiv2::byte byte = 0;
    return read(&byte, 1) == 1 ? byte : EOF;
  }

  void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerTransferFailed); }

  int seek(long offset, Position from) override {
    const long base = from == beg ? 0 : from == cur ? position_ : size_;
    if (offset > 0 ? base > size_ - offset : base < -offset) {
      eof_ = true;
      return 1;
    }
    position_ = base + offset;
    eof_ = false;
    return 0;
  }

  Exiv2::byte* mmap(bool writeable) override {
    if (writeable || size_ <= 0) throw Exiv2::Error(Exiv2::kerCallFailed);
    if (map_ == nullptr) {
      void* map = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, reader_.fd(), 0);
      if (map == MAP_FAILED) throw Exiv2::Error(Exiv2::kerCallFailed);
      map_ = static_cast<Exiv2::byte*>(map);
    }
    return map_;
  }

  int munmap() override {
    if (map_ != nullptr) ::munmap(map_, static_cast<std::size_t>(size_));
    map_ = nullptr;
    return 0;
  }

  long tell() const override { return position_; }
  std::size_t size() const override { return static_cast<std::size_t>(size_); }
  bool isopen() const override { return true; }
  int error() const override { return 0; }
  bool eof() const override { return eof_; }
  std::string path() const override { return {}; }

 private:
  DescriptorReader reader_;
  long size_;
  long position_ = 0;
  bool eof_ = false;
  Exiv2::byte* map_ = nullptr;
};

/// The datum of `key`, or null.
const Exiv2::Metadatum* Find(const Exiv2::ExifData& exif, const char* key) {
  const auto found = exif.findKey(Exiv2::ExifKey(key));
  return found != exif.end() ? &*found : nullptr;
}

const Exiv2::Metadatum* Find(const Exiv2::XmpData& xmp, const char* key) {
  const auto found = xmp.findKey(Exiv2::XmpKey(key));
  return found != xmp.end() ? &*found : nullptr;
}

/// A datum's value as it is stored, in bytes.
std::string Bytes(const Exiv2::Metadatum& datum) {
  std::string bytes(datum.size(), '\0');
  datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
  return bytes;
}

/// A text datum's value: an EXIF string, or one value of XMP or IPTC.
std::wstring Text(const Exiv2::Metadatum* datum) {
  return datum != nullptr ? DecodeExifText(datum->toString()) : std::wstring();
}

/// A Windows XP* tag's text.
std::wstring XpText(const Exiv2::Metadatum* datum) {
  return datum != nullptr ? DecodeUtf16Le(Bytes(*datum)) : std::wstring();
}

/// The values of a Windows XP* tag that holds a list separated by semicolons.
std::vector<std::wstring> XpList(const Exiv2::Metadatum* datum) {
  std::vector<std::wstring> values;
  const std::wstring text = XpText(datum);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(L';', start), text.size());
    std::wstring value = text.substr(start, end - start);
    value.erase(0, value.find_first_not_of(L' '));
    value.erase(value.find_last_not_of(L' ') + 1);
    if (!value.empty()) values.push_back(std::move(value));
    start = end + 1;
  }
  return values;
}

/// An XMP language alternative's default text (else its first).
std::wstring XmpLanguageText(const Exiv2::XmpData& xmp, const char* key) {
  const Exiv2::Metadatum* datum = Find(xmp, key);
  if (datum == nullptr) return {};
  const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&datum->value());
  if (alternatives == nullptr || alternatives->value_.empty()) return Text(datum);
  const auto fallback = alternatives->value_.find("x-default");
  return DecodeExifText(fallback != alternatives->value_.end() ? fallback->second
                                                               : alternatives->value_.begin()->second);
}

/// An XMP array's values (a bag or a sequence), or its one value.
std::vector<std::wstring> XmpList(const Exiv2::XmpData& xmp, const char* key) {
  std::vector<std::wstring> values;
  const Exiv2::Metadatum* datum = Find(xmp, key);
  if (datum == nullptr) return values;
  for (long i = 0; i < datum->count(); ++i) {
    std::wstring value = DecodeExifText(datum->toString(i));
    if (!value.empty()) values.push_back(std::move(value));
  }
  return values;
}

/// Every value of a repeatable IPTC dataset.
std::vector<std::wstring> IptcList(const Exiv2::IptcData& iptc, const char* key) {
  std::vector<std::wstring> values;
  const Exiv2::IptcKey wanted(key);
  for (const Exiv2::Iptcdatum& datum : iptc) {
    if (datum.tag() != wanted.tag() || datum.record() != wanted.record()) continue;
    std::wstring value = Text(&datum);
    if (!value.empty()) values.push_back(std::move(value));
  }
  return values;
}

Rational RationalOf(const Exiv2::Metadatum* datum) {
  if (datum == nullptr || datum->count() == 0) return {};
  const Exiv2::Rational value = datum->toRational(0);
  return {value.first, value.second};
}

std::int64_t NumberOf(const Exiv2::Metadatum* datum) {
  return datum != nullptr && datum->count() > 0 ? datum->toLong(0) : 0;
}

/// A recorded text of bytes, each as the character of its value.
std::wstring Latin1(const std::string& bytes) { return std::wstring(bytes.begin(), bytes.end()); }

/// The first of `texts` that is not empty.
std::wstring FirstOf(std::initializer_list<std::wstring> texts) {
  for (const std::wstring& text : texts) {
    if (!text.empty()) return text;
  }
  return {};
}

/// The first of `lists` that is not empty.
std::vector<std::wstring> FirstOf(std::initializer_list<std::vector<std::wstring>> lists) {
  for (const std::vector<std::wstring>& list : lists) {
    if (!list.empty()) return list;
  }
  return {};
}

void ReadExif(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp, const Exiv2::IptcData& iptc,
              PropertyList& values) {
  const Exiv2::Metadatum* taken = Find(exif, "Exif.Photo.DateTimeOriginal");
  if (taken == nullptr) taken = Find(xmp, "Xmp.exif.DateTimeOriginal");
  if (taken != nullptr) values.Add(Property::kDateTaken, Latin1(taken->toString()));
  values.AddEach(Property::kTags,
                 FirstOf({XmpList(xmp, "Xmp.dc.subject"), XpList(Find(exif, "Exif.Image.XPKeywords")),
                          IptcList(iptc, "Iptc.Application2.Keywords")}));
  const std::wstring artist = Text(Find(exif, "Exif.Image.Artist"));
  values.AddEach(Property::kAuthors,
                 FirstOf({artist.empty() ? std::vector<std::wstring>() : std::vector<std::wstring>{artist},
                          XpList(Find(exif, "Exif.Image.XPAuthor")), XmpList(xmp, "Xmp.dc.creator")}));
  values.Add(Property::kTitle,
             FirstOf({XpText(Find(exif, "Exif.Image.XPTitle")), XmpLanguageText(xmp, "Xmp.dc.title"),
                      Text(Find(exif, "Exif.Image.ImageDescription"))}));
  const Exiv2::Metadatum* user_comment = Find(exif, "Exif.Photo.UserComment");
  const auto* comment =
      user_comment != nullptr ? dynamic_cast<const Exiv2::CommentValue*>(&user_comment->value()) : nullptr;
  values.Add(Property::kComments,
             FirstOf({XpText(Find(exif, "Exif.Image.XPComment")),
                      comment != nullptr ? DecodeExifText(comment->comment()) : Text(user_comment)}));
  values.Add(Property::kCopyright,
             FirstOf({Text(Find(exif, "Exif.Image.Copyright")), XmpLanguageText(xmp, "Xmp.dc.rights")}));
  values.Add(Property::kCameraModel, Text(Find(exif, "Exif.Image.Model")));
  values.Add(Property::kCameraMaker, Text(Find(exif, "Exif.Image.Make")));
  values.Add(Property::kHorizontalResolution, RationalOf(Find(exif, "Exif.Image.XResolution")));
  values.Add(Property::kVerticalResolution, RationalOf(Find(exif, "Exif.Image.YResolution")));
  values.Add(Property::kResolutionUnit, NumberOf(Find(exif, "Exif.Image.ResolutionUnit")));
  values.Add(Property::kFStop, RationalOf(Find(exif, "Exif.Photo.FNumber")));
  values.Add(Property::kExposureTime, RationalOf(Find(exif, "Exif.Photo.ExposureTime")));
  values.Add(Property::kFocalLength, RationalOf(Find(exif, "Exif.Photo.FocalLength")));
  values.Add(Property::kIsoSpeed, NumberOf(Find(exif, "Exif.Photo.ISOSpeedRatings")));
  values.Add(Property::kOrientation, NumberOf(Find(exif, "Exif.Image.Orientation")));
}

class Exiv2Reader final : public MediaReader {
 public:
  Exiv2Reader() {
    // Exiv2 reports what it finds wrong in a file on standard error, which is not ours to use.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
    Exiv2::enableBMFF(true);
  }

  bool Reads(std::string_view content_type) const override { return Holds(kImageTypes, content_type); }

  void Read(int fd, std::string_view, PropertyList& values) override {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return;
    Exiv2::BasicIo::AutoPtr io(new DescriptorIo(fd, static_cast<long>(status.st_size)));
    // Asked first, so that a file of no known type costs no exception.
    const int type = Exiv2::ImageFactory::getType(*io);
    if (type == Exiv2::ImageType::none) return;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    if (image.get() == nullptr) return;
    image->readMetadata();
    // A size with a dimension out of range (a PNG's claim of 2^31 columns) is no size.
    if (image->pixelWidth() > 0 && image->pixelHeight() > 0) {
      values.Add(Property::kWidth, std::int64_t{image->pixelWidth()});
      values.Add(Property::kHeight, std::int64_t{image->pixelHeight()});
    }
    ReadExif(image->exifData(), image->xmpData(), image->iptcData(), values);
  }
};

}  // namespace

std::unique_ptr<MediaReader> MakeExiv2Reader() { return std::make_unique<Exiv2Reader>(); }

}  // namespace foldercsv

#pragma GCC diagnostic pop
