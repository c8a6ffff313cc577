// The properties of an OLE2 compound file (`.doc`, `.xls`, `.ppt`): its summary and document
// summary property sets, read by a reader of ours.
#pragma once

#include <cstdint>

#include "shell/linux/media/property_list.h"
#include "shell/linux/media/readers/descriptor_reader_posix.h"

namespace foldercsv {

/// Whether the file that `file` reads begins with a compound file's signature.
bool IsCompoundFile(DescriptorReader& file);

/// Reads the `\005SummaryInformation` and `\005DocumentSummaryInformation` streams of the
/// compound file that `file` reads into `values`. Sector chains are followed at most as many
/// steps as the file has sectors and never through a sector twice; a stream larger than 1 MiB is
/// not read.
void ReadCompoundDocument(DescriptorReader& file, PropertyList& values);

}  // namespace foldercsv
