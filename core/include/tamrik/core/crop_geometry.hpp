#pragma once
// Crop areas: a Region (millionths of the picture, the same area on pictures of any size), the
// selection the custom window keeps in picture pixels, and the rules of dragging it.

#include <cstdint>
#include <optional>

#include "tamrik/core/model.hpp"

namespace tamrik {

// A selection in picture pixels (left, top, right, bottom); the picture spans 0..pw, 0..ph.
struct SelectionRect {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    friend bool operator==(const SelectionRect&, const SelectionRect&) = default;
};

struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Which part of the selection a press grabbed.
enum class CropHandle : std::uint8_t {
    Inside = 0,
    TopEdge = 1,
    BottomEdge = 2,
    RightEdge = 3,
    LeftEdge = 4,
    TopRightCorner = 5,
    TopLeftCorner = 6,
    BottomRightCorner = 7,
    BottomLeftCorner = 8,
    Outside = 9,
};

// The region's pixels in a width × height picture (each at least 1): never empty and never
// outside the picture, whatever the region holds.
PixelRect region_to_rect(const Region& region, std::uint32_t width, std::uint32_t height);

// The selection as a region, corners sorted and clamped to the picture.
Region rect_to_region(const SelectionRect& selection, float pw, float ph);

// The selection for pixel values typed into the X, Y, W and H fields: inside the picture and
// at least 2 × 2 where the picture allows.
SelectionRect clamp_selection(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                              float pw, float ph);

// The largest centred selection of the ratio (width over height); the whole picture without a
// ratio above 0.
SelectionRect centred_ratio_rect(std::optional<float> ratio, float pw, float ph);

// The selection while `handle` of `start` is dragged from the press point (px, py) to the
// pointer (qx, qy); with `lock` and a ratio above 0 the selection keeps that ratio.
SelectionRect drag_selection(const SelectionRect& start, CropHandle handle, float px, float py,
                             float qx, float qy, bool lock, float ratio, float pw, float ph);

}  // namespace tamrik
