// The audio reader: TagLib reads tags and audio properties, through our descriptor.
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4properties.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/speexfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/linux/media/media_forms.h"
#include "shell/linux/media/media_reader_posix.h"
#include "shell/linux/media/media_types_posix.h"
#include "shell/linux/media/readers/descriptor_reader_posix.h"

namespace foldercsv {
namespace {

/// TagLib's input, read from a descriptor of ours. TagLib looks for frames and tags a buffer at a
/// time and would read a whole file of junk that way: the stream serves at most 64 KiB
/// through such small reads, then reports the end. Longer reads (a tag that TagLib asks for by its
/// length) are served up to the end of the file, never beyond; one that would still take more than
/// kLargestRead is refused at once, as if the file ended there.
class DescriptorStream final : public TagLib::IOStream {
 public:
  DescriptorStream(int fd, long length) : reader_(fd, length), length_(length) {}

  TagLib::FileName name() const override { return ""; }

  TagLib::ByteVector readBlock(unsigned long length) override {
    if (length <= kScanRead) {
      if (scanned_ >= kScanBudget) return {};
      scanned_ += static_cast<long>(length);
    }
    // A length field's claim is cut at the end of the file; more than that is refused.
    const unsigned long count =
        std::min<unsigned long>(length, static_cast<unsigned long>(length_ - std::min(position_, length_)));
    if (count > kLargestRead) return {};
    TagLib::ByteVector block(static_cast<unsigned int>(count), '\0');
    const std::size_t done = reader_.ReadAt(position_, block.data(), count);
    position_ += static_cast<long>(done);
    block.resize(static_cast<unsigned int>(done));
    return block;
  }

  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }

  void seek(long offset, Position from) override {
    const long base = from == Beginning ? 0 : from == Current ? position_ : length_;
    // Like a file, the position may pass the end (reads there are empty) but not the start.
    if (offset < 0 && base < -offset) return;
    if (offset > 0 && base > LONG_MAX - offset) return;
    position_ = base + offset;
  }

  void clear() override {}
  long tell() const override { return position_; }
  long length() override { return length_; }
  void truncate(long) override {}

 private:
  static constexpr unsigned long kScanRead = 1024;  // TagLib's buffer
  static constexpr long kScanBudget = 64 * 1024;
  // The most that one metadata item may need: a FLAC metadata block's largest size, and more
  // than the cover pictures that songs carry take.
  static constexpr unsigned long kLargestRead = 16 * 1024 * 1024;

