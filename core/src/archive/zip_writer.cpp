/*
 * Streams a ZIP archive to a sink in one forward pass. Each add_folder or start_file call first
 * closes any open file entry, then writes a local header; write deflates data straight to the
 * sink, and end_file flushes the compressor and appends a data descriptor with the CRC and sizes.
 * entries_ keeps each entry's offset, CRC and sizes so that finish can write the central directory
 * and end record after the last entry, adding ZIP64 records where counts, offsets or sizes
 * overflow their 16- or 32-bit fields. After finish, no further entry is accepted.
 */
#include "archive/zip_writer.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <limits>
#include <utility>

namespace tamrik {

namespace {

constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
constexpr std::uint32_t DATA_DESCRIPTOR = 0x08074b50;
constexpr std::uint32_t CENTRAL_HEADER = 0x02014b50;
constexpr std::uint32_t ZIP64_END = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR = 0x07064b50;
constexpr std::uint32_t END = 0x06054b50;

constexpr std::uint16_t FLAG_DESCRIPTOR = 0x0008;  // sizes and CRC follow the data
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::uint16_t VERSION_PLAIN = 20;
constexpr std::uint16_t VERSION_ZIP64 = 45;
// The system goes in the high byte of "version made by"; 3 is ZIP_SYSTEM_UNIX, so zip_name reads
// these names as UTF-8 even without the flag.
constexpr std::uint16_t MADE_BY_UNIX = 3 << 8;
// 1980-01-01 00:00:00, the earliest time DOS dates can hold: no file-system time is stored.
constexpr std::uint16_t DOS_TIME = 0;
// Day 1 in bits 0-4, month 1 in bits 5-8 (1 << 5 = 0x20), year offset 0 from 1980: 0x20 | 0x01 =
// 0x0021.
constexpr std::uint16_t DOS_DATE = 0x0021;
constexpr std::uint32_t FOLDER_ATTRIBUTES = (0040755u << 16) | 0x10;  // Unix mode, DOS folder bit
// A regular file's Unix mode 0644 in the high 16 bits, with no DOS attribute bits.
constexpr std::uint32_t FILE_ATTRIBUTES = 0100644u << 16;
constexpr std::uint16_t ZIP64_EXTRA = 0x0001;
// A 32-bit field holding this value tells readers the real value is in the ZIP64 extra field.
constexpr std::uint32_t MAX32 = 0xFFFFFFFF;
constexpr std::uint16_t MAX16 = 0xFFFF;
// Compressed output goes to the sink in pieces of at most this many bytes.
constexpr std::size_t OUT_BUFFER = 8192;

// Builds one record in memory, each number low byte first as ZIP requires; calls chain so a header
// reads in field order.
class Bytes {
public:
    Bytes& u16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& text(std::string_view s) {
        out_.insert(out_.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& bytes(const std::vector<std::uint8_t>& b) {
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }
    std::size_t size() const { return out_.size(); }
    std::vector<std::uint8_t>& vector() { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

// Any value of 0xFFFFFFFF or more becomes the ZIP64 marker: a local header at 5 GiB is written as
// 0xFFFFFFFF, with its real offset in the extra field.
std::uint32_t clamp32(std::uint64_t v) {
    return v >= MAX32 ? MAX32 : static_cast<std::uint32_t>(v);
}

}  // namespace

// What finish needs to write this entry's directory record; write and end_file fill crc,
// compressed and size, while folders keep their zeros.
struct ZipWriter::Entry {
    std::string name;
    bool folder;
    bool large;
    std::uint64_t offset;  // of the local header
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
};

// ready is false when zlib could not start, and only then does the destructor skip deflateEnd;
// copying is deleted so that one zlib state never has two owners.
struct ZipWriter::Deflater {
    z_stream z{};
    bool ready = false;
    std::array<std::uint8_t, OUT_BUFFER> out{};

    Deflater() {
        // Raw deflate (negative window bits): the ZIP records carry the CRC and the sizes.
        ready = deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

OpError zip_error(std::string text) { return OpError::Archive{std::move(text)}; }

ZipWriter::ZipWriter(ZipSink sink) : sink_(std::move(sink)) {}
ZipWriter::~ZipWriter() = default;

// offset_ grows only by bytes the sink accepted, so each recorded entry offset is where its header
// really starts.
OpResult<void> ZipWriter::emit(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    auto done = sink_(bytes);
    if (done) offset_ += bytes.size();
    return done;
}

// The 16-bit name-length field caps names at 65535 bytes; duplicates are refused before any byte
// is written, but a name stays claimed even if its header then fails to go out.
OpResult<void> ZipWriter::claim_name(std::string_view name) {
    if (finished_) return std::unexpected(zip_error("the archive is already finished"));
    if (name.size() > MAX16) return std::unexpected(zip_error("the entry's name is too long"));
    if (!names_.emplace(name).second) {
        return std::unexpected(
            zip_error(fmt::format("invalid Zip archive: Duplicate filename: {}", name)));
    }
    return {};
}

// Stored, with zero CRC and sizes and no descriptor flag, the same flags and method that finish
// gives folders in the directory.
OpResult<void> ZipWriter::add_folder(std::string_view name) {
    if (auto done = end_file(); !done) return done;
    if (auto claimed = claim_name(name); !claimed) return claimed;
    entries_.push_back(Entry{std::string(name), true, false, offset_});
    Bytes h;
    h.u32(LOCAL_HEADER).u16(VERSION_PLAIN).u16(FLAG_UTF8).u16(METHOD_STORED);
    h.u16(DOS_TIME).u16(DOS_DATE).u32(0).u32(0).u32(0);
    h.u16(static_cast<std::uint16_t>(name.size())).u16(0).text(name);
    return emit(h.vector());
}

OpResult<void> ZipWriter::start_file(std::string_view name, bool large) {
    if (auto done = end_file(); !done) return done;
    if (auto claimed = claim_name(name); !claimed) return claimed;
    // The compressor is made before the entry is recorded, so a failed start leaves no entry
    // behind.
    auto deflater = std::make_unique<Deflater>();
    if (!deflater->ready) return std::unexpected(zip_error("the compressor could not start"));
    entries_.push_back(Entry{std::string(name), false, large, offset_});
    Bytes h;
    h.u32(LOCAL_HEADER).u16(large ? VERSION_ZIP64 : VERSION_PLAIN);
    h.u16(FLAG_UTF8 | FLAG_DESCRIPTOR).u16(METHOD_DEFLATE).u16(DOS_TIME).u16(DOS_DATE);
    // With a data descriptor the CRC and sizes come after the data; a ZIP64 entry marks its
    // sizes as held in the extra field, which readers take as the sign of 8-byte descriptors.
    h.u32(0).u32(large ? MAX32 : 0).u32(large ? MAX32 : 0);
    // 20 bytes of extra field: the 4-byte field header and two 8-byte zero sizes.
    h.u16(static_cast<std::uint16_t>(name.size())).u16(large ? 20 : 0).text(name);
    if (large) h.u16(ZIP64_EXTRA).u16(16).u64(0).u64(0);
    if (auto done = emit(h.vector()); !done) return done;
    // The entry only takes data once its header has reached the sink.
    deflater_ = std::move(deflater);
    return {};
}

OpResult<void> ZipWriter::write(std::span<const std::uint8_t> bytes) {
    if (!deflater_) return std::unexpected(zip_error("no file entry is open"));
    Entry& entry = entries_.back();
    z_stream& z = deflater_->z;
    while (!bytes.empty()) {
        // zlib counts input in 32-bit units.
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        // CRC and size count input bytes; compressed counts only what deflate emits.
        entry.crc = static_cast<std::uint32_t>(crc32_z(entry.crc, bytes.data(), piece));
        entry.size += piece;
        z.next_in = const_cast<Bytef*>(bytes.data());
        z.avail_in = static_cast<uInt>(piece);
        // Each deflate call fills at most one buffer, so the loop drains it until zlib has taken
        // the whole piece.
        while (z.avail_in > 0) {
            z.next_out = deflater_->out.data();
            z.avail_out = OUT_BUFFER;
            if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) {
                return std::unexpected(zip_error("the compressor failed"));
            }
            const std::size_t made = OUT_BUFFER - z.avail_out;
            entry.compressed += made;
            if (auto done = emit(std::span(deflater_->out.data(), made)); !done) return done;
        }
        bytes = bytes.subspan(piece);
    }
    return {};
}

// Does nothing when no file is open, so add_folder, start_file and finish can call it
// unconditionally.
OpResult<void> ZipWriter::end_file() {
    if (!deflater_) return {};
    Entry& entry = entries_.back();
    z_stream& z = deflater_->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    // Z_FINISH may need several passes when the remaining output exceeds one buffer; the loop
    // stops only on Z_STREAM_END.
    for (;;) {
        z.next_out = deflater_->out.data();
        z.avail_out = OUT_BUFFER;
        const int status = deflate(&z, Z_FINISH);
        if (status == Z_STREAM_ERROR) return std::unexpected(zip_error("the compressor failed"));
        const std::size_t made = OUT_BUFFER - z.avail_out;
        entry.compressed += made;
        if (auto done = emit(std::span(deflater_->out.data(), made)); !done) return done;
        if (status == Z_STREAM_END) break;
    }
    // The compressor is released before the size check, so an overflowing entry still counts as
    // closed.
    deflater_.reset();
    // A plain entry whose sizes reached 4 GiB fails here, after its data has already been emitted.
    if (!entry.large && (entry.size >= MAX32 || entry.compressed >= MAX32)) {
        return std::unexpected(zip_error("Large file option has not been set"));
    }
    Bytes d;
    d.u32(DATA_DESCRIPTOR).u32(entry.crc);
    // Eight-byte sizes, matching the header's ZIP64 marker that tells readers to expect them.
    if (entry.large) {
        d.u64(entry.compressed).u64(entry.size);
    } else {
        d.u32(static_cast<std::uint32_t>(entry.compressed))
            .u32(static_cast<std::uint32_t>(entry.size));
    }
    return emit(d.vector());
}

OpResult<void> ZipWriter::finish() {
    if (auto done = end_file(); !done) return done;
    if (finished_) return std::unexpected(zip_error("the archive is already finished"));
    finished_ = true;
    // Where the central directory starts, which is needed for the end records.
    const std::uint64_t directory_at = offset_;
    for (const Entry& e : entries_) {
        // A large entry keeps both sizes in its ZIP64 field; any entry whose local header lies
        // beyond 4 GiB keeps its offset there too.
        const bool big_offset = e.offset >= MAX32;
        Bytes extra;
        if (e.large || big_offset) {
            Bytes fields;
            if (e.large) fields.u64(e.size).u64(e.compressed);
            if (big_offset) fields.u64(e.offset);
            // The field holds 16 bytes for a large entry, 8 for a far offset alone, 24 for both.
            extra.u16(ZIP64_EXTRA).u16(static_cast<std::uint16_t>(fields.size()));
            extra.bytes(fields.vector());
        }
        const std::uint16_t needed = e.large || big_offset ? VERSION_ZIP64 : VERSION_PLAIN;
        Bytes c;
        c.u32(CENTRAL_HEADER).u16(MADE_BY_UNIX | VERSION_ZIP64).u16(needed);
        c.u16(e.folder ? FLAG_UTF8 : FLAG_UTF8 | FLAG_DESCRIPTOR);
        c.u16(e.folder ? METHOD_STORED : METHOD_DEFLATE).u16(DOS_TIME).u16(DOS_DATE);
        c.u32(e.crc);
        // A large entry always uses the marker here, even if it turned out small, since its sizes
        // sit in the ZIP64 field.
        c.u32(e.large ? MAX32 : static_cast<std::uint32_t>(e.compressed));
        c.u32(e.large ? MAX32 : static_cast<std::uint32_t>(e.size));
        c.u16(static_cast<std::uint16_t>(e.name.size()))
            .u16(static_cast<std::uint16_t>(extra.size()));
        c.u16(0).u16(0).u16(0).u32(e.folder ? FOLDER_ATTRIBUTES : FILE_ATTRIBUTES);
        c.u32(clamp32(e.offset)).text(e.name).bytes(extra.vector());
        if (auto done = emit(c.vector()); !done) return done;
    }
    const std::uint64_t directory_size = offset_ - directory_at;
    const std::uint64_t count = entries_.size();
    // For example, 70000 entries make count16 0xFFFF, and the real count goes only in the ZIP64
    // record.
    const bool zip64 = count >= MAX16 || directory_at >= MAX32 || directory_size >= MAX32;
    Bytes end;
    if (zip64) {
        const std::uint64_t record_at = offset_;
        // 44 is the record's length after its signature and length field: 2+2+4+4+8+8+8+8 bytes.
        end.u32(ZIP64_END).u64(44).u16(MADE_BY_UNIX | VERSION_ZIP64).u16(VERSION_ZIP64);
        end.u32(0).u32(0).u64(count).u64(count).u64(directory_size).u64(directory_at);
        // The locator gives disk 0, the ZIP64 record's offset, and one disk in total.
        end.u32(ZIP64_LOCATOR).u32(0).u64(record_at).u32(1);
    }
    const auto count16 = static_cast<std::uint16_t>(count >= MAX16 ? MAX16 : count);
    // Disk numbers zero, then both entry counts, the directory's size and offset clamped, and an
    // empty comment.
    end.u32(END).u16(0).u16(0).u16(count16).u16(count16);
    end.u32(clamp32(directory_size)).u32(clamp32(directory_at)).u16(0);
    return emit(end.vector());
}

}  // namespace tamrik
