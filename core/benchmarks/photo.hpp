#pragma once
// The photo-like picture the benchmarks work on: 6000 x 4000, smooth shapes with fine grain, so
// that its JPEG codes to a photo's few megabytes.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "tamrik/core/picture_io.hpp"

namespace tamrik::bench {

constexpr std::uint32_t PHOTO_WIDTH = 6000, PHOTO_HEIGHT = 4000;

class FileSink final : public ByteSink {
public:
    explicit FileSink(const std::filesystem::path& p) : out(p, std::ios::binary) {}
    OpResult<void> write(std::span<const std::uint8_t> b) override {
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return {};
    }
    std::ofstream out;
};

// Smooth shapes with fine grain, so that the JPEG codes to a photo's few megabytes.
inline void make_photo(const std::filesystem::path& path) {
    Picture p = Picture::blank(PHOTO_WIDTH, PHOTO_HEIGHT, ColorType::Rgb8);
    std::minstd_rand noise(7);
    for (std::uint32_t y = 0; y < PHOTO_HEIGHT; ++y) {
        std::uint8_t* row = p.row(y);
        for (std::uint32_t x = 0; x < PHOTO_WIDTH; ++x) {
            const double sky = 0.5 + 0.5 * std::sin(x * 0.0013 + std::cos(y * 0.0021) * 3);
            const double hill = 0.5 + 0.5 * std::cos((x - 3000.0) * (y + 500.0) * 1e-6);
            for (int c = 0; c < 3; ++c) {
                const double v = 40 +
                                 150 * (c == 2   ? sky
                                        : c == 1 ? hill
                                                 : (sky + hill) / 2) +
                                 static_cast<int>(noise() % 24);
                row[3 * x + c] = static_cast<std::uint8_t>(std::min(255.0, v));
            }
        }
    }
    FileSink sink(path);
    (void)encode_picture(p, ImageFormat::Jpeg, 92, sink);
}

}  // namespace tamrik::bench
