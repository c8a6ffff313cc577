// The values that documents state as text, read into the forms that readers add: dates, durations
// and keyword lists. No library is called here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldercsv {

/// Seconds since 1970 in UTC of a W3C date (`2019-07-14T15:30:45Z`, `2019-07-14T15:30:45.5+02:00`,
/// `2019-07-14`, `2019`), as OOXML, OpenDocument and EPUB write them; one without a zone is taken
/// as UTC. None for an unreadable date or one outside years 1 to 9999.
std::optional<std::int64_t> ParseW3cDate(std::string_view text);

/// Seconds since 1970 in UTC of a PDF date (`D:20190714153045+02'00'`, `D:2019`), its `D:` and
/// everything after the year optional; one without a zone is taken as UTC.
std::optional<std::int64_t> ParsePdfDate(std::string_view text);

/// Seconds since 1970 in UTC of a Windows FILETIME (100 ns since 1601); none for 0 and past 9999.
std::optional<std::int64_t> SecondsOfFileTime(std::uint64_t file_time);

/// Milliseconds of an ISO 8601 duration as OpenDocument writes it (`PT1H2M3S`, `P1DT0H0M0.5S`);
/// 0 for one it cannot read.
std::int64_t ParseIsoDuration(std::string_view text);

/// The items of a keyword list written as one text: split at `;`, each trimmed of spaces, the empty
/// ones dropped.
std::vector<std::wstring_view> SplitKeywords(std::wstring_view text);

}  // namespace foldercsv
