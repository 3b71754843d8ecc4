/*
 * Builds ZIP and TAR archives byte by byte for tests, and reads ZIPs back either by parsing their
 * central directory directly or through libarchive. make_zip writes each entry as a local header
 * followed by its stored data, collects the central records alongside, and ends with an end record
 * that points back at them. The TAR builders stack 512-byte headers from tar_header, align the
 * data with pad, and finish with two zero blocks. pax_record supplies the records that carry long
 * names and sparse maps. The other helpers read and write files, list folders and probe the file
 * system.
 */
#include "archive_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "archive/entry_name.hpp"
#include "os/archive_files.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::testing {

namespace fs = std::filesystem;

namespace {

// Little-endian writers, as ZIP headers need: put16 keeps the low 2 bytes of v and put32 all 4.
void put16(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Unix mode values including the file-type bits: a folder 755, a symlink 777, a FIFO 644, and a
// regular 644 file for every other kind, hardlinks and encrypted entries included.
std::uint32_t unix_mode(Kind kind) {
    switch (kind) {
        case Kind::Folder:
            return 0040755;
        case Kind::Symlink:
            return 0120777;
        case Kind::Fifo:
            return 0010644;
        default:
            return 0100644;
    }
}

// Little-endian readers built from single bytes; s.at throws std::out_of_range when a field would
// run past the end of the string.
std::uint16_t get16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s.at(at)) |
                                      (static_cast<unsigned char>(s.at(at + 1)) << 8));
}
std::uint32_t get32(const std::string& s, std::size_t at) {
    return get16(s, at) | (static_cast<std::uint32_t>(get16(s, at + 2)) << 16);
}
std::uint64_t get64(const std::string& s, std::size_t at) {
    return get32(s, at) | (static_cast<std::uint64_t>(get32(s, at + 4)) << 32);
}

bool has_zip64(const std::string& s, std::size_t extra_at, std::size_t length) {
    // Each extra block is a 2-byte id and a 2-byte size followed by that many bytes; id 0x0001 is
    // the ZIP64 extended-information block, and the walk stops once a block header no longer fits
    // in the region.
    for (std::size_t at = extra_at; at + 4 <= extra_at + length;) {
        if (get16(s, at) == 0x0001) return true;
        at += 4 + get16(s, at + 2);
    }
    return false;
}

// Fills in a header block's checksum.
void set_checksum(std::string& h) {
    // The sum is taken with the checksum field itself counted as 8 spaces, then written as 6 octal
    // digits, a NUL at 154 and a space left at 155; a byte sum of 1000 is written as 001750.
    std::fill_n(h.begin() + 148, 8, ' ');
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    for (int i = 5; i >= 0; --i, sum >>= 3)
        h[148 + static_cast<std::size_t>(i)] = static_cast<char>('0' + (sum & 7));
    h[154] = '\0';
}

// A ustar header block; `size` is the data that follows.
std::string tar_header(std::string_view name, char type, std::uint64_t size,
                       std::string_view link) {
    std::string h(512, '\0');
    auto field = [&h](std::size_t at, std::size_t width, std::string_view v) {
        // At most width bytes are copied, so a name over 100 bytes is cut off, and a value of
        // exactly width bytes has no terminating NUL.
        std::copy_n(v.begin(), std::min(width, v.size()), h.begin() + static_cast<long>(at));
    };
    auto octal = [&](std::size_t at, std::size_t width, std::uint64_t v) {
        // Writes width-1 octal digits and leaves the field's last byte as the NUL from the zero
        // fill; a size of 5 in the 12-byte field becomes 00000000005 and a NUL.
        std::string digits(width - 1, '0');
        for (std::size_t i = width - 1; i-- > 0; v >>= 3)
            digits[i] = static_cast<char>('0' + (v & 7));
        field(at, width, digits);
    };
    field(0, 100, name);
    // Folders get mode 755 and every other type 644; the uid, gid and modification time are zero.
    octal(100, 8, type == '5' ? 0755 : 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 0);
    h[156] = type;
    field(157, 100, link);
    field(257, 6, "ustar");
    field(263, 2, "00");
    // This must come after every other field is set, because the checksum sums the finished block.
    set_checksum(h);
    return h;
}

// Pads to the next 512-byte boundary: a 1030-byte string gets 506 zeros and a 1024-byte one gets
// none.
void pad(std::string& out) { out.append((512 - out.size() % 512) % 512, '\0'); }

