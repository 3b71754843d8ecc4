#pragma once
// Picture edits that need more than one call into the codecs: crops to a ratio, turns by any
// angle, fitting a JPEG into a byte budget, and JPEG size estimates from sample tiles.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tamrik/core/picture.hpp"
#include "tamrik/core/platform.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

// The largest centred part of the picture whose sides are a:b (each at least 1), as a copy of
// the same colour type.
Picture crop_to_ratio(const Picture& picture, std::uint8_t a, std::uint8_t b);

// Turned by t tenths of a degree clockwise. Quarter turns are exact and keep the colour type;
// any other angle gives 8-bit RGBA on the larger canvas that holds the turned picture, its
// corners transparent and its edges smoothed through alpha.
Picture rotate_tenths(const Picture& picture, std::int32_t t);

struct Compressed {
    Picture picture;
    std::uint8_t quality;
};
// The highest JPEG quality in 35..92 at which the picture fits `budget` bytes, shrinking it by
// a fifth per side for up to 12 tries; Write "couldn't make it that small" when nothing fits.
// Takes the picture by value so that a caller done with it can hand it over without a copy.
OpResult<Compressed> compress_to_size(Picture picture, std::uint64_t budget);

// What the custom settings window estimates JPEG sizes from.
struct SizeSamples {
    Picture reduced;             // 8-bit RGBA, fitted to the requested square
    std::vector<Picture> tiles;  // one or five 8-bit RGBA squares of the full picture
    std::uint32_t width = 0;     // of the full picture
    std::uint32_t height = 0;
};

OpResult<SizeSamples> size_samples(const std::filesystem::path& path, std::uint32_t longest_side,
                                   Platform& platform);

// The estimated size in bytes of the whole picture as JPEG at `quality`; 0 when it cannot tell.
std::uint64_t estimate_jpeg_size(const SizeSamples& samples, std::uint8_t quality);

}  // namespace tamrik
