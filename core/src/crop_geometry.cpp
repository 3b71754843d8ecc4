/*
 * Converts crop selections between float pixel rectangles (SelectionRect, corners x0,y0 and
 * x1,y1), stored Regions in millionths of the picture, and integer PixelRects. It also computes
 * how a selection changes under a drag. drag_selection moves one edge or corner, slides the whole
 * rectangle, or draws a new one from outside it, optionally holding width/height at `ratio`. It
 * then clamps the result into the picture with a 2-pixel minimum where the picture allows.
 */
#include "tamrik/core/crop_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace tamrik {

namespace {

// Regions hold millionths of width and height. The 64-bit type keeps w * region.left from
// overflowing for 32-bit sizes.
constexpr std::uint64_t MILLION = 1000000;

// v kept within lo..hi; lo wins when the limits cross.
float within(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// A fraction of the picture in millionths; NaN (an empty picture) counts as 0.
std::uint32_t millionths(float fraction) {
    // For example, a fraction of 0.25 gives 250000.
    const float f = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    return static_cast<std::uint32_t>(std::round(f * 1000000.0f));
}

// Moves one edge by `delta` within lo..hi; an axis whose limits cross stays as it was.
void move_edge(float& edge, float delta, float lo, float hi) {
    if (lo <= hi) edge = within(edge + delta, lo, hi);
}

struct Span {
    float lo;
    float hi;
};

// The extent of a corner drag on one axis, from the anchor towards the moving point.
struct Axis {
    float anchor;
    bool forward;  // the anchor is at or before the moving point
    float room;
    float size;

    // `room` is the space from the anchor to the picture edge in the drag direction. For anchor
    // 100, moving point 40 and extent 500: forward is false, room is 100, size is 60, and span is
    // 40..100.
    Axis(float a, float moving, float extent)
        : anchor(a), forward(a <= moving), room(forward ? extent - a : a) {
        size = within(std::fabs(moving - a), 2.0f, std::max(room, 2.0f));
    }
    Span span() const {
        return forward ? Span{anchor, anchor + size} : Span{anchor - size, anchor};
    }
};

SelectionRect drag_corner(float ax, float ay, float mx, float my, bool locked, float ratio,
                          float pw, float ph) {
    Axis x(ax, mx, pw);
    Axis y(ay, my, ph);
    if (locked) {
        // The side that is too long for the ratio wins, and the other grows to match. With ratio
        // 2, sizes 100 and 80 give x.size 160. If x.room is 120, s is 0.75 and the result is 120
        // by 60. Since s is at most 1, this step never enlarges. A zero room would make s zero, so
        // the sizes are then left for the final clamp.
        if (x.size / y.size > ratio) {
            y.size = x.size / ratio;
        } else {
            x.size = y.size * ratio;
        }
        const float s = std::min({x.room / x.size, y.room / y.size, 1.0f});
        if (s > 0.0f) {
            x.size *= s;
            y.size *= s;
        }
    }
    const Span sx = x.span(), sy = y.span();
    return {sx.lo, sy.lo, sx.hi, sy.hi};
}

}  // namespace

// x and y stop one pixel short of the far edge, and width and height are at least 1. For w 1000,
// left and right both 250000: x is 250, r is 250, and rw is 1.
PixelRect region_to_rect(const Region& region, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t w = width, h = height;
    const std::uint64_t x = std::min(w - 1, w * region.left / MILLION);
    const std::uint64_t y = std::min(h - 1, h * region.top / MILLION);
    const std::uint64_t r = w * region.right / MILLION;
    const std::uint64_t b = h * region.bottom / MILLION;
    const std::uint64_t rw = std::min(r > x ? r - x : 1, w - x);
    const std::uint64_t rh = std::min(b > y ? b - y : 1, h - y);
    return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
            static_cast<std::uint32_t>(rw), static_cast<std::uint32_t>(rh)};
}

// Taking min and max orders the corners, so a selection dragged backwards still gives a Region
// with left at most right.
Region rect_to_region(const SelectionRect& s, float pw, float ph) {
    return {millionths(std::min(s.x0, s.x1) / pw), millionths(std::min(s.y0, s.y1) / ph),
            millionths(std::max(s.x0, s.x1) / pw), millionths(std::max(s.y0, s.y1) / ph)};
}

// For pw 100, x 99 and w 10: x0 is 98 and x1 is 100.
SelectionRect clamp_selection(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                              float pw, float ph) {
    const float x0 = std::min(static_cast<float>(x), std::max(pw - 2.0f, 0.0f));
    const float y0 = std::min(static_cast<float>(y), std::max(ph - 2.0f, 0.0f));
    return {x0, y0, std::min(x0 + std::max(static_cast<float>(w), 2.0f), pw),
            std::min(y0 + std::max(static_cast<float>(h), 2.0f), ph)};
}

