#include "deflate_fixtures.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

namespace tamrik::testing {

namespace {

// `head`, then the first `size` bytes of `block` repeated without end, then `tail`, deflated at
// `level`.
std::vector<std::uint8_t> deflate_filled(std::string_view head, const std::string& block,
                                         std::uint64_t size, std::string_view tail, int level) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, level), Z_OK);
    std::vector<std::uint8_t> out(1 << 16);
    std::vector<std::uint8_t> stream;
    // Deflates what `next_in` holds, finishing the stream when `flush` says so.
    auto pass = [&](const void* data, std::size_t bytes, int flush) {
        z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        z.avail_in = static_cast<uInt>(bytes);
        int status;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = deflate(&z, flush);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) {
            EXPECT_EQ(status, Z_STREAM_END);
        }
    };
    pass(head.data(), head.size(), Z_NO_FLUSH);
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        left -= take;
        pass(block.data(), take, Z_NO_FLUSH);
    }
    pass(tail.data(), tail.size(), Z_FINISH);
    deflateEnd(&z);
    return stream;
}

}  // namespace

std::vector<std::uint8_t> deflated(std::string_view head, std::uint64_t zeros, int level) {
    return deflate_filled(head, std::string(std::size_t{1} << 20, '\0'), zeros, {}, level);
}

std::vector<std::uint8_t> deflated_repeats(std::string_view head, std::string_view pattern,
                                           std::uint64_t repeats, std::string_view tail) {
    // A mebibyte or so of whole patterns, so that every block ends where a pattern does.
    std::string block;
    while (block.size() < (std::size_t{1} << 20)) block += pattern;
    return deflate_filled(head, block, repeats * pattern.size(), tail, 9);
}

}  // namespace tamrik::testing
