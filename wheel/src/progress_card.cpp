/*
 * Renders a card listing up to four background jobs, each with a label, a subject, a progress bar
 * and a time-left line. render_card sizes the canvas from the row count and scale, then paints a
 * layered drop shadow, a border and a background. It then calls draw_row for each shown row and
 * draws a divider between rows. eta_text turns elapsed time and optional progress into each row's
 * last line. Text needs a font, but the bars are drawn even without one.
 */
#include "tamrik/wheel/progress_card.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tamrik {

namespace {

// Rounds up and clamps to the uint32 range; zero, negative and NaN inputs give 0, which
// render_card rejects.
std::uint32_t saturated_ceil(double v) {
    const double c = std::ceil(v);
    if (!(c > 0)) return 0;
    if (c >= double(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(c);
}

// The bar's lit part as fractions of the track.
std::pair<float, float> segment(const JobRow& row) {
    // Known progress fills from the start of the track. Without it, a 0.3-wide window sweeps the
    // track every 1400 ms. At 700 ms, t = 0.5 × 1.3 − 0.3 = 0.35, so the lit part runs from 0.35
    // to 0.65. At 0 ms both ends are 0 and nothing is lit.
    if (row.progress) return {0.0f, std::clamp(*row.progress, 0.0f, 1.0f)};
    const float t = static_cast<float>(row.elapsed_ms % 1400) / 1400.0f * 1.3f - 0.3f;
    return {std::max(t, 0.0f), std::min(t + 0.3f, 1.0f)};
}

// render_card falls label back to regular and body back to semibold, so if either font is given
// both pointers are set; draw_row relies on this when it checks only label.
struct Fonts {
    const Font* label;  // semibold first
    const Font* body;   // regular first
};

void draw_row(Painter& painter, const JobRow& row, const Palette& palette, Fonts fonts, float s,
              float x0, float x1, float top) {
    const float cw = x1 - x0;
    if (fonts.label) {
        const Font& label_font = *fonts.label;
        const Font& body = *fonts.body;
        float label_max = cw;
        if (row.progress) {
            const auto percent =
                static_cast<int>(std::clamp(std::floor(100.0f * *row.progress), 0.0f, 100.0f));
            const std::string text = fmt::format("{}%", percent);
            // The label's room leaves out the percentage's width plus a 12 s gap. The percentage
            // is centred at x1 − pw/2, so its right edge meets x1.
            label_max = cw - text_width(label_font, text, 12.5f * s) - 12 * s;
            draw_text_elided(painter, label_font, row.label, 13.5f * s, x0, top + 9 * s, label_max,
                             palette.text);
            const float pw = text_width(body, text, 12.5f * s);
            draw_text(painter, body, text, 12.5f * s, x1 - pw / 2, top + 9 * s, pw + 1,
                      palette.text_dim);
        } else {
            draw_text_elided(painter, label_font, row.label, 13.5f * s, x0, top + 9 * s, label_max,
                             palette.text);
        }
        draw_text_elided(painter, body, row.subject, 12 * s, x0, top + 27 * s, cw,
                         palette.text_dim);
        draw_text_elided(painter, body, eta_text(row.elapsed_ms, row.progress), 12 * s, x0,
                         top + 58 * s, cw, palette.text_dim);
    }
    painter.fill(rounded_rect(x0, top + 40 * s, cw, 6 * s, 3 * s), palette.surface_hover);
    const auto [a, b] = segment(row);
    if (b > a) {
        const float x = x0 + a * cw;
        // The lit part is at least 6 s wide so that tiny progress still shows a rounded nub. It is
        // also cut so it never runs past the track's right end.
        const float w = std::min(std::max((b - a) * cw, 6 * s), x0 + cw - x);
        painter.fill(rounded_rect(x, top + 40 * s, w, 6 * s, 3 * s), palette.accent);
    }
}

}  // namespace

Canvas render_card(std::span<const JobRow> rows, float s, const Palette& palette,
                   const Font* regular, const Font* semibold) {
    // An empty list is still sized for one row, and more than four rows are cut to four. With s =
    // 1 and one row the card is 368 by 124.
    const std::size_t n = std::clamp<std::size_t>(rows.size(), 1, 4);
    const std::uint32_t width = saturated_ceil(368.0f * s);
    const std::uint32_t height =
        saturated_ceil((60.0f + 64.0f * float(n) + 12.0f * float(n - 1)) * s);
    if (width == 0 || height == 0 || width >= MAX_CANVAS_WIDTH) {
        throw std::logic_error("card size is never zero");
    }
    Painter painter(width, height);

    const float j = 14 * s;
    const float cw = float(width) - 2 * j, ch = float(height) - 2 * j;
    // Six black layers, each inside the one before: inside a layer the ones before it have
    // built up a known alpha, so each sets that alpha instead of blending over (the same
    // picture without the slow translucent blending).
    float built = 0;
    for (float e : {12.0f, 10.0f, 8.0f, 6.0f, 4.0f, 2.0f}) {
        const float grow = e * s;
        // After k layers the built-up alpha is 1 − 0.972^k, so the sixth layer sets about 0.157.
        built = 1 - (1 - built) * (1 - 0.028f);
        painter.fill_replacing(
            rounded_rect(j - grow, j - grow + 3 * s, cw + 2 * grow, ch + 2 * grow, 10 * s + grow),
            {0, 0, 0, built});
    }
    // The border is a rect 1 s larger on each side, drawn under the background so that a 1 s ring
    // shows.
    painter.fill(rounded_rect(j - s, j - s, cw + 2 * s, ch + 2 * s, 11 * s), palette.border);
    painter.fill(rounded_rect(j, j, cw, ch, 10 * s), palette.background);

    const Fonts fonts{semibold ? semibold : regular, regular ? regular : semibold};
    const float x0 = j + 16 * s, x1 = float(width) - j - 16 * s;
    const std::size_t drawn = std::min<std::size_t>(rows.size(), 4);
    for (std::size_t i = 0; i < drawn; ++i) {
        const float top = j + 16 * s + 76 * s * float(i);
        draw_row(painter, rows[i], palette, fonts, s, x0, x1, top);
        if (i + 1 < drawn) {
            painter.fill(Path().rect(x0, top + 70 * s, x1 - x0, std::max(s, 1.0f)), palette.border);
        }
    }
    return std::move(painter).finish();
}

std::string eta_text(std::uint64_t elapsed_ms, std::optional<float> progress) {
    if (progress && *progress >= 0.995f) return "Finishing\u2026";
    // Once 2 s have passed and progress is at least 2%, the seconds left are estimated as elapsed
    // × (1 − f) / f. For 10000 ms at 0.25 this gives 30 s, rounded up to a multiple of 5. For
    // 20000 ms at 0.1 it gives 180 s, shown as floor(3 + 0.5) = 3 min.
    if (progress && elapsed_ms >= 2000 && *progress >= 0.02f) {
        const double f = *progress;
        const double r = (1.0 - f) * static_cast<double>(elapsed_ms) / f / 1000.0;
        if (r < 5) return "Almost done";
        if (r < 55)
            return fmt::format("About {} s left", static_cast<long long>(std::ceil(r / 5) * 5));
        if (r < 90) return "About 1 min left";
        return fmt::format("About {} min left", static_cast<long long>(std::floor(r / 60 + 0.5)));
    }
    if (elapsed_ms >= 2000) {
        // Without a usable estimate, the line shows elapsed minutes and seconds; 125000 ms gives
        // 2:05.
        return fmt::format("Working \u00b7 {}:{:02}", elapsed_ms / 60000, elapsed_ms / 1000 % 60);
    }
    return "Starting\u2026";
}

}  // namespace tamrik
