// The properties of an OLE2 compound file: the sectors, chains and directory of the compound file,
// then its two property sets.
#include "shell/linux/media/readers/compound_document_posix.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"
#include "shell/linux/media/media_forms.h"
#include "shell/linux/media/readers/document_values_posix.h"

namespace foldercsv {
namespace {

constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
/// The most bytes read of a property set stream, and of the directory.
constexpr std::size_t kMostStreamBytes = std::size_t{1} << 20;

std::uint16_t U16(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t at) {
  return at + 4 > bytes.size() ? 0 : U16(bytes, at) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

std::uint64_t U64(std::string_view bytes, std::size_t at) {
  return U32(bytes, at) | static_cast<std::uint64_t>(U32(bytes, at + 4)) << 32;
}

/// A compound file: its sector size, allocation table and, for the small streams, the mini
/// stream's sectors and table.
class CompoundFile {
 public:
  explicit CompoundFile(DescriptorReader& file) : file_(file) {}

  /// Reads the header and the tables; false for a file that is not a sound compound file.
  bool Open();

  /// The bytes of the stream named `name` (UTF-16 as the directory holds it); none when there is
  /// no such stream or it is larger than `most`.
  std::optional<std::string> ReadStream(std::u16string_view name, std::size_t most);

 private:
  /// The sectors of the chain from `start` in `table`, at most `most`; each at most once.
  std::vector<std::uint32_t> Chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                   std::size_t most) const;
  /// The bytes of the sectors `sectors`, each `size` bytes, cut to `length`.
  std::string ReadSectors(const std::vector<std::uint32_t>& sectors, std::size_t length);
  std::string ReadMiniSectors(const std::vector<std::uint32_t>& sectors, std::size_t length);
  std::string Sector(std::uint32_t sector);

  DescriptorReader& file_;
  std::size_t sector_size_ = 512;
  std::uint32_t sector_count_ = 0;  // the sectors that the file's size holds
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<std::uint32_t> mini_stream_;  // the sectors of the mini stream
  std::string directory_;
};

std::string CompoundFile::Sector(std::uint32_t sector) {
  std::string bytes(sector_size_, '\0');
  const std::int64_t offset = (std::int64_t{sector} + 1) * static_cast<std::int64_t>(sector_size_);
  bytes.resize(file_.ReadAt(offset, bytes.data(), bytes.size()));
  return bytes;
}

std::vector<std::uint32_t> CompoundFile::Chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                               std::size_t most) const {
  std::vector<std::uint32_t> sectors;
  std::vector<bool> visited(table.size());
  for (std::uint32_t sector = start; sector < table.size() && !visited[sector] && sectors.size() < most;
       sector = table[sector]) {
    visited[sector] = true;
    sectors.push_back(sector);
  }
  return sectors;
}

std::string CompoundFile::ReadSectors(const std::vector<std::uint32_t>& sectors, std::size_t length) {
  std::string bytes;
  for (const std::uint32_t sector : sectors) {
    if (bytes.size() >= length) break;
    bytes += Sector(sector);
  }
  if (bytes.size() > length) bytes.resize(length);
  return bytes;
}

std::string CompoundFile::ReadMiniSectors(const std::vector<std::uint32_t>& sectors, std::size_t length) {
  constexpr std::size_t kMiniSector = 64;
  const std::size_t per_sector = sector_size_ / kMiniSector;
  std::string bytes;
  for (const std::uint32_t mini : sectors) {
    if (bytes.size() >= length || mini / per_sector >= mini_stream_.size()) break;
    const std::int64_t offset =
        (std::int64_t{mini_stream_[mini / per_sector]} + 1) * static_cast<std::int64_t>(sector_size_) +
        static_cast<std::int64_t>(mini % per_sector * kMiniSector);
    char chunk[kMiniSector];
    bytes.append(chunk, file_.ReadAt(offset, chunk, sizeof chunk));
  }
  if (bytes.size() > length) bytes.resize(length);
  return bytes;
}

bool CompoundFile::Open() {
  std::string header(512, '\0');
  if (file_.ReadAt(0, header.data(), header.size()) != header.size() ||
      std::memcmp(header.data(), kSignature, sizeof kSignature) != 0) {
    return false;
  }
  const std::uint16_t shift = U16(header, 0x1E);
  if (shift != 9 && shift != 12) return false;
  sector_size_ = std::size_t{1} << shift;
  const std::int64_t sectors = file_.size() / static_cast<std::int64_t>(sector_size_) - 1;
  if (sectors <= 0 || sectors > 0x7FFFFFFF) return false;
  sector_count_ = static_cast<std::uint32_t>(sectors);
  mini_cutoff_ = U32(header, 0x38);
  // The allocation table's sectors: 109 in the header, then a chain of DIFAT sectors, each
  // listing more and naming the next in its last entry.
  std::vector<std::uint32_t> fat_sectors;
  for (std::size_t i = 0; i < 109; ++i) fat_sectors.push_back(U32(header, 0x4C + 4 * i));
  std::vector<bool> visited(sector_count_);
  std::uint32_t difat = U32(header, 0x44);
  const std::size_t per_sector = sector_size_ / 4;
  while (difat < sector_count_ && !visited[difat]) {
    visited[difat] = true;
    const std::string bytes = Sector(difat);
    for (std::size_t i = 0; i + 1 < per_sector; ++i) fat_sectors.push_back(U32(bytes, 4 * i));
    difat = U32(bytes, 4 * (per_sector - 1));
  }
  // No table holds more entries than the file has sectors.
  for (const std::uint32_t sector : fat_sectors) {
    if (sector >= sector_count_ || fat_.size() >= sector_count_) continue;
    const std::string bytes = Sector(sector);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) fat_.push_back(U32(bytes, i));
  }
  if (fat_.size() > sector_count_) fat_.resize(sector_count_);
  const std::size_t most_sectors = kMostStreamBytes / sector_size_;
  directory_ = ReadSectors(Chain(fat_, U32(header, 0x30), most_sectors), kMostStreamBytes);
  if (directory_.size() < 128) return false;
  const std::string mini_fat = ReadSectors(Chain(fat_, U32(header, 0x3C), most_sectors), kMostStreamBytes);
  for (std::size_t i = 0; i + 4 <= mini_fat.size(); i += 4) mini_fat_.push_back(U32(mini_fat, i));
  // The root entry, the directory's first, holds the mini stream.
  mini_stream_ = Chain(fat_, U32(directory_, 116), fat_.size());
  return true;
}

