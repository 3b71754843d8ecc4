#pragma once
// Text in a picture read by Windows' optical character recognition (Windows.Media.Ocr): an
// engine for the user's languages, the picture scaled into the engine's range and flattened onto
// white, the lines joined by line feeds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamrik/core/platform.hpp"

namespace tamrik::app {

PlatformResult<std::string> recognise_picture_text(const RgbaPicture& picture);

// The scale for a w × h picture and an engine limit m: 2 for a short side under 700, else 1, at
// most m over the long side.
float ocr_scale(std::uint32_t w, std::uint32_t h, std::uint32_t m);

// The picture at the size the engine sees at scale k; none when it is used as it comes.
std::optional<RgbaPicture> scaled_for_ocr(const RgbaPicture& picture, float k);

// The picture onto white as opaque BGRA bytes.
std::vector<std::uint8_t> flatten_to_bgra(const RgbaPicture& picture);

inline constexpr std::string_view NO_TEXT_RECOGNITION =
    "Windows has no text recognition for your languages yet. In Settings › Time & language › "
    "Language, add Optical character recognition to a language";

}  // namespace tamrik::app
