#pragma once
// Showing a drawn canvas in a layered window with per-pixel alpha.

#include <windows.h>

#include <cstdint>
#include <span>

#include "shell/error.hpp"

namespace tamrik::app {

// Copies whole pixels of `rgba` into `bgra` as Windows orders their bytes, as many as both
// hold: a partial pixel at the end of either is left alone.
void copy_as_bgra(std::span<std::uint8_t> bgra, std::span<const std::uint8_t> rgba);

// Copies `pixels` (premultiplied RGBA, rows top-down) into the window, which takes the picture's
// size and the screen position (x, y). Copies at most width × height whole pixels.
AppResult<void> present_layered(HWND window, std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> pixels, int x, int y);

}  // namespace tamrik::app
