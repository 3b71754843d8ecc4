/*
 * Builds small line icons and strokes them with a Painter. icon_contours describes each IconKind
 * on a 24-unit grid centred on (12, 12), as open polylines, closed polygons and circles stored as
 * flat x, y lists; only the Ratio kind reads `a` and `b`, through ratio_box. draw_icon maps that
 * grid around a centre point at a size set by `s` and strokes every contour in one path with round
 * caps and joins. RotateLeft reuses RotateRight with every x reflected about the grid's centre.
 */
#include "tamrik/wheel/icons.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace tamrik {

namespace {

using Shape = IconContour::Shape;

// Line and polygon contours keep radius 0; a circle stores only its centre as its two points, with
// the radius kept apart.
IconContour line(std::initializer_list<float> xy) { return {Shape::Line, xy, 0}; }
IconContour polygon(std::initializer_list<float> xy) { return {Shape::Polygon, xy, 0}; }
IconContour circle(float x, float y, float r) { return {Shape::Circle, {x, y}, r}; }

// The rotation arc: 21 points on radius 7.5 from 210 degrees clockwise over the top, with the
// arrowhead's tip on its first point.
std::vector<IconContour> rotate_right() {
    IconContour arc{Shape::Line, {}, 0};
    for (int j = 0; j <= 20; ++j) {
        // Twenty steps of 13.5 degrees span 270 degrees, from 210 to 480 (that is, 120) degrees.
        // For j = 0 the point is (12 + 7.5 cos 210°, 12 + 7.5 sin 210°) ≈ (5.505, 8.25).
        const double angle = (210.0 + 13.5 * j) * std::numbers::pi / 180.0;
        arc.points.push_back(static_cast<float>(12.0 + 7.5 * std::cos(angle)));
        arc.points.push_back(static_cast<float>(12.0 + 7.5 * std::sin(angle)));
    }
    // The arrowhead is an open chevron whose middle vertex (5.505, 8.25) is the arc's first point;
    // its arms run to (5.005, 3.75) and (10.005, 8.75).
    return {arc, line({5.005f, 3.75f, 5.505f, 8.25f, 10.005f, 8.75f})};
}

// Even indices hold x, so each x becomes 24 − x and y stays as it is; a circle's radius is left
// alone, so circles mirror too.
std::vector<IconContour> mirrored(std::vector<IconContour> contours) {
    for (IconContour& c : contours) {
        for (std::size_t i = 0; i < c.points.size(); i += 2) c.points[i] = 24 - c.points[i];
    }
    return contours;
}

}  // namespace

// A zero side counts as 1, the longer side is scaled to 18 and neither side drops below 5. For
// 16:9, k = 1.125 gives 18 × 10.125; for 255:1 the short side, 0.07, is raised to 5; for 0:0 the
// box is 18 × 18.
RatioBox ratio_box(std::uint8_t a, std::uint8_t b) {
    const float x = a == 0 ? 1.0f : float(a);
    const float y = b == 0 ? 1.0f : float(b);
    const float k = 18.0f / std::max(x, y);
    return {std::max(x * k, 5.0f), std::max(y * k, 5.0f)};
}

