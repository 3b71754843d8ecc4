#include "archive/zip_directory.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamrik {

namespace {

using From = os::ArchiveFile::From;

constexpr std::size_t END_RECORD = 22;
constexpr std::size_t MAX_COMMENT = 0xFFFF;
constexpr std::size_t ZIP64_LOCATOR = 20;
constexpr std::size_t ZIP64_END_RECORD = 56;
constexpr std::size_t DIRECTORY_RECORD = 46;

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}
std::uint64_t le64(const std::uint8_t* p) {
    return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

bool is_signature(const std::uint8_t* p, std::uint8_t a, std::uint8_t b) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// Exactly bytes.size() bytes at `offset`.
bool read_at(os::ArchiveFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    if (!file.seek(static_cast<std::int64_t>(offset), From::Start)) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto got = file.read(bytes.subspan(done));
        if (!got || *got == 0) return false;
        done += *got;
    }
    return true;
}

// Reads forward from an offset through a fixed buffer.
class Cursor {
public:
    Cursor(os::ArchiveFile& file, std::uint64_t at) : file_(file), at_(at) {}

    // The next `n` bytes (n at most the buffer), or none at the end of the file.
    const std::uint8_t* take(std::size_t n) {
        if (end_ - begin_ < n) {
            std::copy(buffer_.begin() + begin_, buffer_.begin() + end_, buffer_.begin());
            end_ -= begin_;
            begin_ = 0;
            while (end_ < n) {
                const auto got = file_.read(std::span(buffer_).subspan(end_));
                if (!got || *got == 0) return nullptr;
                end_ += *got;
            }
        }
        const std::uint8_t* p = buffer_.data() + begin_;
        begin_ += n;
        return p;
    }

    // Skips `n` bytes.
    bool skip(std::uint64_t n) {
        const std::uint64_t buffered = end_ - begin_;
        if (n <= buffered) {
            begin_ += static_cast<std::size_t>(n);
            return true;
        }
        const std::uint64_t beyond = n - buffered;
        begin_ = end_ = 0;
        return file_.seek(static_cast<std::int64_t>(beyond), From::Current).has_value();
    }

    bool start() { return file_.seek(static_cast<std::int64_t>(at_), From::Start).has_value(); }

private:
    os::ArchiveFile& file_;
    std::uint64_t at_;
    std::array<std::uint8_t, 64 * 1024> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Where the central directory starts, from the end record at `end_at`.
std::optional<std::uint64_t> directory_start(os::ArchiveFile& file, std::uint64_t end_at,
                                             const std::uint8_t* end_record) {
    if (end_at >= ZIP64_LOCATOR) {
        std::array<std::uint8_t, ZIP64_LOCATOR> locator{};
        if (read_at(file, end_at - ZIP64_LOCATOR, locator) && is_signature(locator.data(), 6, 7)) {
            std::array<std::uint8_t, ZIP64_END_RECORD> record{};
            if (read_at(file, le64(locator.data() + 8), record) &&
                is_signature(record.data(), 6, 6)) {
                return le64(record.data() + 48);
            }
        }
    }
    const std::uint32_t size = le32(end_record + 12);
    const std::uint32_t offset = le32(end_record + 16);
    if (std::uint64_t{offset} + size > end_at) return std::nullopt;
    // Data put in front of the archive (a self-extractor) shifts the directory: it ends where
    // the end record begins.
    return end_at - size;
}

// The offset of the last end record in the file's last 65557 bytes (the record and the longest
// comment) for which `wanted(record, bytes after it)` holds.
template <typename Wanted>
std::optional<std::uint64_t> last_end_record(os::ArchiveFile& file, std::uint64_t size,
                                             const Wanted& wanted) {
    if (size < END_RECORD) return std::nullopt;
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, END_RECORD + MAX_COMMENT);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
    const std::uint64_t tail_at = size - tail_size;
    if (!read_at(file, tail_at, tail)) return std::nullopt;
    for (std::size_t i = tail.size() - END_RECORD + 1; i-- > 0;) {
        const std::uint8_t* p = tail.data() + i;
        if (is_signature(p, 5, 6) && wanted(p, tail.size() - END_RECORD - i)) return tail_at + i;
    }
    return std::nullopt;
}

