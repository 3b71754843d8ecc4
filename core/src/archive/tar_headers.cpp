#include "archive/tar_headers.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace tamrik {

namespace {

constexpr std::uint64_t BLOCK = 512;
// libarchive follows at most 32 levels of extension headers; more are looked at here.
constexpr int MOST_HEADERS = 64;
// Extension headers larger than this are refused by libarchive before their data is read.
constexpr std::uint64_t LARGEST_EXTENSION = std::uint64_t{1} << 40;
// libarchive reads a line of the PAX 1.0 map through at most this many bytes.
constexpr std::size_t LONGEST_MAP_LINE = 100;
// Names are kept from extension headers up to this size; libarchive refuses longer long names.
constexpr std::uint64_t LONGEST_KEPT = 1024 * 1024;

// An old GNU header: its map's first 4 slots at 386 (a 12-byte offset and a 12-byte size each),
// then whether extension blocks follow; an extension block: 21 slots, then the same flag.
constexpr std::size_t HEADER_SLOTS_AT = 386, HEADER_SLOTS = 4, HEADER_EXTENDED = 482;
constexpr std::size_t BLOCK_SLOTS = 21, BLOCK_EXTENDED = 504, SLOT = 24;

// A TAR number field: octal after optional blanks, or base-256 when its high bit is set.
std::uint64_t tar_number(const std::uint8_t* field, std::size_t width) {
    std::uint64_t value = 0;
    if (field[0] & 0x80) {
        if (field[0] & 0x40) return 0;  // negative
        value = field[0] & 0x3F;
        for (std::size_t i = 1; i < width; ++i) {
            if (value > (UINT64_MAX >> 8)) return UINT64_MAX;
            value = value << 8 | field[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < width && (field[i] == ' ' || field[i] == '\t')) ++i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > (UINT64_MAX >> 3)) return UINT64_MAX;
        value = value << 3 | (field[i] - '0');
    }
    return value;
}

// libarchive reads the header as GNU tar's, with an old sparse map, by its magic.
bool gnu_magic(const std::uint8_t* header) {
    return std::memcmp(header + 257, "ustar  \0", 8) == 0;
}

// A NUL-ended field of at most `width` bytes.
std::string field_text(const std::uint8_t* field, std::size_t width) {
    const auto* end = std::find(field, field + width, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
}

// The value of the last record `key` in PAX extended header data ("LENGTH key=value\n" each).
std::optional<std::string> pax_value(std::string_view data, std::string_view key) {
    std::optional<std::string> value;
    while (!data.empty()) {
        std::size_t length = 0, i = 0;
        for (; i < data.size() && i < 20 && data[i] >= '0' && data[i] <= '9'; ++i) {
            length = length * 10 + static_cast<std::size_t>(data[i] - '0');
        }
        if (length == 0 || length > data.size() || i >= length || data[i] != ' ') break;
        const std::string_view record = data.substr(i + 1, length - i - 1);
        const auto equals = record.find('=');
        if (equals != record.npos && record.substr(0, equals) == key && record.ends_with('\n')) {
            value = std::string(record.substr(equals + 1, record.size() - equals - 2));
        }
        data.remove_prefix(length);
    }
    return value;
}

}  // namespace

void TarHeaderScan::start(std::uint64_t at) {
    mode_ = Mode::Headers;
    next_ = at;
    filled_ = 0;
    headers_ = 0;
    type_.reset();
    keeping_ = 0;
    pax_.clear();
    long_name_.clear();
    long_link_.clear();
    header_name_.clear();
    header_link_.clear();
    pieces_ = 0;
}

std::optional<std::string> TarHeaderScan::stored_name() const {
    if (!type_) return std::nullopt;
    if (auto sparse = pax_value(pax_, "GNU.sparse.name")) return sparse;
    if (auto path = pax_value(pax_, "path")) return path;
    if (!long_name_.empty()) return long_name_.substr(0, long_name_.find('\0'));
    return header_name_;
}

std::optional<std::string> TarHeaderScan::stored_link() const {
    if (!type_) return std::nullopt;
    if (auto path = pax_value(pax_, "linkpath")) return path;
    if (!long_link_.empty()) return long_link_.substr(0, long_link_.find('\0'));
    return header_link_;
}

void TarHeaderScan::keep_block(std::span<const std::uint8_t, 512> b) {
    std::string& kept = keeping_ == 'x' ? pax_ : keeping_ == 'L' ? long_name_ : long_link_;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(keep_left_, BLOCK));
    kept.append(reinterpret_cast<const char*>(b.data()), n);
    keep_left_ -= n;
    if (keep_left_ == 0) mode_ = Mode::Headers;
}

