#pragma once
// Small pictures and picture files made at test time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrik/core/picture.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/fake_platform.hpp"

namespace tamrik::testing {

using Bytes = std::vector<std::uint8_t>;

class BytesSink final : public ByteSink {
public:
    OpResult<void> write(std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return {};
    }
    Bytes bytes;
};

inline Bytes encoded(const Picture& p, ImageFormat f, std::uint8_t quality = 92) {
    BytesSink sink;
    auto r = encode_picture(p, f, quality, sink);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display_text());
    return sink.bytes;
}

// A picture file read as a dropped one is, by a platform that decodes no kind itself.
inline OpResult<Picture> load(const std::filesystem::path& p) {
    FakePlatform platform;
    return load_picture(p, picture_kind(p), platform);
}

inline std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

inline Bytes file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void put_sample(Picture& p, std::size_t index, double unit) {
    const std::size_t bps = bytes_per_sample(p.color);
    if (bps == 1) {
        p.samples[index] = static_cast<std::uint8_t>(unit * 255 + 0.5);
    } else if (bps == 2) {
        const auto v = static_cast<std::uint16_t>(unit * 65535 + 0.5);
        std::memcpy(p.samples.data() + 2 * index, &v, 2);
    } else {
        const auto v = static_cast<float>(unit);
        std::memcpy(p.samples.data() + 4 * index, &v, 4);
    }
}

inline double get_sample(const Picture& p, std::size_t index) {
    const std::size_t bps = bytes_per_sample(p.color);
    if (bps == 1) return p.samples[index] / 255.0;
    if (bps == 2) {
        std::uint16_t v;
        std::memcpy(&v, p.samples.data() + 2 * index, 2);
        return v / 65535.0;
    }
    float v;
    std::memcpy(&v, p.samples.data() + 4 * index, 4);
    return v;
}

// Every sample different from its neighbours, alpha (when there is one) translucent but never
// 0, and 16-bit samples that 8 bits cannot hold.
inline Picture gradient(std::uint32_t w, std::uint32_t h, ColorType c) {
    Picture p = Picture::blank(w, h, c);
    const std::size_t ch = channels(c);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = (std::size_t{y} * w + x) * ch;
            for (std::size_t k = 0; k < ch; ++k) {
                double v = ((x * 37 + y * 91 + k * 53) % 251) / 251.0 + 0.0013 * k;
                if (has_alpha(c) && k + 1 == ch) v = 0.3 + 0.7 * ((x + 2 * y) % 7) / 7.0;
                put_sample(p, i + k, std::min(v, 1.0));
            }
        }
    }
    return p;
}

// A picture of one colour (RGBA 8-bit) in the given type.
inline Picture solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    Picture p = Picture::blank(w, h, ColorType::Rgba8);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) std::memcpy(&p.samples[4 * i], rgba.data(), 4);
    return p;
}

// Four flat quadrants (red, green, blue, white from top-left, clockwise... in reading order:
// red | green / blue | white), so that turns and mirrors survive lossy coding.
inline Picture quadrants(std::uint32_t w, std::uint32_t h) {
    Picture p = Picture::blank(w, h, ColorType::Rgb8);
    const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
            std::memcpy(p.row(y) + 3 * x, colours[q], 3);
        }
    }
    return p;
}

// The colour of the centre of each quadrant, in reading order, as 0 red, 1 green, 2 blue,
// 3 white, -1 anything else (with lossy tolerance).
inline std::array<int, 4> quadrant_colours(const Picture& picture) {
    const Picture p = convert(picture, ColorType::Rgb8);
    std::array<int, 4> out{};
    for (int q = 0; q < 4; ++q) {
        const std::uint32_t x = (q % 2 == 0 ? 1 : 3) * p.width / 4;
        const std::uint32_t y = (q / 2 == 0 ? 1 : 3) * p.height / 4;
        const std::uint8_t* s = p.row(y) + 3 * x;
        auto hi = [](int v) { return v > 200; };
        auto lo = [](int v) { return v < 55; };
        if (hi(s[0]) && lo(s[1]) && lo(s[2])) out[q] = 0;
        else if (lo(s[0]) && hi(s[1]) && lo(s[2])) out[q] = 1;
        else if (lo(s[0]) && lo(s[1]) && hi(s[2])) out[q] = 2;
        else if (hi(s[0]) && hi(s[1]) && hi(s[2])) out[q] = 3;
        else out[q] = -1;
    }
    return out;
}

// A TIFF Exif block (without the "Exif\0\0" prefix) that declares `orientation`.
inline Bytes exif_tiff(int orientation, bool big_endian) {
    auto u16 = [&](Bytes& b, unsigned v) {
        if (big_endian) b.push_back(static_cast<std::uint8_t>(v >> 8)), b.push_back(static_cast<std::uint8_t>(v));
        else b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](Bytes& b, std::uint32_t v) {
        if (big_endian) u16(b, v >> 16), u16(b, v & 0xFFFF);
        else u16(b, v & 0xFFFF), u16(b, v >> 16);
    };
    Bytes b;
    if (big_endian) b = {'M', 'M'};
    else b = {'I', 'I'};
    u16(b, 42);
    u32(b, 8);
    u16(b, 2);  // two entries: another tag first, so that the search has to go on
    u16(b, 0x010F), u16(b, 2), u32(b, 4), u32(b, 0);  // Make, an empty text kept inline
    u16(b, 0x0112), u16(b, 3), u32(b, 1), u16(b, static_cast<unsigned>(orientation)), u16(b, 0);
    u32(b, 0);
    return b;
}

