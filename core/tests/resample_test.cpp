/*
 * Checks resize and fit_within on small pictures. Single rows are resized both as they are and
 * turned into a column, so the horizontal and vertical passes must give identical samples. Other
 * cases check several things: a plain colour stays exact at every size, filter and colour type;
 * fully transparent pixels add no colour to visible ones; 16-bit depth and float values above 1
 * survive; a same-size resize returns an equal picture; and fitting into a box keeps proportions.
 */
#include <gtest/gtest.h>

#include "picture_fixtures.hpp"
#include "tamrik/core/resample.hpp"

using namespace tamrik;
using namespace tamrik::testing;

namespace {

// Builds a one-pixel-high Grey8 picture whose samples are the given values, one byte per pixel.
Picture grey_row(const std::vector<std::uint8_t>& values) {
    Picture p = Picture::blank(static_cast<std::uint32_t>(values.size()), 1, ColorType::Grey8);
    p.samples.assign(values.begin(), values.end());
    return p;
}

// Moves pixel (x, y) to (y, x), indexing one sample per pixel, so it is used here only with the
// one-channel rows from grey_row.
Picture transposed(const Picture& p) {  // a row as a column
    Picture t = Picture::blank(p.height, p.width, p.color);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) t.samples[x * p.height + y] = p.samples[y * p.width + x];
    }
    return t;
}

}  // namespace

// Expected values worked out independently from the kernels' definitions (every source pixel
// weighted, weights renormalised), rounded to 8 bits.
TEST(Resample, GivesTheKernelsKnownValuesAlongBothAxes) {
    struct Case {
        const char* what;
        Filter filter;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
    };
    // For triangle 2 to 4, output centres fall at -0.25, 0.25, 0.75 and 1.25 source pixels. At
    // 0.25 the weights 0.75 and 0.25 give 63.75, which rounds to 64. At -0.25 only pixel 0 is
    // within reach, so renormalising gives 0. In the last case the 2, 7 and 248, 253 on either
    // side of the step are lanczos3 ringing, which the expected output keeps.
    const Case cases[] = {
        {"triangle, 2 to 4", Filter::Triangle, {0, 255}, {0, 64, 191, 255}},
        {"lanczos3, 8 to 4", Filter::Lanczos3, {0, 0, 0, 0, 255, 255, 255, 255}, {0, 13, 242, 255}},
        {"catmull-rom, 4 to 8", Filter::CatmullRom, {0, 0, 255, 255}, {0, 0, 0, 52, 203, 255, 255, 255}},
        {"lanczos3 rings, 6 to 12", Filter::Lanczos3, {0, 0, 0, 255, 255, 255},
         {0, 2, 7, 0, 0, 54, 201, 255, 255, 248, 253, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture row = grey_row(c.in);
        const auto n = static_cast<std::uint32_t>(c.out.size());
        // The same expected samples must come from the horizontal pass on the row and from the
        // vertical pass on its transposed column.
        EXPECT_EQ(resize(row, n, 1, c.filter).samples, Samples(c.out.begin(), c.out.end()));
        EXPECT_EQ(resize(transposed(row), 1, n, c.filter).samples,
                  Samples(c.out.begin(), c.out.end()));
    }
}

TEST(Resample, KeepsAPlainPictureExactlyPlainToTheBorders) {
    const struct {
        ColorType type;
        std::array<std::uint8_t, 4> rgba;
    } colours[] = {
        {ColorType::Grey8, {90, 90, 90, 255}},     {ColorType::GreyAlpha8, {90, 90, 90, 77}},
        {ColorType::Rgb8, {250, 3, 128, 255}},     {ColorType::Rgba8, {250, 3, 128, 200}},
        {ColorType::Grey16, {1, 1, 1, 255}},       {ColorType::GreyAlpha16, {40, 40, 40, 10}},
        {ColorType::Rgb16, {7, 200, 33, 255}},     {ColorType::Rgba16, {7, 200, 33, 254}},
        {ColorType::Rgb32F, {255, 0, 17, 255}},    {ColorType::Rgba32F, {255, 0, 17, 3}},
    };
    // The sizes shrink and enlarge, one axis each way, down to a single pixel, so edge
    // renormalisation is exercised at every border.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{3, 11}, {13, 2}, {1, 1}, {40, 25}};
    for (const auto& c : colours) {
        // The same colour is converted into each type, including alpha below 255, so any
        // premultiplying along the way must cancel exactly.
        const Picture plain = convert(solid(7, 5, c.rgba), c.type);
        for (const Filter f : {Filter::Lanczos3, Filter::Triangle, Filter::CatmullRom}) {
            for (const auto& [w, h] : sizes) {
                SCOPED_TRACE(std::to_string(int(c.type)) + " to " + std::to_string(w) + "x" + std::to_string(h));
                const Picture out = resize(plain, w, h, f);
                ASSERT_EQ(out.color, c.type);
                ASSERT_EQ(out.width, w);
                ASSERT_EQ(out.height, h);
                // Integer samples come back exactly; floats within rounding.
                const bool floats = bytes_per_sample(c.type) == 4;
                const std::size_t ch = channels(c.type);
                for (std::size_t i = 0; i < std::size_t{w} * h * ch; ++i) {
                    // All source pixels are equal, so each output sample is compared with the same
                    // channel of the source's first pixel.
                    const double want = get_sample(plain, i % ch), got = get_sample(out, i);
                    if (floats) {
                        ASSERT_NEAR(got, want, 1e-5) << i;
                    } else {
                        ASSERT_EQ(got, want) << i;
                    }
                }
            }
        }
    }
}

TEST(Resample, TransparentPixelsLendNoColour) {
    // Left half invisible red, right half opaque blue: straight-alpha filtering would tint the
    // edge purple; premultiplied filtering keeps every visible pixel pure blue.
    Picture p = Picture::blank(16, 6, ColorType::Rgba8);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const std::array<std::uint8_t, 4> px = x < 8 ? std::array<std::uint8_t, 4>{255, 0, 0, 0}
                                                         : std::array<std::uint8_t, 4>{0, 0, 255, 255};
            std::memcpy(p.row(y) + 4 * x, px.data(), 4);
        }
    }
    for (const Filter f : {Filter::Lanczos3, Filter::Triangle, Filter::CatmullRom}) {
        for (const std::uint32_t w : {5u, 37u}) {
            const Picture out = resize(p, w, 4, f);
            // Becomes true once a pixel with alpha between 1 and 254 is seen. This shows the
            // resize really blended across the boundary, rather than leaving a hard edge that
            // would pass the colour checks trivially.
            bool partly_visible = false;
            for (std::size_t i = 0; i < out.samples.size(); i += 4) {
                // Fully transparent pixels show no colour, so their colour channels are not
                // checked.
                if (out.samples[i + 3] == 0) continue;
                partly_visible |= out.samples[i + 3] < 255;
                EXPECT_EQ(out.samples[i], 0) << "red at " << i / 4;
                EXPECT_EQ(out.samples[i + 2], 255) << "blue at " << i / 4;
            }
            EXPECT_TRUE(partly_visible);
        }
    }
}

