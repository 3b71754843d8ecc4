#pragma once
// Glyph coverage by signed-area accumulation: each outline edge adds the area it encloses to
// the cells it crosses, and a running sum along each row gives every pixel's covered fraction.

#include <cstdint>
#include <vector>

namespace tamrik {

class Coverage {
public:
    Coverage(std::uint32_t width, std::uint32_t height);

    void line(float x0, float y0, float x1, float y1);
    void quad(float x0, float y0, float cx, float cy, float x1, float y1);
    void cubic(float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x1, float y1);

    // Turns the accumulated areas into coverage min(|sum|, 1), row by row; call once.
    void accumulate();
    float at(std::uint32_t x, std::uint32_t y) const { return cells_[y * stride_ + x]; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    std::uint32_t width_, height_, stride_;
    std::vector<float> cells_;
};

}  // namespace tamrik
