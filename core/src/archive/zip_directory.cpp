#include "archive/zip_directory.hpp"

#include <algorithm>
#include <array>
#include <span>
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

// The last end record in the file's tail whose fields make sense, as the reader picks it.
std::optional<std::uint64_t> find_end_record(os::ArchiveFile& file, std::uint64_t size,
                                             std::array<std::uint8_t, END_RECORD>& record) {
    if (size < END_RECORD) return std::nullopt;
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, END_RECORD + MAX_COMMENT);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
    const std::uint64_t tail_at = size - tail_size;
    if (!read_at(file, tail_at, tail)) return std::nullopt;
    for (std::size_t i = tail.size() - END_RECORD + 1; i-- > 0;) {
        const std::uint8_t* p = tail.data() + i;
        if (!is_signature(p, 5, 6)) continue;
        // One volume only, with the whole directory on it.
        if (le16(p + 4) != 0 || le16(p + 6) != 0 || le16(p + 8) != le16(p + 10)) continue;
        std::copy(p, p + END_RECORD, record.begin());
        return tail_at + i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> count_zip_directory(os::ArchiveFile& file, std::uint64_t cap) {
    const auto counted = [&]() -> std::optional<std::uint64_t> {
        const auto size = file.seek(0, From::End);
        if (!size) return std::nullopt;
        std::array<std::uint8_t, END_RECORD> end_record{};
        const auto end_at = find_end_record(file, static_cast<std::uint64_t>(*size), end_record);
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

}  // namespace tamrik
