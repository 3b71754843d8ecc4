#pragma once
// The line icons of the wheel's cards, drawn on a 24-unit grid from straight strokes and circles
// so that they stay sharp at every scale.

#include <cstdint>
#include <vector>

#include "tamrik/wheel/canvas.hpp"

namespace tamrik {

enum class IconKind : std::uint8_t {
    NoIcon = 0,
    ArrowsIn,
    ArrowsOut,
    Quarter,
    RotateRight,
    RotateLeft,
    MirrorAxis,
    FlipAxis,
    CropMarks,
    Ratio,
    TagOff,
    Pages,
    Sliders,
    Page,
    SpeakerOff,
    Scissors,
    Join,
    Film,
    Text,
    Zipper,
    TrayOut,
    Sheets,
    Clipboard,
    Prompt,
    FolderMove,
    FolderAdd,
    Magnifier,
};
inline constexpr int ICON_KIND_COUNT = 27;

// One contour of an icon in grid units: an open polyline, a closed polygon or a circle.
struct IconContour {
    enum class Shape : std::uint8_t { Line, Polygon, Circle };
    Shape shape = Shape::Line;
    std::vector<float> points;  // x, y pairs; a circle's centre
    float radius = 0;           // circles only
};

// The contours of `kind` in drawing order (circles last); `a` and `b` are the card's icon bytes,
// read only by Ratio. Empty for NoIcon.
std::vector<IconContour> icon_contours(IconKind kind, std::uint8_t a, std::uint8_t b);

// Width and height in grid units of the Ratio rectangle for a:b (0 counts as 1): the longer side
// is 18, the shorter never below 5.
struct RatioBox {
    float w, h;
};
RatioBox ratio_box(std::uint8_t a, std::uint8_t b);

// Strokes the icon centred on (cx, cy) at scale s, as one path with round caps and joins.
void draw_icon(Painter& painter, IconKind kind, std::uint8_t a, std::uint8_t b, float cx, float cy,
               float s, Rgba colour);

}  // namespace tamrik
