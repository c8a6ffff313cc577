// The clip reader: FFmpeg's libavformat reads the container's and the streams' headers of a clip,
// or of a song that TagLib does not read, through the loader, from our own descriptor. No frame is
// decoded where the headers tell.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/utf8.h"
#include "shell/linux/media/media_forms.h"
#include "shell/linux/media/media_reader_posix.h"
#include "shell/linux/media/media_types_posix.h"
#include "shell/linux/media/readers/ffmpeg_library_posix.h"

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
// The largest frame that the probe of such a container may decode, 8K: a hostile file's one frame
// of 12000x12000 would take a gigabyte, in the decoder's tables and its picture.
constexpr int kMaxProbePixels = 8192 * 4320;
// Packets in a row that bring no new stream, after which the streams are taken to be known.
constexpr int kPacketsWithoutNewStream = 16;
// The most packets of an audio stream whose headers are parsed for the bit rate they state.
constexpr int kStatedRatePackets = 4;
constexpr int kBufferSize = 32 << 10;
// The containers that video files are kept in; a file that the library takes for anything else
// (a playlist, subtitles, an image sequence) is not read.
constexpr const char kVideoFormats[] =
    "mov,matroska,avi,mpegts,mpeg,flv,asf,ogg,rm,mxf,dv,nut,h264,hevc,m4v,mpegvideo,ivf,obu";
// The containers that songs are kept in.
constexpr const char kAudioFormats[] = "aac,matroska,ogg,flac,mp3,mov,wav,aiff,asf,ape,wv,mpc,mpc8,tta";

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

/// Opens the container in `io`, as `format` (null: as the library tells from the first bytes, one
/// of `formats`), reading its headers; null when the library cannot read it so.
AVFormatContext* OpenContainer(const FfmpegFunctions& ff, AVIOContext* io, const AVInputFormat* format,
                               const char* formats) {
  AVFormatContext* context = ff.avformat_alloc_context();
  if (context == nullptr) throw std::bad_alloc();
  context->pb = io;
  context->format_probesize = kFormatProbeSize;
  context->probesize = kStreamProbeSize;
  context->max_analyze_duration = kStreamProbeDuration;
  context->io_open = RefuseToOpen;
  context->format_whitelist = ff.av_strdup(formats);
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

/// Owns a packet.
class Packet {
 public:
  explicit Packet(const FfmpegFunctions& ff) : ff_(ff), packet_(ff.av_packet_alloc()) {
    if (packet_ == nullptr) throw std::bad_alloc();
  }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet() { ff_.av_packet_free(&packet_); }
  AVPacket* get() const { return packet_; }

 private:
  const FfmpegFunctions& ff_;
  AVPacket* packet_;
};

/// A frame size, in pixels.
struct FrameSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t Pixels() const { return width * height; }
};

/// The codec's parser of one stream, which reads what the stream's packets state in the codec's
/// own headers.
class StreamParser {
 public:
  StreamParser(const FfmpegFunctions& ff, const AVStream& stream)
      : ff_(ff),
        codec_(ff.avcodec_alloc_context3(nullptr)),
        parser_(ff.av_parser_init(stream.codecpar->codec_id)) {
    if (codec_ == nullptr || parser_ == nullptr ||
        ff.avcodec_parameters_to_context(codec_, stream.codecpar) < 0) {
      Close();
      return;
    }
    parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  }
  StreamParser(const StreamParser&) = delete;
  StreamParser& operator=(const StreamParser&) = delete;
  ~StreamParser() { Close(); }

