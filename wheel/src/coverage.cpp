/*
 * Fills glyph outlines with anti-aliasing by signed area. For each pixel row an edge crosses, line
 * adds the edge's signed height to the cells, split by how much of each cell lies right of the
 * edge. quad and cubic cut curves into lines for it. After all edges, accumulate runs once,
 * turning each row into a running sum, and at then reads the coverage.
 */
#include "coverage.hpp"

#include <algorithm>
#include <cmath>

namespace tamrik {

// Two spare cells per row take what edges on the right border add past the last pixel.
Coverage::Coverage(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), stride_(width + 2), cells_(std::size_t{stride_} * height) {}

void Coverage::line(float x0, float y0, float x1, float y1) {
    // A horizontal edge spans no height, so it adds nothing.
    if (y0 == y1) return;
    float dir = 1;
    // Edges are walked top to bottom; dir keeps the winding sign, so a downward and an upward edge
    // at the same x cancel.
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    const float dxdy = (x1 - x0) / (y1 - y0);
    float x = x0;
    // Moves x to where the edge meets y = 0, so the part above the canvas is skipped.
    if (y0 < 0) x -= y0 * dxdy;
    const auto limit = static_cast<float>(width_);
    const int y_first = std::max(0, static_cast<int>(std::floor(y0)));
    const int y_end = std::min(static_cast<int>(height_), static_cast<int>(std::ceil(y1)));
    for (int y = y_first; y < y_end; ++y) {
        float* row = cells_.data() + std::size_t(y) * stride_;
        // The height of this row the edge spans: for an edge from y 2.25 to 3.5, row 2 gets 0.75
        // and row 3 gets 0.5.
        const float dy = std::min(float(y + 1), y1) - std::max(float(y), y0);
        const float x_next = x + dxdy * dy;
        const float d = dy * dir;
        // Parts left of the canvas land in cell 0 and parts right of it in the spare cell at
        // width, so they still shift the row's sum.
        const float xa = std::clamp(std::min(x, x_next), 0.0f, limit);
        const float xb = std::clamp(std::max(x, x_next), 0.0f, limit);
        const float xa_floor = std::floor(xa);
        const int ia = static_cast<int>(xa_floor);
        const int ib = static_cast<int>(std::ceil(xb));
        if (ib <= ia + 1) {
            // Within one cell: the area right of the edge's mean x.
            const float mid = 0.5f * (xa + xb) - xa_floor;
            // E.g. xa 3.2 and xb 3.6 give mid 0.4: cell 3 takes 0.6 d and cell 4 takes 0.4 d.
            row[ia] += d - d * mid;
            row[ia + 1] += d * mid;
        } else {
            // The edge crosses several columns: the first and last cells take triangles (a0, am)
            // and each full middle column inv of d. The parts add up to d, so every cell right of
            // the edge ends up with a running sum of d.
            const float inv = 1.0f / (xb - xa);
            const float fa = xa - xa_floor;
            const float a0 = 0.5f * inv * (1 - fa) * (1 - fa);
            const float fb = xb - float(ib) + 1;
            const float am = 0.5f * inv * fb * fb;
            row[ia] += d * a0;
            if (ib == ia + 2) {
                row[ia + 1] += d * (1 - a0 - am);
            } else {
                const float a1 = inv * (1.5f - fa);
                row[ia + 1] += d * (a1 - a0);
                for (int i = ia + 2; i < ib - 1; ++i) row[i] += d * inv;
                const float a2 = a1 + float(ib - ia - 3) * inv;
                row[ib - 1] += d * (1 - a2 - am);
            }
            row[ib] += d * am;
        }
        x = x_next;
    }
}

// Curves are cut into lines that stay within about a tenth of a pixel of them.
void Coverage::quad(float x0, float y0, float cx, float cy, float x1, float y1) {
    const float dev = std::hypot(x0 - 2 * cx + x1, y0 - 2 * cy + y1);
    // dev measures how far the curve bends; e.g. dev 10 gives sqrt(25), so 5 lines. There are
    // never fewer than 1 or more than 64.
    const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(dev / 0.4f))), 1, 64);
    float px = x0, py = y0;
    for (int i = 1; i <= n; ++i) {
        const float t = float(i) / float(n), u = 1 - t;
        const float x = u * u * x0 + 2 * u * t * cx + t * t * x1;
        const float y = u * u * y0 + 2 * u * t * cy + t * t * y1;
        line(px, py, x, y);
        px = x, py = y;
    }
}

void Coverage::cubic(float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x1,
                     float y1) {
    const float dev = std::max(std::hypot(x0 - 2 * c1x + c2x, y0 - 2 * c1y + c2y),
                               std::hypot(c1x - 2 * c2x + x1, c1y - 2 * c2y + y1));
    // The larger second difference of the two control legs sets the count; e.g. dev 10 gives
    // ceil(sqrt(75)), so 9 lines.
    const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(dev * 0.75f / 0.1f))), 1, 64);
    float px = x0, py = y0;
    for (int i = 1; i <= n; ++i) {
        const float t = float(i) / float(n), u = 1 - t;
        const float x = u * u * u * x0 + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * x1;
        const float y = u * u * u * y0 + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * y1;
        line(px, py, x, y);
        px = x, py = y;
    }
}

void Coverage::accumulate() {
    for (std::uint32_t y = 0; y < height_; ++y) {
        float* row = cells_.data() + std::size_t(y) * stride_;
        float sum = 0;
        for (std::uint32_t x = 0; x < width_; ++x) {
            sum += row[x];
            // The absolute value lets either winding fill, and the clamp keeps overlapping
            // contours at full coverage. A cell holding +1 keeps the sum at 1 up to a cell holding
            // -1. The spare cells are never read.
            row[x] = std::min(std::abs(sum), 1.0f);
        }
    }
}

}  // namespace tamrik
