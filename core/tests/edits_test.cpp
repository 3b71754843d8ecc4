/*
 * Checks the picture edits: cutting to a ratio, turning by tenths of a degree, finding a JPEG
 * quality or size that fits a byte budget, sampling tiles of a file for size estimates, and
 * estimating a JPEG's size from those tiles. Pictures come from the gradient and solid fixtures.
 * Most checks compare whole Picture values, so width, height, colour type and every sample must
 * match.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "picture_fixtures.hpp"
#include "tamrik/core/edits.hpp"
#include "tamrik/core/resample.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::testing;

// Each row gives a picture size, the ratio a:b, and the part expected. Offsets round down and a
// side never drops below 1. For example, 16:9 on 400 × 300 is 400 × 225 at y = 37 (from 37.5), on
// 1 × 1000 it is 1 × 1 at y = 499, and 2:1 on 7 × 3 is 6 × 3 at x = 0.
TEST(CropToRatio, CutsTheLargestCentredPart) {
    const struct {
        std::uint32_t w, h;
        std::uint8_t a, b;
        std::uint32_t x, y, cw, ch;
    } cases[] = {
        {400, 300, 1, 1, 50, 0, 300, 300},  {400, 300, 16, 9, 0, 37, 400, 225},
        {1, 1000, 16, 9, 0, 499, 1, 1},     {300, 400, 3, 4, 0, 0, 300, 400},
        {10, 10, 255, 1, 0, 4, 10, 1},      {7, 3, 2, 1, 0, 0, 6, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.a) + ":" +
                     std::to_string(c.b));
        const Picture p = gradient(c.w, c.h, ColorType::Rgb16);
        const Picture out = crop_to_ratio(p, c.a, c.b);
        EXPECT_EQ(out.color, ColorType::Rgb16);
        EXPECT_TRUE(out == cut(p, c.x, c.y, c.cw, c.ch));
    }
}

// Turns are in tenths of a degree, and positive turns go clockwise. So 900, −2700 and 4500 all
// equal one right turn, and any whole number of full turns returns the picture unchanged, colour
// type included.
TEST(RotateTenths, QuarterTurnsAreExactAndKeepTheType) {
    const Picture p = gradient(5, 3, ColorType::GreyAlpha16);
    for (const std::int32_t t : {900, -2700, 4500}) EXPECT_TRUE(rotate_tenths(p, t) == rotate_right(p)) << t;
    for (const std::int32_t t : {0, 3600, -7200}) EXPECT_TRUE(rotate_tenths(p, t) == p) << t;
    EXPECT_TRUE(rotate_tenths(p, 1800) == rotate_half(p));
    EXPECT_TRUE(rotate_tenths(p, -900) == rotate_left(p));
}

// With rows 1 2 3 over 4 5 6, a right turn gives rows 4 1, 5 2, 6 3, so the 3 × 2 picture becomes
// 2 × 3. Mirror reverses each row, and flip reverses the row order.
TEST(RotateTenths, QuarterTurnPrimitivesMoveEachPixel) {
    Picture p = Picture::blank(3, 2, ColorType::Grey8);
    p.samples = {1, 2, 3, 4, 5, 6};  // rows: 1 2 3 / 4 5 6
    EXPECT_EQ(rotate_right(p).samples, (Samples{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(rotate_left(p).samples, (Samples{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(rotate_half(p).samples, (Samples{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(mirror(p).samples, (Samples{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(flip(p).samples, (Samples{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(rotate_right(p).width, 2u);
}

// Other angles give the bounding box of the turned picture as an Rgba8 canvas. 100 × 100 at 45° is
// about 100·√2 ≈ 141 square, and 1000 × 10 at 1° is 1000·sin 1° + 10·cos 1° ≈ 27 tall. A 1 × 1
// picture stays 1 × 1.
TEST(RotateTenths, OtherAnglesGrowTheCanvasWithTransparentCorners) {
    const struct {
        std::uint32_t w, h;
        std::int32_t t;
        std::uint32_t cw, ch;
    } cases[] = {{100, 100, 450, 141, 141}, {1000, 10, 10, 1000, 27}, {4000, 3000, -50, 4246, 3337},
                 {100, 100, 4050, 141, 141}, {1, 1, 450, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const Picture out = rotate_tenths(Picture::blank(c.w, c.h, ColorType::Grey8), c.t);
        EXPECT_EQ(out.color, ColorType::Rgba8);
        EXPECT_EQ(out.width, c.cw);
        EXPECT_EQ(out.height, c.ch);
    }
    // A solid 100 × 100 picture turned 45° leaves the canvas corner transparent and its centre,
    // pixel (70, 70) of 141, opaque.
    const Picture turned = rotate_tenths(solid(100, 100, {200, 100, 50, 255}), 450);
    EXPECT_EQ(turned.samples[3], 0);                                   // top-left corner
    EXPECT_EQ(turned.row(70)[4 * 70 + 3], 255);                        // centre
    // Alpha weighting: edge pixels fade out but keep the colour, with no dark fringe.
    int edge = 0;
    // Fully transparent pixels must hold zero colour, and every other pixel keeps the source
    // colour exactly, so edges fade by alpha alone.
    for (std::size_t i = 0; i < turned.samples.size(); i += 4) {
        if (turned.samples[i + 3] == 0) {
            EXPECT_EQ(turned.samples[i], 0);
            continue;
        }
        edge += turned.samples[i + 3] < 255;
        ASSERT_EQ(turned.samples[i], 200) << i / 4;
        ASSERT_EQ(turned.samples[i + 1], 100) << i / 4;
        ASSERT_EQ(turned.samples[i + 2], 50) << i / 4;
    }
    // More than 100 partly transparent pixels shows the edges are smoothed, not cut hard.
    EXPECT_GT(edge, 100);
}

// The canvas of a turn depends only on |sin θ| and |cos θ|, so whole turns more or fewer give the
// same canvas. θ comes from t in 32-bit floats, so its sine and cosine differ in their last bits
// from one whole turn to the next, and a sample may round the other way: the pixels agree to
// within that: alpha within one level, premultiplied colour within two (one of its own and one
// of its alpha's).
TEST(RotateTenths, WholeTurnsMoreGiveTheSameCanvas) {
    const Picture p = gradient(31, 17, ColorType::Rgba8);
    for (const std::int32_t t : {15, -15, 1, 450, -1234, 899, 2701, 3599}) {
        const Picture turned = rotate_tenths(p, t);
        for (const std::int32_t turns : {1, -1, 2, 10}) {
            SCOPED_TRACE(::testing::Message() << t << " and " << turns << " turns more");
            const Picture again = rotate_tenths(p, t + 3600 * turns);
            ASSERT_EQ(again.width, turned.width);
            ASSERT_EQ(again.height, turned.height);
            ASSERT_EQ(again.color, turned.color);
            for (std::size_t i = 0; i < turned.samples.size(); i += 4) {
                const int a = turned.samples[i + 3], b = again.samples[i + 3];
                ASSERT_LE(std::abs(a - b), 1) << "pixel " << i / 4;
                for (std::size_t k = 0; k < 3; ++k) {
                    const int pa = turned.samples[i + k] * a, pb = again.samples[i + k] * b;
                    ASSERT_LE(std::abs(pa - pb), 2 * 255) << "pixel " << i / 4 << " sample " << k;
                }
            }
        }
    }
}

namespace {

// Encodes at quality q and returns the byte count, failing the test if encoding fails.
std::size_t jpeg_bytes(const Picture& p, std::uint8_t q) {
    std::vector<std::uint8_t> b;
    EXPECT_TRUE(encode_jpeg(p, q, b));
    return b.size();
}

}  // namespace

// A budget of 1 GiB fits at once, and the result reports quality 92 with the picture untouched.
// With the budget set to the size at quality 60, the answer is at least 60, fits, and one quality
// more would not, so it is the highest quality that fits.
TEST(CompressToSize, FindsTheHighestQualityThatFits) {
    const Picture p = gradient(120, 90, ColorType::Rgb8);
    {
        auto r = compress_to_size(p, 1u << 30);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->quality, 92);
        EXPECT_TRUE(r->picture == p);
    }
    const std::size_t at60 = jpeg_bytes(p, 60);
    auto r = compress_to_size(p, at60);
    ASSERT_TRUE(r);
    EXPECT_GE(r->quality, 60);
    EXPECT_LE(jpeg_bytes(r->picture, r->quality), at60);
    EXPECT_GT(jpeg_bytes(r->picture, static_cast<std::uint8_t>(r->quality + 1)), at60);
    EXPECT_TRUE(r->picture == p);
}

// Two thirds of the size at quality 35 fits no quality at full size, so the picture shrinks. The
// result must be narrower, have an even width, and still fit the budget.
TEST(CompressToSize, ShrinksByAFifthWhenNoQualityFits) {
    const Picture p = gradient(200, 100, ColorType::Rgba8);
    const std::size_t budget = jpeg_bytes(p, 35) * 2 / 3;
    auto r = compress_to_size(p, budget);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->picture.width % 2, 0u);
    EXPECT_LT(r->picture.width, 200u);
    // Each pass takes 4/5 of the sides, rounded down: 200, 160, 128, 102, 81, ...
    std::uint32_t w = 200, h = 100;
    while (w > r->picture.width) w = 4 * w / 5, h = 4 * h / 5;
    EXPECT_EQ(r->picture.width, w);
    EXPECT_EQ(r->picture.height, h);
    EXPECT_LE(jpeg_bytes(r->picture, r->quality), budget);
}

// A zero budget fails with a Write error, for a large and a small picture alike.
TEST(CompressToSize, FailsWhenNothingFits) {
    for (const auto& p : {gradient(300, 200, ColorType::Rgb8), gradient(20, 20, ColorType::Rgb8)}) {
        auto r = compress_to_size(p, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), OpError(OpError::Write{"couldn't make it that small"}));
    }
}

// Each row gives the picture size, the bound m passed to size_samples, the tile count and side,
// and the size of the reduced preview. Tiles are 192 square unless the shorter side is smaller
// (100 × 50 gives 50). The preview keeps the ratio within m (400 × 300 under 100 is 100 × 75), and
// an m of 0 gives 1 × 1. Tiles and preview all come back as Rgba8.
TEST(SizeSamples, CutsOneOrFiveTilesAndAReducedPreview) {
    TempDir dir;
    FakePlatform platform;
    const struct {
        std::uint32_t w, h, m;
        std::size_t tiles;
        std::uint32_t side;
        Size reduced;
    } cases[] = {
        {500, 400, 1100, 1, 192, {500, 400}},  {1000, 600, 1100, 5, 192, {1000, 600}},
        {100, 50, 1100, 1, 50, {100, 50}},     {400, 300, 100, 1, 192, {100, 75}},
        {800, 600, 0, 5, 192, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Picture p = gradient(c.w, c.h, ColorType::Rgb8);
        const auto path = dir.write("s.png", as_text(encoded(p, ImageFormat::Png)));
        auto s = size_samples(path, c.m, platform);
        ASSERT_TRUE(s) << s.error().display_text();
        EXPECT_EQ(s->width, c.w);
        EXPECT_EQ(s->height, c.h);
        ASSERT_EQ(s->tiles.size(), c.tiles);
        for (const auto& t : s->tiles) {
            EXPECT_EQ(t.width, c.side);
            EXPECT_EQ(t.height, c.side);
            EXPECT_EQ(t.color, ColorType::Rgba8);
        }
        EXPECT_EQ(s->reduced.color, ColorType::Rgba8);
        EXPECT_EQ((Size{s->reduced.width, s->reduced.height}), c.reduced);
    }
    // The centres: 100 x 50 gives its one tile at (25, 0); 1000 x 600 its second at (154, 54).
    auto small = size_samples(dir.write("a.png", as_text(encoded(gradient(100, 50, ColorType::Rgb8), ImageFormat::Png))),
                              1100, platform);
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->tiles[0] == to_rgba8(cut(gradient(100, 50, ColorType::Rgb8), 25, 0, 50, 50)));
    auto five = size_samples(dir.write("b.png", as_text(encoded(gradient(1000, 600, ColorType::Rgb8), ImageFormat::Png))),
                             1100, platform);
    ASSERT_TRUE(five);
    // The fifth tile at (654, 354) mirrors the second: 1000 − 192 − 154 = 654 and 600 − 192 − 54 =
    // 354.
    EXPECT_TRUE(five->tiles[1] == to_rgba8(cut(gradient(1000, 600, ColorType::Rgb8), 154, 54, 192, 192)));
    EXPECT_TRUE(five->tiles[4] == to_rgba8(cut(gradient(1000, 600, ColorType::Rgb8), 654, 354, 192, 192)));

    // A missing file fails with a Read error rather than an empty result.
    auto missing = size_samples(dir / "none.png", 1100, platform);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<OpError::Read>());
}

// Without tiles the estimate is 0. Otherwise 600 bytes are taken off the tile's JPEG size, the
// rest is scaled by the picture's pixels over the tile's pixels, and the 600 is added back. Here
// 1000 × 600 over 192 × 192 is about 16.3 times one tile's data. Qualities are clamped to 1
// through 100.
TEST(EstimateJpegSize, ScalesTheTilesDataToTheWholePicture) {
    SizeSamples s;
    s.width = 1000;
    s.height = 600;
    EXPECT_EQ(estimate_jpeg_size(s, 80), 0u);  // no tiles
    const Picture noise = gradient(192, 192, ColorType::Rgba8);
    s.tiles = {noise};
    const std::uint64_t data = jpeg_bytes(noise, 80) - 600;
    EXPECT_EQ(estimate_jpeg_size(s, 80), 1000ull * 600 * data / (192 * 192) + 600);
    EXPECT_EQ(estimate_jpeg_size(s, 0), estimate_jpeg_size(s, 1));
    EXPECT_EQ(estimate_jpeg_size(s, 250), estimate_jpeg_size(s, 100));
    // Five tiles count by their pixels together.
    const Picture plain = solid(192, 192, {1, 2, 3, 255});
    s.tiles = {noise, plain, plain, plain, plain};
    const std::uint64_t plain_data = jpeg_bytes(plain, 80) - 600;
    // Five tiles sum their data and their pixels, 5 × 192 × 192, before the one scaling step.
    EXPECT_EQ(estimate_jpeg_size(s, 80), 1000ull * 600 * (data + 4 * plain_data) / (5 * 192 * 192) + 600);
}
