// The program's side of the media module: the photo and song readers as stand-ins that load the
// module on first need and hand each file to the module's reader.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "shell/dynamic_library_posix.h"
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

/// The module, loaded when first asked for and shared by the readers of one run.
class MediaModule {
 public:
  /// The module's factory, the module loaded on the first call only; null when it is missing,
  /// cannot be loaded or lacks the factory, and then for good.
  MediaReaderFactory Factory() {
    if (!tried_) {
      tried_ = true;
      ++load_attempts;
      if (void* module = OpenModule()) Resolve(module, kMediaReaderFactoryName, factory_);
    }
    return factory_;
  }

 private:
  bool tried_ = false;
  MediaReaderFactory factory_ = nullptr;
};

/// A reader of the module, named `library` there, that reads the content types of `types`.
class ModuleReader final : public MediaReader {
 public:
  ModuleReader(std::shared_ptr<MediaModule> module, const char* library,
               std::span<const std::string_view> types)
      : module_(std::move(module)), library_(library), types_(types) {}

  bool Reads(std::string_view content_type) const override {
    return std::find(types_.begin(), types_.end(), content_type) != types_.end();
  }

  void Read(int fd, std::string_view content_type, MediaFacts& facts) override {
    if (!made_) {
      made_ = true;
      if (const MediaReaderFactory factory = module_->Factory())
        reader_.reset(factory(library_, sizeof(MediaFacts)));
    }
    if (reader_ != nullptr) reader_->Read(fd, content_type, facts);
  }

 private:
  std::shared_ptr<MediaModule> module_;
  const char* library_;
  std::span<const std::string_view> types_;
  bool made_ = false;
  std::unique_ptr<MediaReader> reader_;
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
