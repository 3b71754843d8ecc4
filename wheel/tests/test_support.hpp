/*
 * Helpers shared by the wheel tests. They load the two DejaVu faces once from the directory named
 * by TAMRIK_FONT_DIR. They also read canvases back as integer pixels and compare them within a
 * tolerance. Other helpers build expected premultiplied colours, check premultiplication and find
 * the bounding box of drawn pixels. Canvas bytes are RGBA, reached through Canvas::at.
 */
#pragma once
// Shared by the wheel tests: Debian's DejaVu fonts, and small helpers that read canvases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tamrik/wheel/canvas.hpp"
#include "tamrik/wheel/text.hpp"

namespace tamrik::testing {

// A missing or unreadable file yields an empty vector rather than an error; font_from_bytes then
// refuses it, and the loaders below throw.
inline std::vector<std::uint8_t> font_bytes(const std::string& name) {
    const std::string path = std::string(TAMRIK_FONT_DIR) + "/" + name;
    // The path goes through std::u8string, so std::filesystem takes its bytes as UTF-8.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// DejaVu Sans, loaded once (fonts-dejavu-core).
inline const Font& regular_font() {
    // A function-local static is built once, even with several threads calling. If the lambda
    // throws, the next call tries again.
    static const Font font = [] {
        auto f = font_from_bytes(font_bytes("DejaVuSans.ttf"));
        if (!f) throw std::runtime_error("DejaVuSans.ttf is missing: install fonts-dejavu-core");
        return std::move(*f);
    }();
    return font;
}

inline const Font& bold_font() {
    static const Font font = [] {
        auto f = font_from_bytes(font_bytes("DejaVuSans-Bold.ttf"));
        if (!f) throw std::runtime_error("DejaVuSans-Bold.ttf is missing");
        return std::move(*f);
    }();
    return font;
}

struct Px {
    // Signed ints, so channel differences in near can go negative before std::abs.
    int r, g, b, a;
    friend bool operator==(const Px&, const Px&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Px& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

inline Px pixel(const Canvas& c, double x, double y) {
    // Coordinates are truncated, so 100.7 reads pixel 100.
    const std::uint8_t* p = c.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    return {p[0], p[1], p[2], p[3]};
}

// An opaque colour as the canvas holds it.
inline Px opaque(Rgba c) {
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255)),
            int(std::lround(c.a * 255))};
}

// Straight colour c at alpha a over opaque colour under, as premultiplied bytes.
inline Px over(Rgba c, float a, Rgba under) {
    const auto mix = [&](float top, float bottom) {
        // With a = 34/255 the top colour gives about 13 % and the opaque colour beneath the rest.
        // Alpha is 255 because the result sits over an opaque pixel.
        return int(std::lround((top * a + bottom * (1 - a)) * 255));
    };
    return {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b), 255};
}

// Passes when every channel, alpha included, is within tolerance; the failure message shows both
// pixels.
inline ::testing::AssertionResult near(Px got, Px want, int tolerance = 1) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel " << got << ", wanted " << want;
}

// Every colour byte at most its pixel's alpha.
inline ::testing::AssertionResult premultiplied(const Canvas& c) {
    for (std::size_t i = 0; i < c.pixels.size(); i += 4) {
        const auto a = c.pixels[i + 3];
        if (c.pixels[i] > a || c.pixels[i + 1] > a || c.pixels[i + 2] > a) {
            // Byte index over 4 gives the pixel number, split into x and y by the canvas width.
            const std::size_t n = i / 4;
            return ::testing::AssertionFailure() << "pixel at " << n % c.width << ", "
                                                 << n / c.width << " has colour above alpha";
        }
    }
    return ::testing::AssertionSuccess();
}

// Bounding box of the pixels with any alpha: left, top, right, bottom (exclusive); all -1 when
// nothing is drawn.
struct Ink {
    int left = -1, top = -1, right = -1, bottom = -1;
    bool empty() const { return left < 0; }
    int width() const { return right - left; }
};
inline Ink ink_of(const Canvas& c) {
    Ink ink;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        for (std::uint32_t x = 0; x < c.width; ++x) {
            if (c.at(x, y)[3] == 0) continue;
            // The first drawn pixel seeds a one-by-one box; later pixels only widen it.
            if (ink.empty()) ink = {int(x), int(y), int(x) + 1, int(y) + 1};
            ink.left = std::min(ink.left, int(x));
            ink.right = std::max(ink.right, int(x) + 1);
            ink.top = std::min(ink.top, int(y));
            ink.bottom = std::max(ink.bottom, int(y) + 1);
        }
    }
    return ink;
}

inline Canvas blank(std::uint32_t w, std::uint32_t h) {
    // All bytes zero: fully transparent. w is widened to size_t before multiplying, so large sizes
    // don't overflow 32 bits.
    return {w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
}

}  // namespace tamrik::testing
