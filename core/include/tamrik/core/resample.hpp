#pragma once
// Resizing pictures: separable resampling, one pass per axis, of every colour type.

#include <cstdint>

#include "tamrik/core/picture.hpp"

namespace tamrik {

enum class Filter : std::uint8_t {
    Lanczos3,    // sinc windowed by sinc, radius 3: sharp, for photos
    Triangle,    // bilinear, radius 1
    CatmullRom,  // the cubic with B = 0, C = 0.5, radius 2
};

// The filter's weight at distance x (in source pixels at scale 1).
double filter_weight(Filter filter, double x);

// The picture resampled to width x height (each at least 1), keeping its colour type. Colour is
// resampled premultiplied by alpha, so transparent pixels lend no colour to their neighbours;
// at the borders the kernel is cut off and its weights renormalised. The same size returns an
// unchanged copy.
Picture resize(const Picture& picture, std::uint32_t width, std::uint32_t height, Filter filter);

struct Size {
    std::uint32_t width;
    std::uint32_t height;
    friend bool operator==(const Size&, const Size&) = default;
};

// The size of a w x h picture made to fit box_w x box_h with its proportions: r = min(box_w / w,
// box_h / h), each side w * r and h * r rounded to the nearest integer (halves away from zero),
// at least 1. A smaller picture is enlarged.
Size fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h);

}  // namespace tamrik