  DescriptorReader reader_;
  long length_;
  long position_ = 0;
  long scanned_ = 0;
};

/// Takes TagLib's diagnostics, which would go to standard error, and drops them.
class SilentListener final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

using Opener = std::unique_ptr<TagLib::File> (*)(TagLib::IOStream* stream);

constexpr auto kFast = TagLib::AudioProperties::Fast;

template <class File>
std::unique_ptr<TagLib::File> Open(TagLib::IOStream* stream) {
  return std::make_unique<File>(stream, true, kFast);
}

template <class File>
std::unique_ptr<TagLib::File> OpenWithId3v2(TagLib::IOStream* stream) {
  return std::make_unique<File>(stream, TagLib::ID3v2::FrameFactory::instance(), true, kFast);
}

/// The content types that TagLib reads, each with the kinds of file to try, in order.
struct AudioType {
  std::string_view content_type;
  Opener openers[4];
};

constexpr AudioType kAudioKinds[] = {
    {"audio/mpeg", {OpenWithId3v2<TagLib::MPEG::File>}},
    {"audio/flac", {OpenWithId3v2<TagLib::FLAC::File>}},
    {"audio/x-flac", {OpenWithId3v2<TagLib::FLAC::File>}},
    {"audio/ogg",
     {Open<TagLib::Ogg::Vorbis::File>, Open<TagLib::Ogg::Opus::File>, Open<TagLib::Ogg::FLAC::File>,
      Open<TagLib::Ogg::Speex::File>}},
    {"audio/x-vorbis+ogg", {Open<TagLib::Ogg::Vorbis::File>}},
    {"audio/x-opus+ogg", {Open<TagLib::Ogg::Opus::File>}},
    {"audio/x-flac+ogg", {Open<TagLib::Ogg::FLAC::File>}},
    {"audio/x-speex+ogg", {Open<TagLib::Ogg::Speex::File>}},
    {"audio/mp4", {Open<TagLib::MP4::File>}},
    {"audio/x-m4a", {Open<TagLib::MP4::File>}},
    {"audio/x-m4b", {Open<TagLib::MP4::File>}},
    {"audio/x-wav", {Open<TagLib::RIFF::WAV::File>}},
    {"audio/x-aiff", {Open<TagLib::RIFF::AIFF::File>}},
    {"audio/x-aifc", {Open<TagLib::RIFF::AIFF::File>}},
    {"audio/x-ms-wma", {Open<TagLib::ASF::File>}},
    {"audio/x-ape", {Open<TagLib::APE::File>}},
    {"audio/x-wavpack", {Open<TagLib::WavPack::File>}},
    {"audio/x-musepack", {Open<TagLib::MPC::File>}},
    {"audio/x-tta", {OpenWithId3v2<TagLib::TrueAudio::File>}},
};

/// Whether the table of file kinds names the content types of kAudioTypes, in order.
constexpr bool NamesTheAudioTypes() {
  if (std::size(kAudioKinds) != std::size(kAudioTypes)) return false;
  for (std::size_t i = 0; i < std::size(kAudioKinds); ++i) {
    if (kAudioKinds[i].content_type != kAudioTypes[i]) return false;
  }
  return true;
}
static_assert(NamesTheAudioTypes(), "the program's list of audio types differs from the reader's");

/// Whether TagLib may find anything in an MPEG file: a tag or a first frame near its start
/// begins with `ID3` or a 0xFF byte in its first 16 KiB, an ID3v1 or APE tag at its end with `TAG`
/// or `APETAGEX`. TagLib searches the start byte by byte, at some 40 ns a byte: a file with none
/// of these (one of zeros) is not handed to it.
bool MayHoldMpegAudio(int fd, long length) {
  DescriptorReader reader(fd, length);
  std::string head(16 * 1024, '\0');
  head.resize(reader.ReadAt(0, head.data(), head.size()));
  if (head.find('\xFF') != std::string::npos || head.find("ID3") != std::string::npos) return true;
  std::string tail(std::min(length, 160L), '\0');
  tail.resize(reader.ReadAt(length - static_cast<long>(tail.size()), tail.data(), tail.size()));
  return tail.find("TAG") != std::string::npos || tail.find("APETAGEX") != std::string::npos;
}

/// The little-endian number of `size` bytes at `bytes`.
std::uint64_t LittleEndian(const unsigned char* bytes, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

/// Whether the ASF object at `offset`, of `size` bytes, holds no more attributes than fit in it, if
/// it is one of the three that list them: TagLib 1.13 makes every attribute that a count claims, at
/// some 1 KiB each, even after the object ends.
bool AttributesFit(DescriptorReader& reader, std::int64_t offset, std::uint64_t size,
                   const unsigned char* guid) {
  static constexpr std::pair<const char*, std::uint64_t> kLists[] = {
      {"\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50",
       6},  // extended content description
      {"\xEA\xCB\xF8\xC5\xAF\x5B\x77\x48\x84\x67\xAA\x8C\x44\xFA\x4C\xCA", 12},  // metadata
      {"\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 12},  // metadata library
  };
  for (const auto& [list_guid, least_size] : kLists) {
    if (std::memcmp(guid, list_guid, 16) != 0) continue;
    unsigned char count[2] = {};
    if (size < 26 || reader.ReadAt(offset + 24, count, 2) < 2) return true;  // TagLib reads none
    return LittleEndian(count, 2) * least_size <= size - 26;
  }
  return true;
}

/// Whether every attribute list in the objects of the ASF header, and of its header extension,
/// fits in its object. The walk ends at the first object that does not fit in the header.
bool AsfAttributesFit(int fd, long length) {
  static constexpr unsigned char kHeaderExtension[] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                                       0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  DescriptorReader reader(fd, length);
  unsigned char header[30] = {};
  if (reader.ReadAt(0, header, sizeof header) < sizeof header) return true;
  std::int64_t end = static_cast<std::int64_t>(std::min<std::uint64_t>(LittleEndian(header + 16, 8), length));
  std::int64_t offset = 30;
  std::int64_t extension_end = 0;  // where the header extension's objects end, while in it
  for (int object = 0; object < 1024 && offset + 24 <= end; ++object) {
    unsigned char top[24] = {};
    reader.ReadAt(offset, top, sizeof top);
    const std::uint64_t size = LittleEndian(top + 16, 8);
    if (size < 24 || size > static_cast<std::uint64_t>(end - offset)) break;
    if (!AttributesFit(reader, offset, size, top)) return false;
    if (std::memcmp(top, kHeaderExtension, 16) == 0 && size >= 46 && extension_end == 0) {
      // Its objects follow 18 reserved bytes and their own length.
      extension_end = end;
      end = offset + static_cast<std::int64_t>(size);
      offset += 46;
    } else {
      offset += static_cast<std::int64_t>(size);
    }
    if (offset >= end && extension_end != 0) {
      offset = end;
      end = extension_end;
    }
  }
  return true;
}

const AudioType* FindType(std::string_view content_type) {
  const auto found = std::find_if(std::begin(kAudioKinds), std::end(kAudioKinds),
                                  [&](const AudioType& type) { return type.content_type == content_type; });
  return found != std::end(kAudioKinds) ? found : nullptr;
}

std::wstring Wide(const TagLib::String& text) { return text.toWString(); }

/// The values of `key` in `properties`.
std::vector<std::wstring> Values(const TagLib::PropertyMap& properties, const char* key) {
  std::vector<std::wstring> values;
  const auto found = properties.find(key);
  if (found == properties.end()) return values;
  for (const TagLib::String& value : found->second) {
    if (!value.isEmpty()) values.push_back(Wide(value));
  }
  return values;
}

/// The first value of `key` in `properties`.
std::wstring Value(const TagLib::PropertyMap& properties, const char* key) {
  std::vector<std::wstring> values = Values(properties, key);
  return values.empty() ? std::wstring() : std::move(values.front());
}

/// The genres of `properties`, each once.
std::vector<std::wstring> Genres(const TagLib::PropertyMap& properties) {
  std::vector<std::wstring> genres;
  for (std::wstring& genre : Values(properties, "GENRE")) {
    if (std::find(genres.begin(), genres.end(), genre) == genres.end()) genres.push_back(std::move(genre));
  }
  return genres;
}

/// One tag of a file: the tag, for the fields that its own calls read, its values by TagLib's
/// property names for the others, and its track number.
struct TagValues {
  const TagLib::Tag* tag;
  TagLib::PropertyMap properties;
  std::int64_t track;
};

template <class Tag>
void AddTag(std::vector<TagValues>& tags, const Tag* tag) {
  if (tag != nullptr && !tag->isEmpty()) tags.push_back({tag, tag->properties(), tag->track()});
}

/// The RIFF INFO fields that TagLib's INFO tag does not give, by the property names of the others.
constexpr std::pair<const char*, const char*> kInfoProperties[] = {
    {"IART", "ARTIST"}, {"IGNR", "GENRE"}, {"ICOP", "COPYRIGHT"}};

/// Adds a WAV file's INFO tag, whose track is `ITRK`, or else `IPRT` as TagLib writes it.
void AddInfoTag(std::vector<TagValues>& tags, const TagLib::RIFF::Info::Tag* tag) {
  if (tag == nullptr || tag->isEmpty()) return;
  TagLib::PropertyMap properties;
  for (const auto& [id, key] : kInfoProperties) {
    const TagLib::String text = tag->fieldText(id);
    if (!text.isEmpty()) properties.insert(key, TagLib::StringList(text));
  }
  const std::int64_t track = LeadingNumber(Wide(tag->fieldText("ITRK")));
  tags.push_back({tag, std::move(properties), track != 0 ? track : tag->track()});
}

/// The tags of a file of APE tags and ID3v1 tags, the APE tag first.
template <class File>
bool AddApeTags(std::vector<TagValues>& tags, TagLib::File& file) {
  auto* typed = dynamic_cast<File*>(&file);
  if (typed == nullptr) return false;
  AddTag(tags, typed->APETag());
  AddTag(tags, typed->ID3v1Tag());
  return true;
}

/// The tags of `file` in the order in which their values are taken: ID3v2, then APE, then ID3v1
/// (a FLAC file's Vorbis comment before those, a WAV file's ID3v2 chunk before its INFO list).
std::vector<TagValues> TagsInOrder(TagLib::File& file) {
  std::vector<TagValues> tags;
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
    AddTag(tags, mpeg->ID3v2Tag());
    AddTag(tags, mpeg->APETag());
    AddTag(tags, mpeg->ID3v1Tag());
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
    AddTag(tags, flac->xiphComment());
    AddTag(tags, flac->ID3v2Tag());
    AddTag(tags, flac->ID3v1Tag());
  } else if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(&file)) {
    AddTag(tags, tta->ID3v2Tag());
    AddTag(tags, tta->ID3v1Tag());
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
    AddTag(tags, wav->ID3v2Tag());
    AddInfoTag(tags, wav->InfoTag());
  } else if (!AddApeTags<TagLib::APE::File>(tags, file) && !AddApeTags<TagLib::WavPack::File>(tags, file) &&
             !AddApeTags<TagLib::MPC::File>(tags, file)) {
    const TagLib::Tag* tag = file.tag();
    if (tag != nullptr && !tag->isEmpty()) tags.push_back({tag, file.properties(), tag->track()});
  }
  return tags;
}

bool IsEmpty(const std::wstring& value) { return value.empty(); }
bool IsEmpty(const std::vector<std::wstring>& values) { return values.empty(); }
bool IsEmpty(std::int64_t value) { return value == 0; }

/// What `get` gives for the first of `tags` for which it gives anything.
template <class Get>
auto First(const std::vector<TagValues>& tags, Get get) -> decltype(get(tags.front())) {
  for (const TagValues& values : tags) {
    auto value = get(values);
    if (!IsEmpty(value)) return value;
  }
  return {};
}

/// The stars that `tag` gives: its first ID3v2 POPM frame's, or its ASF WM/SharedUserRating; 0 for
/// none.
std::int64_t StarsOf(const TagLib::Tag* tag) {
  if (const auto* id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(tag)) {
    const TagLib::ID3v2::FrameList& frames = id3v2->frameList("POPM");
    const auto* popm =
        frames.isEmpty() ? nullptr : dynamic_cast<const TagLib::ID3v2::PopularimeterFrame*>(frames.front());
    return popm != nullptr ? StarsOfPopularimeter(popm->rating()) : 0;
  }
  if (const auto* asf = dynamic_cast<const TagLib::ASF::Tag*>(tag)) {
    const TagLib::ASF::AttributeList ratings = asf->attribute("WM/SharedUserRating");
    return ratings.isEmpty() ? 0 : StarsOfPercent(ratings.front().toUInt());
  }
  return 0;
}

/// The first of `texts` that is not empty.
std::wstring FirstOf(std::initializer_list<std::wstring> texts) {
  for (const std::wstring& text : texts) {
    if (!text.empty()) return text;
  }
  return {};
}

/// Each field from the first tag that has it, lists as well as single values.
void ReadTags(TagLib::File& file, PropertyList& values) {
  const std::vector<TagValues> tags = TagsInOrder(file);
  const auto property = [&](const char* key) {
    return First(tags, [key](const TagValues& t) { return Value(t.properties, key); });
  };
  const auto list = [&](const char* key) {
    return First(tags, [key](const TagValues& t) { return Values(t.properties, key); });
  };
  values.Add(Property::kTitle, First(tags, [](const TagValues& t) { return Wide(t.tag->title()); }));
  values.AddEach(Property::kContributingArtists, list("ARTIST"));
  values.Add(Property::kAlbum, First(tags, [](const TagValues& t) { return Wide(t.tag->album()); }));
  values.Add(Property::kYear, First(tags, [](const TagValues& t) { return std::int64_t{t.tag->year()}; }));
  values.AddEach(Property::kGenre, First(tags, [](const TagValues& t) { return Genres(t.properties); }));
  values.Add(Property::kComments, First(tags, [](const TagValues& t) { return Wide(t.tag->comment()); }));
  values.Add(Property::kCopyright, property("COPYRIGHT"));
  values.Add(Property::kTrack, First(tags, [](const TagValues& t) { return t.track; }));
  values.Add(Property::kAlbumArtist, property("ALBUMARTIST"));
  values.AddEach(Property::kComposers, list("COMPOSER"));
  values.Add(Property::kPartOfSet, LeadingNumber(property("DISCNUMBER")));
  values.AddEach(Property::kConductors, list("CONDUCTOR"));
  values.Add(Property::kPublisher,
             FirstOf({property("LABEL"), property("PUBLISHER"), property("ORGANIZATION")}));
  values.Add(Property::kBeatsPerMinute, LeadingNumber(property("BPM")));
  values.Add(Property::kEncodedBy, FirstOf({property("ENCODEDBY"), property("ENCODED-BY")}));
  values.Add(Property::kSubtitle, property("SUBTITLE"));
  const std::int64_t stars = First(tags, [](const TagValues& t) { return StarsOf(t.tag); });
  values.Add(Property::kRating, stars);
}

/// The bytes of the `mdat` boxes at the top of the MP4 file open as `fd`: its media data.
std::int64_t MediaDataBytes(int fd, long length) {
  DescriptorReader reader(fd, length);
  std::int64_t total = 0;
  std::int64_t offset = 0;
  // A few boxes lie at the top (ftyp, moov, mdat, free); a file of junk stops the walk soon.
  for (int box = 0; box < 64 && offset + 8 <= length; ++box) {
    unsigned char header[16] = {};
    if (reader.ReadAt(offset, header, sizeof header) < 8) break;
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | header[i];
    std::int64_t header_size = 8;
    if (size == 1) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
      header_size = 16;
    } else if (size == 0) {
      size = static_cast<std::uint64_t>(length - offset);  // to the end of the file
    }
    if (size < static_cast<std::uint64_t>(header_size) || size > static_cast<std::uint64_t>(length - offset))
      break;
    if (std::memcmp(header + 4, "mdat", 4) == 0) total += static_cast<std::int64_t>(size) - header_size;
    offset += static_cast<std::int64_t>(size);
  }
  return total;
}

