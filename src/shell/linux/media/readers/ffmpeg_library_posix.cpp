// The loader of FFmpeg's run-time libraries, by their sonames, on first need.
#include "shell/linux/media/readers/ffmpeg_library_posix.h"

#include <cstdarg>

#include "shell/linux/dynamic_library_posix.h"

namespace foldercsv {
namespace {

#define FOLDERCSV_TEXT(x) #x
#define FOLDERCSV_NUMBER_TEXT(x) FOLDERCSV_TEXT(x)

// The sonames of the libraries that the headers describe, so that the structures the reader
// reads have the layout it was compiled for.
constexpr const char kAvformatSoname[] = "libavformat.so." FOLDERCSV_NUMBER_TEXT(LIBAVFORMAT_VERSION_MAJOR);
constexpr const char kAvcodecSoname[] = "libavcodec.so." FOLDERCSV_NUMBER_TEXT(LIBAVCODEC_VERSION_MAJOR);
constexpr const char kAvutilSoname[] = "libavutil.so." FOLDERCSV_NUMBER_TEXT(LIBAVUTIL_VERSION_MAJOR);

/// Drops FFmpeg's messages: nothing of a file's faults reaches standard error.
void DropLogMessage(void*, int, const char*, std::va_list) {}

}  // namespace

const FfmpegFunctions* FfmpegLibrary::Functions() {
  if (!tried_) {
    tried_ = true;
    loaded_ = Load();
  }
  return loaded_ ? &functions_ : nullptr;
}

bool FfmpegLibrary::Load() {
  avformat_ = OpenLibrary(kAvformatSoname);
  if (avformat_ == nullptr) return false;
  // libavformat has loaded its libavcodec and libavutil already; this only takes handles on them
  // by name.
  avcodec_ = OpenLibrary(kAvcodecSoname);
  avutil_ = OpenLibrary(kAvutilSoname);
  if (avcodec_ == nullptr || avutil_ == nullptr) return false;

  decltype(&::avformat_version) avformat_version = nullptr;
  decltype(&::avcodec_version) avcodec_version = nullptr;
  decltype(&::avutil_version) avutil_version = nullptr;
  decltype(&::av_log_set_callback) av_log_set_callback = nullptr;
  FfmpegFunctions& f = functions_;
  const bool resolved =
      Resolve(avformat_, "avformat_version", avformat_version) &&
      Resolve(avformat_, "avformat_alloc_context", f.avformat_alloc_context) &&
      Resolve(avformat_, "avformat_open_input", f.avformat_open_input) &&
      Resolve(avformat_, "av_find_input_format", f.av_find_input_format) &&
      Resolve(avformat_, "avformat_find_stream_info", f.avformat_find_stream_info) &&
      Resolve(avformat_, "avformat_close_input", f.avformat_close_input) &&
      Resolve(avformat_, "av_read_frame", f.av_read_frame) &&
      Resolve(avformat_, "av_seek_frame", f.av_seek_frame) &&
      Resolve(avformat_, "avio_alloc_context", f.avio_alloc_context) &&
      Resolve(avformat_, "avio_context_free", f.avio_context_free) &&
      Resolve(avformat_, "avio_seek", f.avio_seek) && Resolve(avutil_, "avutil_version", avutil_version) &&
      Resolve(avutil_, "av_malloc", f.av_malloc) && Resolve(avutil_, "av_free", f.av_free) &&
      Resolve(avutil_, "av_strdup", f.av_strdup) && Resolve(avcodec_, "avcodec_version", avcodec_version) &&
      Resolve(avcodec_, "av_packet_alloc", f.av_packet_alloc) &&
      Resolve(avcodec_, "av_packet_free", f.av_packet_free) &&
      Resolve(avcodec_, "av_packet_unref", f.av_packet_unref) &&
      Resolve(avcodec_, "avcodec_alloc_context3", f.avcodec_alloc_context3) &&
      Resolve(avcodec_, "avcodec_free_context", f.avcodec_free_context) &&
      Resolve(avcodec_, "avcodec_parameters_to_context", f.avcodec_parameters_to_context) &&
      Resolve(avcodec_, "av_parser_init", f.av_parser_init) &&
      Resolve(avcodec_, "av_parser_parse2", f.av_parser_parse2) &&
      Resolve(avcodec_, "av_parser_close", f.av_parser_close) &&
      Resolve(avutil_, "av_dict_get", f.av_dict_get) && Resolve(avutil_, "av_dict_set", f.av_dict_set) &&
      Resolve(avutil_, "av_dict_free", f.av_dict_free) &&
      Resolve(avutil_, "av_log_set_callback", av_log_set_callback);
  // A release older than the headers may lack fields that they declare.
  if (!resolved || avformat_version() < LIBAVFORMAT_VERSION_INT ||
      avcodec_version() < LIBAVCODEC_VERSION_INT || avutil_version() < LIBAVUTIL_VERSION_INT) {
    return false;
  }
  av_log_set_callback(DropLogMessage);
  return true;
}

}  // namespace foldercsv
