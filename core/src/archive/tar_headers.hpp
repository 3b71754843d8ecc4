#pragma once
// Following the headers of a TAR entry as libarchive reads them, one byte of the stream after
// the other, without keeping the stream. libarchive reads contiguous files, old GNU sparse files
// and types it does not know as regular files and keeps the type flag to itself: the scan finds
// the entry's own header after its extension headers and gives its type flag. And libarchive
// builds the map of a sparse file while it reads the entry's header, one allocation a piece,
// however many pieces the file declares: a chain of old GNU extension blocks after the header,
// each of which announces another, or a PAX 1.0 map at the start of the data that lists millions
// of pieces in a few kilobytes once compressed. The scan counts those pieces, by libarchive's
// rules and before libarchive reads them, so that a map of too many is refused in time. It also
// keeps the entry's name and link target as their bytes are stored, for names that libarchive
// cannot read as UTF-8.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tamrik {

class TarHeaderScan {
public:
    // At most `most_pieces` pieces in one sparse file's map.
    explicit TarHeaderScan(std::uint64_t most_pieces) : most_pieces_(most_pieces) {}

    // Starts on the headers of an entry that begin at the stream offset `at`.
    void start(std::uint64_t at);
    // The stream's bytes from the offset `at` on, handed over in the stream's order (bytes
    // before those handed over already are passed by); `consumed` is how far libarchive has read.
    // False once the entry's map holds more pieces than allowed, as libarchive reads it.
    bool feed(std::uint64_t at, std::span<const std::uint8_t> bytes, std::uint64_t consumed);
    // The entry's header has been read: nothing more is looked at.
    void stop() { mode_ = Mode::Done; }

    // The type flag of the entry's own header; none when it was not seen.
    std::optional<char> type_flag() const { return type_; }
    // The entry's name and link target as stored, from its PAX header, its GNU long-name
    // header or its own header, in that order; none when the entry's header was not seen.
    std::optional<std::string> stored_name() const;
    std::optional<std::string> stored_link() const;

private:
    enum class Mode : std::uint8_t { Headers, Keep, OldSparse, Map, Done };

    bool block(std::span<const std::uint8_t, 512> block);
    void keep_block(std::span<const std::uint8_t, 512> block);
    void start_map();
    void map_byte(std::uint8_t c);
    bool count_old_pieces(const std::uint8_t* slots, int count);

    std::uint64_t most_pieces_;
    Mode mode_ = Mode::Done;
    std::uint64_t next_ = 0;  // the next offset looked at
    std::array<std::uint8_t, 512> block_{};
    std::size_t filled_ = 0;  // of block_, for the block at next_ - filled_
    int headers_ = 0;
    std::optional<char> type_;
    // The data of the extension headers that name the entry, kept while it is read.
    char keeping_ = 0;
    std::uint64_t keep_left_ = 0;
    std::string pax_, long_name_, long_link_;
    std::string header_name_, header_link_;
    std::uint64_t pieces_ = 0;
    // The PAX 1.0 map as libarchive would read it at the start of the data: lines of decimal
    // numbers (lines that begin with "#" passed), the count of pieces, then two for each piece.
    std::uint64_t map_at_ = 0;
    std::size_t line_length_ = 0;
    bool comment_ = false;
    std::int64_t value_ = 0;
    std::uint64_t numbers_ = 0;
    std::int64_t declared_ = 0;
};

}  // namespace tamrik
