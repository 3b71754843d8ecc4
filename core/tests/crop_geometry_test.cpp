/*
 * Checks the crop geometry: conversion between a Region held in millionths of the picture's width
 * and height, a whole-pixel PixelRect and a float SelectionRect in picture pixels. It also covers
 * clamping typed values, centring a rectangle of a given ratio, and following a dragged handle.
 * Each test runs a table of cases and prints a failing rectangle through the PrintTo overloads.
 */
#include "tamrik/core/crop_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace tamrik {
// These PrintTo overloads sit in namespace tamrik, next to the types, so googletest finds them by
// argument-dependent lookup and prints corners instead of raw bytes.
void PrintTo(const SelectionRect& s, std::ostream* os) {
    *os << "(" << s.x0 << ", " << s.y0 << ", " << s.x1 << ", " << s.y1 << ")";
}
void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
void PrintTo(const Region& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
}  // namespace tamrik

using tamrik::CropHandle;
using tamrik::PixelRect;
using tamrik::Region;
using tamrik::SelectionRect;

// A zero-area region still gives a 1 × 1 rectangle, a left edge at 1000000 is pulled back to
// column 639, and a right edge below its left gives width 1 at the left. Values above 1000000
// clamp to the border, and a 1 × 1 picture always gives 1 × 1. The right edge rounds down: 999999
// of 30000 is 29999.97, so the width is 29999 − 7500 = 22499.
TEST(RegionToRect, IsNeverEmptyAndNeverLeavesThePicture) {
    const struct {
        Region region;
        std::uint32_t w, h;
        PixelRect rect;
    } cases[] = {
        {{0, 0, 1000000, 1000000}, 640, 480, {0, 0, 640, 480}},
        {{500000, 500000, 500000, 500000}, 640, 480, {320, 240, 1, 1}},
        {{1000000, 0, 1000000, 1000000}, 640, 480, {639, 0, 1, 480}},
        {{600000, 0, 100000, 500000}, 100, 100, {60, 0, 1, 50}},
        {{0, 0, 4000000000u, 4000000000u}, 640, 480, {0, 0, 640, 480}},
        {{4000000000u, 4000000000u, 0, 0}, 640, 480, {639, 479, 1, 1}},
        {{250000, 0, 999999, 999999}, 30000, 30000, {7500, 0, 22499, 29999}},
        {{300000, 300000, 700000, 700000}, 1, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tamrik::region_to_rect(c.region, c.w, c.h), c.rect)
            << testing::PrintToString(c.region) << " on " << c.w << "x" << c.h;
    }
}