// Gives the largest rectangle of `ratio` centred in the picture. For 400 by 300 with ratio 1: w
// and h are 300, and the result is 50,0 to 350,300. A ratio that is absent, not positive or NaN
// gives the whole picture.
SelectionRect centred_ratio_rect(std::optional<float> ratio, float pw, float ph) {
    if (!ratio || !(*ratio > 0.0f)) return {0.0f, 0.0f, pw, ph};
    float w, h;
    if (pw / ph > *ratio) {
        w = ph * *ratio;
        h = ph;
    } else {
        w = pw;
        h = pw / *ratio;
    }
    return {(pw - w) / 2.0f, (ph - h) / 2.0f, (pw + w) / 2.0f, (ph + h) / 2.0f};
}

SelectionRect drag_selection(const SelectionRect& start, CropHandle handle, float px, float py,
                             float qx, float qy, bool lock, float ratio, float pw, float ph) {
    // Deltas are taken from the press point against `start`, so each call recomputes from the
    // drag's beginning instead of accumulating.
    float L = start.x0, T = start.y0, R = start.x1, B = start.y1;
    const float dx = qx - px, dy = qy - py;
    const bool locked = lock && ratio > 0.0f;

    // A locked top or bottom edge: the width follows the height, centred where it was, as wide
    // as fits; `edge` is the dragged one, moved back when the width had to stop.
    auto lock_to_height = [&](float& edge, bool top) {
        const float cx = (L + R) / 2.0f;
        float w = (B - T) * ratio;
        const float widest = 2.0f * std::min(cx, pw - cx);
        if (w > widest) {
            w = widest;
            edge = top ? B - w / ratio : T + w / ratio;
        }
        L = cx - w / 2.0f;
        R = cx + w / 2.0f;
    };
    auto lock_to_width = [&](float& edge, bool left) {
        const float cy = (T + B) / 2.0f;
        float h = (R - L) / ratio;
        const float tallest = 2.0f * std::min(cy, ph - cy);
        if (h > tallest) {
            h = tallest;
            edge = left ? R - h * ratio : L + h * ratio;
        }
        T = cy - h / 2.0f;
        B = cy + h / 2.0f;
    };

    SelectionRect out;
    switch (handle) {
        case CropHandle::Inside: {
            // The move is clamped so every edge stays inside the picture while the size is kept.
            const float mx = within(dx, -L, pw - R), my = within(dy, -T, ph - B);
            L += mx, R += mx, T += my, B += my;
            break;
        }
        case CropHandle::TopEdge:
            // The top edge stays between 0 and 2 pixels above the bottom.
            move_edge(T, dy, 0.0f, B - 2.0f);
            if (locked) lock_to_height(T, true);
            break;
        case CropHandle::BottomEdge:
            move_edge(B, dy, T + 2.0f, ph);
            if (locked) lock_to_height(B, false);
            break;
        case CropHandle::LeftEdge:
            move_edge(L, dx, 0.0f, R - 2.0f);
            if (locked) lock_to_width(L, true);
            break;
        case CropHandle::RightEdge:
            move_edge(R, dx, L + 2.0f, pw);
            if (locked) lock_to_width(R, false);
            break;
        // The anchor is the opposite corner. Dragging past it flips direction through
        // Axis.forward.
        case CropHandle::TopRightCorner:
            out = drag_corner(L, B, R + dx, T + dy, locked, ratio, pw, ph);
            L = out.x0, T = out.y0, R = out.x1, B = out.y1;
            break;
        case CropHandle::TopLeftCorner:
            out = drag_corner(R, B, L + dx, T + dy, locked, ratio, pw, ph);
            L = out.x0, T = out.y0, R = out.x1, B = out.y1;
            break;
        case CropHandle::BottomRightCorner:
            out = drag_corner(L, T, R + dx, B + dy, locked, ratio, pw, ph);
            L = out.x0, T = out.y0, R = out.x1, B = out.y1;
            break;
        case CropHandle::BottomLeftCorner:
            out = drag_corner(R, T, L + dx, B + dy, locked, ratio, pw, ph);
            L = out.x0, T = out.y0, R = out.x1, B = out.y1;
            break;
        case CropHandle::Outside:
            // A new selection runs from the press point, clamped into the picture, to the current
            // pointer.
            out = drag_corner(within(px, 0.0f, pw), within(py, 0.0f, ph), qx, qy, locked, ratio, pw,
                              ph);
            L = out.x0, T = out.y0, R = out.x1, B = out.y1;
            break;
    }

    // Inside the picture and, where it allows, at least 2 pixels each way.
    const float x0 = within(L, 0.0f, std::max(pw - 2.0f, 0.0f));
    const float y0 = within(T, 0.0f, std::max(ph - 2.0f, 0.0f));
    // For pw 1: x0 is 0, and x1 is clamped to exactly 1.
    return {x0, y0, within(R, x0 + std::min(pw - x0, 2.0f), pw),
            within(B, y0 + std::min(ph - y0, 2.0f), ph)};
}

}  // namespace tamrik