// The last end record in the file's tail whose fields make sense, as the reader picks it.
std::optional<std::uint64_t> find_end_record(os::ArchiveFile& file, std::uint64_t size,
                                             std::array<std::uint8_t, END_RECORD>& record) {
    return last_end_record(file, size, [&](const std::uint8_t* p, std::size_t) {
        // One volume only, with the whole directory on it.
        if (le16(p + 4) != 0 || le16(p + 6) != 0 || le16(p + 8) != le16(p + 10)) return false;
        std::copy(p, p + END_RECORD, record.begin());
        return true;
    });
}

// The last end record whose comment ends where the file ends, as the format places it.
std::optional<std::uint64_t> find_exact_end_record(os::ArchiveFile& file, std::uint64_t size) {
    return last_end_record(
        file, size, [](const std::uint8_t* p, std::size_t after) { return le16(p + 20) == after; });
}

}  // namespace

std::expected<std::uint64_t, std::error_code> zip_reader_size(os::ArchiveFile& file) {
    const auto shown = [&]() -> std::expected<std::uint64_t, std::error_code> {
        const auto end = file.seek(0, From::End);
        if (!end) return std::unexpected(end.error());
        const auto size = static_cast<std::uint64_t>(*end);
        const auto record = find_exact_end_record(file, size);
        return record ? *record + END_RECORD : size;
    }();
    (void)file.seek(0, From::Start);
    return shown;
}

std::optional<std::uint64_t> count_zip_directory(os::ArchiveFile& file, std::uint64_t size,
                                                 std::uint64_t cap) {
    const auto counted = [&]() -> std::optional<std::uint64_t> {
        std::array<std::uint8_t, END_RECORD> end_record{};
        const auto end_at = find_end_record(file, size, end_record);
        if (!end_at) return std::nullopt;
        const auto start = directory_start(file, *end_at, end_record.data());
        if (!start) return std::nullopt;
        Cursor cursor(file, *start);
        if (!cursor.start()) return std::nullopt;
        std::uint64_t records = 0;
        while (records <= cap) {
            const std::uint8_t* p = cursor.take(4);
            if (!p || !is_signature(p, 1, 2)) break;
            const std::uint8_t* fixed = cursor.take(DIRECTORY_RECORD - 4);
            if (!fixed) break;
            ++records;
            // Name, extra field and comment lengths, at 28, 30 and 32 of the record.
            const std::uint64_t variable = le16(fixed + 24) + le16(fixed + 26) + le16(fixed + 28);
            if (!cursor.skip(variable)) break;
        }
        return records;
    }();
    (void)file.seek(0, From::Start);
    return counted;
}

namespace {

constexpr std::uint32_t MAX32 = 0xFFFFFFFF;
constexpr std::uint64_t LARGEST = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t LOCAL_HEADER = 30;
constexpr std::uint64_t END_SEARCH = 16 * 1024;  // the reader looks this far back for the end
constexpr std::size_t READ_AHEAD = 16 * 1024;

// Bytes at any offset of the file through a buffer that is filled from the offset asked for, so
// that reading forward costs one read per 16 KiB; no more than that is read at a time, so that
// the local headers of large entries, far apart, cost a small read each.
class Window {
public:
    Window(os::ArchiveFile& file, std::uint64_t size) : file_(file), size_(size) {}

