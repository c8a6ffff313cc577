// Windows-only platform calls that the tests reach besides those of platform.h.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace foldercsv::platform {

/// A console converter into the Windows code page `code_page`; see ConsoleCharset::Append.
std::unique_ptr<ConsoleCharset> OpenCodePageCharset(unsigned code_page);

}  // namespace foldercsv::platform
