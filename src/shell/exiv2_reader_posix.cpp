// The image reader: Exiv2 reads EXIF, XMP and IPTC and the pixel size, through our descriptor.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
  DescriptorIo(int fd, long size) : reader_(fd, size), size_(size) {}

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
  std::string path() const override { return {}; }

 private:
  DescriptorReader reader_;
  long size_;
  long position_ = 0;
  bool eof_ = false;
  std::unique_ptr<FileCopy> copy_;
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
              MediaFacts& facts) {
  const Exiv2::Metadatum* taken = Find(exif, "Exif.Photo.DateTimeOriginal");
  if (taken == nullptr) taken = Find(xmp, "Xmp.exif.DateTimeOriginal");
  if (taken != nullptr) facts.date_taken = taken->toString();
  facts.tags = FirstOf({XmpList(xmp, "Xmp.dc.subject"), XpList(Find(exif, "Exif.Image.XPKeywords")),
                        IptcList(iptc, "Iptc.Application2.Keywords")});
  const std::wstring artist = Text(Find(exif, "Exif.Image.Artist"));
  facts.authors = FirstOf({artist.empty() ? std::vector<std::wstring>() : std::vector<std::wstring>{artist},
                           XpList(Find(exif, "Exif.Image.XPAuthor")), XmpList(xmp, "Xmp.dc.creator")});
  facts.title = FirstOf({XpText(Find(exif, "Exif.Image.XPTitle")), XmpLanguageText(xmp, "Xmp.dc.title"),
                         Text(Find(exif, "Exif.Image.ImageDescription"))});
  const Exiv2::Metadatum* user_comment = Find(exif, "Exif.Photo.UserComment");
  const auto* comment =
      user_comment != nullptr ? dynamic_cast<const Exiv2::CommentValue*>(&user_comment->value()) : nullptr;
  facts.comments = FirstOf({XpText(Find(exif, "Exif.Image.XPComment")),
                            comment != nullptr ? DecodeExifText(comment->comment()) : Text(user_comment)});
  facts.copyright =
      FirstOf({Text(Find(exif, "Exif.Image.Copyright")), XmpLanguageText(xmp, "Xmp.dc.rights")});
  facts.camera_model = Text(Find(exif, "Exif.Image.Model"));
  facts.camera_maker = Text(Find(exif, "Exif.Image.Make"));
  facts.horizontal_resolution = RationalOf(Find(exif, "Exif.Image.XResolution"));
  facts.vertical_resolution = RationalOf(Find(exif, "Exif.Image.YResolution"));
  facts.resolution_unit = NumberOf(Find(exif, "Exif.Image.ResolutionUnit"));
  facts.f_number = RationalOf(Find(exif, "Exif.Photo.FNumber"));
  facts.exposure_time = RationalOf(Find(exif, "Exif.Photo.ExposureTime"));
  facts.focal_length = RationalOf(Find(exif, "Exif.Photo.FocalLength"));
  facts.iso_speed = NumberOf(Find(exif, "Exif.Photo.ISOSpeedRatings"));
  facts.orientation = NumberOf(Find(exif, "Exif.Image.Orientation"));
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

  void Read(int fd, std::string_view, MediaFacts& facts) override {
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
      facts.width = image->pixelWidth();
      facts.height = image->pixelHeight();
    }
    ReadExif(image->exifData(), image->xmpData(), image->iptcData(), facts);
  }
};

}  // namespace

std::unique_ptr<MediaReader> MakeExiv2Reader() { return std::make_unique<Exiv2Reader>(); }

}  // namespace foldercsv

#pragma GCC diagnostic pop