std::string pax_record(std::string_view key, std::string_view value) {
    // "{length} {key}={value}\n", the length counting itself.
    const std::size_t rest = key.size() + value.size() + 3;
    // rest counts the space, the '=' and the newline. The guess grows until its own digits plus
    // rest equal it: for key path and a 120-byte value, rest is 127, and 128 gives 3+127=130, so
    // the loop settles on 130.
    std::size_t length = rest + 1;
    while (std::to_string(length).size() + rest != length) ++length;
    return std::to_string(length) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

}  // namespace

std::string make_zip(const std::vector<Item>& items) {
    std::string out, central;
    for (const Item& item : items) {
        // Folders carry no data even when the item has some. Every entry is stored, so the
        // compressed and plain sizes are both the data length.
        const std::string data = item.kind == Kind::Folder ? std::string() : item.data;
        const auto length = static_cast<std::uint32_t>(data.size());
        // The Encrypted kind only sets flag bit 0, and its data is still written as given. The
        // external attributes hold the Unix mode in their high 16 bits, plus the DOS directory bit
        // 0x10 for folders.
        const RawEntry entry{
            .name = item.name,
            .flags = static_cast<std::uint16_t>((item.utf8_flag ? 0x0800 : 0) |
                                                (item.kind == Kind::Encrypted ? 1 : 0)),
            .crc = crc_of(data),
            .compressed = length,
            .size = length,
            .central_crc = crc_of(data),
            .central_compressed = length,
            .central_size = length,
            .external = (unix_mode(item.kind) << 16) | (item.kind == Kind::Folder ? 0x10 : 0),
            .offset = static_cast<std::uint32_t>(out.size()),
        };
        // offset was read before this append, so it points at this entry's own local header.
        out += local_header(entry) + data;
        central += central_record(entry);
    }
    // The directory starts right after the last entry, at out.size().
    return out + central + end_record(items.size(), central.size(), out.size());
}

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string local_header(const RawEntry& e) {
    std::string out;
    put32(out, 0x04034b50);
    // The fixed part is 30 bytes. central_directory reads the name and extra lengths back from
    // offsets 26 and 28 and finds the name at 30.
    put16(out, 20), put16(out, e.flags), put16(out, e.method), put16(out, 0), put16(out, 0x21);
    put32(out, e.crc), put32(out, e.compressed), put32(out, e.size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(e.local_extra.size()));
    return out + e.name + e.local_extra;
}

std::string central_record(const RawEntry& e) {
    std::string out;
    put32(out, 0x02014b50);
    // The fixed part is 46 bytes, with the name length at 28, extra at 30, comment at 32, external
    // attributes at 38 and offset at 42. The central CRC and sizes come from their own fields, so
    // they can disagree with the local header.
    put16(out, e.made_by), put16(out, 20), put16(out, e.flags), put16(out, e.method);
    put16(out, 0), put16(out, 0x21);
    put32(out, e.central_crc), put32(out, e.central_compressed), put32(out, e.central_size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(e.central_extra.size()));
    // Comment length, starting disk and internal attributes are all zero.
    put16(out, 0), put16(out, 0), put16(out, 0);
    put32(out, e.external);
    put32(out, e.offset);
    return out + e.name + e.central_extra;
}

std::string end_record(std::size_t count, std::size_t size, std::size_t at,
                       std::string_view comment) {
    std::string out;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    // Both disk numbers are zero, and the count is written both for this disk and in total. The
    // casts keep only the low 16 bits of count and the low 32 bits of size and at.
    put16(out, static_cast<std::uint32_t>(count)), put16(out, static_cast<std::uint32_t>(count));
    put32(out, static_cast<std::uint32_t>(size)), put32(out, static_cast<std::uint32_t>(at));
    put16(out, static_cast<std::uint32_t>(comment.size()));
    return out + std::string(comment);
}