bool TarHeaderScan::feed(std::uint64_t at, std::span<const std::uint8_t> bytes,
                         std::uint64_t consumed) {
    const std::uint64_t end = at + bytes.size();
    // Past the limit, a map is not read further.
    const auto map_too_long = [&] { return mode_ == Mode::Map && pieces_ > most_pieces_; };
    while (mode_ != Mode::Done && !map_too_long() && next_ < end) {
        // Bytes it needed went by unseen (skipped): it knows no more.
        if (next_ < at) {
            mode_ = Mode::Done;
            break;
        }
        const auto offset = static_cast<std::size_t>(next_ - at);
        if (mode_ == Mode::Map) {
            map_byte(bytes[offset]);
            ++next_;
            continue;
        }
        const std::size_t n = std::min<std::size_t>(BLOCK - filled_, bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n,
                    block_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += n;
        next_ += n;
        if (filled_ < BLOCK) break;
        filled_ = 0;
        if (!block(block_)) return false;
    }
    // A map whose pieces pass the limit is refused once libarchive reads into it while it
    // reads the header: then it is a map to libarchive, not a file's data.
    return !(map_too_long() && consumed > map_at_);
}

bool TarHeaderScan::count_old_pieces(const std::uint8_t* slots, int count) {
    // libarchive stops at the first slot whose offset begins with a NUL.
    for (int i = 0; i < count && slots[i * SLOT] != 0; ++i) ++pieces_;
    return pieces_ <= most_pieces_;
}

bool TarHeaderScan::block(std::span<const std::uint8_t, 512> b) {
    const std::uint64_t at = next_ - BLOCK;
    if (mode_ == Mode::Keep) {
        keep_block(b);
        return true;
    }
    if (mode_ == Mode::OldSparse) {
        if (!count_old_pieces(b.data(), BLOCK_SLOTS)) return false;
        if (b[BLOCK_EXTENDED] == 0) start_map();
        return true;
    }
    const char type = static_cast<char>(b[156]);
    if (std::string_view("AgKLxX").find(type) != std::string_view::npos) {
        // PAX and GNU extension headers, ACLs: their data follows in whole blocks.
        const std::uint64_t size = tar_number(b.data() + 124, 12);
        if (size > LARGEST_EXTENSION || ++headers_ >= MOST_HEADERS) {
            mode_ = Mode::Done;
            return true;
        }
        // The last header of each kind names the entry, as libarchive takes it.
        if ((type == 'x' || type == 'L' || type == 'K') && size > 0 && size <= LONGEST_KEPT) {
            keeping_ = type;
            keep_left_ = size;
            (type == 'x' ? pax_ : type == 'L' ? long_name_ : long_link_).clear();
            mode_ = Mode::Keep;
            return true;
        }
        next_ = at + BLOCK + (size + BLOCK - 1) / BLOCK * BLOCK;
        return true;
    }
    if (type == 'V') {
        // A volume label, read without data.
        if (++headers_ >= MOST_HEADERS) mode_ = Mode::Done;
        return true;
    }
    type_ = type;
    header_name_ = field_text(b.data(), 100);
    header_link_ = field_text(b.data() + 157, 100);
    // A POSIX ustar header keeps the start of a long name apart.
    if (std::memcmp(b.data() + 257, "ustar\0", 6) == 0 && b[345] != 0) {
        header_name_ = field_text(b.data() + 345, 155) + "/" + header_name_;
    }
    if (gnu_magic(b.data()) && b[HEADER_SLOTS_AT] != 0) {
        if (!count_old_pieces(b.data() + HEADER_SLOTS_AT, HEADER_SLOTS)) return false;
        if (b[HEADER_EXTENDED] != 0) {
            mode_ = Mode::OldSparse;
            return true;
        }
    }
    start_map();
    return true;
}

void TarHeaderScan::start_map() {
    // A PAX 1.0 map, read after the header and any old map, replaces the old map.
    mode_ = Mode::Map;
    map_at_ = next_;
    pieces_ = 0;
    numbers_ = 0;
    line_length_ = 0;
    declared_ = 0;
}

void TarHeaderScan::map_byte(std::uint8_t c) {
    if (++line_length_ == 1) {
        comment_ = c == '#';
        value_ = 0;
    }
    if (line_length_ > LONGEST_MAP_LINE) {
        mode_ = Mode::Done;  // libarchive fails here: the line is too long
        return;
    }
    if (c != '\n') {
        if (comment_) return;
        if (c < '0' || c > '9') {
            mode_ = Mode::Done;  // and here, at a character that is no digit
            return;
        }
        constexpr std::int64_t MOST = std::numeric_limits<std::int64_t>::max();
        const int digit = c - '0';
        value_ = value_ > (MOST - digit) / 10 ? MOST : value_ * 10 + digit;
        return;
    }
    line_length_ = 0;
    if (comment_) return;
    if (++numbers_ == 1) {
        // The count, which libarchive takes as an int.
        declared_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(value_));
        if (declared_ <= 0) mode_ = Mode::Done;
        return;
    }
    // An offset, then a size: a piece. The map ends with its count, unless it passed the limit.
    if (numbers_ % 2 == 1 && ++pieces_ <= most_pieces_ &&
        static_cast<std::int64_t>(pieces_) == declared_) {
        mode_ = Mode::Done;
    }
}

}  // namespace tamrik
