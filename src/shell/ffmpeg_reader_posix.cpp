// The video reader: FFmpeg's libavformat reads the container's and the streams' headers, through
// the loader, from our own descriptor. No frame is decoded where the headers tell.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "platform/utf8.h"
#include "shell/ffmpeg_library_posix.h"
#include "shell/media_reader_posix.h"

namespace foldercsv {
namespace {

// The most that is read of one file, in all: headers sit at either end of a file, and a moov
// index of a long film takes a few megabytes. Past it the library sees the end of the file.
constexpr std::int64_t kReadBudget = 16 << 20;
// The most that is read to tell the container's format where the name does not tell it: the
// library's probes examine all of it, so a file of nothing they know costs in proportion.
constexpr int kFormatProbeSize = 16 << 10;
// For a container without a header (MPEG-TS, MPEG-PS, FLV), where the streams are described only
// by their first packets: the most that is read, and the most of the streams' time, to find them.
constexpr std::int64_t kStreamProbeSize = 1 << 20;
constexpr std::int64_t kStreamProbeDuration = AV_TIME_BASE / 2;
constexpr int kBufferSize = 32 << 10;
// The containers that video files are kept in; a file that the library takes for anything else
// (a playlist, subtitles, an image sequence) is not read.
constexpr const char kVideoFormats[] =
    "mov,matroska,avi,mpegts,mpeg,flv,asf,ogg,rm,mxf,dv,nut,h264,hevc,m4v,mpegvideo,ivf,obu";

/// The file as the library reads it, through its own AVIOContext.
struct Source {
  int fd;
  std::int64_t size;
  std::int64_t budget;  // bytes still to be read
};

int ReadSource(void* opaque, std::uint8_t* buffer, int size) {
  Source& source = *static_cast<Source*>(opaque);
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, source.budget));
  if (wanted == 0) return AVERROR_EOF;
  ssize_t got;
  do {
    got = ::read(source.fd, buffer, wanted);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return AVERROR(EIO);
  if (got == 0) return AVERROR_EOF;
  source.budget -= got;
  return static_cast<int>(got);
}

std::int64_t SeekSource(void* opaque, std::int64_t offset, int whence) {
  const Source& source = *static_cast<const Source*>(opaque);
  if (whence == AVSEEK_SIZE) return source.size;
  const off_t at = ::lseek(source.fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

/// Refuses to open any other file or address that a container names (references, playlists).
int RefuseToOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

/// Owns an AVIOContext and its buffer.
class IoContext {
 public:
  IoContext(const FfmpegFunctions& ff, Source& source) : ff_(ff) {
    auto* buffer = static_cast<unsigned char*>(ff.av_malloc(kBufferSize));
    if (buffer == nullptr) throw std::bad_alloc();
    io_ = ff.avio_alloc_context(buffer, kBufferSize, 0, &source, ReadSource, nullptr, SeekSource);
    if (io_ == nullptr) {
      ff.av_free(buffer);
      throw std::bad_alloc();
    }
  }
  IoContext(const IoContext&) = delete;
  IoContext& operator=(const IoContext&) = delete;
  ~IoContext() {
    // The library may have replaced the buffer: the one it holds now is freed.
    ff_.av_free(io_->buffer);
    ff_.avio_context_free(&io_);
  }
  AVIOContext* get() const { return io_; }

 private:
  const FfmpegFunctions& ff_;
  AVIOContext* io_;
};

/// Owns an opened AVFormatContext.
class FormatContext {
 public:
  FormatContext(const FfmpegFunctions& ff, AVFormatContext* context) : ff_(ff), context_(context) {}
  FormatContext(const FormatContext&) = delete;
  FormatContext& operator=(const FormatContext&) = delete;
  ~FormatContext() { ff_.avformat_close_input(&context_); }
  AVFormatContext* operator->() const { return context_; }
  AVFormatContext* get() const { return context_; }

 private:
  const FfmpegFunctions& ff_;
  AVFormatContext* context_;
};

/// Opens the container in `io`, as `format` (null: as the library tells from the first bytes),
/// reading its headers; null when the library cannot read it so.
AVFormatContext* OpenContainer(const FfmpegFunctions& ff, AVIOContext* io, const AVInputFormat* format) {
  AVFormatContext* context = ff.avformat_alloc_context();
  if (context == nullptr) throw std::bad_alloc();
  context->pb = io;
  context->format_probesize = kFormatProbeSize;
  context->probesize = kStreamProbeSize;
  context->max_analyze_duration = kStreamProbeDuration;
  context->io_open = RefuseToOpen;
  context->format_whitelist = ff.av_strdup(kVideoFormats);
  // On failure the library frees the context.
  if (context->format_whitelist == nullptr ||
      ff.avformat_open_input(&context, nullptr, format, nullptr) < 0) {
    return nullptr;
  }
  return context;
}

/// The first stream of `type`, leaving out cover pictures; null when there is none.
const AVStream* FirstStream(const AVFormatContext& container, AVMediaType type) {
  for (unsigned i = 0; i < container.nb_streams; ++i) {
    const AVStream* stream = container.streams[i];
    if (stream->codecpar->codec_type == type && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      return stream;
    }
  }
  return nullptr;
}

/// `value` as a whole number; 0 where it is no count a file can mean (negative, or past 2^53,
/// which a hostile header's product of fields can reach).
std::int64_t Bounded(double value) {
  return value >= 0 && value < 9007199254740992.0 ? static_cast<std::int64_t>(value) : 0;
}

/// Milliseconds of `ticks` in `time_base`; 0 for no value.
std::int64_t Milliseconds(std::int64_t ticks, AVRational time_base) {
  if (ticks == AV_NOPTS_VALUE || ticks <= 0 || time_base.num <= 0 || time_base.den <= 0) return 0;
  return Bounded(static_cast<double>(ticks) * time_base.num * 1000 / time_base.den);
}

/// The container's length in milliseconds, or else its longest stream's.
std::int64_t LengthOf(const AVFormatContext& container) {
  std::int64_t length = Milliseconds(container.duration, AVRational{1, AV_TIME_BASE});
  for (unsigned i = 0; length == 0 && i < container.nb_streams; ++i) {
    const AVStream& stream = *container.streams[i];
    length = std::max(length, Milliseconds(stream.duration, stream.time_base));
  }
  return length;
}

/// Whether the streams are known only from their first packets: the container has no header
/// (MPEG-TS, MPEG-PS, FLV), or a raw stream leaves the frame size to its first frame.
bool NeedsStreamProbe(const AVFormatContext& container) {
  if ((container.ctx_flags & AVFMTCTX_NOHEADER) != 0) return true;
  const AVStream* video = FirstStream(container, AVMEDIA_TYPE_VIDEO);
  return video != nullptr && video->codecpar->width <= 0;
}

void ReadStreams(const AVFormatContext& container, PropertyList& values) {
  if (const AVStream* video = FirstStream(container, AVMEDIA_TYPE_VIDEO)) {
    values.Add(Property::kFrameWidth, std::int64_t{video->codecpar->width});
    values.Add(Property::kFrameHeight, std::int64_t{video->codecpar->height});
    values.Add(Property::kFrameRate, Rational{video->avg_frame_rate.num, video->avg_frame_rate.den});
    values.Add(Property::kDataRate, video->codecpar->bit_rate);
  }
  if (const AVStream* audio = FirstStream(container, AVMEDIA_TYPE_AUDIO)) {
    const AVCodecParameters& codec = *audio->codecpar;
    std::int64_t bit_rate = codec.bit_rate;
    // Uncompressed samples have a rate that the headers imply rather than state.
    const bool pcm = codec.codec_id >= AV_CODEC_ID_FIRST_AUDIO && codec.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    if (bit_rate <= 0 && pcm) {
      bit_rate = Bounded(static_cast<double>(codec.bits_per_coded_sample) * codec.sample_rate *
                         codec.ch_layout.nb_channels);
    }
    values.Add(Property::kBitRate, bit_rate);
    values.Add(Property::kAudioSampleRate, std::int64_t{codec.sample_rate});
    values.Add(Property::kChannels, std::int64_t{codec.ch_layout.nb_channels});
  }
}

void ReadContainer(const FfmpegFunctions& ff, const AVFormatContext& container, std::int64_t size,
                   PropertyList& values) {
  ReadStreams(container, values);
  const std::int64_t length = LengthOf(container);
  values.Add(Property::kLength, length);
  std::int64_t total_bit_rate = container.bit_rate;
  if (total_bit_rate <= 0 && length > 0) {
    // What the library itself gives when it looks further: the file's size over its length.
    total_bit_rate = Bounded(static_cast<double>(size) * 8000 / static_cast<double>(length));
  }
  values.Add(Property::kTotalBitrate, total_bit_rate);
  if (const AVDictionaryEntry* title = ff.av_dict_get(container.metadata, "title", nullptr, 0)) {
    values.Add(Property::kTitle, DecodeEscapedUtf8(title->value));
  }
}

/// Reads `source` as `format` (null: whatever its first bytes say) into `values`; adds none
/// when the library cannot read it so.
void ReadFile(const FfmpegFunctions& ff, Source& source, const AVInputFormat* format, PropertyList& values) {
  const IoContext io(ff, source);
  AVFormatContext* opened = OpenContainer(ff, io.get(), format);
  if (opened == nullptr) return;
  const FormatContext container(ff, opened);
  if (NeedsStreamProbe(*container.get())) ff.avformat_find_stream_info(container.get(), nullptr);
  ReadContainer(ff, *container.get(), source.size, values);
}

/// The library's name for the container that files of `content_type` are kept in; null for a
/// type that is kept in several (video/mpeg: program or transport streams, or a bare stream).
const char* ContainerName(std::string_view content_type) {
  static constexpr std::pair<std::string_view, const char*> kContainers[] = {
      {"video/mp4", "mov"},       {"video/quicktime", "mov"},       {"video/3gpp", "mov"},
      {"video/3gpp2", "mov"},     {"video/x-matroska", "matroska"}, {"video/webm", "matroska"},
      {"video/x-msvideo", "avi"}, {"video/vnd.avi", "avi"},         {"video/mp2t", "mpegts"},
      {"video/x-flv", "flv"},     {"video/x-ms-wmv", "asf"},        {"video/x-ms-asf", "asf"},
      {"video/ogg", "ogg"},
  };
  for (const auto& [type, name] : kContainers) {
    if (type == content_type) return name;
  }
  return nullptr;
}

class FfmpegReader final : public MediaReader {
 public:
  void Prepare() override { library_.Functions(); }

  bool Reads(std::string_view content_type) const override { return content_type.starts_with("video/"); }

  void Read(int fd, std::string_view content_type, PropertyList& values) override {
    const FfmpegFunctions* ff = library_.Functions();
    if (ff == nullptr) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
    Source source{fd, status.st_size, kReadBudget};
    // The container that the name says, as the Windows Shell picks a file's reader by its name:
    // a file that is not what its name says is not probed (which costs a file of zeros most).
    const char* name = ContainerName(content_type);
    const AVInputFormat* named = name != nullptr ? ff->av_find_input_format(name) : nullptr;
    if (name != nullptr && named == nullptr) return;
    ReadFile(*ff, source, named, values);
  }

 private:
  FfmpegLibrary library_;
};

}  // namespace

std::unique_ptr<MediaReader> MakeFfmpegReader() { return std::make_unique<FfmpegReader>(); }

}  // namespace foldercsv
