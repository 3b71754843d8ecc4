#include "tamrik/wheel/canvas.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "test_support.hpp"

namespace tamrik {
namespace {

using testing::near;
using testing::pixel;
using testing::Px;

struct FromRgbaCase {
    const char* name;
    std::uint32_t width, height;
    std::vector<std::uint8_t> bytes;
    std::optional<std::vector<std::uint8_t>> want;
};

TEST(CanvasFromRgba, PremultipliesWithIntegerRoundingOrRefuses) {
    const std::vector<FromRgbaCase> cases = {
        {"half alpha", 1, 1, {200, 100, 50, 128}, std::vector<std::uint8_t>{100, 50, 25, 128}},
        {"opaque unchanged", 1, 1, {10, 20, 255, 255}, std::vector<std::uint8_t>{10, 20, 255, 255}},
        {"clear becomes zero", 1, 1, {200, 100, 50, 0}, std::vector<std::uint8_t>{0, 0, 0, 0}},
        {"rows stay top-down",
         1,
         2,
         {255, 0, 0, 255, 0, 0, 255, 51},
         std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 51, 51}},
        {"15 bytes for 2 by 2", 2, 2, std::vector<std::uint8_t>(15), std::nullopt},
        {"17 bytes for 2 by 2", 2, 2, std::vector<std::uint8_t>(17), std::nullopt},
        {"zero width", 0, 1, {}, std::nullopt},
        {"zero height", 1, 0, {}, std::nullopt},
        {"width 2^29", 1u << 29, 1, {}, std::nullopt},
    };
    for (const FromRgbaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto canvas = canvas_from_rgba(c.width, c.height, c.bytes);
        ASSERT_EQ(canvas.has_value(), c.want.has_value());
        if (!canvas) continue;
        EXPECT_EQ(canvas->width, c.width);
        EXPECT_EQ(canvas->height, c.height);
        EXPECT_EQ(canvas->pixels, *c.want);
    }
}

TEST(Painter, StartsTransparentAndHandsBackPremultipliedRgbaInThatOrder) {
    Painter empty(3, 2);
    const Canvas clear = std::move(empty).finish();
    EXPECT_EQ(clear.pixels, std::vector<std::uint8_t>(3 * 2 * 4, 0));

    Painter painter(3, 2);
    painter.fill_all(Rgba::bytes(255, 0, 0, 128));
    painter.fill(Path().rect(1, 0, 1, 1), Rgba::bytes(0, 0, 255, 255));
    const Canvas c = std::move(painter).finish();
    EXPECT_TRUE(near(pixel(c, 0, 0), {128, 0, 0, 128}));
    EXPECT_TRUE(near(pixel(c, 1, 0), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(c, 2, 1), {128, 0, 0, 128}));
}

TEST(Painter, BlendsSourceOver) {
    Painter painter(1, 1);
    painter.fill(Path().rect(0, 0, 1, 1), Rgba::bytes(0, 0, 255, 255));
    painter.fill(Path().rect(0, 0, 1, 1), Rgba::bytes(255, 255, 255, 51));
    EXPECT_TRUE(near(pixel(std::move(painter).finish(), 0, 0), {51, 51, 255, 255}));
}

TEST(Painter, FillRules) {
    // Two nested squares wound the same way: a hole only under even-odd.
    Path nested;
    nested.rect(0, 0, 10, 10).rect(3, 3, 4, 4);
    for (auto [rule, inner_alpha] : {std::pair{FillRule::NonZero, 255}, {FillRule::EvenOdd, 0}}) {
        Painter painter(10, 10);
        painter.fill(nested, Rgba::bytes(0, 0, 0, 255), rule);
        const Canvas c = std::move(painter).finish();
        EXPECT_EQ(pixel(c, 5, 5).a, inner_alpha);
        EXPECT_EQ(pixel(c, 1, 1).a, 255);
    }
}

TEST(Painter, DrawsACanvasThroughScaleAndTranslation) {
    // 5 x 5 red with a blue centre, ten times larger from (10, 10).
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 25; ++i) {
        const bool centre = i == 12;
        rgba.insert(rgba.end(),
                    {std::uint8_t(centre ? 0 : 255), 0, std::uint8_t(centre ? 255 : 0), 255});
    }
    const auto source = canvas_from_rgba(5, 5, rgba);
    ASSERT_TRUE(source);
    Painter painter(70, 70);
    painter.draw_canvas(*source, 10, 0, 10, 10);
    const Canvas c = std::move(painter).finish();
    EXPECT_TRUE(near(pixel(c, 20, 20), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(c, 35, 35), {0, 0, 255, 255}, 30));
    // Pixel centre (29.5, 34.5) samples the source at (1.95, 2.45): 43 % of the blue texel.
    EXPECT_TRUE(near(pixel(c, 29, 34), {146, 0, 109, 255}, 15));
    EXPECT_EQ(pixel(c, 0, 0).a, 0);
    EXPECT_EQ(pixel(c, 65, 65).a, 0);

    // A quarter turn about the origin, moved back into view.
    Painter turned(70, 70);
    turned.draw_canvas(*source, 10, std::numbers::pi_v<float> / 2, 60, 10);
    const Canvas t = std::move(turned).finish();
    EXPECT_TRUE(near(pixel(t, 35, 35), {0, 0, 255, 255}, 30));
    EXPECT_TRUE(near(pixel(t, 45, 20), {255, 0, 0, 255}, 30));
    EXPECT_EQ(pixel(t, 65, 5).a, 0);
}

TEST(RoundedRect, CornersAreQuadraticAndTheRadiusIsLimitedToHalfASide) {
    // Radius 50 on a 60 x 20 rectangle: a pill with radius 10 whose ends reach the middle of the
    // short sides.
    Painter painter(80, 40);
    painter.fill(rounded_rect(10, 10, 60, 20, 50), Rgba::bytes(0, 0, 0, 255));
    const Canvas c = std::move(painter).finish();
    EXPECT_GT(pixel(c, 10, 19).a, 240);  // left end, at mid-height
    EXPECT_GT(pixel(c, 69, 20).a, 240);  // right end
    EXPECT_EQ(pixel(c, 10, 10).a, 0);    // the corner point itself is cut away
    EXPECT_EQ(pixel(c, 40, 10).a, 255);  // straight top edge
    EXPECT_EQ(pixel(c, 9, 20).a, 0);
    // On the diagonal the quadratic corner passes through (12.5, 12.5); a circular arc of
    // radius 10 would leave that pixel empty.
    EXPECT_NEAR(pixel(c, 12, 12).a, 128, 50);
}

TEST(RoundedRect, NonFiniteCoordinatesAreAnInternalError) {
    EXPECT_THROW(rounded_rect(std::nanf(""), 0, 10, 10, 2), std::logic_error);
    EXPECT_THROW(Path().circle(0, 0, 0), std::logic_error);
}

}  // namespace
}  // namespace tamrik