    // `n` bytes at `offset` (n at most 256 KiB), valid until the next call; none where the file
    // ends before.
    const std::uint8_t* at(std::uint64_t offset, std::size_t n) {
        if (offset >= at_ && offset - at_ <= have_ && have_ - (offset - at_) >= n) {
            return buffer_.data() + (offset - at_);
        }
        if (offset > size_ || size_ - offset < n || n > buffer_.size()) return nullptr;
        have_ = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(n, READ_AHEAD), size_ - offset));
        if (!read_at(file_, offset, std::span(buffer_.data(), have_))) {
            have_ = 0;
            return nullptr;
        }
        at_ = offset;
        return buffer_.data();
    }

private:
    os::ArchiveFile& file_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(256 * 1024);
    std::uint64_t at_ = 0;
    std::size_t have_ = 0;
};

// Where the directory should start (as recorded), where the reader starts looking for it, how
// many records the end record says it holds, and where the directory must start to end at its
// end record (the end record's place less the directory's size, no further than the file's
// start), so that the bytes in front of it, if any, are all that shifts it.
struct DirectoryStart {
    std::uint64_t recorded;
    std::uint64_t search_from;
    std::uint64_t declared;
    std::uint64_t size;
    std::uint64_t expected;
};

// The ZIP64 end record the locator points at, with the reader's checks.
std::optional<DirectoryStart> zip64_start(Window& window,
                                          const std::array<std::uint8_t, ZIP64_LOCATOR>& l) {
    if (le32(l.data() + 4) != 0 || le32(l.data() + 16) != 1) return std::nullopt;
    const std::uint64_t at = le64(l.data() + 8);
    const std::uint8_t* r = window.at(at, ZIP64_END_RECORD);
    if (!r) return std::nullopt;
    const std::uint64_t length = le64(r + 4);
    if (length > END_SEARCH || length + 12 < ZIP64_END_RECORD) return std::nullopt;
    r = window.at(at, static_cast<std::size_t>(length + 12));
    if (!r || le32(r + 16) != 0 || le32(r + 20) != 0 || le64(r + 24) != le64(r + 32)) {
        return std::nullopt;
    }
    // The directory ends where its ZIP64 end record starts.
    const std::uint64_t size = std::min(le64(r + 40), at);
    return DirectoryStart{le64(r + 48), le64(r + 48), le64(r + 32), size, at - size};
}

// The reader takes the last end record in the file's last 16 KiB (not at the very first byte
// of that tail), with its ZIP64 record where a locator stands right before it; when the one it
// takes fails its checks, the file is no ZIP to it.
std::optional<DirectoryStart> directory_start(Window& window, std::uint64_t size) {
    const std::uint64_t tail = std::min(END_SEARCH, size);
    if (tail <= END_RECORD) return std::nullopt;
    const std::uint64_t tail_at = size - tail;
    const std::uint8_t* p = window.at(tail_at, static_cast<std::size_t>(tail));
    if (!p) return std::nullopt;
    for (std::uint64_t i = tail - END_RECORD; i > 0; --i) {
        const std::uint8_t* e = p + i;
        if (!is_signature(e, 5, 6)) continue;
        const std::uint64_t end_at = tail_at + i;
        std::optional<DirectoryStart> start;
        const std::uint32_t length = le32(e + 12);
        const std::uint32_t offset = le32(e + 16);
        // The reader adds the two in 32 bits.
        if (le16(e + 4) == 0 && le16(e + 6) == 0 && le16(e + 10) == le16(e + 8) &&
            static_cast<std::uint32_t>(offset + length) <= end_at && length <= end_at) {
            start = DirectoryStart{offset, end_at - length, le16(e + 10), length, end_at - length};
        }
        if (i >= ZIP64_LOCATOR && is_signature(e - ZIP64_LOCATOR, 6, 7)) {
            std::array<std::uint8_t, ZIP64_LOCATOR> locator{};
            std::copy_n(e - ZIP64_LOCATOR, ZIP64_LOCATOR, locator.begin());
            if (auto wide = zip64_start(window, locator)) start = wide;
        }
        return start;
    }
    return std::nullopt;
}

