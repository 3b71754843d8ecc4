#pragma once
// Frames that arrive larger than a GIF frame may be are scaled down before encoding.

#include <cstdint>

#include "tamrik/core/resample.hpp"

namespace tamrik::media {

// The size of a frame whose longer side is cut to `largest` (rounded, each side at least 1);
// a frame within it keeps its size, each side at least 1.
Size fit_largest_side(std::uint32_t width, std::uint32_t height, std::uint32_t largest);

}  // namespace tamrik::media
