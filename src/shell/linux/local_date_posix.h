// A time in local time as the date columns write it: the file system's dates and the media's.
#pragma once

#include <cstdint>
#include <string>

namespace foldercsv {

/// `seconds_since_epoch` in local time as `YYYY-MM-DD HH:MM`: a year past 9999 with all its
/// digits, one before year 0 with a minus sign and at least four (`-0011-12-31 00:00`); empty
/// when the C library cannot tell the local time. The caller has called tzset.
std::wstring FormatDate(std::int64_t seconds_since_epoch);

}  // namespace foldercsv
