// Many corrupted variants of each media fixture, read by the stand-in: truncations, flipped bytes
// and huge length fields. No variant may crash the reading or take its row's fields away.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include "media_test_support.h"
#include "shell/linux/columns_posix.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

namespace fs = std::filesystem;

/// Corrupted copies of `bytes`, the same for every run.
std::vector<std::string> Mutations(const std::string& bytes, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const auto anywhere = [&] { return static_cast<std::size_t>(random() % bytes.size()); };
  std::vector<std::string> variants;
  // Cut short: near the start, where the headers are, and anywhere.
  for (const std::size_t length : {1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 100, 200, 400}) {
    if (length < bytes.size()) variants.push_back(bytes.substr(0, length));
  }
  for (int i = 0; i < 10; ++i) variants.push_back(bytes.substr(0, anywhere()));
  // A few bytes flipped, most often in the first kilobyte.
  for (int i = 0; i < 30; ++i) {
    std::string variant = bytes;
    for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
      const std::size_t at = i % 3 == 0 ? anywhere() : anywhere() % std::min<std::size_t>(1024, bytes.size());
      variant[at] = static_cast<char>(variant[at] ^ (1 + random() % 255));
    }
    variants.push_back(std::move(variant));
  }
  // Length fields that claim far more than there is, of two and four bytes, either byte order.
  const std::string huge[] = {"\xFF\xFF",
                              "\x7F\xFF\xFF\xFF",
                              "\xFF\xFF\xFF\xFF",
                              "\xFF\xFF\xFF\x7F",
                              std::string("\x00\x00\x00\x80", 4),
                              std::string("\x80\x00\x00\x00", 4)};
  for (int i = 0; i < 30; ++i) {
    std::string variant = bytes;
    const std::string& claim = huge[random() % std::size(huge)];
    const std::size_t at = anywhere() % std::min<std::size_t>(2048, bytes.size());
    variant.replace(at, std::min(claim.size(), bytes.size() - at), claim.substr(0, bytes.size() - at));
    variants.push_back(std::move(variant));
  }
  return variants;
}

TEST(MediaMutation, NoCorruptedFileCrashesTheReadingOrLosesItsRow) {
  const testing::TempFolder temp;
  const fs::path work = temp / "work";
  fs::create_directory(work);
  // The sources: every kept fixture, and a photo and a song with their metadata written.
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(FOLDERCSV_MEDIA_FIXTURES)) {
    if (entry.path().filename().string().find('.') != std::string::npos) sources.push_back(entry.path());
  }
  fs::copy_file(testing::MediaFixture("picture.jpg"), work / "tagged.jpg");
  {
    auto image = Exiv2::ImageFactory::open((work / "tagged.jpg").string());
    image->readMetadata();
    image->exifData()["Exif.Image.Model"] = std::string("Model");
    image->exifData()["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    image->xmpData()["Xmp.dc.title"] = "Title";
    image->writeMetadata();
  }
  fs::copy_file(testing::MediaFixture("tone.mp3"), work / "tagged.mp3");
  {
    TagLib::FileRef song((work / "tagged.mp3").c_str());
    song.tag()->setTitle("Title");
    song.tag()->setArtist("Artist");
    ASSERT_TRUE(song.save());
  }
  sources.push_back(work / "tagged.jpg");
  sources.push_back(work / "tagged.mp3");

  const fs::path variants = temp / "variants";
  fs::create_directory(variants);
  std::size_t count = 0;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const std::string bytes = testing::ReadBytes(sources[s]);
    const std::string ending = sources[s].extension().string();
    for (const std::string& variant : Mutations(bytes, s)) {
      std::ofstream(variants / ("variant-" + std::to_string(count++) + ending), std::ios::binary) << variant;
    }
  }
  const testing::Table table = testing::ReadTable(variants);
  ASSERT_EQ(table.headings.size(), std::size_t{kColumnCount});
  EXPECT_EQ(table.rows.size(), count);
  for (const auto& [name, row] : table.rows) {
    EXPECT_EQ(row.size(), std::size_t{kColumnCount}) << name;
    EXPECT_EQ(EncodeEscapedUtf8(row.at(L"Name")), name);
  }
}

}  // namespace
}  // namespace foldercsv
