#pragma once
// Extracting a ZIP: by its central directory, or one local header after the other.

#include <filesystem>

#include "archive/extraction.hpp"
#include "archive/new_folder.hpp"
#include "os/archive_files.hpp"

namespace tamrik {

// Writes the entries of the ZIP `file` (the archive at `archive`) into `into`.
OpResult<void> extract_zip(os::ArchiveFile file, const std::filesystem::path& archive,
                           NewFolder& into, Budget& budget, LeftOut& left_out);

}  // namespace tamrik
