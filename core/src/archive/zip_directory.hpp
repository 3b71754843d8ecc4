#pragma once
// Counting a ZIP's central directory before the ZIP reader loads it. The reader builds a table
// of every directory record before it hands out the first entry, so a small file whose directory
// repeats one record millions of times would cost hundreds of megabytes before the entry limit
// is ever consulted. Counting the records first, in one pass over a fixed buffer, lets the limit
// refuse such a file at no cost.
#include <cstdint>
#include <optional>

#include "os/archive_files.hpp"

namespace tamrik {

// How many records the central directory holds, counting no further than `cap + 1`; none when
// the end record or the directory's start can't be found, so that the reader judges the file
// itself. The directory is found as the reader finds it: the last plausible end record, the
// directory ending where that record starts (or where a ZIP64 record points). Leaves the file
// at its start.
std::optional<std::uint64_t> count_zip_directory(os::ArchiveFile& file, std::uint64_t cap);

}  // namespace tamrik
