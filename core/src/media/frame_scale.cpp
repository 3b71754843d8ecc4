#include "media/frame_scale.hpp"

#include <algorithm>

#include "tamrik/core/picture.hpp"
#include "tamrik/core/resample.hpp"

namespace tamrik::media {

Size fit_largest_side(std::uint32_t width, std::uint32_t height, std::uint32_t largest) {
    const std::uint64_t m = std::max(width, height);
    if (m <= largest)
        return {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
    const auto side = [&](std::uint64_t s) {
        return static_cast<std::uint32_t>(std::max<std::uint64_t>((s * largest + m / 2) / m, 1));
    };
    return {side(width), side(height)};
}

RgbaPicture scale_frame(RgbaPicture frame, std::uint32_t width, std::uint32_t height) {
    const Picture source{.width = frame.width,
                         .height = frame.height,
                         .color = ColorType::Rgba8,
                         .samples = std::move(frame.pixels)};
    Picture scaled = resize(source, width, height, Filter::Triangle);
    return RgbaPicture{scaled.width, scaled.height, std::move(scaled.samples)};
}

}  // namespace tamrik::media
