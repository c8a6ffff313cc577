// What a media reader found in one file: raw values as the library gave them, before any form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/linux/media/property_list.h"

namespace foldercsv {

/// One file's metadata. A reader fills what its library knows and leaves the rest: an empty text
/// or list, or a number of 0, is a value the file does not have, and its column stays empty.
struct MediaFacts {
  // Images.
  std::string date_taken;  // as recorded: EXIF `YYYY:MM:DD HH:MM:SS` or XMP `YYYY-MM-DDTHH:MM...`
  std::vector<std::wstring> tags;
  std::vector<std::wstring> authors;
  std::wstring camera_model;
  std::wstring camera_maker;
  std::int64_t width = 0;  // pixels, as stored (Orientation not applied)
  std::int64_t height = 0;
  Rational horizontal_resolution;  // per resolution unit
  Rational vertical_resolution;
  std::int64_t resolution_unit = 0;  // EXIF ResolutionUnit: 2 inches (also when 0), 3 centimetres
  Rational f_number;
  Rational exposure_time;  // seconds
  Rational focal_length;   // millimetres
  std::int64_t iso_speed = 0;
  std::int64_t orientation = 0;  // EXIF Orientation, 1 to 8

  // Images and audio.
  std::wstring title;
  std::wstring comments;
  std::wstring copyright;

  // Audio.
  std::vector<std::wstring> contributing_artists;
  std::wstring album;
  std::int64_t year = 0;
  std::wstring genre;
  std::int64_t track = 0;
  std::wstring album_artist;
  std::vector<std::wstring> composers;
  std::int64_t part_of_set = 0;  // the disc number
  std::int64_t length_ms = 0;    // duration in milliseconds
  std::int64_t bit_rate = 0;     // bits per second
  std::int64_t sample_rate = 0;  // hertz
  std::int64_t channels = 0;

  // Video (length, bit rate, sample rate and channels as for audio, from the first audio stream).
  std::int64_t frame_width = 0;  // the first video stream's, in pixels
  std::int64_t frame_height = 0;
  Rational frame_rate;              // its average, in frames per second
  std::int64_t video_bit_rate = 0;  // its bits per second
  std::int64_t total_bit_rate = 0;  // the container's, all streams together
};

}  // namespace foldercsv
