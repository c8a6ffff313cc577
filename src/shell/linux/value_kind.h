// The kinds of value that the stand-in's columns show, for the file system's and the media
// properties' alike.
#pragma once

#include <cstdint>

namespace foldercsv {

/// What a column's value is.
enum class ValueKind : std::uint8_t {
  kNone,  // a column made from other properties' values, none of its own
  kText,
  kList,  // texts, added one at a time
  kNumber,
  kFraction,
  kByteCount,
  kDate,
};

}  // namespace foldercsv