std::vector<IconContour> icon_contours(IconKind kind, std::uint8_t a, std::uint8_t b) {
    switch (kind) {
        case IconKind::NoIcon:
            return {};
        case IconKind::ArrowsIn:
            return {line({4, 4, 10, 10}), line({10, 5.5f, 10, 10, 5.5f, 10}),
                    line({20, 20, 14, 14}), line({14, 18.5f, 14, 14, 18.5f, 14})};
        case IconKind::ArrowsOut:
            return {line({10, 10, 4, 4}), line({4, 8.5f, 4, 4, 8.5f, 4}), line({14, 14, 20, 20}),
                    line({20, 15.5f, 20, 20, 15.5f, 20})};
        case IconKind::Quarter:
            return {polygon({4, 4, 20, 4, 20, 20, 4, 20}), line({4, 12, 12, 12, 12, 20})};
        case IconKind::RotateRight:
            return rotate_right();
        case IconKind::RotateLeft:
            return mirrored(rotate_right());
        case IconKind::MirrorAxis:
            return {line({12, 3, 12, 21}), polygon({9, 6, 3, 18, 9, 18}),
                    polygon({15, 6, 21, 18, 15, 18})};
        case IconKind::FlipAxis:
            return {line({3, 12, 21, 12}), polygon({6, 9, 18, 3, 18, 9}),
                    polygon({6, 15, 18, 21, 18, 15})};
        case IconKind::CropMarks:
            return {line({7, 3, 7, 17, 21, 17}), line({3, 7, 17, 7, 17, 21})};
        case IconKind::Ratio: {
            const RatioBox box = ratio_box(a, b);
            // The box is centred on (12, 12), so an 18-unit side runs from 3 to 21 on the grid.
            const float l = 12 - box.w / 2, r = 12 + box.w / 2;
            const float t = 12 - box.h / 2, btm = 12 + box.h / 2;
            return {polygon({l, t, r, t, r, btm, l, btm})};
        }
        case IconKind::TagOff:
            return {polygon({4, 4, 12, 4, 20, 12, 12, 20, 4, 12}), line({3, 21, 21, 3}),
                    circle(8.5f, 8.5f, 1.4f)};
        case IconKind::Pages:
            return {polygon({4, 4, 10, 4, 10, 20, 4, 20}), polygon({14, 4, 20, 4, 20, 20, 14, 20}),
                    line({6.5f, 9, 7.5f, 9}), line({16.5f, 9, 17.5f, 9})};
        case IconKind::Sliders:
            return {line({4, 7, 20, 7}), line({4, 17, 20, 17}), circle(9, 7, 2.4f),
                    circle(15, 17, 2.4f)};
        case IconKind::Page:
            return {polygon({6, 3, 14, 3, 18, 7, 18, 21, 6, 21}), line({14, 3, 14, 7, 18, 7}),
                    line({9, 12, 15, 12}), line({9, 16, 15, 16})};
        case IconKind::SpeakerOff:
            return {polygon({3, 9, 7, 9, 12, 4, 12, 20, 7, 15, 3, 15}), line({15, 9, 21, 15}),
                    line({21, 9, 15, 15})};
        case IconKind::Scissors:
            return {line({9, 15, 18, 4}), line({15, 15, 6, 4}), circle(7, 17.5f, 3),
                    circle(17, 17.5f, 3)};
        case IconKind::Join:
            return {polygon({3, 7, 9, 7, 9, 17, 3, 17}), polygon({15, 7, 21, 7, 21, 17, 15, 17}),
                    line({10.5f, 12, 13.5f, 12})};
        case IconKind::Film:
            return {polygon({4, 4, 20, 4, 20, 20, 4, 20}), line({8, 4, 8, 20}),
                    line({16, 4, 16, 20}), line({10, 12, 14, 12})};
        case IconKind::Text:
            return {polygon({4, 4, 20, 4, 20, 20, 4, 20}), line({8, 9, 16, 9}),
                    line({8, 12.5f, 16, 12.5f}), line({8, 16, 13, 16})};
        case IconKind::Zipper:
            return {polygon({5, 3, 19, 3, 19, 21, 5, 21}), line({11, 6, 13, 6}),
                    line({11, 9, 13, 9}), line({11, 12, 13, 12}),
                    polygon({10.5f, 15, 13.5f, 15, 13.5f, 18, 10.5f, 18})};
        case IconKind::TrayOut:
            return {line({4, 13, 4, 20, 20, 20, 20, 13}), line({12, 15, 12, 4}),
                    line({8, 8, 12, 4, 16, 8})};
        case IconKind::Sheets:
            return {polygon({9, 9, 20, 9, 20, 20, 9, 20}),
                    line({15, 9, 15, 4, 4, 4, 4, 15, 9, 15})};
        case IconKind::Clipboard:
            return {polygon({6, 5, 18, 5, 18, 21, 6, 21}), polygon({9, 3, 15, 3, 15, 7, 9, 7}),
                    line({9, 12, 15, 12}), line({9, 16, 13, 16})};
        case IconKind::Prompt:
            return {polygon({3, 5, 21, 5, 21, 19, 3, 19}), line({7, 9.5f, 10, 12, 7, 14.5f}),
                    line({12, 15, 16.5f, 15})};
        case IconKind::FolderMove:
            return {polygon({3, 7, 9, 7, 11, 9, 21, 9, 21, 19, 3, 19}), line({8, 14, 16, 14}),
                    line({13, 11, 16, 14, 13, 17})};
        case IconKind::FolderAdd:
            return {polygon({3, 7, 9, 7, 11, 9, 21, 9, 21, 19, 3, 19}), line({12, 11, 12, 17}),
                    line({9, 14, 15, 14})};
        case IconKind::Magnifier:
            return {line({15, 15, 20.5f, 20.5f}), circle(10.5f, 10.5f, 6)};
    }
    // Reached only by a value that matches none of the cases, which gives no contours and so no
    // drawing.
    return {};
}

void draw_icon(Painter& painter, IconKind kind, std::uint8_t a, std::uint8_t b, float cx, float cy,
               float s, Rgba colour) {
    const std::vector<IconContour> contours = icon_contours(kind, a, b);
    // NoIcon, or an unknown kind, returns before an empty path is stroked.
    if (contours.empty()) return;
    // One grid unit is u pixels, so the full 24 units span 19 s. At s = 2, u ≈ 1.583 and grid x =
    // 24 lands 19 px right of cx.
    const float u = 19.0f * s / 24.0f;
    const auto px = [&](float x) { return cx + (x - 12) * u; };
    const auto py = [&](float y) { return cy + (y - 12) * u; };
    Path path;
    for (const IconContour& c : contours) {
        if (c.shape == Shape::Circle) {
            // The radius is kept to at least half a pixel, so a tiny icon still shows a dot.
            path.circle(px(c.points[0]), py(c.points[1]), std::max(c.radius * u, 0.5f));
            continue;
        }
        path.move_to(px(c.points[0]), py(c.points[1]));
        // Each later x, y pair adds a line segment; an odd trailing value is ignored.
        for (std::size_t i = 2; i + 1 < c.points.size(); i += 2) {
            path.line_to(px(c.points[i]), py(c.points[i + 1]));
        }
        // Only polygons close back to their first point; lines stay open.
        if (c.shape == Shape::Polygon) path.close();
    }
    // The stroke width follows the size, 1.8 s, but never goes below one pixel.
    painter.stroke(path, colour, {std::max(1.8f * s, 1.0f), LineCap::Round, LineJoin::Round});
}

}  // namespace tamrik
