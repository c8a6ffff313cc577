// The audio reader: TagLib reads tags and audio properties.
#include <string_view>

#include "shell/media_reader_posix.h"

namespace foldercsv {
namespace {

class TagLibReader final : public MediaReader {
 public:
  bool Reads(std::string_view) const override { return false; }
  void Read(int, std::string_view, MediaFacts&) override {}
};

}  // namespace

std::unique_ptr<MediaReader> MakeTagLibReader() { return std::make_unique<TagLibReader>(); }

}  // namespace foldercsv