  /// Whether the codec has a parser.
  bool ready() const { return parser_ != nullptr; }
  /// Parses `packet`, a whole frame; false where the codec has no parser.
  bool Parse(const AVPacket& packet) {
    if (parser_ == nullptr) return false;
    std::uint8_t* frame = nullptr;
    int frame_size = 0;
    ff_.av_parser_parse2(parser_, codec_, &frame, &frame_size, packet.data, packet.size, AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, 0);
    return true;
  }
  /// The frame size that the packets parsed state (an H.264 sequence parameter set).
  FrameSize frame_size() const {
    return parser_ != nullptr ? FrameSize{parser_->width, parser_->height} : FrameSize{};
  }
  /// The bit rate that they state (an AC-3 sync frame, an MPEG audio frame header).
  std::int64_t bit_rate() const { return parser_ != nullptr ? codec_->bit_rate : 0; }

 private:
  void Close() {
    if (parser_ != nullptr) ff_.av_parser_close(parser_);
    parser_ = nullptr;
    ff_.avcodec_free_context(&codec_);
  }

  const FfmpegFunctions& ff_;
  AVCodecContext* codec_;
  AVCodecParserContext* parser_;
};

/// The frame size that a video packet of `stream` states in the stream's own headers, as the
/// codec's parser reads it; none where it states none.
FrameSize StatedFrameSize(const FfmpegFunctions& ff, const AVStream& stream, const AVPacket& packet) {
  StreamParser parser(ff, stream);
  return parser.Parse(packet) ? parser.frame_size() : FrameSize{};
}

/// Reads the first packets of a container that describes its streams only in them (FLV and
/// MPEG-PS add a stream at its first packet), until kPacketsWithoutNewStream in a row bring no
/// new stream or kStreamProbeSize bytes are read, then goes back to the first. Gives each video
/// stream's frame size as its container or its packets state it, the largest seen.
std::vector<FrameSize> FindStreams(const FfmpegFunctions& ff, AVFormatContext* container) {
  std::vector<FrameSize> sizes(container->nb_streams);
  const std::int64_t start = ff.avio_seek(container->pb, 0, SEEK_CUR);
  if (start < 0) return sizes;
  const Packet packet(ff);
  std::int64_t read = 0;
  for (int quiet = 0; quiet < kPacketsWithoutNewStream && read < kStreamProbeSize; ++quiet) {
    if (ff.av_read_frame(container, packet.get()) < 0) break;
    read += packet.get()->size;
    if (container->nb_streams != sizes.size()) {
      sizes.resize(container->nb_streams);
      quiet = -1;
    }
    const auto index = static_cast<unsigned>(packet.get()->stream_index);
    if (index < sizes.size() && container->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      const AVStream& stream = *container->streams[index];
      for (const FrameSize stated : {FrameSize{stream.codecpar->width, stream.codecpar->height},
                                     StatedFrameSize(ff, stream, *packet.get())}) {
        if (stated.Pixels() > sizes[index].Pixels()) sizes[index] = stated;
      }
    }
    ff.av_packet_unref(packet.get());
  }
  // Back to the first packet; the library drops the packets read and the parsers' state.
  ff.av_seek_frame(container, -1, start, AVSEEK_FLAG_BYTE);
  return sizes;
}

/// Owns the options of the probe's decoders, one set for each stream that is known.
class DecoderOptions {
 public:
  DecoderOptions(const FfmpegFunctions& ff, std::size_t streams) : ff_(ff), options_(streams) {
    for (AVDictionary*& options : options_) {
      if (ff.av_dict_set(&options, "max_pixels", kMaxProbePixelsText, 0) < 0) throw std::bad_alloc();
    }
  }
  DecoderOptions(const DecoderOptions&) = delete;
  DecoderOptions& operator=(const DecoderOptions&) = delete;
  ~DecoderOptions() {
    for (AVDictionary*& options : options_) ff_.av_dict_free(&options);
  }
  /// Null when no stream is known: the library then takes its own defaults.
  AVDictionary** get() { return options_.empty() ? nullptr : options_.data(); }

 private:
  static constexpr const char kMaxProbePixelsText[] = "35389440";
  static_assert(kMaxProbePixels == 35389440);
  const FfmpegFunctions& ff_;
  std::vector<AVDictionary*> options_;
};

