// A media module that a program must not use: its table is of another version, or (built with
// FOREIGN_VALUES) of this version with values of another size. Any call into it ends the process.
#include <cstdlib>

#include "shell/media_module_posix.h"

namespace {

void* OpenReader(const char*) noexcept { std::abort(); }

bool Read(void*, int, const char*, std::size_t, foldercsv::MediaModuleValues*) noexcept { std::abort(); }

void CloseReader(void*) noexcept { std::abort(); }

#ifdef FOREIGN_VALUES
constexpr foldercsv::MediaModuleInterface kInterface = {
    foldercsv::kMediaModuleVersion, sizeof(foldercsv::MediaModuleValue) + 8, OpenReader, Read, CloseReader};
#else
constexpr foldercsv::MediaModuleInterface kInterface = {
    foldercsv::kMediaModuleVersion + 1, sizeof(foldercsv::MediaModuleValue), OpenReader, Read, CloseReader};
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) const foldercsv::MediaModuleInterface*
foldercsv_media_module() noexcept {
  return &kInterface;
}
