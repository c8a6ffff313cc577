// The image reader: Exiv2 reads EXIF, XMP and IPTC and the pixel size, through our descriptor.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Exiv2 0.27 hands images over in std::auto_ptr, which the standard deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#ifdef FOLDERCSV_HEIF
#include <libheif/heif.h>
#endif
#include <exiv2/exiv2.hpp>

#include "shell/linux/media/media_forms.h"
#include "shell/linux/media/media_reader_posix.h"
#include "shell/linux/media/media_types_posix.h"
#include "shell/linux/media/readers/descriptor_reader_posix.h"

namespace foldercsv {
namespace {

/// How much of a file Exiv2's TIFF parser may have in memory: all of a file that is not TIFF
/// inside (a Canon CRW), or the directories and values of one that is.
constexpr std::int64_t kCopyBudget = 64 << 20;

/// The first bytes of a TIFF-structured file copied whole: its header, and the first directory
/// of most cameras' files with its values.
constexpr std::int64_t kTiffHead = 64 << 10;

/// The byte size of one value of TIFF field type `type`; 0 for a type that TIFF does not define.
std::int64_t TiffTypeSize(std::uint16_t type) {
  static constexpr std::int64_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

/// The TIFF tags whose values are the offsets of further directories (SubIFDs, EXIF, GPS and
/// interoperability).
bool PointsToDirectories(std::uint16_t tag) {
  return tag == 0x14A || tag == 0x8769 || tag == 0x8825 || tag == 0xA005;
}

/// A copy, in memory of our own, of the parts of a file that Exiv2 reads through BasicIo::mmap.
/// Its TIFF parser wants the whole file at one address; a mapping of the file would end the run
/// with SIGBUS when another process cuts the file meanwhile. So an anonymous mapping of the
/// file's size holds the bytes read through the descriptor: for a TIFF-structured file (TIFF and
/// the raw formats) its directories and the values they point to, followed from the header as the
/// parser follows them; for any other (a Canon CRW), the whole file, up to kCopyBudget. The rest
/// reads as zeros and takes no memory.
class FileCopy {
 public:
  FileCopy(DescriptorReader& reader, std::int64_t size) : reader_(reader), size_(size) {
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) throw Exiv2::Error(Exiv2::kerCallFailed);
    bytes_ = static_cast<Exiv2::byte*>(map);
    Copy(0, kTiffHead);
    const bool tiff = (bytes_[0] == 'I' || bytes_[0] == 'M') && bytes_[1] == bytes_[0] &&
                      (size_ < 14 || std::memcmp(bytes_ + 6, "HEAPCCDR", 8) != 0);
    if (tiff) {
      CopyDirectories();
    } else {
      if (size_ > kCopyBudget) throw Exiv2::Error(Exiv2::kerCallFailed);
      Copy(0, size_);
    }
  }
  FileCopy(const FileCopy&) = delete;
  FileCopy& operator=(const FileCopy&) = delete;
  ~FileCopy() { ::munmap(bytes_, static_cast<std::size_t>(size_)); }

  Exiv2::byte* bytes() const { return bytes_; }

 private:
  /// Reads `length` bytes at `offset` into the copy, as far as the file and the budget reach.
  void Copy(std::int64_t offset, std::int64_t length) {
    if (offset < 0 || offset >= size_ || length <= 0) return;
    length = std::min({length, size_ - offset, kCopyBudget - copied_});
    if (length <= 0) return;
    copied_ += length;
    reader_.ReadAt(offset, bytes_ + offset, static_cast<std::size_t>(length));
  }

  /// The number of `width` bytes (2 or 4) at `offset` in the copy, in the file's byte order.
  std::uint32_t Number(std::int64_t offset, int width) const {
    if (offset < 0 || offset > size_ - width) return 0;
    std::uint32_t number = 0;
    for (int i = 0; i < width; ++i) {
      const int at = bytes_[0] == 'M' ? i : width - 1 - i;
      number = number << 8 | bytes_[offset + at];
    }
    return number;
  }

  /// Copies each directory reachable from the header, with the values that do not fit in its
  /// entries, each directory once.
  void CopyDirectories() {
    std::vector<std::int64_t> pending{Number(4, 4)};
    std::vector<std::int64_t> seen;
    while (!pending.empty() && seen.size() < 256) {
      const std::int64_t at = pending.back();
      pending.pop_back();
      if (at < 8 || std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
      seen.push_back(at);
      Copy(at, 2);
      const std::int64_t count = Number(at, 2);
      Copy(at + 2, count * 12 + 4);
      for (std::int64_t entry = at + 2; entry < at + 2 + count * 12; entry += 12) {
        const auto tag = static_cast<std::uint16_t>(Number(entry, 2));
        const std::int64_t values = Number(entry + 4, 4);
        const std::int64_t length = TiffTypeSize(static_cast<std::uint16_t>(Number(entry + 2, 2))) * values;
        const std::int64_t value = length > 4 ? Number(entry + 8, 4) : entry + 8;
        if (length > 4) Copy(value, length);
        if (!PointsToDirectories(tag)) continue;
        for (std::int64_t i = 0; i < std::min<std::int64_t>(values, 32); ++i)
          pending.push_back(Number(value + 4 * i, 4));
      }
      pending.push_back(Number(at + 2 + count * 12, 4));
    }
  }

  DescriptorReader& reader_;
  std::int64_t size_;
  std::int64_t copied_ = 0;
  Exiv2::byte* bytes_ = nullptr;
};

/// Exiv2's input, read from a descriptor of ours: reads through a DescriptorReader, never maps
/// the file, never writes.
class DescriptorIo final : public Exiv2::BasicIo {
 public:
  /// `name` is what path() gives: Exiv2 knows a TGA file, which has no signature, by its name.
  DescriptorIo(int fd, long size, std::string name)
      : reader_(fd, size), size_(size), name_(std::move(name)) {}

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
    if (copy_ == nullptr) copy_ = std::make_unique<FileCopy>(reader_, size_);
    return copy_->bytes();
  }

  int munmap() override {
    copy_.reset();
    return 0;
  }

  long tell() const override { return position_; }
  std::size_t size() const override { return static_cast<std::size_t>(size_); }
  bool isopen() const override { return true; }
  int error() const override { return 0; }
  bool eof() const override { return eof_; }
  std::string path() const override { return name_; }

 private:
  DescriptorReader reader_;
  long size_;
  long position_ = 0;
  bool eof_ = false;
  std::string name_;
  std::unique_ptr<FileCopy> copy_;
};

/// A photo's EXIF data, its data found by key without the library's search: that builds and
/// parses a key and compares it as text with every datum's, which for the fifty-odd keys that a
/// photo's columns read took as long as the rest of the reading.
class ExifIndex {
 public:
  explicit ExifIndex(const Exiv2::ExifData& data) {
    tags_.reserve(static_cast<std::size_t>(data.count()));
    for (const Exiv2::Exifdatum& datum : data) tags_.push_back({TagOf(datum.ifdId(), datum.tag()), &datum});
  }

