#pragma once
// Archives made at test time, byte by byte, so that hostile names and entry kinds reach the
// readers exactly as a stranger could write them; and readers of the archives the program
// writes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tamrik::testing {

enum class Kind : std::uint8_t { File, Folder, Symlink, Hardlink, Fifo, Encrypted };

// One entry: `name` as stored (any bytes), `data` the file's content or the link's target.
struct Item {
    std::string name;
    Kind kind = Kind::File;
    std::string data;
    bool utf8_flag = true;  // ZIP: the name is marked as UTF-8
    char tar_type = 0;      // TAR: this type flag instead of the kind's, with the data
};

// A ZIP of stored entries with Unix modes, written as given.
std::string make_zip(const std::vector<Item>& items);

// One ZIP entry's headers, every field as a test sets it, for layouts no writer makes.
struct RawEntry {
    std::string name;
    std::uint16_t flags = 0x0800;  // the name in UTF-8
    std::uint16_t method = 0;      // stored
    std::uint32_t crc = 0;
    std::uint32_t compressed = 0, size = 0;  // in the local header
    std::uint32_t central_crc = 0, central_compressed = 0, central_size = 0;
    std::uint32_t external = 0100644u << 16;  // a Unix mode
    std::uint32_t offset = 0;  // of the local header, as the central directory says it
    std::string local_extra, central_extra;
    std::uint16_t made_by = 0x0314;  // Unix (3), version 2.0
};
std::string local_header(const RawEntry& entry);
std::string central_record(const RawEntry& entry);
// The end record of a directory of `count` records, `size` bytes long, that starts at `at`,
// followed by the archive's comment.
std::string end_record(std::size_t count, std::size_t size, std::size_t at,
                       std::string_view comment = {});
// The CRC-32 of the bytes.
std::uint32_t crc_of(std::string_view bytes);

enum class LongNames : std::uint8_t { Gnu, Pax };
// A ustar TAR; names longer than 100 bytes go into a GNU long-name or a PAX header.
std::string make_tar(const std::vector<Item>& items, LongNames long_names = LongNames::Gnu);

// A PAX TAR of one sparse file `name` of `size` bytes holding `pieces` (offset, bytes), as GNU
// tar writes it: format 1.0 keeps the map at the start of the data, 0.1 in the PAX header.
// An ordinary file "after.txt" holding "after" follows it.
enum class SparseFormat : std::uint8_t { V1_0, V0_1 };
using Pieces = std::vector<std::pair<std::uint64_t, std::string>>;
std::string make_sparse_tar(std::string_view name, const Pieces& pieces, std::uint64_t size,
                            SparseFormat format);

// A TAR of an old GNU sparse file "disk.img" (type "S") whose map lists `pieces` pieces, in its
// header and the extension blocks after it, each of which announces the next, followed by
// `empty_blocks` extension blocks of no pieces; then "after.txt" holding "after".
std::string old_sparse_tar(std::uint64_t pieces, std::uint64_t empty_blocks = 0);

// A TAR of one old GNU sparse file `name` (type "S", as GNU tar writes with --sparse in its own
// format) of `size` bytes holding `pieces` (at most 4: the map in its header); then "after.txt"
// holding "after".
std::string gnu_sparse_tar(std::string_view name, const Pieces& pieces, std::uint64_t size);

// A PAX TAR of a sparse file "map.bin" whose format 1.0 map lists `pieces` empty pieces; then
// "after.txt" holding "after".
std::string sparse_map_tar(std::uint64_t pieces);

// The bytes in the gzip format (one member).
std::string gzip(std::string_view bytes);

// n bytes that do not compress, the same at every call.
std::string noise(std::size_t n);

std::string read_bytes(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Everything under `folder`, as "/"-separated UTF-8 paths, folders ending with "/", sorted.
std::vector<std::string> tree(const std::filesystem::path& folder);

// A symbolic link, or false where the system can't make one (Wine).
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

// Whether names differing only in case name the same entry in `folder`.
bool case_insensitive(const std::filesystem::path& folder);

// One entry as the program's ZIP gave it, read from the central directory byte by byte.
struct CentralEntry {
    std::string name;
    std::uint16_t made_by, needed, flags, method, time, date;
    std::uint32_t crc, compressed, size, external;
    std::uint64_t offset;
    bool zip64_extra;        // a ZIP64 field in the central header
    bool local_zip64_extra;  // and in the local header
    std::uint16_t local_time, local_date;
};
std::vector<CentralEntry> central_directory(const std::string& zip);

// What libarchive reads from a ZIP, in its order.
struct ReadEntry {
    std::string name;
    unsigned mode;  // type and permission bits
    std::string content;
};
std::vector<ReadEntry> read_zip(const std::filesystem::path& zip);

}  // namespace tamrik::testing
