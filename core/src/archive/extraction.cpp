#include "archive/extraction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <array>
#include <vector>

#include "archive/reader_error.hpp"
#include "tamrik/core/os.hpp"

namespace tamrik {

namespace fs = std::filesystem;

OpError io(std::error_code code) { return OpError::Io{code}; }
namespace {

// Names longer than this many characters are shortened in the middle in messages: a path of
// thousands of characters (a PAX name can be any length) would push the reason off a balloon.
constexpr std::size_t LONGEST_SHOWN = 120;

// Where each character of the UTF-8 `text` starts.
std::vector<std::size_t> character_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    return starts;
}

// The name whole, or its first and last characters around "…".
std::string shown_name(std::string_view name) {
    const auto starts = character_starts(name);
    if (starts.size() <= LONGEST_SHOWN) return std::string(name);
    const std::size_t head = (LONGEST_SHOWN - 1) / 2;
    const std::size_t tail = LONGEST_SHOWN - 1 - head;
    return std::string(name.substr(0, starts[head])) + "\u2026" +
           std::string(name.substr(starts[starts.size() - tail]));
}

}  // namespace

OpError io(std::error_code code, std::string_view entry) {
    return OpError::Io{code, shown_name(entry)};
}
OpError archive_failure(std::string_view text) { return OpError::Archive{std::string(text)}; }
OpError damaged(std::string_view text) {
    return OpError::Archive{fmt::format("the archive is damaged ({})", text)};
}

