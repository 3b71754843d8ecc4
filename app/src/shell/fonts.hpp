#pragma once
// Fonts read from the Windows fonts folder for the wheel and the progress card.

#include <filesystem>
#include <optional>
#include <string_view>

#include "tamrik/wheel/text.hpp"

namespace tamrik::app {

// The font file `name` in `folder` (an empty folder reads the bare name in the current
// directory); none when it cannot be read or is not a font.
std::optional<Font> load_font(const std::filesystem::path& folder, std::string_view name);

// <WINDIR>\Fonts, or the empty folder when WINDIR is not set.
std::filesystem::path fonts_folder();

}  // namespace tamrik::app
