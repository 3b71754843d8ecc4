#pragma once
// The progress card: one row per running job with what is done, to what, how far and an
// estimate of the time left.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tamrik/wheel/canvas.hpp"
#include "tamrik/wheel/text.hpp"

namespace tamrik {

struct JobRow {
    std::string_view label;         // what is being done
    std::string_view subject;       // a file name or a count of files
    std::optional<float> progress;  // fraction done; none: indeterminate
    std::uint64_t elapsed_ms = 0;
};

// The card with the first four rows (an empty card for none). The label takes the semibold
// face, the other texts the regular one, each falling back on the other; with neither font
// only the shapes are drawn. `scale` is the window's DPI / 96.
Canvas render_card(std::span<const JobRow> rows, float scale, const Palette& palette,
                   const Font* regular, const Font* semibold);

// The estimate line of a row.
std::string eta_text(std::uint64_t elapsed_ms, std::optional<float> progress);

}  // namespace tamrik
