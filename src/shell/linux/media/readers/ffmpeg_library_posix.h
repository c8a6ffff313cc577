// The loader of FFmpeg's run-time libraries: opened by their sonames on first need, so that a
// run that meets no video never pays for loading them and their many dependencies.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace foldercsv {

/// The functions of libavformat, libavcodec and libavutil that the video reader calls, resolved once.
struct FfmpegFunctions {
  decltype(&::avformat_alloc_context) avformat_alloc_context;
  decltype(&::avformat_open_input) avformat_open_input;
  decltype(&::av_find_input_format) av_find_input_format;
  decltype(&::avformat_find_stream_info) avformat_find_stream_info;
  decltype(&::avformat_close_input) avformat_close_input;
  decltype(&::av_read_frame) av_read_frame;
  decltype(&::av_seek_frame) av_seek_frame;
  decltype(&::avio_alloc_context) avio_alloc_context;
  decltype(&::avio_context_free) avio_context_free;
  decltype(&::avio_seek) avio_seek;
  decltype(&::av_malloc) av_malloc;
  decltype(&::av_free) av_free;
  decltype(&::av_strdup) av_strdup;
  decltype(&::av_dict_get) av_dict_get;
  decltype(&::av_dict_set) av_dict_set;
  decltype(&::av_dict_free) av_dict_free;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_packet_unref) av_packet_unref;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
  decltype(&::avcodec_free_context) avcodec_free_context;
  decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
  decltype(&::av_parser_init) av_parser_init;
  decltype(&::av_parser_parse2) av_parser_parse2;
  decltype(&::av_parser_close) av_parser_close;
};

/// libavformat, libavcodec and libavutil, of the major versions of the headers the reader was
/// built with, loaded when first asked for (and, as every library, never unloaded).
class FfmpegLibrary {
 public:
  FfmpegLibrary() = default;
  FfmpegLibrary(const FfmpegLibrary&) = delete;
  FfmpegLibrary& operator=(const FfmpegLibrary&) = delete;

  /// The functions, the libraries loaded on the first call only (and their log silenced). Null
  /// when a library is missing, older than the headers, or lacks a function; then for good.
  const FfmpegFunctions* Functions();

 private:
  bool Load();

  bool tried_ = false;
  bool loaded_ = false;
  void* avformat_ = nullptr;
  void* avcodec_ = nullptr;
  void* avutil_ = nullptr;
  FfmpegFunctions functions_{};
};

}  // namespace foldercsv