// The reader's reading of an extra field: in a ZIP64 field, each of the uncompressed size, the
// compressed size and the offset that stands at its 32-bit maximum is replaced, in this order,
// by the next 8 bytes. False where the reader finds the field malformed.
struct Sizes {
    std::uint64_t size, compressed;
    std::int64_t offset;
};
bool read_extra(const std::uint8_t* p, std::size_t length, Sizes& sizes) {
    if (length < 4) return std::all_of(p, p + length, [](std::uint8_t b) { return b == 0; });
    for (std::size_t at = 0; at + 4 <= length;) {
        const std::uint32_t id = le16(p + at);
        const std::size_t field = le16(p + at + 2);
        at += 4;
        if (at + field > length) return false;
        if (id == 0x0001) {
            std::size_t used = 0;
            const auto take = [&](auto& value) {
                if (field - used < 8 || le64(p + at + used) > LARGEST) return false;
                value = static_cast<std::remove_reference_t<decltype(value)>>(le64(p + at + used));
                used += 8;
                return true;
            };
            if (sizes.size == MAX32 && !take(sizes.size)) return false;
            if (sizes.compressed == MAX32 && !take(sizes.compressed)) return false;
            if (sizes.offset == MAX32 && !take(sizes.offset)) return false;
        }
        at += field;
    }
    return true;
}

struct Record {
    std::int64_t offset;
    std::uint64_t compressed;
    std::uint8_t system;
    std::string name;  // as stored
};

// The records read of the directory, where it was found, and whether it ended at an end record.
struct Directory {
    std::vector<Record> records;
    std::uint64_t at = 0;     // where the first record, or the end record, was found
    std::uint64_t bytes = 0;  // of the records read
    bool whole = false;
};

// The records of the directory that starts at or after `start`, read until an end record, or
// up to the first that can't be read; none where no directory is found at all.
std::optional<Directory> read_records(Window& window, std::uint64_t size,
                                      const DirectoryStart& start, std::uint64_t cap,
                                      std::uint64_t& count) {
    std::uint64_t at = start.search_from;
    for (;; ++at) {
        const std::uint8_t* p = window.at(at, 4);
        if (!p) return std::nullopt;
        if (is_signature(p, 1, 2) || is_signature(p, 5, 6) || is_signature(p, 6, 6)) break;
    }
    const auto correction = static_cast<std::int64_t>(at - start.recorded);
    Directory directory{.at = at};
    for (count = 0;; ++count) {
        const std::uint8_t* p = window.at(at, 4);
        if (!p) return directory;
        if (is_signature(p, 6, 6) || is_signature(p, 5, 6)) {
            directory.whole = true;
            return directory;
        }
        if (!is_signature(p, 1, 2) || !(p = window.at(at, DIRECTORY_RECORD))) return directory;
        if (count >= cap) {
            count = cap + 1;
            directory.whole = true;
            return directory;
        }
        const std::size_t name = le16(p + 28), extra = le16(p + 30), comment = le16(p + 32);
        Sizes sizes{le32(p + 24), le32(p + 20), le32(p + 42) + correction};
        const std::uint8_t system = p[5];
        const std::uint8_t* variable = window.at(at + DIRECTORY_RECORD, name + extra);
        if (!variable || !read_extra(variable + name, extra, sizes)) return directory;
        directory.records.push_back(
            {sizes.offset, sizes.compressed, system,
             std::string(reinterpret_cast<const char*>(variable), name)});
        at += DIRECTORY_RECORD + name + extra + comment;
        directory.bytes += DIRECTORY_RECORD + name + extra + comment;
        if (at > size) {
            directory.records.pop_back();
            return directory;
        }
    }
}

