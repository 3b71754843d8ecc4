#pragma once
// Extracting a TAR, plain or in gzip: which entries are written as what.

#include "archive/extraction.hpp"
#include "archive/new_folder.hpp"
#include "os/archive_files.hpp"

namespace tamrik {

// Writes the entries of the TAR `file` (in gzip where `gzipped`, unless it is a TAR already
// unpacked) into `into`.
OpResult<void> extract_tar(os::ArchiveFile file, bool gzipped, NewFolder& into, Budget& budget,
                           LeftOut& left_out);

}  // namespace tamrik
