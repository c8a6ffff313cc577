// The media module: a shared library of ours that holds the photo and song readers and links
// Exiv2 and TagLib, so that the program loads those (and their dependencies) only when a run
// meets a photo or a song.
//
// The program carries its own copy of the C++ library, while the module and the libraries it links
// use the system's shared one: two runtimes, whose objects, allocations and exceptions must never
// meet. So only C types cross between them: the module exports one `extern "C"` function that
// gives a table of plain functions, and a read hands back a file's values as an array of plain
// pairs (a property and its number, fraction or view of a text that the module owns), which the
// program copies into its own PropertyList. The module catches whatever its readers raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/media_reader_posix.h"

namespace foldercsv {

/// The module's file name, which the program looks for beside itself and in its private library
/// folder.
inline constexpr char kMediaModuleFile[] = "foldercsv-media.so";

/// The name of the module's one exported function, a MediaModuleEntry.
inline constexpr char kMediaModuleEntryName[] = "foldercsv_media_module";

/// The version of the interface below: a change to MediaModuleInterface or MediaModuleValue
/// takes a new number. A new property changes neither.
inline constexpr std::uint32_t kMediaModuleVersion = 3;

/// One value that a reader found, as PropertyValue, its text owned by the module.
struct MediaModuleValue {
  std::uint16_t property;  // a Property
  std::uint8_t kind;       // a ValueKind: kText, kNumber or kFraction
  std::int64_t number;
  std::int64_t denominator;
  const wchar_t* text;  // `text_length` characters, not terminated
  std::size_t text_length;
};

/// A file's values, `count` of them at `items`, valid until the reader's next read or its close.
struct MediaModuleValues {
  const MediaModuleValue* items;
  std::size_t count;
};

/// What the module offers. None of its functions raises.
struct MediaModuleInterface {
  /// The module's kMediaModuleVersion: the program uses nothing else of a table of another one.
  std::uint32_t version;
  /// The size of the module's MediaModuleValue.
  std::uint32_t value_size;
  /// Makes the reader that `library` names, "exiv2" or "taglib", for open_reader's caller to close;
  /// null for any other name, or when it cannot be made.
  void* (*open_reader)(const char* library) noexcept;
  /// Reads the file open as `fd`, of the content type of the `content_type_length` bytes at
  /// `content_type`, as MediaReader::Read does, into `values`; false when the file gives nothing:
  /// a file that the reader cannot read, or anything that the reader raised.
  bool (*read)(void* reader, int fd, const char* content_type, std::size_t content_type_length,
               MediaModuleValues* values) noexcept;
  /// Frees the reader that open_reader made.
  void (*close_reader)(void* reader) noexcept;
};

static_assert(std::is_standard_layout_v<MediaModuleValue> && std::is_trivial_v<MediaModuleValue>);
static_assert(std::is_standard_layout_v<MediaModuleInterface> && std::is_trivial_v<MediaModuleInterface>);

/// The type of the module's exported function, which gives its table (never null).
using MediaModuleEntry = const MediaModuleInterface* (*)() noexcept;

/// The photo and song readers, each a stand-in that loads the module on its first Read (once for
/// all of them) and hands the file to the module's reader. Whether a reader reads a type is known
/// without the module; where the module is missing, cannot be loaded or is of another version,
/// their files give no values.
std::vector<std::unique_ptr<MediaReader>> MakeModuleReaders();

/// How many times, in this process, the readers have tried to load the module.
int MediaModuleLoadAttempts();

/// For tests: readers made from now on load the module from `file` instead of looking for it
/// beside the program and in its library folder; an empty name gives those places back.
void SetMediaModuleFileForTesting(std::string file);

}  // namespace foldercsv
