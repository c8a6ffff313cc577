// The properties of a PDF file, read with poppler's C++ interface, for the document reader.
#pragma once

#include <cstdint>

#include "shell/linux/media/property_list.h"

namespace foldercsv {

/// Sets poppler up once, before the process locks itself down: its error reports silenced, and
/// its global settings made while files can still be opened and kept for the whole run.
void PreparePdf();

/// Reads the PDF file open as `fd`, `size` bytes long, into `values`: the Info dictionary's
/// fields, the XMP packet's where the dictionary has none, and the page count. Reads nothing of a
/// file that has no `%PDF-` in its first KiB or is larger than 64 MiB.
void ReadPdf(int fd, std::int64_t size, PropertyList& values);

}  // namespace foldercsv
