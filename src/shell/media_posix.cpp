// How the POSIX stand-in describes what is inside an image or audio file: the reader for an
// item's content type reads its facts once, and each media column's text is a form of them.
#include "shell/media_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "shell/file_descriptor_posix.h"
#include "shell/media_forms.h"
#include "shell/media_module_posix.h"

namespace foldercsv {
namespace {

/// Opens `name` in the folder open as `folder_fd` for reading, without changing its access time
/// where the system allows that (the caller owns the file); the owner is empty when the file
/// cannot be opened. The listing found a regular file there; one replaced since by a FIFO or a
/// folder fails the first read, and the readers take no other than a regular file.
FileDescriptor OpenMediaFile(int folder_fd, const char* name) {
  // O_NONBLOCK: an entry replaced by a FIFO since it was examined must not block the open.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::openat(folder_fd, name, kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::openat(folder_fd, name, kFlags);
  return FileDescriptor(fd);
}

/// Whether the file open as `fd` begins with 4 KiB of zero bytes, or holds only zero bytes. No
/// format that the readers know begins so; such a file (sparse, or a placeholder) is given to no
/// library, which would search all of the block for a header before giving up.
bool BeginsWithZeros(int fd) {
  unsigned char head[4096];
  ssize_t got;
  do {
    got = ::pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  // Block by block, so that a file's first bytes (a format's signature) settle it; each block in
  // one loop without exits, which the compiler makes vector instructions of.
  constexpr std::size_t kBlock = 256;
  const auto size = static_cast<std::size_t>(got);
  std::size_t start = 0;
  for (; start + kBlock <= size; start += kBlock) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < kBlock; ++i) any |= head[start + i];
    if (any != 0) return false;
  }
  unsigned char any = 0;
  for (std::size_t i = start; i < size; ++i) any |= head[i];
  return any == 0;
}

}  // namespace

std::vector<std::unique_ptr<MediaReader>> MakeMediaReaders() {
  std::vector<std::unique_ptr<MediaReader>> readers = MakeModuleReaders();
  readers.push_back(MakeFfmpegReader());
  return readers;
}

MediaDescriber::MediaDescriber() : MediaDescriber(MakeMediaReaders()) {}

MediaDescriber::MediaDescriber(std::vector<std::unique_ptr<MediaReader>> readers)
    : readers_(std::move(readers)) {}

MediaReader* MediaDescriber::ReaderFor(std::string_view content_type) {
  if (MediaReader* const* recent = recent_readers_.Find(content_type)) return *recent;
  auto known = readers_by_type_.find(content_type);
  if (known == readers_by_type_.end()) {
    MediaReader* chosen = nullptr;
    for (const auto& reader : readers_) {
      if (reader->Reads(content_type)) {
        chosen = reader.get();
        break;
      }
    }
    known = readers_by_type_.emplace(content_type, chosen).first;
  }
  recent_readers_.Keep(content_type, known->second);
  return known->second;
}

std::unique_ptr<MediaFacts> MediaDescriber::ReadFacts(int folder_fd, const char* name,
                                                      std::string_view content_type) {
  MediaReader* reader = ReaderFor(content_type);
  if (reader == nullptr) return nullptr;
  const FileDescriptor file = OpenMediaFile(folder_fd, name);
  if (file.get() < 0 || BeginsWithZeros(file.get())) return nullptr;
  auto facts = std::make_unique<MediaFacts>();
  try {
    reader->Read(file.get(), content_type, *facts);
  } catch (...) {
    // A malformed file must not end the export: its media fields stay empty. (That includes a
    // length field whose claim ran memory out: the next file may be well formed.)
    return nullptr;
  }
  return facts;
}

void DescribeMedia(MediaColumn column, const MediaFacts* facts, std::wstring& text) {
  if (facts == nullptr) {
    text.clear();
    return;
  }
  const MediaFacts& f = *facts;
  switch (column) {
    case MediaColumn::kNone:
      text.clear();
      return;
    case MediaColumn::kDateTaken:
      text = FormatDateTaken(f.date_taken);
      return;
    case MediaColumn::kContributingArtists:
      text = JoinValues(f.contributing_artists);
      return;
    case MediaColumn::kAlbum:
      text = f.album;
      return;
    case MediaColumn::kYear:
      text = FormatCount(f.year);
      return;
    case MediaColumn::kGenre:
      text = f.genre;
      return;
    case MediaColumn::kTags:
      text = JoinValues(f.tags);
      return;
    case MediaColumn::kAuthors:
      text = JoinValues(f.authors);
      return;
    case MediaColumn::kTitle:
      text = f.title;
      return;
    case MediaColumn::kComments:
      text = f.comments;
      return;
    case MediaColumn::kCopyright:
      text = f.copyright;
      return;
    case MediaColumn::kTrack:
      text = FormatCount(f.track);
      return;
    case MediaColumn::kLength:
      text = FormatLength(f.length_ms);
      return;
    case MediaColumn::kBitRate:
      text = FormatBitRate(f.bit_rate);
      return;
    case MediaColumn::kCameraModel:
      text = f.camera_model;
      return;
    case MediaColumn::kDimensions:
      text = FormatDimensions(f.width, f.height);
      return;
    case MediaColumn::kCameraMaker:
      text = f.camera_maker;
      return;
    case MediaColumn::kAlbumArtist:
      text = f.album_artist;
      return;
    case MediaColumn::kComposers:
      text = JoinValues(f.composers);
      return;
    case MediaColumn::kPartOfSet:
      text = FormatCount(f.part_of_set);
      return;
    case MediaColumn::kWidth:
      text = FormatPixels(f.width);
      return;
    case MediaColumn::kHeight:
      text = FormatPixels(f.height);
      return;
    case MediaColumn::kHorizontalResolution:
      text = FormatResolution(f.horizontal_resolution, f.resolution_unit);
      return;
    case MediaColumn::kVerticalResolution:
      text = FormatResolution(f.vertical_resolution, f.resolution_unit);
      return;
    case MediaColumn::kFStop:
      text = FormatFStop(f.f_number);
      return;
    case MediaColumn::kExposureTime:
      text = FormatExposureTime(f.exposure_time);
      return;
    case MediaColumn::kIsoSpeed:
      text = FormatIsoSpeed(f.iso_speed);
      return;
    case MediaColumn::kFocalLength:
      text = FormatFocalLength(f.focal_length);
      return;
    case MediaColumn::kOrientation:
      text = FormatOrientation(f.orientation);
      return;
    case MediaColumn::kAudioSampleRate:
      text = FormatSampleRate(f.sample_rate);
      return;
    case MediaColumn::kChannels:
      text = FormatChannels(f.channels);
      return;
    case MediaColumn::kFrameWidth:
      text = FormatCount(f.frame_width);
      return;
    case MediaColumn::kFrameHeight:
      text = FormatCount(f.frame_height);
      return;
    case MediaColumn::kFrameRate:
      text = FormatFrameRate(f.frame_rate);
      return;
    case MediaColumn::kDataRate:
      text = FormatBitRate(f.video_bit_rate);
      return;
    case MediaColumn::kTotalBitrate:
      text = FormatBitRate(f.total_bit_rate);
      return;
  }
  text.clear();
}

}  // namespace foldercsv