std::string make_tar(const std::vector<Item>& items, LongNames long_names) {
    std::string out;
    for (const Item& item : items) {
        char type = '0';
        std::string data = item.data, link;
        // Links move their target from data into the link field; links, folders and FIFOs write no
        // data.
        switch (item.kind) {
            case Kind::Folder:
                type = '5', data.clear();
                break;
            case Kind::Symlink:
                type = '2', link = item.data, data.clear();
                break;
            case Kind::Hardlink:
                type = '1', link = item.data, data.clear();
                break;
            case Kind::Fifo:
                type = '6', data.clear();
                break;
            default:
                break;
        }
        // A type flag set by the test overrides the kind and restores item.data, even where the
        // kind had cleared it.
        if (item.tar_type) type = item.tar_type, data = item.data;
        // A name over 100 bytes first gets an extra entry holding the whole name, and the ordinary
        // header then keeps only its first 100 bytes.
        if (item.name.size() > 100) {
            if (long_names == LongNames::Gnu) {
                // The size counts the NUL after the name: a 150-byte name gives 151, and pad then
                // adds 361 zeros.
                out += tar_header("././@LongLink", 'L', item.name.size() + 1, "");
                out += item.name;
                out += '\0';
            } else {
                const std::string record = pax_record("path", item.name);
                out += tar_header("PaxHeaders/entry", 'x', record.size(), "");
                out += record;
            }
            pad(out);
        }
        out += tar_header(item.name.substr(0, 100), type, data.size(), link);
        out += data;
        pad(out);
    }
    // Two zero blocks end the archive.
    out.append(1024, '\0');
    return out;
}

std::string make_sparse_tar(std::string_view name, const Pieces& pieces, std::uint64_t size,
                            SparseFormat format) {
    std::string records, data, map;
    // The stored data is the pieces' bytes back to back, with the holes between them left out.
    for (const auto& [offset, bytes] : pieces) data += bytes;
    if (format == SparseFormat::V1_0) {
        records = pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                  pax_record("GNU.sparse.name", name) +
                  pax_record("GNU.sparse.realsize", std::to_string(size));
        map = std::to_string(pieces.size()) + "\n";
        for (const auto& [offset, bytes] : pieces) {
            map += std::to_string(offset) + "\n" + std::to_string(bytes.size()) + "\n";
        }
        pad(map);
        data = map + data;
    } else {
        // Format 0.1 keeps the map in one record with offsets and sizes alternating, such as
        // 0,2,4096,1, and names the file in a path record.
        std::string list;
        for (const auto& [offset, bytes] : pieces) {
            if (!list.empty()) list += ",";
            list += std::to_string(offset) + "," + std::to_string(bytes.size());
        }
        records = pax_record("GNU.sparse.size", std::to_string(size)) +
                  pax_record("GNU.sparse.numblocks", std::to_string(pieces.size())) +
                  pax_record("GNU.sparse.map", list) + pax_record("path", name);
    }
    std::string out = tar_header("PaxHeaders/sparse", 'x', records.size(), "") + records;
    pad(out);
    // This header carries the GNUSparseFile.0 name and the stored length; the file's real name and
    // size are only in the PAX records.
    out += tar_header("GNUSparseFile.0/" + std::string(name), '0', data.size(), "") + data;
    pad(out);
    // after.txt starts on the block right after the sparse data, so reaching it depends on the
    // sparse entry's stored size being read correctly.
    out += tar_header("after.txt", '0', 5, "") + "after";
    pad(out);
    out.append(1024, '\0');
    return out;
}

std::string old_sparse_tar(std::uint64_t pieces, std::uint64_t empty_blocks) {
    // GNU tar's own header: the old map's first 4 slots (12 octal digits of offset, 12 of size)
    // at 386, then whether extension blocks follow at 482; each extension block holds 21 slots
    // and the same flag at 504.
    std::string h = tar_header("disk.img", 'S', 0, "");
    // Copying 8 bytes includes the literal's NUL, so the magic and version take the GNU form:
    // ustar, two spaces and a NUL.
    std::copy_n("ustar  ", 8, h.begin() + 257);
    // Each slot is 24 bytes, two 12-byte fields of eleven zeros and a NUL, so every listed piece
    // has offset 0 and size 0.
    const std::string field("00000000000\0", 12), slot = field + field;
    std::uint64_t left = pieces;
    // fill decrements left for each slot it writes, so each later call continues the count where
    // the last one stopped.
    const auto fill = [&](std::string& block, std::size_t at, std::size_t slots) {
        for (std::size_t i = 0; i < slots && left > 0; ++i, --left) {
            block.replace(at + 24 * i, 24, slot);
        }
    };
    fill(h, 386, 4);
    std::vector<std::string> blocks;
    // For 30 pieces, the header takes 4, a first extension block takes 21 and a second takes the
    // last 5.
    while (left > 0) {
        blocks.emplace_back(512, '\0');
        fill(blocks.back(), 0, 21);
    }
    blocks.insert(blocks.end(), static_cast<std::size_t>(empty_blocks), std::string(512, '\0'));
    // The flag is set when any block follows, empty ones included. The checksum is computed
    // afterwards so that it covers the flag.
    if (!blocks.empty()) h[482] = 1;
    set_checksum(h);
    std::string out = h;
    out.reserve(512 * (blocks.size() + 5));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Every block but the last announces a successor at 504. No data follows the blocks, since
        // the header's size is 0.
        if (i + 1 < blocks.size()) blocks[i][504] = 1;
        out += blocks[i];
    }
    out += tar_header("after.txt", '0', 5, "") + "after";
    pad(out);
    out.append(1024, '\0');
    return out;
}

