#pragma once
// Archives: zipping dropped files and folders into one new ZIP, and extracting ZIP, TAR,
// TAR.GZ and GZ archives beside themselves. Extraction reads files that strangers made: it
// writes only inside its new folder (or its one new file), creates no symbolic links, stops at
// fixed limits and leaves nothing behind when it fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tamrik/core/result.hpp"

namespace tamrik {

// Files of at least this many bytes are written with ZIP64 extensions.
inline constexpr std::uint64_t ZIP64_FROM = 0xFFFF0000;

// Puts every path (folders with their whole content, links left out) into one new ZIP beside
// the first path: "{name}.zip" for one path, "Archive.zip" for several, under a free name.
OpResult<std::filesystem::path> zip_paths(std::span<const std::filesystem::path> paths);

// What one extraction may cost.
struct ExtractLimits {
    std::uint64_t entries = 200000;     // entries read, skipped ones included
    std::uint64_t bytes = 21474836480;  // 20 GiB written (for a GZ file, decoded)
    // Pieces in the map of one sparse file in a TAR, which the TAR reader holds in memory
    // (about 80 bytes a piece).
    std::uint64_t sparse_pieces = 1000000;
};

// Entries an extraction leaves out by design, by why.
struct LeftOut {
    // Symbolic links, and hard links to names that no entry wrote as a file.
    std::uint64_t links = 0;
    // Devices, FIFOs and entries of kinds no writer defines.
    std::uint64_t special = 0;
    // Names that can't be written inside the new folder: names Windows refuses or would change,
    // paths that leave the folder, and a file where a folder of entries stands already.
    std::uint64_t names = 0;
    // Entries written under a free name ("a (2).txt"), not left out: the file system takes
    // their names for those of entries written before (a.txt and A.txt on Windows).
    std::uint64_t renamed = 0;
    // Of those, the folders.
    std::uint64_t renamed_folders = 0;
    // Entries the end record of a ZIP whose central directory is damaged names, and that were
    // not found among its local headers.
    std::uint64_t missing = 0;
    friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

// "2 links, 1 special file and 3 unusable names left out", "1 link left out; 2 files and
// 1 folder renamed; 2 listed entries not found"; empty when nothing was left out or renamed.
std::string left_out_text(const LeftOut& left_out);

// Unpacks a ZIP or TAR (also .tar.gz, .tgz) archive into a new folder named after it, or a GZ
// file into one new file, beside the archive. Returns the new folder or file; on success, what
// was left out goes to the thread's note (leave_note).
OpResult<std::filesystem::path> extract_archive(const std::filesystem::path& path);
// The same with other limits, for tests that can't write 20 GiB.
OpResult<std::filesystem::path> extract_archive(const std::filesystem::path& path,
                                                const ExtractLimits& limits);
// The same, counting into `left_out` what was left out.
OpResult<std::filesystem::path> extract_archive(const std::filesystem::path& path,
                                                const ExtractLimits& limits, LeftOut& left_out);

// The relative path an entry named `entry_path` (UTF-8, as stored in the archive) is written
// to, split by Windows' rules ("/" and "\" both separate), "." components dropped; none when
// the entry must be skipped: a drive, UNC or device prefix, a leading separator, "..", a NUL,
// a control character, a name that Windows would read as a device (CON, NUL, COM1, COM¹, ...)
// or as "." or ".." (dots and spaces only), or nothing left.
std::optional<std::filesystem::path> safe_entry_path(std::string_view entry_path);

// The folder (or GZ file) name an archive unpacks to: its file name without the first of
// .tar.gz, .tgz, .tar, .zip, .gz that it ends with (any ASCII case) and that is shorter than
// the name, and without the dots and spaces that then end it; "Extracted" when nothing is
// removed or left, or there is no file name.
std::string extraction_stem(const std::filesystem::path& archive);

}  // namespace tamrik
