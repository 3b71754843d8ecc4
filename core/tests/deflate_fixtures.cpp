#include "deflate_fixtures.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

namespace tamrik::testing {

std::vector<std::uint8_t> deflated(std::string_view head, std::uint64_t zeros, int level) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, level), Z_OK);
    const std::vector<std::uint8_t> block(std::size_t{1} << 20, 0);
    std::vector<std::uint8_t> out(1 << 16);
    std::vector<std::uint8_t> stream;
    // Deflates what `next_in` holds, finishing the stream when `flush` says so.
    auto pass = [&](const void* data, std::size_t size, int flush) {
        z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        z.avail_in = static_cast<uInt>(size);
        int status;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = deflate(&z, flush);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) EXPECT_EQ(status, Z_STREAM_END);
    };
    pass(head.data(), head.size(), zeros == 0 ? Z_FINISH : Z_NO_FLUSH);
    for (std::uint64_t left = zeros; left > 0;) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        left -= take;
        pass(block.data(), take, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    return stream;
}

}  // namespace tamrik::testing