// Corners in any order are sorted and clamped to 640 × 480 before scaling. 160 of 640 gives
// 250000. A third of the width, 213.33, gives 333333 and two thirds gives 666667, so the scaled
// values round to the nearest millionth.
TEST(RectToRegion, SortsTheCornersAndClampsToThePicture) {
    const struct {
        SelectionRect selection;
        Region region;
    } cases[] = {
        {{640, 480, 0, 0}, {0, 0, 1000000, 1000000}},
        {{-100, -50, 1000, 900}, {0, 0, 1000000, 1000000}},
        {{160, 120, 480, 360}, {250000, 250000, 750000, 750000}},
        {{640.0f / 3, 0, 1280.0f / 3, 480}, {333333, 0, 666667, 1000000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tamrik::rect_to_region(c.selection, 640, 480), c.region)
            << testing::PrintToString(c.selection);
    }
}

// Arguments are x, y, width, height and the picture size. A zero width and height grow to 2 × 2 at
// the given corner, an x of 1000 moves back to 638 so two pixels fit, and a size past the picture
// is cut at its border. A 1 × 1 picture, where two pixels cannot fit, gives the whole picture.
TEST(ClampSelection, KeepsTypedValuesInsideAndAtLeastTwoPixels) {
    const struct {
        std::uint32_t x, y, w, h;
        float pw, ph;
        SelectionRect selection;
    } cases[] = {
        {10, 20, 0, 0, 640, 480, {10, 20, 12, 22}},
        {1000, 0, 50, 50, 640, 480, {638, 0, 640, 50}},
        {100, 100, 1000, 1000, 640, 480, {100, 100, 640, 480}},
        {5, 5, 5, 5, 1, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tamrik::clamp_selection(c.x, c.y, c.w, c.h, c.pw, c.ph), c.selection)
            << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
}

// The ratio is width over height. A square on 1600 × 900 is 900 wide, starting at (1600 − 900) / 2
// = 350. 16:9 on 900 × 1600 is 900 × 506.25, starting at y = (1600 − 506.25) / 2 = 546.875. No
// ratio, zero, a negative ratio or NaN all give the whole picture.
TEST(CentredRatioRect, IsTheLargestCentredRectangleOfTheRatio) {
    const struct {
        std::optional<float> ratio;
        float pw, ph;
        SelectionRect selection;
    } cases[] = {
        {1.0f, 1600, 900, {350, 0, 1250, 900}},
        {16.0f / 9.0f, 900, 1600, {0, 546.875f, 900, 1053.125f}},
        {2.0f, 400, 200, {0, 0, 400, 200}},
        {std::nullopt, 640, 480, {0, 0, 640, 480}},
        {0.0f, 640, 480, {0, 0, 640, 480}},
        {-1.0f, 640, 480, {0, 0, 640, 480}},
        {std::nanf(""), 640, 480, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        const SelectionRect s = tamrik::centred_ratio_rect(c.ratio, c.pw, c.ph);
        SCOPED_TRACE(testing::PrintToString(s));
        // FLOAT_EQ allows a few units in the last place, so the fractional centres compare without
        // demanding bit-exact results.
        EXPECT_FLOAT_EQ(s.x0, c.selection.x0);
        EXPECT_FLOAT_EQ(s.y0, c.selection.y0);
        EXPECT_FLOAT_EQ(s.x1, c.selection.x1);
        EXPECT_FLOAT_EQ(s.y1, c.selection.y1);
    }
}

// On a 640 × 480 picture unless a case says otherwise.
TEST(DragSelection, FollowsTheGrabbedHandle) {
    // Most cases start from this 100 × 100 square. The arguments that follow are the handle, the
    // press point, the current pointer point, the lock flag and the ratio, with the picture size
    // last.
    const SelectionRect S{100, 100, 200, 200};
    const struct {
        const char* what;
        SelectionRect start;
        CropHandle handle;
        float px, py, qx, qy;
        bool lock;
        float ratio;
        SelectionRect result;
        // These defaults let cases leave out the picture size; only the 1-pixel cases give one.
        float pw = 640, ph = 480;
    } cases[] = {
        {"move", S, CropHandle::Inside, 150, 150, 160, 170, false, 0, {110, 120, 210, 220}},
        {"move stops at the borders",
         S,
         CropHandle::Inside,
         150,
         150,
         1000,
         -1000,
         false,
         0,
         {540, 0, 640, 100}},
        {"top edge stops 2 above the bottom",
         S,
         CropHandle::TopEdge,
         0,
         100,
         0,
         600,
         false,
         0,
         {100, 198, 200, 200}},
        {"bottom edge", S, CropHandle::BottomEdge, 0, 200, 0, 170, false, 0, {100, 100, 200, 170}},
        {"left edge stops at 0",
         S,
         CropHandle::LeftEdge,
         100,
         0,
         -400,
         0,
         false,
         0,
         {0, 100, 200, 200}},
        {"right edge stops at the width",
         S,
         CropHandle::RightEdge,
         200,
         0,
         900,
         0,
         false,
         0,
         {100, 100, 640, 200}},
        {"lock without a ratio is no lock",
         S,
         CropHandle::BottomEdge,
         0,
         200,
         0,
         250,
         true,
         0,
         {100, 100, 200, 250}},
        {"locked bottom edge",
         S,
         CropHandle::BottomEdge,
         0,
         200,
         0,
         250,
         true,
         1,
         {75, 100, 225, 250}},
        {"locked bottom edge as wide as fits",
         {10, 100, 110, 200},
         CropHandle::BottomEdge,
         0,
         200,
         0,
         300,
         true,
         1,
         {0, 100, 120, 220}},
        {"locked top edge 2:1",
         {100, 100, 300, 200},
         CropHandle::TopEdge,
         0,
         100,
         0,
         50,
         true,
         2,
         {50, 50, 350, 200}},
        {"locked right edge",
         S,
         CropHandle::RightEdge,
         200,
         0,
         300,
         0,
         true,
         1,
         {100, 50, 300, 250}},
        {"locked left edge as tall as fits",
         {300, 10, 400, 110},
         CropHandle::LeftEdge,
         300,
         0,
         100,
         0,
         true,
         1,
         {280, 0, 400, 120}},
        {"bottom-right corner",
         S,
         CropHandle::BottomRightCorner,
         200,
         200,
         300,
         250,
         false,
         0,
         {100, 100, 300, 250}},
        {"top-left corner past its anchor",
         S,
         CropHandle::TopLeftCorner,
         100,
         100,
         250,
         250,
         false,
         0,
         {200, 200, 250, 250}},
        {"top-right corner stops at the top",
         S,
         CropHandle::TopRightCorner,
         200,
         100,
         250,
         -50,
         false,
         0,
         {100, 0, 250, 200}},
        {"bottom-left corner",
         S,
         CropHandle::BottomLeftCorner,
         100,
         200,
         80,
         210,
         false,
         0,
         {80, 100, 200, 210}},
        {"locked corner grows to the ratio",
         S,
         CropHandle::BottomRightCorner,
         200,
         200,
         300,
         220,
         true,
         2,
         {100, 100, 340, 220}},
        {"a click makes 2 x 2 at the press",
         S,
         CropHandle::Outside,
         50,
         60,
         50,
         60,
         false,
         0,
         {50, 60, 52, 62}},
        {"a click at the far corner",
         S,
         CropHandle::Outside,
         640,
         480,
         640,
         480,
         false,
         0,
         {638, 478, 640, 480}},
        {"a press outside starts at the border",
         S,
         CropHandle::Outside,
         -10,
         500,
         100,
         400,
         false,
         0,
         {0, 400, 100, 480}},
        {"locked new selection shrinks to fit",
         S,
         CropHandle::Outside,
         600,
         400,
         700,
         300,
         true,
         1,
         {600, 360, 640, 400}},
        {"a 1-pixel picture",
         {0, 0, 1, 1},
         CropHandle::Outside,
         0,
         0,
         0,
         0,
         false,
         0,
         {0, 0, 1, 1},
         1,
         1},
        {"an edge with no room stays",
         {0, 0, 1, 1},
         CropHandle::LeftEdge,
         0,
         0,
         5,
         0,
         false,
         0,
         {0, 0, 1, 1},
         1,
         1},
    };
    // With the lock on, a dragged edge sets one side and the other follows the ratio around the
    // selection's centre, both shrinking when a border stops them. So "as wide as fits" keeps its
    // centre at x = 60 and ends at 120 × 120. A corner dragged past its opposite corner flips
    // around it, and a locked corner takes the larger side: 200 × 120 at 2:1 grows to 240 × 120. A
    // press outside clamps to the border, so (600, 400) dragged to (700, 300) is cut to 40 wide
    // and, at 1:1, 40 tall.
    for (const auto& c : cases) {
        EXPECT_EQ(tamrik::drag_selection(c.start, c.handle, c.px, c.py, c.qx, c.qy, c.lock, c.ratio,
                                         c.pw, c.ph),
                  c.result)
            << c.what;
    }
}