// Whether a local header that a writer could have written stands at `at`: its signature, a
// name without a NUL, and an extra field of whole fields, all inside the file.
bool plausible_local(Window& window, std::uint64_t at) {
    const std::uint8_t* h = window.at(at, LOCAL_HEADER);
    if (!h || !is_signature(h, 3, 4)) return false;
    const std::size_t name = le16(h + 26), extra = le16(h + 28);
    if (name == 0) return false;
    const std::uint8_t* variable = window.at(at + LOCAL_HEADER, name + extra);
    if (!variable || std::find(variable, variable + name, 0) != variable + name) return false;
    Sizes sizes{le32(h + 22), le32(h + 18), 0};
    return read_extra(variable + name, extra, sizes);
}

// The first such local header from `from` on, before `to`.
std::optional<std::uint64_t> first_plausible_local(Window& window, std::uint64_t from,
                                                   std::uint64_t to) {
    for (std::uint64_t at = from; at < to; ++at) {
        const std::uint8_t* p = window.at(at, 4);
        if (!p) return std::nullopt;
        if (is_signature(p, 3, 4) && plausible_local(window, at)) return at;
    }
    return std::nullopt;
}

// The entry whose local header the reader finds at `record.offset`; none where it stops there.
std::optional<ZipExtent> read_local(Window& window, const Record& record) {
    if (record.offset < 0) return std::nullopt;
    const auto start = static_cast<std::uint64_t>(record.offset);
    const std::uint8_t* h = window.at(start, LOCAL_HEADER);
    if (!h || !(h[0] == 'P' && h[1] == 'K' && h[2] == 3 && h[3] == 4)) return std::nullopt;
    const std::size_t name = le16(h + 26), extra = le16(h + 28);
    Sizes sizes{le32(h + 22), le32(h + 18), record.offset};
    const std::uint8_t* variable = window.at(start + LOCAL_HEADER, name + extra);
    if (!variable || !read_extra(variable + name, extra, sizes)) return std::nullopt;
    // The central directory's size stands in for a local header that gives none.
    const std::uint64_t compressed = sizes.compressed != 0 ? sizes.compressed : record.compressed;
    const std::uint64_t data = start + LOCAL_HEADER + name + extra;
    return ZipExtent{
        .start = start,
        .data = data,
        .end = compressed > LARGEST - data ? LARGEST : data + compressed,
        .system = record.system,
    };
}

}  // namespace

namespace {

// Runs `read` and puts the file back where it stood.
template <typename Read>
auto keeping_place(os::ArchiveFile& file, const Read& read) -> decltype(read()) {
    const auto at = file.seek(0, From::Current);
    if (!at) return std::nullopt;
    auto result = read();
    if (!file.seek(*at, From::Start)) return std::nullopt;
    return result;
}

}  // namespace

std::optional<std::optional<std::string>> local_name(os::ArchiveFile& file, std::uint64_t header,
                                                     std::uint64_t data,
                                                     std::optional<std::uint8_t> system) {
    return keeping_place(file, [&]() -> std::optional<std::optional<std::string>> {
        std::array<std::uint8_t, LOCAL_HEADER> fixed{};
        if (!read_at(file, header, fixed) || !is_signature(fixed.data(), 3, 4)) return std::nullopt;
        const std::size_t name = le16(fixed.data() + 26), extra = le16(fixed.data() + 28);
        if (header + LOCAL_HEADER + name + extra != data) return std::nullopt;
        std::string variable(name + extra, '\0');
        if (!read_at(
                file, header + LOCAL_HEADER,
                std::span(reinterpret_cast<std::uint8_t*>(variable.data()), variable.size()))) {
            return std::nullopt;
        }
        const std::string_view both(variable);
        return zip_name(both.substr(0, name), static_cast<std::uint16_t>(le16(fixed.data() + 6)),
                        system, both.substr(name));
    });
}