  /// The first datum of `key` (such as `Exif.Photo.FNumber`), or null.
  const Exiv2::Metadatum* Find(const char* key) const {
    if (tags_.empty()) return nullptr;
    const std::uint32_t tag = TagOfKey(key);
    for (const auto& [datum_tag, datum] : tags_) {
      if (datum_tag == tag) return datum;
    }
    return nullptr;
  }

 private:
  static std::uint32_t TagOf(int directory, std::uint16_t tag) {
    return static_cast<std::uint32_t>(directory) << 16 | tag;
  }

  /// The directory and tag that `key` names, parsed once a process; none for a key that Exiv2
  /// does not know.
  static std::uint32_t TagOfKey(const char* key) {
    static std::map<std::string, std::uint32_t, std::less<>> known;
    const auto found = known.find(std::string_view(key));
    if (found != known.end()) return found->second;
    std::uint32_t tag = kNoTag;
    try {
      const Exiv2::ExifKey parsed(key);
      tag = TagOf(parsed.ifdId(), parsed.tag());
    } catch (const Exiv2::AnyError&) {
    }
    return known.emplace(key, tag).first->second;
  }

  /// No datum's: a directory number past Exiv2's.
  static constexpr std::uint32_t kNoTag = 0xFFFFFFFF;

  std::vector<std::pair<std::uint32_t, const Exiv2::Exifdatum*>> tags_;
};

/// A photo's XMP data, each datum's key made once (the library's search makes every datum's key
/// again for each key looked up).
class XmpIndex {
 public:
  explicit XmpIndex(const Exiv2::XmpData& data) {
    keys_.reserve(static_cast<std::size_t>(data.count()));
    for (const Exiv2::Xmpdatum& datum : data) keys_.push_back({datum.key(), &datum});
  }

  /// The first datum of `key` (such as `Xmp.dc.title`), or null.
  const Exiv2::Metadatum* Find(std::string_view key) const {
    for (const auto& [datum_key, datum] : keys_) {
      if (datum_key == key) return datum;
    }
    return nullptr;
  }

