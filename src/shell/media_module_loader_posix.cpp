// The program's side of the media module: the photo and song readers as stand-ins that load the
// module on first need and hand each file to the module's reader, copying back the values it read.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/dynamic_library_posix.h"
#include "shell/linux/media/property_columns.h"
#include "shell/media_module_posix.h"
#include "shell/media_types_posix.h"

#ifndef FOLDERCSV_MEDIA_MODULE_DIR
#error "FOLDERCSV_MEDIA_MODULE_DIR: the module's installed folder, relative to the program's"
#endif

namespace foldercsv {
namespace {

int load_attempts = 0;
std::string module_file_for_testing;

/// The folder of the program's own file, with a trailing slash; empty when the system does not
/// tell. Taken from the kernel, never from argument zero, the working directory or the
/// environment: none of those may choose the code that the program loads.
std::string ProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

/// Opens the module: the file that a test named, else the one beside the program (a build tree,
/// or a copy of the program with its module), else the installed one. Null when none loads.
void* OpenModule() {
  if (!module_file_for_testing.empty()) return OpenLibrary(module_file_for_testing.c_str());
  const std::string folder = ProgramFolder();
  if (folder.empty()) return nullptr;
  for (const std::string& file :
       {folder + kMediaModuleFile, folder + FOLDERCSV_MEDIA_MODULE_DIR "/" + kMediaModuleFile}) {
    if (void* module = OpenLibrary(file.c_str())) return module;
  }
  return nullptr;
}

/// The module's table, loaded when first asked for and shared by the readers of one run.
class MediaModule {
 public:
  /// The module's table, the module loaded on the first call only; null when it is missing,
  /// cannot be loaded, lacks the entry point or is of another version, and then for good.
  const MediaModuleInterface* Interface() {
    if (!tried_) {
      tried_ = true;
      ++load_attempts;
      MediaModuleEntry entry = nullptr;
      if (void* module = OpenModule(); module != nullptr && Resolve(module, kMediaModuleEntryName, entry)) {
        const MediaModuleInterface* table = entry();
        if (table != nullptr && table->version == kMediaModuleVersion &&
            table->value_size == sizeof(MediaModuleValue))
          interface_ = table;
      }
    }
    return interface_;
  }

 private:
  bool tried_ = false;
  const MediaModuleInterface* interface_ = nullptr;
};

/// Copies the values that the module handed over into `values`. A pair of an unknown property,
/// or of another kind than its property's, is dropped.
void CopyValues(const MediaModuleValues& view, PropertyList& values) {
  for (std::size_t i = 0; i < view.count; ++i) {
    const MediaModuleValue& pair = view.items[i];
    if (pair.property >= static_cast<std::uint16_t>(Property::kCount)) continue;
    const auto property = static_cast<Property>(pair.property);
    const auto kind = static_cast<ValueKind>(pair.kind);
    const ValueKind expected =
        InfoOf(property).kind == ValueKind::kList ? ValueKind::kText : InfoOf(property).kind;
    if (kind != expected) continue;
    values.AddValue(
        {property, kind, pair.number, pair.denominator, std::wstring(pair.text, pair.text_length)});
  }
}

/// A reader of the module, named `library` there, that reads the content types of `types`.
class ModuleReader final : public MediaReader {
 public:
  ModuleReader(std::shared_ptr<MediaModule> module, const char* library,
               std::span<const std::string_view> types)
      : module_(std::move(module)), library_(library), types_(types) {}
  ~ModuleReader() override {
    if (reader_ != nullptr) interface_->close_reader(reader_);
  }
  ModuleReader(const ModuleReader&) = delete;
  ModuleReader& operator=(const ModuleReader&) = delete;

  bool Reads(std::string_view content_type) const override {
    return std::find(types_.begin(), types_.end(), content_type) != types_.end();
  }

  /// Adds no values when the module is missing or its reader reads nothing of the file.
  void Read(int fd, std::string_view content_type, PropertyList& values) override {
    if (!made_) {
      made_ = true;
      interface_ = module_->Interface();
      if (interface_ != nullptr) reader_ = interface_->open_reader(library_);
    }
    if (reader_ == nullptr) return;
    MediaModuleValues view{};
    if (interface_->read(reader_, fd, content_type.data(), content_type.size(), &view))
      CopyValues(view, values);
  }

 private:
  std::shared_ptr<MediaModule> module_;
  const char* library_;
  std::span<const std::string_view> types_;
  bool made_ = false;
  const MediaModuleInterface* interface_ = nullptr;
  void* reader_ = nullptr;  // the module's, closed through interface_
};

}  // namespace

std::vector<std::unique_ptr<MediaReader>> MakeModuleReaders() {
  const auto module = std::make_shared<MediaModule>();
  std::vector<std::unique_ptr<MediaReader>> readers;
  readers.push_back(std::make_unique<ModuleReader>(module, "exiv2", kImageTypes));
  readers.push_back(std::make_unique<ModuleReader>(module, "taglib", kAudioTypes));
  return readers;
}

int MediaModuleLoadAttempts() { return load_attempts; }

void SetMediaModuleFileForTesting(std::string file) { module_file_for_testing = std::move(file); }

}  // namespace foldercsv