/// Probes the streams from their first packets, as the library does, within bounds: a video
/// stream whose packets state frames larger than kMaxProbePixels is left out of the probe (its
/// size is the stated one), and the decoders of the streams known when it starts decode no larger
/// frame. Gives each stream's stated frame size (none for a container with a header).
std::vector<FrameSize> ProbeStreams(const FfmpegFunctions& ff, AVFormatContext* container) {
  std::vector<FrameSize> sizes;
  if ((container->ctx_flags & AVFMTCTX_NOHEADER) != 0) sizes = FindStreams(ff, container);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i].Pixels() > kMaxProbePixels) container->streams[i]->discard = AVDISCARD_ALL;
  }
  DecoderOptions options(ff, container->nb_streams);
  ff.avformat_find_stream_info(container, options.get());
  return sizes;
}

/// Whether the streams are known only from their first packets: the container has no header
/// (MPEG-TS, MPEG-PS, FLV), a raw stream leaves the frame size to its first frame, the container
/// states no frame rate (ASF), or an audio stream's sample rate or channels are stated only in its
/// frames (ADTS AAC).
bool NeedsStreamProbe(const AVFormatContext& container) {
  if ((container.ctx_flags & AVFMTCTX_NOHEADER) != 0) return true;
  if (const AVStream* video = FirstStream(container, AVMEDIA_TYPE_VIDEO)) {
    if (video->codecpar->width <= 0) return true;
    if (video->avg_frame_rate.num == 0 && video->codecpar->codec_id != AV_CODEC_ID_THEORA) return true;
  }
  if (const AVStream* audio = FirstStream(container, AVMEDIA_TYPE_AUDIO)) {
    const AVCodecParameters& codec = *audio->codecpar;
    if (codec.sample_rate <= 0 || codec.ch_layout.nb_channels <= 0) return true;
  }
  return false;
}

/// Whether the frames of `codec` state its bit rate in their headers (AC-3's sync frames, MPEG
/// audio's frame headers), which the container may leave out.
bool StatesBitRateInFrames(AVCodecID codec) {
  return codec == AV_CODEC_ID_AC3 || codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 ||
         codec == AV_CODEC_ID_MP3;
}

/// Sets the bit rate of the first audio stream, where its container states none, to what its
/// frames' headers state, as the codec's parser reads them from the next kStatedRatePackets
/// packets of the stream (or kStreamProbeSize bytes of packets). No frame is decoded.
void ReadStatedBitRate(const FfmpegFunctions& ff, AVFormatContext* container) {
  const AVStream* audio = FirstStream(*container, AVMEDIA_TYPE_AUDIO);
  if (audio == nullptr || audio->codecpar->bit_rate > 0 || !StatesBitRateInFrames(audio->codecpar->codec_id))
    return;
  StreamParser parser(ff, *audio);
  if (!parser.ready()) return;
  const Packet packet(ff);
  std::int64_t read = 0;
  for (int parsed = 0; parsed < kStatedRatePackets && read < kStreamProbeSize && parser.bit_rate() <= 0;) {
    if (ff.av_read_frame(container, packet.get()) < 0) break;
    read += packet.get()->size;
    if (packet.get()->stream_index == audio->index) {
      parser.Parse(*packet.get());
      ++parsed;
    }
    ff.av_packet_unref(packet.get());
  }
  audio->codecpar->bit_rate = parser.bit_rate();
}

/// The average frame rate of `video`. Theora's header states the rate, which the library makes
/// the stream's time base rather than its average.
Rational FrameRateOf(const AVStream& video) {
  const AVRational rate = video.avg_frame_rate;
  if (rate.num == 0 && video.codecpar->codec_id == AV_CODEC_ID_THEORA) {
    return Rational{video.time_base.den, video.time_base.num};
  }
  return Rational{rate.num, rate.den};
}

