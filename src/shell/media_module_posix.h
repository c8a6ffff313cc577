// The media module: a shared library of ours that holds the photo and song readers and links
// Exiv2 and TagLib, so that the program loads those (and their dependencies) only when a run
// meets a photo or a song.
//
// The program carries its own copy of the C++ library, while the module and the libraries it links
// use the system's shared one: two runtimes, whose objects, allocations and exceptions must never
// meet. So only C types cross between them: the module exports one `extern "C"` function that
// gives a table of plain functions, and a read hands back a file's facts as a plain struct of
// numbers and of views of texts that the module owns, which the program copies into its own
// MediaFacts. The module catches whatever its readers raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/media_facts.h"
#include "shell/media_reader_posix.h"

namespace foldercsv {

/// The module's file name, which the program looks for beside itself and in its private library
/// folder.
inline constexpr char kMediaModuleFile[] = "foldercsv-media.so";

/// The name of the module's one exported function, a MediaModuleEntry.
inline constexpr char kMediaModuleEntryName[] = "foldercsv_media_module";

/// The version of the interface below. A change to MediaModuleInterface, or to the meaning or
/// order of the fields of the tables below, takes a new number; a field added to or dropped from a
/// table also changes the size of MediaModuleFacts, which the program checks as well.
inline constexpr std::uint32_t kMediaModuleVersion = 2;

/// The MediaFacts fields that the photo and song readers fill, by kind, in the order in which
/// MediaModuleFacts carries them. Both sides are built from these tables.
inline constexpr std::wstring MediaFacts::*kModuleTexts[] = {
    &MediaFacts::camera_model, &MediaFacts::camera_maker, &MediaFacts::title, &MediaFacts::comments,
    &MediaFacts::copyright,    &MediaFacts::album,        &MediaFacts::genre, &MediaFacts::album_artist,
};
inline constexpr std::vector<std::wstring> MediaFacts::*kModuleLists[] = {
    &MediaFacts::tags,
    &MediaFacts::authors,
    &MediaFacts::contributing_artists,
    &MediaFacts::composers,
};
inline constexpr std::int64_t MediaFacts::*kModuleNumbers[] = {
    &MediaFacts::width,       &MediaFacts::height,   &MediaFacts::resolution_unit, &MediaFacts::iso_speed,
    &MediaFacts::orientation, &MediaFacts::year,     &MediaFacts::track,           &MediaFacts::part_of_set,
    &MediaFacts::length_ms,   &MediaFacts::bit_rate, &MediaFacts::sample_rate,     &MediaFacts::channels,
};
inline constexpr Rational MediaFacts::*kModuleRationals[] = {
    &MediaFacts::horizontal_resolution, &MediaFacts::vertical_resolution, &MediaFacts::f_number,
    &MediaFacts::exposure_time,         &MediaFacts::focal_length,
};

/// A text of `length` characters at `data` (not terminated), owned by the module.
struct MediaModuleText {
  const wchar_t* data;
  std::size_t length;
};

/// A list of `count` texts at `items`, owned by the module.
struct MediaModuleList {
  const MediaModuleText* items;
  std::size_t count;
};

/// A fraction, as Rational.
struct MediaModuleRational {
  std::int64_t numerator;
  std::int64_t denominator;
};

/// One file's facts as the module hands them over: each array holds the fields of its table
/// above, in that order. The texts stay valid until the reader's next read or its close.
struct MediaModuleFacts {
  const char* date_taken;  // as MediaFacts::date_taken, of `date_taken_length` bytes
  std::size_t date_taken_length;
  MediaModuleText texts[std::size(kModuleTexts)];
  MediaModuleList lists[std::size(kModuleLists)];
  std::int64_t numbers[std::size(kModuleNumbers)];
  MediaModuleRational rationals[std::size(kModuleRationals)];
};

/// What the module offers. None of its functions raises.
struct MediaModuleInterface {
  /// The module's kMediaModuleVersion: the program uses nothing else of a table of another one.
  std::uint32_t version;
  /// The size of the module's MediaModuleFacts.
  std::uint32_t facts_size;
  /// Makes the reader that `library` names, "exiv2" or "taglib", for open_reader's caller to close;
  /// null for any other name, or when it cannot be made.
  void* (*open_reader)(const char* library) noexcept;
  /// Reads the file open as `fd`, of the content type of the `content_type_length` bytes at
  /// `content_type`, as MediaReader::Read does, into `facts`; false when the file gives nothing:
  /// a file that the reader cannot read, or anything that the reader raised.
  bool (*read)(void* reader, int fd, const char* content_type, std::size_t content_type_length,
               MediaModuleFacts* facts) noexcept;
  /// Frees the reader that open_reader made.
  void (*close_reader)(void* reader) noexcept;
};

static_assert(std::is_standard_layout_v<MediaModuleFacts> && std::is_trivial_v<MediaModuleFacts>);
static_assert(std::is_standard_layout_v<MediaModuleInterface> && std::is_trivial_v<MediaModuleInterface>);

/// The type of the module's exported function, which gives its table (never null).
using MediaModuleEntry = const MediaModuleInterface* (*)() noexcept;

/// The photo and song readers, each a stand-in that loads the module on its first Read (once for
/// all of them) and hands the file to the module's reader. Whether a reader reads a type is known
/// without the module; where the module is missing, cannot be loaded or is of another version,
/// their files' facts stay empty.
std::vector<std::unique_ptr<MediaReader>> MakeModuleReaders();

/// How many times, in this process, the readers have tried to load the module.
int MediaModuleLoadAttempts();

/// For tests: readers made from now on load the module from `file` instead of looking for it
/// beside the program and in its library folder; an empty name gives those places back.
void SetMediaModuleFileForTesting(std::string file);

}  // namespace foldercsv