TEST(Resample, KeepsDepthAndTheSameSizeUntouched) {
    const Picture deep = gradient(9, 4, ColorType::Rgb16);
    // A resize to the same width and height must return a picture equal to the input.
    EXPECT_TRUE(resize(deep, 9, 4, Filter::Lanczos3) == deep);
    // A 16-bit ramp enlarged keeps steps 8 bits cannot hold.
    Picture ramp = Picture::blank(2, 1, ColorType::Grey16);
    const std::uint16_t ends[] = {1000, 1600};
    std::memcpy(ramp.samples.data(), ends, 4);
    // Triangle centres at 0.25 and 0.75 give 0.75 × 1000 + 0.25 × 1600 = 1150 and 0.25 × 1000 +
    // 0.75 × 1600 = 1450. The samples are read back with memcpy in native byte order.
    const Picture up = resize(ramp, 4, 1, Filter::Triangle);
    std::uint16_t got[4];
    std::memcpy(got, up.samples.data(), 8);
    EXPECT_EQ(got[1], 1150);
    EXPECT_EQ(got[2], 1450);
    // Floats keep values above 1.
    Picture bright = Picture::blank(3, 1, ColorType::Rgb32F);
    const float light[] = {4, 4, 4, 4, 4, 4, 4, 4, 4};
    std::memcpy(bright.samples.data(), light, sizeof light);
    // A plain value of 4 must come through as 4, so float samples are not clamped to 0..1.
    const Picture big = resize(bright, 5, 2, Filter::Lanczos3);
    float first;
    std::memcpy(&first, big.samples.data(), 4);
    EXPECT_FLOAT_EQ(first, 4.0f);
}

TEST(Resample, FitsWithinABoxKeepingProportions) {
    const struct {
        std::uint32_t w, h, bw, bh;
        Size fitted;
    } cases[] = {
        {1000, 500, 256, 256, {256, 128}}, {300, 2, 256, 256, {256, 2}}, {50, 25, 100, 100, {100, 50}},
        {4000, 3000, 1100, 1100, {1100, 825}}, {3, 1000, 1, 1, {1, 1}}, {999, 1, 10, 10, {10, 1}},
        {3, 2, 4, 4, {4, 3}},  // 2 * 4/3 = 2.67 rounds up
    };
    // Both sides share the smaller of box width over width and box height over height, so
    // 4000x3000 in 1100x1100 scales by 0.275 to 1100x825. Small pictures are enlarged, as 50x25
    // becomes 100x50. A side never drops below 1, as 999x1 in 10x10 gives 10x1.
    for (const auto& c : cases) {
        EXPECT_EQ(fit_within(c.w, c.h, c.bw, c.bh), c.fitted) << c.w << "x" << c.h;
    }
}
