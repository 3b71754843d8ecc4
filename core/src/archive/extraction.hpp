#pragma once
// What the readers of each archive kind share while they extract: the limits an extraction has
// used, the data of an entry as the reader hands it out, the texts of failures, and where in
// the new folder an entry goes.

#include <archive.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "os/archive_files.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

// Holes of sparse files are written this much at a time, and so are a GZ file's decoded bytes.
constexpr std::size_t WRITE_BLOCK = 256 * 1024;

constexpr std::string_view TOO_MANY_FILES = "the archive has too many files";
constexpr std::string_view ENDS_EARLY = "it ends too early";

OpError io(std::error_code code);
// A failure to make an entry's file or folder says which entry (two of the same name, say).
OpError io(std::error_code code, std::string_view entry);
OpError archive_failure(std::string_view text);
// "the archive is damaged ({text})".
OpError damaged(std::string_view text);
// "the archive unpacks to more than 20 GB", with the limit in force.
std::string too_large(std::uint64_t limit);

// What one extraction has used of its limits.
struct Budget {
    const ExtractLimits& limits;
    std::uint64_t entries = 0;
    std::uint64_t written = 0;

    bool count_entry() { return ++entries <= limits.entries; }
};

// The next piece of an entry's data, valid until the next call; empty at its end.
using EntryData = std::function<std::expected<std::span<const std::uint8_t>, std::error_code>()>;

// No data: an empty file.
EntryData no_data();

// An entry's data in the reader's own blocks, as the reader's copying read would give it: gaps
// between the pieces of a sparse file as zeros, and for a TAR entry, of the real `size` its
// header gives, zeros up to that size (a sparse file may end in a hole); a piece that reaches
// past that size fails as damaged, as GNU tar refuses it.
EntryData entry_data(struct archive* a, std::optional<std::uint64_t> size = std::nullopt);

// The text of that failure.
constexpr std::string_view PIECE_PAST_END = "a sparse file's piece lies past its end";

// Whether an entry's stored name ends in "/" or "\\", as a folder's does.
bool names_folder(std::string_view name);

struct ArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ArchiveFree>;

// The reader's words for its failure; where it gave none, the system's for its error number.
std::string reader_text(struct archive* a);

// A header the reader gives, possibly with a warning (a name it could not convert). Anything
// else ends the extraction, ARCHIVE_RETRY included: the reader returns it for a TAR header whose
// checksum does not match, where the entry's size, and so where the next header starts, is
// unknown; a retry would look for the next header one block further on, could take a TAR stored
// inside a file for entries of this archive, and would lose the damaged entry without a word.
bool accepted(int status);

// The file's size; where it stands stays.
std::optional<std::uint64_t> size_of(os::ArchiveFile& file);

// Moves forward by up to `request` bytes, but never beyond `end`: the reader then reads on
// from there, finds the file ended and calls the archive cut short, as it does over its own
// file handles. 0 where the file can't be moved.
la_int64_t skip_within(os::ArchiveFile& file, std::uint64_t end, la_int64_t request);

// The place of the entry `name` in the new folder; none (counted where it is no name for the
// folder itself) where it can't be written.
std::optional<std::filesystem::path> place_of(const std::optional<std::string>& name,
                                              LeftOut& left_out);

}  // namespace tamrik