 private:
  std::vector<std::pair<std::string, const Exiv2::Xmpdatum*>> keys_;
};

/// The datum of `key`, or null.
const Exiv2::Metadatum* Find(const ExifIndex& exif, const char* key) { return exif.Find(key); }

const Exiv2::Metadatum* Find(const XmpIndex& xmp, const char* key) { return xmp.Find(key); }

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
std::wstring XmpLanguageText(const XmpIndex& xmp, const char* key) {
  const Exiv2::Metadatum* datum = Find(xmp, key);
  if (datum == nullptr) return {};
  const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&datum->value());
  if (alternatives == nullptr || alternatives->value_.empty()) return Text(datum);
  const auto fallback = alternatives->value_.find("x-default");
  return DecodeExifText(fallback != alternatives->value_.end() ? fallback->second
                                                               : alternatives->value_.begin()->second);
}

/// An XMP array's values (a bag or a sequence), or its one value.
std::vector<std::wstring> XmpList(const XmpIndex& xmp, const char* key) {
  std::vector<std::wstring> values;
  const Exiv2::Metadatum* datum = Find(xmp, key);
  if (datum == nullptr) return values;
  for (long i = 0; i < datum->count(); ++i) {
    std::wstring value = DecodeExifText(datum->toString(i));
    if (!value.empty()) values.push_back(std::move(value));
  }
  return values;
}

const Exiv2::Metadatum* Find(const Exiv2::IptcData& iptc, const char* key) {
  if (iptc.empty()) return nullptr;
  const auto found = iptc.findKey(Exiv2::IptcKey(key));
  return found != iptc.end() ? &*found : nullptr;
}

/// Every value of a repeatable IPTC dataset.
std::vector<std::wstring> IptcList(const Exiv2::IptcData& iptc, const char* key) {
  std::vector<std::wstring> values;
  if (iptc.empty()) return values;
  const Exiv2::IptcKey wanted(key);
  for (const Exiv2::Iptcdatum& datum : iptc) {
    if (datum.tag() != wanted.tag() || datum.record() != wanted.record()) continue;
    std::wstring value = Text(&datum);
    if (!value.empty()) values.push_back(std::move(value));
  }
  return values;
}

/// IPTC's date created with its time created, as XMP writes a date (`2019-07-14T15:30:45+02:00`).
std::string IptcDate(const Exiv2::IptcData& iptc) {
  const Exiv2::Metadatum* date = Find(iptc, "Iptc.Application2.DateCreated");
  if (date == nullptr) return {};
  const Exiv2::Metadatum* time = Find(iptc, "Iptc.Application2.TimeCreated");
  return time != nullptr ? date->toString() + 'T' + time->toString() : date->toString();
}

std::string Recorded(const Exiv2::Metadatum* datum) {
  return datum != nullptr ? datum->toString() : std::string();
}

/// A one-value list of `text`, or none.
std::vector<std::wstring> ListOf(std::wstring text) {
  return text.empty() ? std::vector<std::wstring>() : std::vector<std::wstring>{std::move(text)};
}

Rational RationalOf(const Exiv2::Metadatum* datum) {
  if (datum == nullptr || datum->count() == 0) return {};
  const Exiv2::Rational value = datum->toRational(0);
  return {value.first, value.second};
}

std::int64_t NumberOf(const Exiv2::Metadatum* datum) {
  return datum != nullptr && datum->count() > 0 ? datum->toLong(0) : 0;
}

template <typename Value>
bool Has(const Value& value) {
  return !value.empty();
}
bool Has(Rational value) { return value.denominator != 0; }
bool Has(std::int64_t value) { return value != 0; }

/// The first of `values` that the file has, in the order of the Windows photo metadata policy.
template <typename Value>
Value FirstOf(std::initializer_list<Value> values) {
  for (const Value& value : values) {
    if (Has(value)) return value;
  }
  return {};
}

/// The texts, each from the first of the EXIF, IPTC and XMP fields that Windows reads for it.
void ReadTexts(const ExifIndex& exif, const XmpIndex& xmp, const Exiv2::IptcData& iptc,
               PropertyList& values) {
  const std::string taken = FirstOf<std::string>({Recorded(Find(exif, "Exif.Photo.DateTimeOriginal")),
                                                  IptcDate(iptc), Recorded(Find(xmp, "Xmp.xmp.CreateDate")),
                                                  Recorded(Find(exif, "Exif.Photo.DateTimeDigitized")),
                                                  Recorded(Find(xmp, "Xmp.exif.DateTimeOriginal"))});
  values.Add(Property::kDateTaken, std::wstring(taken.begin(), taken.end()));
  values.AddEach(Property::kTags,
                 FirstOf({XmpList(xmp, "Xmp.dc.subject"), IptcList(iptc, "Iptc.Application2.Keywords"),
                          XpList(Find(exif, "Exif.Image.XPKeywords"))}));
  values.AddEach(
      Property::kAuthors,
      FirstOf({ListOf(Text(Find(exif, "Exif.Image.Artist"))), IptcList(iptc, "Iptc.Application2.Byline"),
               XmpList(xmp, "Xmp.dc.creator"), XpList(Find(exif, "Exif.Image.XPAuthor")),
               ListOf(Text(Find(xmp, "Xmp.tiff.Artist")))}));
  const Exiv2::Metadatum* user_comment = Find(exif, "Exif.Photo.UserComment");
  const auto* comment =
      user_comment != nullptr ? dynamic_cast<const Exiv2::CommentValue*>(&user_comment->value()) : nullptr;
  const std::wstring user_text = comment != nullptr ? DecodeExifText(comment->comment()) : Text(user_comment);
  const std::wstring xmp_comment = XmpLanguageText(xmp, "Xmp.exif.UserComment");
  values.Add(
      Property::kTitle,
      FirstOf({XpText(Find(exif, "Exif.Image.XPTitle")), XmpLanguageText(xmp, "Xmp.dc.title"), user_text,
               Text(Find(exif, "Exif.Image.ImageDescription")), Text(Find(iptc, "Iptc.Application2.Caption")),
               XmpLanguageText(xmp, "Xmp.dc.description"), xmp_comment}));
  values.Add(Property::kComments,
             FirstOf({XpText(Find(exif, "Exif.Image.XPComment")), user_text, xmp_comment}));
  values.Add(Property::kCopyright, FirstOf({Text(Find(exif, "Exif.Image.Copyright")),
                                            Text(Find(iptc, "Iptc.Application2.Copyright")),
                                            XmpLanguageText(xmp, "Xmp.dc.rights")}));
  values.Add(Property::kCameraModel,
             FirstOf({Text(Find(exif, "Exif.Image.Model")), Text(Find(xmp, "Xmp.tiff.Model"))}));
  values.Add(Property::kCameraMaker,
             FirstOf({Text(Find(exif, "Exif.Image.Make")), Text(Find(xmp, "Xmp.tiff.Make"))}));
}

/// The stars of a rating of 1 to 5 (xmp:Rating, which may be a real number, and EXIF Rating); 0
/// for none, 0 itself, or -1, XMP's mark of a rejected photo.
std::int64_t StarsOf(const Exiv2::Metadatum* datum) {
  if (datum == nullptr || datum->count() == 0) return 0;
  const float rating = datum->toFloat(0);
  return rating >= 0.5F && rating < 5.5F ? static_cast<std::int64_t>(rating + 0.5F) : 0;
}

/// The Rating, from the star forms before the percentage forms.
void ReadRating(const ExifIndex& exif, const XmpIndex& xmp, PropertyList& values) {
  const std::int64_t stars =
      FirstOf({StarsOf(Find(xmp, "Xmp.xmp.Rating")), StarsOf(Find(exif, "Exif.Image.Rating")),
               StarsOfPercent(NumberOf(Find(xmp, "Xmp.MicrosoftPhoto.Rating"))),
               StarsOfPercent(NumberOf(Find(exif, "Exif.Image.RatingPercent")))});
  values.Add(Property::kRating, stars);
}

/// The camera settings and the resolution, each from EXIF, else from XMP.
void ReadSettings(const ExifIndex& exif, const XmpIndex& xmp, PropertyList& values) {
  values.Add(Property::kFStop, FirstOf({RationalOf(Find(exif, "Exif.Photo.FNumber")),
                                        RationalOf(Find(xmp, "Xmp.exif.FNumber"))}));
  values.Add(Property::kExposureTime, FirstOf({RationalOf(Find(exif, "Exif.Photo.ExposureTime")),
                                               RationalOf(Find(xmp, "Xmp.exif.ExposureTime"))}));
  values.Add(Property::kFocalLength, FirstOf({RationalOf(Find(exif, "Exif.Photo.FocalLength")),
                                              RationalOf(Find(xmp, "Xmp.exif.FocalLength"))}));
  values.Add(Property::kIsoSpeed, FirstOf({NumberOf(Find(exif, "Exif.Photo.ISOSpeedRatings")),
                                           NumberOf(Find(xmp, "Xmp.exif.ISOSpeedRatings")),
                                           NumberOf(Find(xmp, "Xmp.exif.ISOSpeed"))}));
  values.Add(Property::kOrientation, FirstOf({NumberOf(Find(exif, "Exif.Image.Orientation")),
                                              NumberOf(Find(xmp, "Xmp.tiff.Orientation"))}));
  // The unit goes with the resolution it was found beside.
  const bool in_exif = Find(exif, "Exif.Image.XResolution") != nullptr;
  const char* const prefix = in_exif ? "Exif.Image." : "Xmp.tiff.";
  const auto field = [&](const char* name) {
    const std::string key = prefix + std::string(name);
    return in_exif ? Find(exif, key.c_str()) : Find(xmp, key.c_str());
  };
  values.Add(Property::kHorizontalResolution, RationalOf(field("XResolution")));
  values.Add(Property::kVerticalResolution, RationalOf(field("YResolution")));
  values.Add(Property::kResolutionUnit, NumberOf(field("ResolutionUnit")));
}

/// The datum of `exif_key`, else that of `xmp_key`; null when neither is there.
const Exiv2::Metadatum* FindEither(const ExifIndex& exif, const char* exif_key, const XmpIndex& xmp,
                                   const char* xmp_key) {
  const Exiv2::Metadatum* datum = Find(exif, exif_key);
  return datum != nullptr && datum->count() > 0 ? datum : Find(xmp, xmp_key);
}

/// Adds the enumerated value of `datum`, where it has one.
void AddCode(PropertyList& values, Property property, const Exiv2::Metadatum* datum) {
  if (datum != nullptr && datum->count() > 0) values.AddCode(property, datum->toLong(0));
}

/// EXIF's version, four ASCII digits stored as bytes (`0232`).
std::wstring ExifVersion(const Exiv2::Metadatum* datum) {
  if (datum == nullptr) return {};
  if (datum->typeId() == Exiv2::undefined) return DecodeExifText(Bytes(*datum));
  return Text(datum);
}

/// Degrees, minutes and seconds as EXIF's three rationals, in millionths of a degree, negative
/// where `reference` is `negative` (S or W); none unless every part is a number.
Rational DegreesOf(const Exiv2::Metadatum* datum, const Exiv2::Metadatum* reference, char negative) {
  if (datum == nullptr || datum->count() != 3) return {};
  double degrees = 0;
  for (long i = 0; i < 3; ++i) {
    const Exiv2::Rational part = datum->toRational(i);
    if (part.second <= 0 || part.first < 0) return {};
    degrees += static_cast<double>(part.first) / part.second / (i == 0 ? 1 : i == 1 ? 60 : 3600);
  }
  if (degrees > 180) return {};
  const std::string side = Recorded(reference);
  const double sign = !side.empty() && side[0] == negative ? -1 : 1;
  return {std::llround(sign * degrees * 1e6), 1'000'000};
}

/// XMP's GPS coordinate, `DDD,MM.mmk` or `DDD,MM,SSk` with k N, S, E or W, in millionths of a
/// degree; none for any other form.
Rational XmpDegreesOf(const Exiv2::Metadatum* datum, char negative) {
  const std::string text = Recorded(datum);
  if (text.size() < 4) return {};
  const char side = text.back();
  double parts[3] = {};
  int count = 0;
  const char* at = text.c_str();
  const char* const end = at + text.size() - 1;
  while (at < end && count < 3) {
    char* next = nullptr;
    parts[count++] = std::strtod(at, &next);
    if (next == at || next > end || parts[count - 1] < 0) return {};
    at = next < end && *next == ',' ? next + 1 : next;
  }
  if (at != end || count < 2 || (side != 'N' && side != 'S' && side != 'E' && side != 'W')) return {};
  const double degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
  if (degrees > 180) return {};
  return {std::llround((side == negative ? -1 : 1) * degrees * 1e6), 1'000'000};
}

/// The altitude of `datum`, negative where `reference` says below sea level (1).
Rational AltitudeOf(const Exiv2::Metadatum* datum, const Exiv2::Metadatum* reference) {
  const Rational metres = RationalOf(datum);
  if (metres.denominator <= 0 || metres.numerator < 0) return {};
  return NumberOf(reference) == 1 ? Rational{-metres.numerator, metres.denominator} : metres;
}

/// The GPS position, from EXIF's GPS directory, else from XMP.
void ReadPosition(const ExifIndex& exif, const XmpIndex& xmp, PropertyList& values) {
  values.Add(Property::kLatitude, FirstOf({DegreesOf(Find(exif, "Exif.GPSInfo.GPSLatitude"),
                                                     Find(exif, "Exif.GPSInfo.GPSLatitudeRef"), 'S'),
                                           XmpDegreesOf(Find(xmp, "Xmp.exif.GPSLatitude"), 'S')}));
  values.Add(Property::kLongitude, FirstOf({DegreesOf(Find(exif, "Exif.GPSInfo.GPSLongitude"),
                                                      Find(exif, "Exif.GPSInfo.GPSLongitudeRef"), 'W'),
                                            XmpDegreesOf(Find(xmp, "Xmp.exif.GPSLongitude"), 'W')}));
  values.Add(
      Property::kAltitude,
      FirstOf({AltitudeOf(Find(exif, "Exif.GPSInfo.GPSAltitude"), Find(exif, "Exif.GPSInfo.GPSAltitudeRef")),
               AltitudeOf(Find(xmp, "Xmp.exif.GPSAltitude"), Find(xmp, "Xmp.exif.GPSAltitudeRef"))}));
}

/// The camera's and the lens's details and the program that wrote the file, each from EXIF, else
/// from XMP.
void ReadDetails(const ExifIndex& exif, const XmpIndex& xmp, PropertyList& values) {
  values.Add(Property::kProgramName,
             FirstOf({Text(Find(exif, "Exif.Image.Software")), Text(Find(xmp, "Xmp.xmp.CreatorTool"))}));
  values.Add(Property::kExifVersion, FirstOf({ExifVersion(Find(exif, "Exif.Photo.ExifVersion")),
                                              Text(Find(xmp, "Xmp.exif.ExifVersion"))}));
  values.Add(Property::kExposureBias,
             RationalOf(FindEither(exif, "Exif.Photo.ExposureBiasValue", xmp, "Xmp.exif.ExposureBiasValue")));
  AddCode(values, Property::kExposureProgram,
          FindEither(exif, "Exif.Photo.ExposureProgram", xmp, "Xmp.exif.ExposureProgram"));
  AddCode(values, Property::kFlashMode, Find(exif, "Exif.Photo.Flash"));
  values.Add(Property::kFocalLength35mm, NumberOf(FindEither(exif, "Exif.Photo.FocalLengthIn35mmFilm", xmp,
                                                             "Xmp.exif.FocalLengthIn35mmFilm")));
  values.Add(Property::kLensMaker,
             FirstOf({Text(Find(exif, "Exif.Photo.LensMake")), Text(Find(xmp, "Xmp.exifEX.LensMake"))}));
  values.Add(Property::kLensModel,
             FirstOf({Text(Find(exif, "Exif.Photo.LensModel")), Text(Find(xmp, "Xmp.exifEX.LensModel")),
                      Text(Find(xmp, "Xmp.aux.Lens"))}));
  AddCode(values, Property::kLightSource,
          FindEither(exif, "Exif.Photo.LightSource", xmp, "Xmp.exif.LightSource"));
  values.Add(Property::kMaxAperture,
             RationalOf(FindEither(exif, "Exif.Photo.MaxApertureValue", xmp, "Xmp.exif.MaxApertureValue")));
  AddCode(values, Property::kMeteringMode,
          FindEither(exif, "Exif.Photo.MeteringMode", xmp, "Xmp.exif.MeteringMode"));
  values.Add(Property::kSubjectDistance,
             RationalOf(FindEither(exif, "Exif.Photo.SubjectDistance", xmp, "Xmp.exif.SubjectDistance")));
  AddCode(values, Property::kWhiteBalance,
          FindEither(exif, "Exif.Photo.WhiteBalance", xmp, "Xmp.exif.WhiteBalance"));
  values.Add(Property::kCameraSerialNumber, FirstOf({Text(Find(exif, "Exif.Photo.BodySerialNumber")),
                                                     Text(Find(xmp, "Xmp.exifEX.BodySerialNumber")),
                                                     Text(Find(xmp, "Xmp.aux.SerialNumber"))}));
  ReadPosition(exif, xmp, values);
}

/// `count` bytes of `io` from `offset`, fewer at its end.
std::string BytesAt(Exiv2::BasicIo& io, long offset, long count) {
  std::string bytes;
  if (io.seek(offset, Exiv2::BasicIo::beg) != 0) return bytes;
  bytes.resize(static_cast<std::size_t>(count));
  bytes.resize(static_cast<std::size_t>(io.read(reinterpret_cast<Exiv2::byte*>(bytes.data()), count)));
  return bytes;
}

/// How far into a GIF its blocks are searched for an XMP packet.
constexpr long kGifSearch = 1 << 20;

/// The offset after the data sub-blocks that start at `at` in a GIF, up to `end`.
long SkipSubBlocks(Exiv2::BasicIo& io, long at, long end) {
  while (at < end) {
    const std::string length = BytesAt(io, at, 1);
    if (length.empty()) return end;
    at += 1 + static_cast<unsigned char>(length[0]);
    if (length[0] == 0) return at;
  }
  return end;
}

/// The XMP packet of a GIF (an application extension `XMP DataXMP`, whose data is the packet's
/// bytes as they are, then a trailer that reads as sub-blocks), which Exiv2 does not read; empty
/// when none begins among the blocks of the file's first MiB.
std::string GifXmpPacket(Exiv2::BasicIo& io) {
  const long end = std::min(static_cast<long>(io.size()), kGifSearch);
  const std::string screen = BytesAt(io, 0, 13);
  if (screen.size() < 13) return {};
  const auto flags = static_cast<unsigned char>(screen[10]);
  long at = 13 + ((flags & 0x80) != 0 ? 3L << ((flags & 7) + 1) : 0);
  while (at < end) {
    const std::string block = BytesAt(io, at, 14);
    if (block.size() >= 2 && block[0] == '\x21') {
      if (block.size() == 14 && block.compare(1, 13, "\xFF\x0BXMP DataXMP") == 0) {
        std::string packet = BytesAt(io, at + 14, SkipSubBlocks(io, at + 14, end) - at - 14);
        // The trailer counts down from 0xFF to 0: its first bytes end the packet.
        return packet.substr(0, packet.rfind("\x01\xFF\xFE\xFD"));
      }
      at = SkipSubBlocks(io, at + 2, end);
    } else if (block.size() >= 10 && block[0] == '\x2C') {
      const auto image_flags = static_cast<unsigned char>(block[9]);
      at = SkipSubBlocks(io, at + 11 + ((image_flags & 0x80) != 0 ? 3L << ((image_flags & 7) + 1) : 0), end);
    } else {
      break;
    }
  }
  return {};
}

/// The number of `width` bytes at `at` in `bytes`, big-endian or little-endian.
std::int64_t NumberIn(const std::string& bytes, std::size_t at, int width, bool big_endian) {
  std::int64_t number = 0;
  for (int i = 0; i < width; ++i) {
    number = number << 8 | static_cast<unsigned char>(bytes[at + (big_endian ? i : width - 1 - i)]);
  }
  return number;
}

/// Sets a resolution of `x` and `y` per `unit` (EXIF's ResolutionUnit).
void SetResolution(PropertyList& values, Rational x, Rational y, std::int64_t unit) {
  if (x.numerator <= 0 || y.numerator <= 0) return;
  values.Add(Property::kHorizontalResolution, x);
  values.Add(Property::kVerticalResolution, y);
  values.Add(Property::kResolutionUnit, unit);
}

/// A PNG's pHYs chunk, in pixels per metre; searched for among the chunks before the image data.
void ReadPngDensity(Exiv2::BasicIo& io, PropertyList& values) {
  long at = 8;
  for (int chunk = 0; chunk < 64; ++chunk) {
    const std::string head = BytesAt(io, at, 17);
    if (head.size() < 8 || head.compare(4, 4, "IDAT") == 0 || head.compare(4, 4, "IEND") == 0) return;
    if (head.compare(4, 4, "pHYs") == 0 && head.size() == 17 && head[16] == 1) {
      SetResolution(values, {NumberIn(head, 8, 4, true), 100}, {NumberIn(head, 12, 4, true), 100}, 3);
      return;
    }
    at += 12 + static_cast<long>(NumberIn(head, 0, 4, true));
  }
}

/// A JPEG's bits per pixel: its frame header's sample precision times its components. The
/// segments before it are stepped over by their lengths, as far as the first 1 MiB.
std::int64_t JpegBitDepth(Exiv2::BasicIo& io) {
  long at = 2;
  for (int segment = 0; segment < 256 && at < (1L << 20); ++segment) {
    const std::string head = BytesAt(io, at, 10);
    if (head.size() < 4 || head[0] != '\xFF') return 0;
    const auto marker = static_cast<unsigned char>(head[1]);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return head.size() == 10 ? NumberIn(head, 4, 1, true) * NumberIn(head, 9, 1, true) : 0;
    if (marker == 0xD9 || marker == 0xDA) return 0;
    at += 2 + static_cast<long>(NumberIn(head, 2, 2, true));
  }
  return 0;
}

/// The bits per pixel that the image states: TIFF's BitsPerSample over its samples, else a JPEG's
/// frame header, a PNG's IHDR chunk (its bit depth times its colour type's channels), a BMP's
/// bit count.
std::int64_t BitDepth(int type, const ExifIndex& exif, Exiv2::BasicIo& io) {
  if (const Exiv2::Metadatum* bits = Find(exif, "Exif.Image.BitsPerSample")) {
    std::int64_t sum = 0;
    for (long i = 0; i < std::min(bits->count(), 16L); ++i) sum += bits->toLong(i);
    if (sum > 0) return sum;
  }
  if (type == Exiv2::ImageType::jpeg) return JpegBitDepth(io);
  if (type == Exiv2::ImageType::png) {
    const std::string ihdr = BytesAt(io, 12, 14);
    static constexpr std::int64_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    if (ihdr.size() < 14 || ihdr.compare(0, 4, "IHDR") != 0) return 0;
    const auto colour = static_cast<std::size_t>(NumberIn(ihdr, 13, 1, true));
    return colour < std::size(kChannels) ? NumberIn(ihdr, 12, 1, true) * kChannels[colour] : 0;
  }
  if (type == Exiv2::ImageType::bmp) {
    const std::string count = BytesAt(io, 28, 2);
    return count.size() == 2 ? NumberIn(count, 0, 2, false) : 0;
  }
  return 0;
}

/// The resolution that the image's own header states, where EXIF and XMP state none: a JPEG's
/// JFIF density, a PNG's pHYs chunk, a BMP's pixels per metre.
void ReadHeaderDensity(int type, Exiv2::BasicIo& io, PropertyList& values) {
  if (values.Has(Property::kHorizontalResolution)) return;
  if (type == Exiv2::ImageType::jpeg) {
    const std::string jfif = BytesAt(io, 2, 16);
    if (jfif.size() < 16 || jfif.compare(0, 2, "\xFF\xE0") != 0 || jfif.compare(4, 5, "JFIF\0", 5) != 0)
      return;
    const int unit = jfif[11];
    if (unit == 1 || unit == 2) {
      SetResolution(values, {NumberIn(jfif, 12, 2, true), 1}, {NumberIn(jfif, 14, 2, true), 1}, unit + 1);
    }
  } else if (type == Exiv2::ImageType::png) {
    ReadPngDensity(io, values);
  } else if (type == Exiv2::ImageType::bmp) {
    const std::string header = BytesAt(io, 38, 8);
    if (header.size() == 8)
      SetResolution(values, {NumberIn(header, 0, 4, false), 100}, {NumberIn(header, 4, 4, false), 100}, 3);
  }
}

/// An image's size in pixels; 0 by 0 for none.
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

/// The size that the datums of `width_key` and `height_key` state; none unless both do.
PixelSize SizeOf(const ExifIndex& exif, const std::string& width_key, const std::string& height_key) {
  const PixelSize size{NumberOf(Find(exif, width_key.c_str())), NumberOf(Find(exif, height_key.c_str()))};
  return size.width > 0 && size.height > 0 ? size : PixelSize{};
}

/// The directories of a TIFF-structured raw that may hold its main image, as Exiv2 names them:
/// IFD0, its SubIFDs, and the directories that follow IFD0.
constexpr const char* kImageDirectories[] = {
    "Image",     "SubImage1", "SubImage2", "SubImage3", "SubImage4", "SubImage5", "SubImage6",
    "SubImage7", "SubImage8", "SubImage9", "Thumbnail", "Image2",    "Image3",
};

/// The size of a TIFF-structured raw's main image: the largest of the directories that say they
/// hold a full-resolution image (NewSubfileType 0; IFD0 also when it says nothing), cropped to a
/// DNG's DefaultCropSize, the final image's area; none when no directory states a size.
PixelSize MainTiffImageSize(const ExifIndex& exif) {
  PixelSize main;
  std::string main_prefix;
  for (const char* directory : kImageDirectories) {
    const std::string prefix = std::string("Exif.") + directory + '.';
    const Exiv2::Metadatum* type = Find(exif, (prefix + "NewSubfileType").c_str());
    const bool full =
        type != nullptr ? type->count() > 0 && type->toLong(0) == 0 : std::string_view(directory) == "Image";
    const PixelSize size = SizeOf(exif, prefix + "ImageWidth", prefix + "ImageLength");
    // Compared as real numbers: two dimensions of 2^32 overflow a 64-bit product.
    if (full && static_cast<double>(size.width) * static_cast<double>(size.height) >
                    static_cast<double>(main.width) * static_cast<double>(main.height)) {
      main = size;
      main_prefix = prefix;
    }
  }
  const Exiv2::Metadatum* crop =
      main_prefix.empty() ? nullptr : Find(exif, (main_prefix + "DefaultCropSize").c_str());
  if (crop != nullptr && crop->count() == 2) {
    const PixelSize cropped{crop->toLong(0), crop->toLong(1)};
    if (cropped.width > 0 && cropped.height > 0 && cropped.width <= main.width &&
        cropped.height <= main.height)
      return cropped;
  }
  return main;
}

/// The number of Panasonic's raw tag `tag` (1 to 15), found by its number: Exiv2 0.27 names the
/// bottom and right borders ImageHeight and ImageWidth.
std::int64_t PanasonicRawNumber(const ExifIndex& exif, int tag) {
  const std::string key = "Exif.PanasonicRaw.0x000" + std::string(1, "0123456789abcdef"[tag & 15]);
  return NumberOf(Find(exif, key.c_str()));
}

/// The image area of a Panasonic raw: the sensor within its top, left, bottom and right borders
/// (tags 4 to 7); none where they state none.
PixelSize PanasonicImageArea(const ExifIndex& exif) {
  const PixelSize area{PanasonicRawNumber(exif, 7) - PanasonicRawNumber(exif, 5),
                       PanasonicRawNumber(exif, 6) - PanasonicRawNumber(exif, 4)};
  return area.width > 0 && area.height > 0 ? area : PixelSize{};
}

/// The size of a camera raw's main image where Exiv2's own answer is another image's or the
/// whole sensor's: the full-resolution image of a TIFF-structured raw (DNG, NEF, ARW and the
/// like, which Exiv2 reads as TIFF), the crop of an Olympus raw's image area, a Panasonic raw's
/// image area, and a Canon CR2's full-size image where its EXIF states no size. None for any other
/// file: Canon's raws state the image's size in their EXIF, and Exiv2 reads it.
PixelSize RawImageSize(int type, std::string_view content_type, const ExifIndex& exif) {
  if (type == Exiv2::ImageType::tiff && content_type != "image/tiff") return MainTiffImageSize(exif);
  if (type == Exiv2::ImageType::cr2 &&
      SizeOf(exif, "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension").width == 0)
    return MainTiffImageSize(exif);
  if (type == Exiv2::ImageType::orf)
    return SizeOf(exif, "Exif.OlympusIp.CropWidth", "Exif.OlympusIp.CropHeight");
  if (type == Exiv2::ImageType::rw2) return PanasonicImageArea(exif);
  return {};
}

#ifdef FOLDERCSV_HEIF
/// A HEIF or AVIF file as libheif reads it, through our descriptor.
struct HeifInput {
  HeifInput(int fd, std::int64_t size) : reader(fd, size) {}
  DescriptorReader reader;
  std::int64_t position = 0;
};

std::int64_t HeifPosition(void* input) { return static_cast<HeifInput*>(input)->position; }

int HeifRead(void* data, std::size_t size, void* input) {
  auto& in = *static_cast<HeifInput*>(input);
  const std::size_t got = in.reader.ReadAt(in.position, data, size);
  in.position += static_cast<std::int64_t>(got);
  return got == size ? 0 : 1;
}

int HeifSeek(std::int64_t position, void* input) {
  auto& in = *static_cast<HeifInput*>(input);
  if (position < 0 || position > in.reader.size()) return 1;
  in.position = position;
  return 0;
}

heif_reader_grow_status HeifWaitForFileSize(std::int64_t size, void* input) {
  return size <= static_cast<HeifInput*>(input)->reader.size() ? heif_reader_grow_status_size_reached
                                                               : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader kHeifReader = {1, HeifPosition, HeifRead, HeifSeek, HeifWaitForFileSize};

/// The most that a HEIF file's EXIF block may take.
constexpr std::size_t kLargestHeifExif = 16 << 20;

/// Reads the primary image of the HEIF or AVIF file open as `fd`, of `size` bytes, with libheif:
/// its size (of the whole image, where Exiv2 gives a tile's), and, where `exif` is still empty,
/// its EXIF block, which Exiv2 finds only in the item layout of some writers. Leaves both as they
/// are when libheif cannot read the file.
void ReadHeif(int fd, std::int64_t size, Exiv2::ExifData& exif, std::int64_t& width, std::int64_t& height) {
  HeifInput input(fd, size);
  const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                            heif_context_free);
  if (context == nullptr ||
      heif_context_read_from_reader(context.get(), &kHeifReader, &input, nullptr).code != heif_error_Ok)
    return;
  heif_image_handle* primary = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) return;
  const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
      primary, heif_image_handle_release);
  width = heif_image_handle_get_width(handle.get());
  height = heif_image_handle_get_height(handle.get());
  heif_item_id block = 0;
  if (!exif.empty() || heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &block, 1) != 1)
    return;
  const std::size_t block_size = heif_image_handle_get_metadata_size(handle.get(), block);
  if (block_size < 4 || block_size > kLargestHeifExif) return;
  std::vector<Exiv2::byte> bytes(block_size);
  if (heif_image_handle_get_metadata(handle.get(), block, bytes.data()).code != heif_error_Ok) return;
  // The block begins with the offset, after those four bytes, of its TIFF header.
  const std::size_t offset =
      std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 | std::size_t{bytes[2]} << 8 | bytes[3];
  if (offset > block_size - 4) return;
  Exiv2::ExifParser::decode(exif, bytes.data() + 4 + offset,
                            static_cast<std::uint32_t>(block_size - 4 - offset));
}