/// Reads the first video stream; `stated` holds the frame sizes that the streams' packets
/// stated, for a stream that the probe left out.
void ReadVideo(const AVFormatContext& container, const std::vector<FrameSize>& stated, PropertyList& values) {
  const AVStream* video = FirstStream(container, AVMEDIA_TYPE_VIDEO);
  if (video == nullptr) return;
  std::int64_t width = video->codecpar->width;
  std::int64_t height = video->codecpar->height;
  const auto index = static_cast<std::size_t>(video->index);
  if (width <= 0 && index < stated.size()) {
    width = stated[index].width;
    height = stated[index].height;
  }
  values.Add(Property::kFrameWidth, width);
  values.Add(Property::kFrameHeight, height);
  values.Add(Property::kFrameRate, FrameRateOf(*video));
  values.Add(Property::kDataRate, video->codecpar->bit_rate);
}

/// Reads the first audio stream; `other_rate` is its bit rate where neither the stream states
/// one nor its samples imply one (0 for none).
void ReadAudio(const AVFormatContext& container, std::int64_t other_rate, PropertyList& values) {
  const AVStream* audio = FirstStream(container, AVMEDIA_TYPE_AUDIO);
  if (audio == nullptr) return;
  const AVCodecParameters& codec = *audio->codecpar;
  std::int64_t bit_rate = codec.bit_rate;
  // Uncompressed samples have a rate that the headers imply rather than state.
  const bool pcm = codec.codec_id >= AV_CODEC_ID_FIRST_AUDIO && codec.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
  if (bit_rate <= 0 && pcm) {
    bit_rate = Bounded(static_cast<double>(codec.bits_per_coded_sample) * codec.sample_rate *
                       codec.ch_layout.nb_channels);
  }
  values.Add(Property::kBitRate, bit_rate > 0 ? bit_rate : other_rate);
  values.Add(Property::kAudioSampleRate, std::int64_t{codec.sample_rate});
  values.Add(Property::kChannels, std::int64_t{codec.ch_layout.nb_channels});
}

/// The value of the container's tag `key`, in any case; empty where it has none.
std::wstring Tag(const FfmpegFunctions& ff, const AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* entry = ff.av_dict_get(tags, key, nullptr, 0);
  return entry != nullptr ? DecodeEscapedUtf8(entry->value) : std::wstring();
}

/// Reads the container's tags, by the library's common names for them.
void ReadTags(const FfmpegFunctions& ff, const AVDictionary* tags, PropertyList& values) {
  values.Add(Property::kTitle, Tag(ff, tags, "title"));
  values.Add(Property::kContributingArtists, Tag(ff, tags, "artist"));
  // AVI keeps the album in its INFO list's product (IPRD).
  std::wstring album = Tag(ff, tags, "album");
  values.Add(Property::kAlbum, !album.empty() ? std::move(album) : Tag(ff, tags, "product"));
  values.Add(Property::kYear, LeadingNumber(Tag(ff, tags, "date")));
  values.Add(Property::kGenre, Tag(ff, tags, "genre"));
  values.Add(Property::kComments, Tag(ff, tags, "comment"));
  values.Add(Property::kCopyright, Tag(ff, tags, "copyright"));
  values.Add(Property::kMediaCreated, Tag(ff, tags, "creation_time"));
  // Matroska's names, lower-cased as the library gives them, then ASF's.
  const auto first = [&](std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      std::wstring value = Tag(ff, tags, key);
      if (!value.empty()) return value;
    }
    return std::wstring();
  };
  values.Add(Property::kDirectors, first({"director", "WM/Director"}));
  values.Add(Property::kProducers, first({"producer", "WM/Producer"}));
  values.Add(Property::kWriters, first({"written_by", "writer", "WM/Writer"}));
  values.Add(Property::kPublisher, first({"publisher", "WM/Publisher"}));
}