std::optional<std::uint64_t> next_local_header(os::ArchiveFile& file, std::uint64_t from,
                                               std::uint64_t to) {
    return keeping_place(file, [&]() -> std::optional<std::uint64_t> {
        Window window(file, to);
        for (std::uint64_t at = from; at + 4 <= to; ++at) {
            const std::uint8_t* p = window.at(at, 4);
            if (!p) return std::nullopt;
            if (is_signature(p, 3, 4)) return at;
        }
        return std::nullopt;
    });
}

std::optional<std::uint64_t> first_local_header(os::ArchiveFile& file, std::uint64_t size) {
    return keeping_place(file, [&]() -> std::optional<std::uint64_t> {
        Window window(file, size);
        return first_plausible_local(window, 0, size);
    });
}

namespace {

// How many entries the directory lists: its records, one for records of one name and one local
// header, and the records it should hold beyond those read, no more than the rest of the
// directory's bytes can hold.
std::uint64_t listed_entries(std::vector<Record>& records, const DirectoryStart& start,
                             const Directory& directory, bool& headers_shared) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.offset < b.offset; });
    std::uint64_t listed = 0;
    headers_shared = false;
    for (auto group = records.begin(); group != records.end();) {
        const auto end = std::find_if(group, records.end(), [&](const Record& r) {
            return r.offset != group->offset;
        });
        std::vector<std::string_view> names;
        for (auto r = group; r != end; ++r) names.push_back(r->name);
        std::sort(names.begin(), names.end());
        const auto distinct = static_cast<std::uint64_t>(
            std::distance(names.begin(), std::unique(names.begin(), names.end())));
        if (distinct > 1) headers_shared = true;
        listed += distinct;
        group = end;
    }
    const std::uint64_t read = directory.records.size();
    const std::uint64_t room = start.size > directory.bytes ? start.size - directory.bytes : 0;
    if (start.declared > read) listed += std::min(start.declared - read, room / DIRECTORY_RECORD);
    return listed;
}

}  // namespace

std::optional<ZipLayout> zip_layout(os::ArchiveFile& file, std::uint64_t size, std::uint64_t cap) {
    const auto layout = [&]() -> std::optional<ZipLayout> {
        Window window(file, size);
        const auto start = directory_start(window, size);
        if (!start) return std::nullopt;
        ZipLayout out{.declared = start->declared};
        auto directory = read_records(window, size, *start, cap, out.records);
        // Where the archive the end record belongs to starts: the records found show where the
        // directory is, else the end record's place does.
        const std::uint64_t found_at =
            directory && !directory->records.empty() ? directory->at : start->expected;
        const std::uint64_t shift = found_at > start->recorded ? found_at - start->recorded : 0;
        // A local header in front of that archive is no program's (a self-extractor's) but an
        // entry's of an archive that holds this one: cut short, the outer archive has no end
        // record of its own, and the last one is its inner archive's. It is read from its start.
        if (shift > 0) {
            if (const auto outer = first_plausible_local(window, 0, shift)) {
                return ZipLayout{.held_inside = true, .first_header = *outer};
            }
        }
        out.first_header = first_plausible_local(window, shift, size).value_or(0);
        if (!directory) return out;
        // A record whose signature fails, or fewer records than the end record names: the
        // directory was overwritten, and only the local headers tell the entries.
        out.directory_whole = directory->whole && out.records >= out.declared;
        if (out.records > cap) return out;
        auto& records = directory->records;
        out.listed = listed_entries(records, *start, *directory, out.headers_shared);
        if (!out.directory_whole || out.headers_shared) return out;
        // The reader keeps the first record of each offset and reads them in offset order.
        const auto same =
            std::unique(records.begin(), records.end(),
                        [](const Record& a, const Record& b) { return a.offset == b.offset; });
        records.erase(same, records.end());
        for (const Record& record : records) {
            auto entry = read_local(window, record);
            if (!entry) break;
            out.entries.push_back(*entry);
        }
        return out;
    }();
    (void)file.seek(0, From::Start);
    return layout;
}

}  // namespace tamrik