#endif

class Exiv2Reader final : public MediaReader {
 public:
  Exiv2Reader() {
    // Exiv2 reports what it finds wrong in a file on standard error, which is not ours to use.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
    Exiv2::enableBMFF(true);
  }
#ifdef FOLDERCSV_HEIF
  ~Exiv2Reader() override {
    if (heif_ready_) heif_deinit();
  }
  Exiv2Reader(const Exiv2Reader&) = delete;
  Exiv2Reader& operator=(const Exiv2Reader&) = delete;

  /// libheif loads its plugins once, before the reader can open nothing.
  void Prepare() override { heif_ready_ = heif_init(nullptr).code == heif_error_Ok; }
#endif

  bool Reads(std::string_view content_type) const override { return Holds(kImageTypes, content_type); }

  void Read(int fd, std::string_view content_type, PropertyList& values) override {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return;
    Exiv2::BasicIo::AutoPtr io(new DescriptorIo(fd, static_cast<long>(status.st_size),
                                                content_type == "image/x-tga" ? "image.tga" : ""));
    // Asked first, so that a file of no known type costs no exception.
    const int type = Exiv2::ImageFactory::getType(*io);
    if (type == Exiv2::ImageType::none) return;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    if (image.get() == nullptr) return;
    try {
      image->readMetadata();
    } catch (const Exiv2::AnyError&) {
      // A file cut short (a JPEG whose image data is missing) keeps what was read before the cut.
      if (image->exifData().empty() && image->xmpData().empty() && image->iptcData().empty()) throw;
    }
    if (type == Exiv2::ImageType::gif) {
      const std::string packet = GifXmpPacket(image->io());
      if (!packet.empty()) Exiv2::XmpParser::decode(image->xmpData(), packet);
    }
    // A top-down BMP gives its height as a negative number.
    std::int64_t width = image->pixelWidth();
    std::int64_t height = image->pixelHeight();
    if (type == Exiv2::ImageType::bmp && height < 0) height = -height;
#ifdef FOLDERCSV_HEIF
    if (heif_ready_) ReadHeif(fd, status.st_size, image->exifData(), width, height);
#endif
    const ExifIndex exif(image->exifData());
    const XmpIndex xmp(image->xmpData());
    if (const PixelSize raw = RawImageSize(type, content_type, exif); raw.width > 0) {
      width = raw.width;
      height = raw.height;
    }
    // A size with a dimension out of range (a PNG's claim of 2^31 columns) is no size.
    if (width > 0 && height > 0) {
      values.Add(Property::kWidth, width);
      values.Add(Property::kHeight, height);
      values.Add(Property::kBitDepth, BitDepth(type, exif, image->io()));
    }
    ReadTexts(exif, xmp, image->iptcData(), values);
    ReadRating(exif, xmp, values);
    ReadSettings(exif, xmp, values);
    ReadDetails(exif, xmp, values);
    ReadHeaderDensity(type, image->io(), values);
    // A photo that could be read and states no rating is unrated.
    if (!values.empty() && !values.Has(Property::kRating)) values.Add(Property::kRating, kUnrated);
  }

#ifdef FOLDERCSV_HEIF
 private:
  bool heif_ready_ = false;  // libheif is loaded
#endif
};

}  // namespace

std::unique_ptr<MediaReader> MakeExiv2Reader() { return std::make_unique<Exiv2Reader>(); }

}  // namespace foldercsv

#pragma GCC diagnostic pop