/// The usual name of the video codec `codec`; empty for one without.
std::wstring CompressionName(AVCodecID codec) {
  static constexpr std::pair<AVCodecID, const wchar_t*> kNames[] = {
      {AV_CODEC_ID_H264, L"H.264"},        {AV_CODEC_ID_HEVC, L"HEVC"},
      {AV_CODEC_ID_VP9, L"VP9"},           {AV_CODEC_ID_AV1, L"AV1"},
      {AV_CODEC_ID_VP8, L"VP8"},           {AV_CODEC_ID_MPEG4, L"MPEG-4 Part 2"},
      {AV_CODEC_ID_MPEG2VIDEO, L"MPEG-2"}, {AV_CODEC_ID_MPEG1VIDEO, L"MPEG-1"},
      {AV_CODEC_ID_H263, L"H.263"},        {AV_CODEC_ID_THEORA, L"Theora"},
      {AV_CODEC_ID_WMV1, L"WMV7"},         {AV_CODEC_ID_WMV2, L"WMV8"},
      {AV_CODEC_ID_WMV3, L"WMV9"},         {AV_CODEC_ID_VC1, L"VC-1"},
      {AV_CODEC_ID_PRORES, L"ProRes"},     {AV_CODEC_ID_MJPEG, L"Motion JPEG"},
      {AV_CODEC_ID_DVVIDEO, L"DV"},        {AV_CODEC_ID_FLV1, L"Sorenson Spark"},
  };
  for (const auto& [id, name] : kNames) {
    if (id == codec) return name;
  }
  return {};
}

/// The clockwise rotation, in degrees, that the display matrix `matrix` (nine 32-bit numbers, the
/// first two columns' in 16.16) shows the frames at, to the nearest quarter turn; -1 for none.
std::int64_t RotationOf(const std::int32_t* matrix) {
  const double scale_x = std::hypot(static_cast<double>(matrix[0]), static_cast<double>(matrix[3]));
  const double scale_y = std::hypot(static_cast<double>(matrix[1]), static_cast<double>(matrix[4]));
  if (scale_x == 0 || scale_y == 0) return -1;
  const double degrees = std::atan2(matrix[1] / scale_y, matrix[0] / scale_x) * 180 / 3.14159265358979323846;
  const auto quarter = static_cast<std::int64_t>(std::lround(degrees / 90));
  return (quarter % 4 + 4) % 4 * 90;
}

/// The first video stream's codec and the rotation its display matrix states.
void ReadVideoDetails(const AVFormatContext& container, PropertyList& values) {
  const AVStream* video = FirstStream(container, AVMEDIA_TYPE_VIDEO);
  if (video == nullptr) return;
  values.Add(Property::kVideoCompression, CompressionName(video->codecpar->codec_id));
  for (int i = 0; i < video->nb_side_data; ++i) {
    const AVPacketSideData& side = video->side_data[i];
    if (side.type != AV_PKT_DATA_DISPLAYMATRIX || side.size < 9 * static_cast<int>(sizeof(std::int32_t)))
      continue;
    std::int32_t matrix[9];
    std::memcpy(matrix, side.data, sizeof matrix);
    const std::int64_t rotation = RotationOf(matrix);
    if (rotation >= 0) values.AddCode(Property::kVideoOrientation, rotation);
    return;
  }
}

/// Reads the container's length, streams and tags; of a song, the audio stream only, whose
/// bit rate is the container's where the stream states none (Vorbis and FLAC).
void ReadContainer(const FfmpegFunctions& ff, const AVFormatContext& container,
                   const std::vector<FrameSize>& stated, std::int64_t size, bool song, PropertyList& values) {
  const std::int64_t length = LengthOf(container);
  std::int64_t total_bit_rate = container.bit_rate;
  if (total_bit_rate <= 0 && length > 0) {
    // What the library itself gives when it looks further: the file's size over its length.
    total_bit_rate = Bounded(static_cast<double>(size) * 8000 / static_cast<double>(length));
  }
  if (song) {
    ReadAudio(container, total_bit_rate, values);
  } else {
    ReadVideo(container, stated, values);
    ReadAudio(container, 0, values);
    values.Add(Property::kTotalBitrate, total_bit_rate);
  }
  values.Add(Property::kLength, length);
  ReadTags(ff, container.metadata, values);
  ReadVideoDetails(container, values);
}