// A JPEG with an Exif APP1 segment right after its SOI marker.
inline Bytes with_exif_app1(const Bytes& jpeg, const Bytes& tiff) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t length = 2 + 6 + tiff.size();
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

inline std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG with one more chunk right after IHDR.
inline Bytes with_png_chunk(const Bytes& png, const char type[4], const Bytes& data) {
    const std::size_t after_ihdr = 8 + 8 + 13 + 4;
    Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(after_ihdr));
    const auto n = static_cast<std::uint32_t>(data.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    const std::uint32_t crc = crc32_of(typed.data(), typed.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                           static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(after_ihdr), png.end());
    return out;
}

inline void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24), b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8), b[at + 3] = static_cast<std::uint8_t>(v);
}

// Rewrites a PNG's IHDR size and the chunk's CRC.
inline Bytes png_with_size(Bytes png, std::uint32_t w, std::uint32_t h) {
    put_be32(png, 16, w);
    put_be32(png, 20, h);
    put_be32(png, 29, crc32_of(png.data() + 12, 17));
    return png;
}

// A run-length coded bitmap (bottom-up) of 8 or 4 bits a pixel with the given palette (red,
// green, blue) and coded data.
inline Bytes rle_bmp(std::uint32_t width, std::uint32_t height,
                     const std::vector<std::array<std::uint8_t, 3>>& palette, const Bytes& data,
                     int bits = 8) {
    const auto offset = static_cast<std::uint32_t>(14 + 40 + 4 * palette.size());
    Bytes b(offset, 0);
    const auto le32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    le32(2, static_cast<std::uint32_t>(offset + data.size()));
    le32(10, offset);
    le32(14, 40);
    le32(18, width);
    le32(22, height);
    b[26] = 1;  // planes
    b[28] = static_cast<std::uint8_t>(bits);
    b[30] = bits == 8 ? 1 : 2;  // BI_RLE8 or BI_RLE4
    le32(34, static_cast<std::uint32_t>(data.size()));
    le32(46, static_cast<std::uint32_t>(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        b[54 + 4 * i] = palette[i][2], b[55 + 4 * i] = palette[i][1], b[56 + 4 * i] = palette[i][0];
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Bytes that are no valid data of any compression.
inline Bytes junk(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}

// One entry of a TIFF directory: SHORT (3) or LONG (4) values.
struct TiffEntry {
    std::uint16_t tag, type;
    std::vector<std::uint32_t> values;
};

// A little-endian TIFF of one directory (entries in tag order): values that do not fit in an
// entry follow the directory, then `data`; each StripOffsets (273) value is taken as an offset
// into `data`.
inline Bytes tiff_of(const std::vector<TiffEntry>& entries, const Bytes& data) {
    Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put = [](Bytes& b, std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::size_t directory = 8 + 2 + 12 * entries.size() + 4;
    Bytes values;
    std::size_t out_of_line = 0;
    for (const TiffEntry& e : entries) {
        const std::size_t bytes = e.values.size() * (e.type == 3 ? 2 : 4);
        if (bytes > 4) out_of_line += bytes + bytes % 2;
    }
    const auto data_at = static_cast<std::uint32_t>(directory + out_of_line);
    put(t, static_cast<std::uint32_t>(entries.size()), 2);
    for (const TiffEntry& e : entries) {
        const int size = e.type == 3 ? 2 : 4;
        put(t, e.tag, 2), put(t, e.type, 2), put(t, static_cast<std::uint32_t>(e.values.size()), 4);
        Bytes packed;
        for (const std::uint32_t v : e.values) put(packed, e.tag == 273 ? data_at + v : v, size);
        if (packed.size() <= 4) {
            packed.resize(4, 0);
            t.insert(t.end(), packed.begin(), packed.end());
        } else {
            put(t, static_cast<std::uint32_t>(directory + values.size()), 4);
            values.insert(values.end(), packed.begin(), packed.end());
            if (values.size() % 2 != 0) values.push_back(0);
        }
    }
    put(t, 0, 4);
    t.insert(t.end(), values.begin(), values.end());
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

// The entries of a TIFF of one strip (or `strips` strips of `rows` rows that share its data).
inline std::vector<TiffEntry> tiff_strips(std::uint32_t width, std::uint32_t height,
                                          std::vector<std::uint32_t> bits,
                                          std::uint32_t compression, std::uint32_t photometric,
                                          std::uint32_t rows, std::uint32_t data_bytes) {
    const std::uint32_t strips = (height + rows - 1) / rows;
    const auto samples = static_cast<std::uint32_t>(bits.size());
    return {{256, 4, {width}},
            {257, 4, {height}},
            {258, 3, std::move(bits)},
            {259, 3, {compression}},
            {262, 3, {photometric}},
            {273, 4, std::vector<std::uint32_t>(strips, 0)},
            {277, 3, {samples}},
            {278, 4, {rows}},
            {279, 4, std::vector<std::uint32_t>(strips, data_bytes)}};
}

}  // namespace tamrik::testing