namespace {

// A number of bytes in the largest unit that divides it: "20 GB", "1 GB", "64 MB".
std::string bytes_text(std::uint64_t bytes) {
    constexpr std::array<std::string_view, 4> UNITS{"bytes", "KB", "MB", "GB"};
    std::size_t unit = 0;
    while (unit + 1 < UNITS.size() && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return fmt::format("{} {}", bytes, UNITS[unit]);
}

}  // namespace

std::string too_large(std::uint64_t limit) {
    return "the archive unpacks to more than " + bytes_text(limit);
}

EntryData no_data() {
    return []() -> std::expected<std::span<const std::uint8_t>, std::error_code> { return {}; };
}

bool names_folder(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

EntryData entry_data(struct archive* a, std::optional<std::uint64_t> size) {
    struct Blocks {
        const std::uint8_t* block = nullptr;
        std::size_t left = 0;
        std::uint64_t offset = 0;  // of block[0] in the file
        std::uint64_t at = 0;      // what has been handed out
        bool end = false;
        std::vector<std::uint8_t> zeros;  // made at the first hole
    };
    return [a, size, s = Blocks{}]() mutable
           -> std::expected<std::span<const std::uint8_t>, std::error_code> {
        while (s.left == 0 && !s.end && s.at == s.offset) {
            const void* block = nullptr;
            std::size_t length = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(a, &block, &length, &offset);
            if (status == ARCHIVE_EOF) {
                s.end = true;
            } else if (status == ARCHIVE_RETRY) {
                continue;
            } else if (status < ARCHIVE_OK) {
                // A damaged block, and a checksum that does not match at the end.
                return std::unexpected(reader_error(reader_text(a)));
            } else if (offset < 0 || static_cast<std::uint64_t>(offset) < s.at) {
                return std::unexpected(reader_error("the sparse file's pieces are out of order"));
            } else if (size && (static_cast<std::uint64_t>(offset) > *size ||
                                length > *size - static_cast<std::uint64_t>(offset))) {
                return std::unexpected(reader_error(PIECE_PAST_END));
            } else {
                s.block = static_cast<const std::uint8_t*>(block);
                s.left = length;
                s.offset = static_cast<std::uint64_t>(offset);
            }
        }
        const std::uint64_t hole_end = s.end ? std::max(size.value_or(0), s.at) : s.offset;
        if (s.at < hole_end) {
            s.zeros.resize(WRITE_BLOCK);
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(s.zeros.size(), hole_end - s.at));
            s.at += n;
            s.offset = std::max(s.offset, s.at);
            return std::span<const std::uint8_t>(s.zeros.data(), n);
        }
        if (s.end) return std::span<const std::uint8_t>();
        const std::span<const std::uint8_t> piece(s.block, s.left);
        s.at += s.left;
        s.offset += s.left;
        s.left = 0;
        return piece;
    };
}

namespace {

// The reader's words for its failure in the program's own: the reader's name a reader of the
// messages does not know (ZIP bad CRC: 0x9451f765 should be 0x0, Unrecognized archive format).
std::string in_our_words(std::string_view said) {
    const auto says = [&](std::string_view part) {
        return std::search(said.begin(), said.end(), part.begin(), part.end(),
                           [](char x, char y) {
                               return std::tolower(static_cast<unsigned char>(x)) ==
                                      std::tolower(static_cast<unsigned char>(y));
                           }) != said.end();
    };
    if (says("crc")) return "a file's data does not match its checksum";
    if (says("damaged tar") || says("checksum")) return "a header's checksum does not match";
    if (says("truncated") || says("premature end") || says("unexpected end")) {
        return std::string(ENDS_EARLY);
    }
    if (says("unrecognized archive format")) return "its first header can't be read";
    if (says("negative size")) return "a header gives a negative size";
    if (says("unsupported") && (says("compression") || says("method"))) {
        return "a file is compressed in a way Tamrik can't unpack";
    }
    if (says("encrypt") || says("password")) return "a file is protected by a password";
    if (says("decompress") || says("inflate") || says("lzma") || says("bzip")) {
        return "a file's compressed data is broken";
    }
    return "a header or a file's data can't be read";
}

}  // namespace

std::string reader_text(struct archive* a) {
    if (const char* text = archive_error_string(a); text && *text) {
        // What the callbacks set (the system's words, "it ends too early") stays as it is.
        const int number = archive_errno(a);
        // libarchive's numbers for a file it can't read, for other failures of its own and for
        // a wrong use (its ARCHIVE_ERRNO_FILE_FORMAT, _MISC and _PROGRAMMER).
        const bool readers_own = number == EILSEQ || number == -1 || number == EINVAL;
        return readers_own ? in_our_words(text) : std::string(text);
    }
    if (const int number = archive_errno(a); number > 0) {
        return os::error_text(std::error_code(number, std::generic_category()));
    }
    return "the reader stopped without saying why";
}

bool accepted(int status) { return status == ARCHIVE_OK || status == ARCHIVE_WARN; }

std::optional<std::uint64_t> size_of(os::ArchiveFile& file) {
    using From = os::ArchiveFile::From;
    const auto at = file.seek(0, From::Current);
    const auto end = at ? file.seek(0, From::End) : at;
    if (!end || *end < 0 || !file.seek(*at, From::Start)) return std::nullopt;
    return static_cast<std::uint64_t>(*end);
}

la_int64_t skip_within(os::ArchiveFile& file, std::uint64_t end, la_int64_t request) {
    using From = os::ArchiveFile::From;
    const auto at = file.seek(0, From::Current);
    if (!at) return 0;
    const la_int64_t skipped = std::clamp<la_int64_t>(static_cast<la_int64_t>(end) - *at, 0,
                                                      std::max<la_int64_t>(request, 0));
    return file.seek(*at + skipped, From::Start) ? skipped : 0;
}

namespace {

// Whether `name` names the new folder itself ("./"), which is there already.
bool names_the_folder_itself(std::string_view name) {
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("/\\", at), name.size());
        const std::string_view part = name.substr(at, end - at);
        if (!part.empty() && part != ".") return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

std::optional<fs::path> place_of(const std::optional<std::string>& name, LeftOut& left_out) {
    auto relative = name ? safe_entry_path(*name) : std::nullopt;
    if (!relative && !(name && names_the_folder_itself(*name))) ++left_out.names;
    return relative;
}

}  // namespace tamrik