std::string gnu_sparse_tar(std::string_view name, const Pieces& pieces, std::uint64_t size) {
    // Builds a 12-byte numeric field: 11 octal digits and a NUL.
    const auto octal = [](std::uint64_t v) {
        std::string digits(11, '0');
        for (std::size_t i = 11; i-- > 0; v >>= 3) digits[i] = static_cast<char>('0' + (v & 7));
        return digits + '\0';
    };
    std::string data;
    for (const auto& piece : pieces) data += piece.second;
    // The header's size is the stored bytes only; the real file size goes in its own field at 483.
    std::string h = tar_header(name, 'S', data.size(), "");
    std::copy_n("ustar  ", 8, h.begin() + 257);
    // Slots start at 386, 24 bytes each, offset then size. Four of them end at 482, whose
    // extension flag stays NUL.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        h.replace(386 + 24 * i, 24, octal(pieces[i].first) + octal(pieces[i].second.size()));
    }
    h.replace(483, 12, octal(size));
    set_checksum(h);
    std::string out = h + data;
    pad(out);
    out += tar_header("after.txt", '0', 5, "") + "after";
    pad(out);
    out.append(1024, '\0');
    return out;
}

std::string sparse_map_tar(std::uint64_t pieces) {
    // The real size is 0 and every piece is offset 0, size 0, so the map alone makes up the
    // entry's data.
    const std::string records =
        pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
        pax_record("GNU.sparse.name", "map.bin") + pax_record("GNU.sparse.realsize", "0");
    std::string map = std::to_string(pieces) + "\n";
    // Each piece adds 4 bytes: 3 pieces give a 14-byte map, which is then padded to 512.
    map.reserve(map.size() + 4 * pieces + 512);
    for (std::uint64_t i = 0; i < pieces; ++i) map += "0\n0\n";
    pad(map);
    std::string out = tar_header("PaxHeaders/sparse", 'x', records.size(), "") + records;
    pad(out);
    // No pad is needed here, because the map is already a whole number of blocks.
    out += tar_header("GNUSparseFile.0/map.bin", '0', map.size(), "") + map;
    out += tar_header("after.txt", '0', 5, "") + "after";
    pad(out);
    out.append(1024, '\0');
    return out;
}

std::string noise(std::size_t n) {
    // The fixed seed makes every call return the same bytes; each char keeps the low byte of one
    // generator output.
    std::mt19937 random(7);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

std::string gzip(std::string_view bytes) {
    z_stream z{};
    // Window bits of 16 + MAX_WBITS make zlib wrap the deflate stream in a gzip header and
    // trailer.
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out;
    char chunk[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int status;
    // Each pass gives deflate a fresh 64 KiB buffer with Z_FINISH and keeps whatever it wrote.
    // Z_OK and Z_BUF_ERROR repeat the loop; any other status ends it.
    do {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = deflate(&z, Z_FINISH);
        out.append(chunk, sizeof chunk - z.avail_out);
    } while (status == Z_OK || status == Z_BUF_ERROR);
    // The stream is freed before a bad status is turned into an exception.
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("can't read " + utf8(path));
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this one check covers both opening and
    // writing.
    if (!out) throw std::runtime_error("can't write " + utf8(path));
}

std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        // Paths are relative to folder and use / separators on every platform.
        const std::u8string relative = fs::relative(it->path(), folder).generic_u8string();
        std::string name(relative.begin(), relative.end());
        // is_directory follows links, so the symlink check keeps a link to a folder from getting a
        // slash. The iterator does not descend into such links either.
        if (it->is_directory() && !it->is_symlink()) name += "/";
        out.push_back(name);
    }
    // Sorting removes any dependence on the order in which the file system lists entries.
    std::sort(out.begin(), out.end());
    return out;
}

bool make_symlink(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    if (ec) return false;
    // A link counts only when os::entry_info reports the created entry as a link.
    const auto info = os::entry_info(link);
    return info && info->type == os::EntryType::Link;
}