void ReadAudioProperties(const TagLib::File& file, int fd, long length, PropertyList& values) {
  const TagLib::AudioProperties* audio = file.audioProperties();
  if (audio == nullptr) return;
  const std::int64_t length_ms = audio->lengthInMilliseconds();
  std::int64_t bit_rate = std::int64_t{audio->bitrate()} * 1000;
  // An ALAC track states the rate of its uncompressed samples: its real rate is that of its data.
  const auto* mp4 = dynamic_cast<const TagLib::MP4::Properties*>(audio);
  if (mp4 != nullptr && mp4->codec() == TagLib::MP4::Properties::ALAC && length_ms > 0) {
    bit_rate = MediaDataBytes(fd, length) * 8000 / length_ms;
  }
  values.Add(Property::kLength, length_ms);
  values.Add(Property::kBitRate, bit_rate);
  values.Add(Property::kAudioSampleRate, std::int64_t{audio->sampleRate()});
  values.Add(Property::kChannels, std::int64_t{audio->channels()});
}

/// Whether the file's audio is under DRM, as MP4 and ASF files say.
bool IsEncrypted(const TagLib::File& file) {
  const TagLib::AudioProperties* audio = file.audioProperties();
  const auto* mp4 = dynamic_cast<const TagLib::MP4::Properties*>(audio);
  const auto* asf = dynamic_cast<const TagLib::ASF::Properties*>(audio);
  return (mp4 != nullptr && mp4->isEncrypted()) || (asf != nullptr && asf->isEncrypted());
}

