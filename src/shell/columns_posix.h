// The stand-in's columns, in order: each one's heading and the describer that fills it.
#pragma once

#include <iterator>

namespace foldercsv {

/// The columns that the media describer fills from an item's facts (see media_posix.cpp).
enum class MediaColumn {
  kNone,  // a column of the file-system describer
  kDateTaken,
  kContributingArtists,
  kAlbum,
  kYear,
  kGenre,
  kTags,
  kAuthors,
  kTitle,
  kComments,
  kCopyright,
  kTrack,
  kLength,
  kBitRate,
  kCameraModel,
  kDimensions,
  kCameraMaker,
  kAlbumArtist,
  kComposers,
  kPartOfSet,
  kWidth,
  kHeight,
  kHorizontalResolution,
  kVerticalResolution,
  kFStop,
  kExposureTime,
  kIsoSpeed,
  kFocalLength,
  kOrientation,
  kAudioSampleRate,
  kChannels,
  kFrameWidth,
  kFrameHeight,
  kFrameRate,
  kDataRate,
  kTotalBitrate,
};

/// One column: its heading, and the media column it is, or kNone for the file-system describer
/// (EntryDescriber), which numbers its columns by their place here.
struct ColumnSpec {
  const wchar_t* heading;
  MediaColumn media;
};

/// Every column of every folder, in the Windows Shell's order and wording.
inline constexpr ColumnSpec kColumns[] = {
    {L"Name", MediaColumn::kNone},
    {L"Size", MediaColumn::kNone},
    {L"Item type", MediaColumn::kNone},
    {L"Date modified", MediaColumn::kNone},
    {L"Date created", MediaColumn::kNone},
    {L"Date accessed", MediaColumn::kNone},
    {L"Attributes", MediaColumn::kNone},
    {L"Owner", MediaColumn::kNone},
    {L"Group", MediaColumn::kNone},
    {L"Permissions", MediaColumn::kNone},
    {L"Date taken", MediaColumn::kDateTaken},
    {L"Contributing artists", MediaColumn::kContributingArtists},
    {L"Album", MediaColumn::kAlbum},
    {L"Year", MediaColumn::kYear},
    {L"Genre", MediaColumn::kGenre},
    {L"Tags", MediaColumn::kTags},
    {L"Authors", MediaColumn::kAuthors},
    {L"Title", MediaColumn::kTitle},
    {L"Comments", MediaColumn::kComments},
    {L"Copyright", MediaColumn::kCopyright},
    {L"#", MediaColumn::kTrack},
    {L"Length", MediaColumn::kLength},
    {L"Bit rate", MediaColumn::kBitRate},
    {L"Camera model", MediaColumn::kCameraModel},
    {L"Dimensions", MediaColumn::kDimensions},
    {L"Camera maker", MediaColumn::kCameraMaker},
    {L"Album artist", MediaColumn::kAlbumArtist},
    {L"Composers", MediaColumn::kComposers},
    {L"Part of set", MediaColumn::kPartOfSet},
    {L"Width", MediaColumn::kWidth},
    {L"Height", MediaColumn::kHeight},
    {L"Horizontal resolution", MediaColumn::kHorizontalResolution},
    {L"Vertical resolution", MediaColumn::kVerticalResolution},
    {L"F-stop", MediaColumn::kFStop},
    {L"Exposure time", MediaColumn::kExposureTime},
    {L"ISO speed", MediaColumn::kIsoSpeed},
    {L"Focal length", MediaColumn::kFocalLength},
    {L"Orientation", MediaColumn::kOrientation},
    {L"Audio sample rate", MediaColumn::kAudioSampleRate},
    {L"Channels", MediaColumn::kChannels},
    {L"Frame width", MediaColumn::kFrameWidth},
    {L"Frame height", MediaColumn::kFrameHeight},
    {L"Frame rate", MediaColumn::kFrameRate},
    {L"Data rate", MediaColumn::kDataRate},
    {L"Total bitrate", MediaColumn::kTotalBitrate},
};
inline constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

/// The file-system describer's columns come first.
inline constexpr int kFileSystemColumnCount = 10;

}  // namespace foldercsv