std::optional<std::string> CompoundFile::ReadStream(std::u16string_view name, std::size_t most) {
  for (std::size_t entry = 0; entry + 128 <= directory_.size(); entry += 128) {
    const std::size_t name_bytes = U16(directory_, entry + 64);
    if (directory_[entry + 66] != 2 || name_bytes != (name.size() + 1) * 2) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = U16(directory_, entry + 2 * i) == name[i];
    if (!same) continue;
    // Version 3 files keep only the low half of the size.
    std::uint64_t size = sector_size_ == 512 ? U32(directory_, entry + 120) : U64(directory_, entry + 120);
    if (size > most) return std::nullopt;
    const std::uint32_t start = U32(directory_, entry + 116);
    const auto length = static_cast<std::size_t>(size);
    if (size < mini_cutoff_) return ReadMiniSectors(Chain(mini_fat_, start, length / 64 + 1), length);
    return ReadSectors(Chain(fat_, start, length / sector_size_ + 1), length);
  }
  return std::nullopt;
}

/// The Windows-1252 characters of bytes 0x80 to 0x9F (0 where it has none).
constexpr char16_t kWindows1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

/// A VT_LPSTR's bytes in `code_page`: UTF-8 (65001) or, where they are not valid UTF-8,
/// Windows-1252 as the code page of Western documents.
std::wstring DecodeCodePage(std::string_view bytes, int code_page) {
  if (code_page == 65001 || IsUtf8(bytes)) return DecodeEscapedUtf8(bytes);
  std::wstring text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const char16_t mapped = byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : byte;
    text += mapped != 0 ? static_cast<wchar_t>(mapped) : L'\uFFFD';
  }
  return text;
}

/// One property's value as the set holds it.
struct Value {
  std::uint16_t type = 0;
  std::uint64_t number = 0;
  std::wstring text;
};

