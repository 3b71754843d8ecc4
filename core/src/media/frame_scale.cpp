/*
 * Shrinks a frame so its longer side fits the limit, scaling both sides by the same ratio and
 * rounding each to nearest.
 */
#include "media/frame_scale.hpp"

#include <algorithm>

namespace tamrik::media {

Size fit_largest_side(std::uint32_t width, std::uint32_t height, std::uint32_t largest) {
    const std::uint64_t m = std::max(width, height);
    if (m <= largest)
        return {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
    const auto side = [&](std::uint64_t s) {
        // For 1920×1080 to 480: (1080·480 + 960) / 1920 = 270, and the width gives 480.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>((s * largest + m / 2) / m, 1));
    };
    return {side(width), side(height)};
}

}  // namespace tamrik::media