/// Reads `source` as `format` (null: whatever its first bytes say, one of `formats`) into
/// `values`, as a song or as a clip; adds none when the library cannot read it so.
void ReadFile(const FfmpegFunctions& ff, Source& source, const AVInputFormat* format, bool song,
              PropertyList& values) {
  const IoContext io(ff, source);
  AVFormatContext* opened = OpenContainer(ff, io.get(), format, song ? kAudioFormats : kVideoFormats);
  if (opened == nullptr) return;
  const FormatContext container(ff, opened);
  std::vector<FrameSize> stated;
  if (NeedsStreamProbe(*container.get())) stated = ProbeStreams(ff, container.get());
  ReadStatedBitRate(ff, container.get());
  ReadContainer(ff, *container.get(), stated, source.size, song, values);
}

/// The library's name for the container that files of `content_type` are kept in; null for a
/// type that is kept in several (video/mpeg: program or transport streams, or a bare stream;
/// Musepack's two versions).
const char* ContainerName(std::string_view content_type) {
  static constexpr std::pair<std::string_view, const char*> kContainers[] = {
      {"video/mp4", "mov"},       {"video/quicktime", "mov"},       {"video/3gpp", "mov"},
      {"video/3gpp2", "mov"},     {"video/x-matroska", "matroska"}, {"video/webm", "matroska"},
      {"video/x-msvideo", "avi"}, {"video/vnd.avi", "avi"},         {"video/mp2t", "mpegts"},
      {"video/x-flv", "flv"},     {"video/x-ms-wmv", "asf"},        {"video/x-ms-asf", "asf"},
      {"video/ogg", "ogg"},
  };
  static constexpr std::pair<std::string_view, const char*> kSongContainers[] = {
      {"audio/aac", "aac"},          {"audio/x-matroska", "matroska"},
      {"audio/mpeg", "mp3"},         {"audio/flac", "flac"},
      {"audio/x-flac", "flac"},      {"audio/ogg", "ogg"},
      {"audio/x-vorbis+ogg", "ogg"}, {"audio/x-opus+ogg", "ogg"},
      {"audio/x-flac+ogg", "ogg"},   {"audio/x-speex+ogg", "ogg"},
      {"audio/mp4", "mov"},          {"audio/x-m4a", "mov"},
      {"audio/x-m4b", "mov"},        {"audio/x-wav", "wav"},
      {"audio/x-aiff", "aiff"},      {"audio/x-aifc", "aiff"},
      {"audio/x-ms-wma", "asf"},     {"audio/x-ape", "ape"},
      {"audio/x-wavpack", "wv"},     {"audio/x-tta", "tta"},
  };
  for (const auto& [type, name] : kContainers) {
    if (type == content_type) return name;
  }
  for (const auto& [type, name] : kSongContainers) {
    if (type == content_type) return name;
  }
  return nullptr;
}

class FfmpegReader final : public MediaReader {
 public:
  void Prepare() override { library_.Functions(); }

  /// Video, the songs that TagLib does not read, and those in which it finds no audio.
  bool Reads(std::string_view content_type) const override {
    return content_type.starts_with("video/") || Holds(kClipAudioTypes, content_type) ||
           Holds(kAudioTypes, content_type);
  }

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
    ReadFile(*ff, source, named, content_type.starts_with("audio/"), values);
  }

 private:
  FfmpegLibrary library_;
};

}  // namespace

std::unique_ptr<MediaReader> MakeFfmpegReader() { return std::make_unique<FfmpegReader>(); }

}  // namespace foldercsv