/// The value at `at` of `set`; type 0 where it cannot be read.
Value ReadValue(std::string_view set, std::size_t at, int code_page) {
  Value value;
  value.type = U16(set, at);
  if (at + 8 > set.size()) return {};
  switch (value.type) {
    case 2:  // VT_I2
    case 3:  // VT_I4
      value.number = value.type == 2 ? U16(set, at + 4) : U32(set, at + 4);
      break;
    case 0x40:  // VT_FILETIME
      value.number = U64(set, at + 4);
      break;
    case 0x1E: {  // VT_LPSTR: a count of bytes, then the bytes
      const std::size_t count = U32(set, at + 4);
      if (count > set.size() - at - 8) return {};
      const std::string_view bytes = set.substr(at + 8, count);
      // Code page 1200 is UTF-16, even in a byte string.
      value.text = code_page == 1200 ? DecodeUtf16Le(bytes)
                                     : DecodeCodePage(bytes.substr(0, bytes.find('\0')), code_page);
      break;
    }
    case 0x1F: {  // VT_LPWSTR: a count of UTF-16 units, then the units
      const std::size_t count = U32(set, at + 4);
      if (count > (set.size() - at - 8) / 2) return {};
      value.text = DecodeUtf16Le(set.substr(at + 8, count * 2));
      break;
    }
    default:
      return {};
  }
  while (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
  return value;
}

/// The properties of the first property set of `stream` by identifier, for `read`.
template <typename Read>
void ForEachProperty(std::string_view stream, Read read) {
  // Byte order 0xFFFE, version, system, class, count of sets; then each set's FMTID and offset.
  if (U16(stream, 0) != 0xFFFE || U32(stream, 24) == 0) return;
  const std::size_t offset = U32(stream, 44);
  if (offset >= stream.size()) return;
  const std::string_view set = stream.substr(offset);
  const std::size_t count = U32(set, 4);
  if (count > set.size() / 8) return;
  // The code page (identifier 1) decides how the byte strings are read.
  int code_page = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (U32(set, 8 + 8 * i) == 1)
      code_page = static_cast<int>(ReadValue(set, U32(set, 12 + 8 * i), 0).number);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t id = U32(set, 8 + 8 * i);
    const std::size_t at = U32(set, 12 + 8 * i);
    if (at < set.size()) read(id, ReadValue(set, at, code_page));
  }
}

void AddSummary(std::uint32_t id, const Value& value, PropertyList& values) {
  const auto add_date = [&](Property property) {
    if (value.type != 0x40) return;
    if (const auto seconds = SecondsOfFileTime(value.number)) values.AddDate(property, *seconds);
  };
  const auto add_count = [&](Property property) {
    if (value.type == 2 || value.type == 3) values.Add(property, static_cast<std::int64_t>(value.number));
  };
  switch (id) {
    case 2:
      values.Add(Property::kTitle, value.text);
      break;
    case 3:
      values.Add(Property::kSubject, value.text);
      break;
    case 4:
      for (const std::wstring_view item : SplitKeywords(value.text))
        values.Add(Property::kAuthors, std::wstring(item));
      break;
    case 5:
      for (const std::wstring_view item : SplitKeywords(value.text))
        values.Add(Property::kTags, std::wstring(item));
      break;
    case 6:
      values.Add(Property::kComments, value.text);
      break;
    case 7:
      values.Add(Property::kTemplate, value.text);
      break;
    case 8:
      values.Add(Property::kLastSavedBy, value.text);
      break;
    case 9:
      values.Add(Property::kRevisionNumber, value.text);
      break;
    case 10:  // a duration, in 100 ns, kept as a FILETIME
      if (value.type == 0x40)
        values.Add(Property::kTotalEditingTime, static_cast<std::int64_t>(value.number / 10000));
      break;
    case 11:
      add_date(Property::kLastPrinted);
      break;
    case 12:
      add_date(Property::kContentCreated);
      break;
    case 13:
      add_date(Property::kDateLastSaved);
      break;
    case 14:
      add_count(Property::kPages);
      break;
    case 15:
      add_count(Property::kWordCount);
      break;
    case 16:
      add_count(Property::kCharacterCount);
      break;
    case 18:
      values.Add(Property::kProgramName, value.text);
      break;
    default:
      break;
  }
}

void AddDocumentSummary(std::uint32_t id, const Value& value, PropertyList& values) {
  switch (id) {
    case 2:
      for (const std::wstring_view item : SplitKeywords(value.text))
        values.Add(Property::kCategories, std::wstring(item));
      break;
    case 14:
      values.Add(Property::kManager, value.text);
      break;
    case 15:
      values.Add(Property::kCompany, value.text);
      break;
    default:
      break;
  }
}

}  // namespace

bool IsCompoundFile(DescriptorReader& file) {
  unsigned char head[sizeof kSignature];
  return file.ReadAt(0, head, sizeof head) == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0;
}

void ReadCompoundDocument(DescriptorReader& file, PropertyList& values) {
  CompoundFile compound(file);
  if (!compound.Open()) return;
  if (const auto summary = compound.ReadStream(u"\u0005SummaryInformation", kMostStreamBytes))
    ForEachProperty(*summary, [&](std::uint32_t id, const Value& value) { AddSummary(id, value, values); });
  if (const auto document = compound.ReadStream(u"\u0005DocumentSummaryInformation", kMostStreamBytes))
    ForEachProperty(*document,
                    [&](std::uint32_t id, const Value& value) { AddDocumentSummary(id, value, values); });
}

}  // namespace foldercsv
