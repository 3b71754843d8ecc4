#pragma once
// What the panel content and the editing share: the conversions of typed numbers and the crop
// selection as whole pixels.

#include <cmath>
#include <cstdint>
#include <limits>

#include "custom/settings.hpp"

namespace tamrik::custom::detail {

// Truncated toward zero with saturation; negative and NaN give 0.
inline std::uint32_t to_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Truncated toward zero with saturation; NaN gives 0.
inline std::int32_t to_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// Rounded half away from zero, then as to_u32.
inline std::uint32_t round_u32(float v) { return to_u32(std::round(v)); }

// The selection as the X, Y, W and H the fields show.
struct PixelSelection {
    std::uint32_t x, y, w, h;
};
inline PixelSelection pixel_selection(const SelectionOption& o) {
    const std::uint32_t x = round_u32(o.x0), y = round_u32(o.y0);
    const float right = std::round(o.x1), bottom = std::round(o.y1);
    return {x, y, std::max(to_u32(right - float(x)), 1u), std::max(to_u32(bottom - float(y)), 1u)};
}

// The preview's picture size as floats (pw, ph).
inline float pw_of(const Preview& p) { return float(p.size[0]); }
inline float ph_of(const Preview& p) { return float(p.size[1]); }

}  // namespace tamrik::custom::detail
