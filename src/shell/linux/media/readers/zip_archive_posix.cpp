// A zip archive read through an opened file's descriptor with minizip, one member at a time.
#include "shell/linux/media/readers/zip_archive_posix.h"

#include <unzip.h>

#include <algorithm>

namespace foldercsv {
namespace {

using Stream = ZipArchive::Stream;

// Minizip does its input through the callbacks below, which turn its file operations into
// positioned reads on a DescriptorReader and keep the offset in the Stream that the archive owns.
// The constructor opens the archive and checks its entry count; Read then locates one member,
// checks its header, and inflates it into a bounded string.
Stream& StreamOf(voidpf opaque) { return *static_cast<Stream*>(opaque); }

voidpf OpenStream(voidpf opaque, const void*, int) { return opaque; }

uLong ReadStream(voidpf opaque, voidpf, void* buffer, uLong size) {
  Stream& stream = StreamOf(opaque);
  const std::size_t got = stream.file->ReadAt(stream.position, buffer, size);
  stream.position += static_cast<std::int64_t>(got);
  return static_cast<uLong>(got);
}

uLong WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellStream(voidpf opaque, voidpf) { return static_cast<ZPOS64_T>(StreamOf(opaque).position); }

// Moves only the stored position, without touching the file. With a size of 1000, an offset of 0
// from the end gives 1000; a result below 0 is refused and leaves the position as it was.
long SeekStream(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
  Stream& stream = StreamOf(opaque);
  const std::int64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                            : origin == ZLIB_FILEFUNC_SEEK_CUR ? stream.position
                                                               : stream.file->size();
  const std::int64_t position = base + static_cast<std::int64_t>(offset);
  if (position < 0) return -1;
  stream.position = position;
  return 0;
}

// Nothing to release: the DescriptorReader belongs to the caller and outlives the archive.
int CloseStream(voidpf, voidpf) { return 0; }

int StreamError(voidpf, voidpf) { return 0; }

}  // namespace

ZipArchive::ZipArchive(DescriptorReader& file) : stream_{&file} {
  // Minizip keeps the address of stream_ for as long as the archive is open, which is one reason
  // the class cannot be copied.
  zlib_filefunc64_def functions{OpenStream, ReadStream,  WriteStream, TellStream,
                                SeekStream, CloseStream, StreamError, &stream_};
  unzFile archive = unzOpen2_64("", &functions);
  if (archive == nullptr) return;
  unz_global_info64 info{};
  if (unzGetGlobalInfo64(archive, &info) != UNZ_OK || info.number_entry > kZipMostEntries) {
    unzClose(archive);
    return;
  }
  archive_ = archive;
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) unzClose(archive_);
}

std::optional<std::string> ZipArchive::Read(const char* name, std::size_t most) {
  if (archive_ == nullptr || unzLocateFile(archive_, name, 1) != UNZ_OK) return std::nullopt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return std::nullopt;
  // Bit 0: encrypted. Only stored and deflated members are read.
  if ((info.flag & 1) != 0 || (info.compression_method != 0 && info.compression_method != Z_DEFLATED) ||
      info.uncompressed_size > most || info.compressed_size > most) {
    return std::nullopt;
  }
  if (unzOpenCurrentFile(archive_) != UNZ_OK) return std::nullopt;
  // The declared size may lie: the buffer grows past it, and inflating stops one byte past the
  // bound. (A buffer of the bound itself would cost each file a megabyte of zeros.)
  std::string bytes(static_cast<std::size_t>(info.uncompressed_size) + 1, '\0');
  std::size_t length = 0;
  int got = 0;
  while (true) {
    // A full buffer doubles, up to most + 1. With 10 bytes declared and a bound of 100, it goes
    // 11, 22, 44, 88, 101; once 101 are filled, the loop ends with got still positive.
    if (length == bytes.size()) {
      if (bytes.size() > most) break;
      bytes.resize(std::min(bytes.size() * 2, most + 1));
    }
    got = unzReadCurrentFile(archive_, bytes.data() + length, static_cast<unsigned>(bytes.size() - length));
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  // Only got == 0 means the member's end was reached; a negative value is a read error. Closing
  // also reports a checksum mismatch, so it must come after the last read.
  const bool whole = unzCloseCurrentFile(archive_) == UNZ_OK && got == 0;
  if (!whole || length > most) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace foldercsv