class TagLibReader final : public MediaReader {
 public:
  TagLibReader() { TagLib::setDebugListener(&silent_); }
  ~TagLibReader() override { TagLib::setDebugListener(nullptr); }
  TagLibReader(const TagLibReader&) = delete;
  TagLibReader& operator=(const TagLibReader&) = delete;

  bool Reads(std::string_view content_type) const override { return FindType(content_type) != nullptr; }

  void Read(int fd, std::string_view content_type, PropertyList& values) override {
    const AudioType* type = FindType(content_type);
    struct stat status {};
    if (type == nullptr || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
      return;
    const long length = static_cast<long>(status.st_size);
    if (content_type == "audio/mpeg" && !MayHoldMpegAudio(fd, length)) return;
    if (content_type == "audio/x-ms-wma" && !AsfAttributesFit(fd, length)) return;
    for (const Opener open : type->openers) {
      if (open == nullptr) break;
      DescriptorStream stream(fd, length);
      const std::unique_ptr<TagLib::File> file = open(&stream);
      if (!file->isValid()) continue;
      ReadTags(*file, values);
      ReadAudioProperties(*file, fd, length, values);
      // A song that could be read and states no rating is unrated, and protected or not.
      if (values.empty()) return;
      if (!values.Has(Property::kRating)) values.Add(Property::kRating, kUnrated);
      values.AddCode(Property::kProtected, IsEncrypted(*file) ? 1 : 0);
      return;
    }
  }

 private:
  SilentListener silent_;
};

}  // namespace

std::unique_ptr<MediaReader> MakeTagLibReader() { return std::make_unique<TagLibReader>(); }

}  // namespace foldercsv