bool case_insensitive(const fs::path& folder) {
    const fs::path probe = folder / "case-probe";
    // write_file throws when folder can't be written. If exists fails, its error_code overload
    // yields false, and the probe is removed in either case.
    write_file(probe, "");
    std::error_code ec;
    const bool same = fs::exists(folder / "CASE-PROBE", ec);
    fs::remove(probe, ec);
    return same;
}

std::vector<CentralEntry> central_directory(const std::string& zip) {
    // Searches from the end. The entry total sits at +10 of the end record and the directory
    // offset at +16.
    std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) throw std::runtime_error("no end record");
    std::uint64_t count = get16(zip, end + 10);
    std::uint64_t at = get32(zip, end + 16);
    // A saturated count or offset sends the reader to the ZIP64 end record. Its position is at +8
    // of the 20-byte locator just before the end record, and the count and offset are at +32 and
    // +48 inside it.
    if (at == 0xFFFFFFFF || count == 0xFFFF) {
        const std::size_t record = static_cast<std::size_t>(get64(zip, end - 20 + 8));
        count = get64(zip, record + 32);
        at = get64(zip, record + 48);
    }
    std::vector<CentralEntry> out;
    // Each record starts right after the previous one's 46 fixed bytes, name, extra field and
    // comment.
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto c = static_cast<std::size_t>(at);
        if (get32(zip, c) != 0x02014b50) throw std::runtime_error("bad central header");
        CentralEntry e{};
        e.made_by = get16(zip, c + 4), e.needed = get16(zip, c + 6), e.flags = get16(zip, c + 8);
        e.method = get16(zip, c + 10), e.time = get16(zip, c + 12), e.date = get16(zip, c + 14);
        e.crc = get32(zip, c + 16), e.compressed = get32(zip, c + 20), e.size = get32(zip, c + 24);
        const std::size_t name_length = get16(zip, c + 28), extra = get16(zip, c + 30);
        const std::size_t comment = get16(zip, c + 32);
        e.external = get32(zip, c + 38);
        e.offset = get32(zip, c + 42);
        e.name = zip.substr(c + 46, name_length);
        e.zip64_extra = has_zip64(zip, c + 46 + name_length, extra);
        // The local header is checked too: its signature, time and date, and any ZIP64 block in
        // the extra field that follows the local name.
        const auto l = static_cast<std::size_t>(e.offset);
        if (get32(zip, l) != 0x04034b50) throw std::runtime_error("bad local header");
        e.local_time = get16(zip, l + 10), e.local_date = get16(zip, l + 12);
        e.local_zip64_extra = has_zip64(zip, l + 30 + get16(zip, l + 26), get16(zip, l + 28));
        out.push_back(e);
        at = c + 46 + name_length + extra + comment;
    }
    return out;
}

std::vector<ReadEntry> read_zip(const fs::path& zip) {
    const std::string bytes = read_bytes(zip);
    // libarchive takes a lone end record (22 bytes, no entries) for no ZIP at all.
    if (central_directory(bytes).empty()) return {};
    const os::Utf8Names utf8_names;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        // The message is copied before archive_read_free, since the string belongs to the reader.
        const std::string why = archive_error_string(a);
        archive_read_free(a);
        throw std::runtime_error("libarchive can't open the ZIP: " + why);
    }
    std::vector<ReadEntry> out;
    struct archive_entry* entry = nullptr;
    int status;
    // Headers that come with a warning are still read; any other status ends the loop.
    while ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        // When entry_name gives no value, the entry is still listed, under the placeholder
        // (undecodable).
        ReadEntry e{tamrik::entry_name(entry).value_or("(undecodable)"),
                    static_cast<unsigned>(archive_entry_mode(entry)),
                    {}};
        char buffer[4096];
        la_ssize_t got;
        // Data arrives in 4 KiB chunks until archive_read_data returns 0 at the entry's end or a
        // negative error.
        while ((got = archive_read_data(a, buffer, sizeof buffer)) > 0)
            e.content.append(buffer, static_cast<std::size_t>(got));
        if (got < 0) {
            const std::string why = archive_error_string(a);
            archive_read_free(a);
            throw std::runtime_error("libarchive can't read " + e.name + ": " + why);
        }
        out.push_back(std::move(e));
    }
    // Only ARCHIVE_EOF counts as a full read; the reader is freed before any throw.
    const bool clean = status == ARCHIVE_EOF;
    archive_read_free(a);
    if (!clean) throw std::runtime_error("libarchive stopped before the end");
    return out;
}

}  // namespace tamrik::testing
