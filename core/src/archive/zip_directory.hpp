#pragma once
// Counting a ZIP's central directory before the ZIP reader loads it. The reader builds a table
// of every directory record before it hands out the first entry, so a small file whose directory
// repeats one record millions of times would cost hundreds of megabytes before the entry limit
// is ever consulted. Counting the records first, in one pass over a fixed buffer, lets the limit
// refuse such a file at no cost.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip_names.hpp"
#include "os/archive_files.hpp"

namespace tamrik {

// The size of the file as the ZIP reader is shown it. The reader looks for the end record only
// in the last 16 KiB, where the format allows a comment of up to 65535 bytes after it: where the
// last end record whose comment runs exactly to the end of the file has a comment, the reader
// is shown the file as ending with that record, which it then finds whatever the comment's
// length or content. The file's size otherwise. Leaves the file at its start.
std::expected<std::uint64_t, std::error_code> zip_reader_size(os::ArchiveFile& file);

// How many records the central directory holds, counting no further than `cap + 1`; none when
// the end record or the directory's start can't be found, so that the reader judges the file
// itself. The directory is found as the reader finds it: the last plausible end record, the
// directory ending where that record starts (or where a ZIP64 record points). `size` is the
// file's size as the reader is shown it. Leaves the file at its start.
std::optional<std::uint64_t> count_zip_directory(os::ArchiveFile& file, std::uint64_t size,
                                                 std::uint64_t cap);

// One entry as the ZIP reader reads it: its local header (with the name and extra field that
// header gives), then its data.
struct ZipExtent {
    std::uint64_t start = 0;  // the local header
    std::uint64_t data = 0;   // the data, after the local header's name and extra field
    std::uint64_t end = 0;    // after the data
    std::uint8_t system = 0;  // the directory's "made by" system
};

// The central directory as the ZIP reader will read it.
struct ZipLayout {
    std::uint64_t records = 0;   // counted no further than `cap + 1`
    std::uint64_t declared = 0;  // the records the end record (or its ZIP64 record) names
    // Whether every record the end record names is there, each with its signature.
    bool directory_whole = false;
    // Whether records of different names lead to one local header: the reader would read it
    // once, under one of the names, and the entries the other records stood for are found
    // among the local headers, where a writer put them.
    bool headers_shared = false;
    // Whether the end record is that of an archive stored in this one (a ZIP in a ZIP cut short
    // before its own end record): local headers stand in front of the archive it names.
    bool held_inside = false;
    // The entries the directory lists: one for records of one name and one local header, and
    // those the end record names beyond the records read, as many as the rest of the
    // directory's bytes can hold. Not filled when there are more than `cap` records.
    std::uint64_t listed = 0;
    // Where the local headers start: after a program in front of the archive (a
    // self-extractor's), or the first of the archive that holds the one the end record names.
    std::uint64_t first_header = 0;
    // The entries in the reader's order, by the offset of their local headers, one for records
    // that name the same header, as far as the first local header that it can't read (where it
    // stops). Filled only where the directory is whole, names no header twice and is not held
    // inside, and there are no more than `cap` records.
    std::vector<ZipExtent> entries;

    // Whether only the local headers, read one after the other, tell the entries.
    bool by_local_headers() const { return !directory_whole || headers_shared || held_inside; }
};

// Walks the central directory and the local headers by the reader's own rules: the last end
// record in the file's last 16 KiB, its ZIP64 record where one is given, the directory found by
// looking forward from where it should start and the offsets corrected by the shift (data put
// in front of the archive, as a self-extractor does), the sizes in each local header and its
// ZIP64 field, the central directory's where the local header has none. None where the reader
// would fail before its first entry, and judges the file itself; with `directory_whole` false
// where the directory the end record points at is damaged. `size` is the file's size as
// the reader is shown it. Leaves the file at its start.
std::optional<ZipLayout> zip_layout(os::ArchiveFile& file, std::uint64_t size, std::uint64_t cap);

// The name of the entry whose data starts at `data`, read by zip_name from its local header at
// `header` (the reader takes the flags and the extra field from there); `system` is the made-by
// system of its directory record, or none where there is no record to tell it (the local header
// holds the version needed in its place). None where no local header at `header` has its data start
// at `data`; none inside where the entry is skipped. Leaves the file where it stands.
std::optional<std::optional<std::string>> local_name(os::ArchiveFile& file, std::uint64_t header,
                                                     std::uint64_t data,
                                                     std::optional<std::uint8_t> system);

// The first local header from the file's start that a writer could have written (its name
// without a NUL, its extra field of whole fields), before `size`. Leaves the file where it
// stands.
std::optional<std::uint64_t> first_local_header(os::ArchiveFile& file, std::uint64_t size);

// Where the streaming reader takes the next local header to begin, looking from `from` on: the
// first local header signature, before `to`. Leaves the file where it stands.
std::optional<std::uint64_t> next_local_header(os::ArchiveFile& file, std::uint64_t from,
                                               std::uint64_t to);

}  // namespace tamrik
