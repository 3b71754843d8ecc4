#pragma once
// Frames that arrive larger than a GIF frame may be are scaled down before encoding.

#include <cstdint>
#include <utility>

#include "tamrik/core/platform.hpp"

namespace tamrik::media {

// The size of a frame whose longer side is cut to `largest` (rounded, each side at least 1);
// a frame within it keeps its size, each side at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t largest);

}  // namespace tamrik::media
