/*
 * Checks the GIF encoder by collecting its output through a sink into a string and reading those
 * bytes back with the giflib reader, and checks the size fitting used for GIF frames. The first
 * test builds a frame of four coloured quadrants, one of them nearly transparent, and checks the
 * delay, the palette colours and the transparent index. The second makes the output sink fail from
 * its fourth write on and expects that message from whichever call meets it. The last runs
 * fit_largest_side over a table of sizes against a 480 side.
 */
#include "media/gif_encoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gif_reader.hpp"
#include "media/frame_scale.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::media_test;
using tamrik::testing::TempDir;

namespace {

// Alpha 200 must come out opaque with its colour kept, while alpha 20 must come out as the
// transparent index.
TEST(GifEncoder, KeepsColoursAndTransparency) {
    // Four quadrants of their own colours, the bottom right one transparent.
    Picture frame{.width = 8, .height = 6, .color = ColorType::Rgba8, .samples = {}};
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool right = x >= 4, bottom = y >= 3;
            const std::array<std::uint8_t, 4> px =
                !right && !bottom  ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                : right && !bottom ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                : !right           ? std::array<std::uint8_t, 4>{0, 160, 0, 200}
                                   : std::array<std::uint8_t, 4>{9, 9, 9, 20};
            frame.samples.insert(frame.samples.end(), px.begin(), px.end());
        }
    }
    std::string bytes;
    // With false as the third argument, the read-back file must carry no endless-loop block.
    auto encoder = media::GifEncoder::start(
        8, 6, false, [&](std::span<const std::uint8_t> b) -> std::expected<void, std::string> {
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
            return {};
        });
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->add_frame(frame, 25, 1));
    ASSERT_TRUE(encoder->finish());

    TempDir dir;
    // The bytes go through a file because DecodedGif reads from a path.
    const DecodedGif gif(dir.write("q.gif", bytes));
    ASSERT_EQ(gif.gif->ImageCount, 1);
    EXPECT_FALSE(gif.loops_forever());
    const auto control = gif.control(0);
    EXPECT_EQ(control.DelayTime, 25);
    ASSERT_NE(control.TransparentColor, NO_TRANSPARENT_COLOR);
    // Points are (x, y): (1, 1) lies in the red top left, (6, 1) in the blue top right and (1, 4)
    // in the green bottom left.
    EXPECT_EQ(gif.colour(0, 1, 1), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(gif.colour(0, 6, 1), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(gif.colour(0, 1, 4), (std::array<int, 3>{0, 160, 0}));  // 200 of 255 is opaque
    const SavedImage& image = gif.gif->SavedImages[0];
    // RasterBits is row-major at width 8. Row 4, column 6 lies in the transparent quadrant, while
    // column 1 of that row has alpha 200 and must not use that index.
    EXPECT_EQ(image.RasterBits[4 * 8 + 6], control.TransparentColor);
    EXPECT_NE(image.RasterBits[4 * 8 + 1], control.TransparentColor);
}

// The sink accepts three writes and refuses every one after them.
TEST(GifEncoder, ReportsTheOutputsFailure) {
    int writes = 0;
    auto encoder = media::GifEncoder::start(
        4, 4, true, [&](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
            if (++writes > 3) return std::unexpected(std::string("the disk is full"));
            return {};
        });
    // The header and the screen go first; the failure shows wherever it comes.
    std::expected<void, std::string> result =
        encoder ? encoder->add_frame(Picture::blank(4, 4, ColorType::Rgba8), 10, 7)
                : std::unexpected(encoder.error());
    // finish runs only if add_frame succeeded, so the single expected error is whichever call met
    // the fourth write.
    if (result) result = encoder->finish();
    EXPECT_EQ(result, std::unexpected(std::string("the disk is full")));
}

// A 0 by 0 size still gives 1 by 1, and 1000 by 1 keeps its height of 1. For 1921 by 1081, 1081 *
// 480 / 1921 is about 270.1, which must come out as 270.
TEST(GifFrames, ScaledToFitWithin480) {
    const struct {
        std::uint32_t w, h;
        Size out;
    } cases[] = {{640, 360, {480, 270}},  {360, 640, {270, 480}}, {481, 481, {480, 480}},
                 {480, 100, {480, 100}},  {1000, 1, {480, 1}},    {0, 0, {1, 1}},
                 {1921, 1081, {480, 270}}};
    for (const auto& c : cases) {
        EXPECT_EQ(media::fit_largest_side(c.w, c.h, 480), c.out) << c.w << "x" << c.h;
    }
}

}  // namespace
