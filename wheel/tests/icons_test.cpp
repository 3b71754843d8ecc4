/*
 * Checks the icon code in two layers: icon_contours gives each kind's outline as flat x, y lists
 * on a 24-unit grid, and draw_icon strokes those outlines into a Painter at a given centre and
 * scale. The tests keep every kind within grid units 3 to 21 with circles last, and pin the ratio
 * rectangle and the rotation arc to exact numbers. Rendered alpha is then read to measure the
 * stroke width and to show whether overlapping strokes were painted once.
 */
#include "tamrik/wheel/icons.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tamrik {
namespace {

using Shape = IconContour::Shape;

TEST(Icons, NoIconDrawsNothing) {
    EXPECT_TRUE(icon_contours(IconKind::NoIcon, 4, 3).empty());
    Painter painter(40, 40);
    draw_icon(painter, IconKind::NoIcon, 0, 0, 20, 20, 1, Rgba::bytes(0, 0, 0, 255));
    EXPECT_TRUE(testing::ink_of(std::move(painter).finish()).empty());
}

TEST(Icons, EveryKindKeepsWithinTheGridWithItsCirclesLast) {
    for (int k = 1; k < ICON_KIND_COUNT; ++k) {
        SCOPED_TRACE(k);
        const auto contours = icon_contours(static_cast<IconKind>(k), 16, 9);
        ASSERT_FALSE(contours.empty());
        bool circle_seen = false;
        for (const IconContour& c : contours) {
            if (c.shape == Shape::Circle) {
                circle_seen = true;
                ASSERT_EQ(c.points.size(), 2u);
                // A circle keeps its centre in the two points; only the centre's x plus or minus
                // the radius is held to the 3..21 band.
                EXPECT_GE(c.points[0] - c.radius, 3 - 1e-3);
                EXPECT_LE(c.points[0] + c.radius, 21 + 1e-3);
                continue;
            }
            EXPECT_FALSE(circle_seen) << "a circle before another contour";
            ASSERT_GE(c.points.size(), 4u);
            ASSERT_EQ(c.points.size() % 2, 0u);
            for (float v : c.points) {
                EXPECT_GE(v, 3 - 1e-3);
                EXPECT_LE(v, 21 + 1e-3);
            }
        }
        Painter painter(40, 40);
        draw_icon(painter, static_cast<IconKind>(k), 16, 9, 20, 20, 1, Rgba::bytes(0, 0, 0, 255));
        const testing::Ink ink = testing::ink_of(std::move(painter).finish());
        EXPECT_FALSE(ink.empty());
        EXPECT_GE(ink.left, 20 - 9);  // 9 units of 19/24 px, plus half the stroke
        EXPECT_LE(ink.right, 20 + 9);
    }
}

TEST(Icons, RatioRectangleHasALongSideOf18AndAShortSideOfAtLeast5) {
    struct Case {
        std::uint8_t a, b;
        float w, h;
    };
    // The long side is fixed at 18 and the short side scaled by the ratio: 4:3 gives 18 × 3 / 4 =
    // 13.5, 21:9 gives 18 × 9 / 21 = 7.714, and 255:1 would give 0.07, which is raised to the
    // minimum of 5.
    for (const Case c : {Case{4, 3, 18, 13.5f}, Case{3, 4, 13.5f, 18}, Case{16, 9, 18, 10.125f},
                         Case{21, 9, 18, 7.714f}, Case{255, 1, 18, 5}, Case{1, 10, 5, 18},
                         Case{1, 1, 18, 18}, Case{0, 0, 18, 18}, Case{0, 2, 9, 18}}) {
        SCOPED_TRACE(::testing::Message() << int(c.a) << ":" << int(c.b));
        const RatioBox box = ratio_box(c.a, c.b);
        EXPECT_NEAR(box.w, c.w, 1e-3);
        EXPECT_NEAR(box.h, c.h, 1e-3);
    }
    const auto contours = icon_contours(IconKind::Ratio, 3, 4);
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_EQ(contours[0].shape, Shape::Polygon);
    // For 3:4 the 13.5 × 18 box is centred on grid point 12: x from 12 − 6.75 = 5.25 to 18.75, y
    // from 3 to 21.
    EXPECT_EQ(contours[0].points, (std::vector<float>{5.25f, 3, 18.75f, 3, 18.75f, 21, 5.25f, 21}));
}

TEST(Icons, RotationArcRunsFrom210DegreesAndTheLeftOneIsItsMirror) {
    const auto right = icon_contours(IconKind::RotateRight, 0, 0);
    const auto left = icon_contours(IconKind::RotateLeft, 0, 0);
    ASSERT_EQ(right.size(), 2u);
    // 21 points: the first, at 210°, is (12 + 7.5 cos 210°, 12 + 7.5 sin 210°) = (5.505, 8.25);
    // each step adds 13.5°, so point 10 is at 345° and point 20 at 480° = 120°, which gives (8.25,
    // 18.495).
    ASSERT_EQ(right[0].points.size(), 42u);
    EXPECT_NEAR(right[0].points[0], 5.505f, 1e-3);
    EXPECT_NEAR(right[0].points[1], 8.25f, 1e-3);
    EXPECT_NEAR(right[0].points[2 * 10], 12 + 7.5f * std::cos(345 * 3.14159265f / 180), 1e-3);
    EXPECT_NEAR(right[0].points[40], 8.25f, 1e-3);
    EXPECT_NEAR(right[0].points[41], 18.495f, 1e-3);
    EXPECT_NEAR(right[1].points[2], right[0].points[0], 1e-3);  // the arrowhead's tip
    ASSERT_EQ(left.size(), right.size());
    for (std::size_t c = 0; c < right.size(); ++c) {
        ASSERT_EQ(left[c].points.size(), right[c].points.size());
        for (std::size_t i = 0; i < right[c].points.size(); ++i) {
            // The mirror is about the vertical line x = 12: x becomes 24 − x and y is kept.
            const float want = i % 2 == 0 ? 24 - right[c].points[i] : right[c].points[i];
            EXPECT_FLOAT_EQ(left[c].points[i], want);
        }
    }
}

// Summed coverage across the Quarter icon's right edge (grid x = 20) at grid row y = 8.
double stroke_width_at(float s) {
    const float centre = 40;
    // One grid unit in pixels: 24 units span 19 px at scale 1, so u ≈ 0.79 there.
    const float u = 19 * s / 24;
    Painter painter(80, 80);
    draw_icon(painter, IconKind::Quarter, 0, 0, centre, centre, s, Rgba::bytes(0, 0, 0, 255));
    const Canvas c = std::move(painter).finish();
    // Grid y = 8 is 4 units above the centre at 12, and grid x = 20 is 8 units right of it; at s =
    // 1 the row is 36 and the edge 46.33, so columns 41 to 51 are summed.
    const auto row = static_cast<std::uint32_t>(centre - 4 * u);
    const float edge = centre + 8 * u;
    // Each column adds its coverage fraction, so the sum is the stroke's width in pixels.
    double sum = 0;
    for (auto x = static_cast<std::uint32_t>(edge - 5); x < edge + 5; ++x)
        sum += c.at(x, row)[3] / 255.0;
    return sum;
}

TEST(Icons, StrokeIs1Point8ScaleWideButNeverBelowAPixel) {
    EXPECT_NEAR(stroke_width_at(1), 1.8, 0.15);
    EXPECT_NEAR(stroke_width_at(2), 3.6, 0.15);
    // 1.8 × 0.5 = 0.9 would be thinner than a pixel, so 1.0 is expected.
    EXPECT_NEAR(stroke_width_at(0.5f), 1.0, 0.15);
}

TEST(Icons, OnePathCoversCrossingsOnce) {
    // The inner line of Quarter ends on the frame at (12, 20): a translucent colour shows
    // whether the two strokes were laid over each other.
    const float s = 4, centre = 60, u = 19 * s / 24;
    Painter painter(120, 120);
    draw_icon(painter, IconKind::Quarter, 0, 0, centre, centre, s, Rgba::bytes(0, 0, 0, 128));
    const Canvas c = std::move(painter).finish();
    // One stroke at alpha 128 stays 128; a second one laid over it would reach about 128 + 128 ×
    // (1 − 128 / 255) ≈ 192.
    EXPECT_NEAR(testing::pixel(c, centre, centre + 8 * u).a, 128, 3);
    EXPECT_NEAR(testing::pixel(c, centre - 8 * u, centre - 8 * u).a, 128, 3);  // a corner
}

}  // namespace
}  // namespace tamrik
