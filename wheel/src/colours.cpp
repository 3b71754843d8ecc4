/*
 * Defines the two fixed colour sets of the wheel (WheelTheme) and the two of the settings panel
 * (Palette), each as a light and a dark variant built from 8-bit channel values. Every colour is a
 * constant; nothing here is computed or shared between calls.
 */
#include "tamrik/wheel/canvas.hpp"

namespace tamrik {

namespace {
// Channels are given as byte values, red, green, blue, alpha; an alpha below 255 makes a
// translucent colour, e.g. card_shadow's 26 is about a tenth.
constexpr Rgba c(int r, int g, int b, int a) { return Rgba::bytes(r, g, b, a); }
}  // namespace

// The hover card and the keycap share one orange, with keycap_side a darker shade of it;
// shadow_strength is 0.22 here against 0.5 in the dark theme.
WheelTheme WheelTheme::light() {
    return {
        .disc = c(230, 232, 236, 255),
        .card = c(251, 251, 252, 255),
        .card_shadow = c(17, 20, 24, 26),
        .card_hover = c(232, 147, 42, 255),
        .card_text = c(21, 24, 29, 255),
        .card_hover_text = c(42, 23, 0, 255),
        .title_pill = c(255, 255, 255, 255),
        .title_text = c(59, 65, 75, 255),
        .keycap = c(232, 147, 42, 255),
        .keycap_side = c(179, 106, 18, 255),
        .keycap_text = c(42, 23, 0, 255),
        .hint_pill = c(255, 255, 255, 235),
        .hint_text = c(59, 65, 75, 255),
        .shadow_strength = 0.22f,
    };
}

// The texts drawn on the orange (card_hover_text, keycap_text) keep the same dark brown as the
// light theme, since the orange behind them barely changes.
WheelTheme WheelTheme::dark() {
    return {
        .disc = c(30, 34, 40, 255),
        .card = c(47, 52, 60, 255),
        .card_shadow = c(0, 0, 0, 70),
        .card_hover = c(240, 160, 64, 255),
        .card_text = c(236, 238, 241, 255),
        .card_hover_text = c(42, 23, 0, 255),
        .title_pill = c(58, 64, 74, 255),
        .title_text = c(215, 219, 225, 255),
        .keycap = c(240, 160, 64, 255),
        .keycap_side = c(158, 90, 12, 255),
        .keycap_text = c(42, 23, 0, 255),
        .hint_pill = c(27, 30, 35, 235),
        .hint_text = c(215, 219, 225, 255),
        .shadow_strength = 0.5f,
    };
}

// accent and accent_text match the light wheel's card_hover and card_hover_text, so the panel and
// the wheel share one accent; border and shade are translucent.
Palette Palette::light() {
    return {
        .background = c(247, 246, 243, 255),
        .text = c(21, 24, 29, 255),
        .text_dim = c(100, 106, 115, 255),
        .border = c(17, 20, 24, 34),
        .surface = c(255, 255, 255, 255),
        .surface_hover = c(235, 233, 228, 255),
        .track = c(225, 222, 215, 255),
        .track_text = c(43, 48, 56, 255),
        .accent = c(232, 147, 42, 255),
        .accent_text = c(42, 23, 0, 255),
        .preview_back = c(231, 229, 224, 255),
        .shade = c(11, 13, 16, 150),
        .error = c(179, 38, 30, 255),
    };
}

// border here is white at alpha 30, so it lightens what lies beneath instead of darkening it;
// error is a light red that stands out on the dark background.
Palette Palette::dark() {
    return {
        .background = c(28, 31, 36, 255),
        .text = c(236, 238, 241, 255),
        .text_dim = c(161, 167, 176, 255),
        .border = c(255, 255, 255, 30),
        .surface = c(39, 43, 50, 255),
        .surface_hover = c(43, 48, 56, 255),
        .track = c(53, 59, 68, 255),
        .track_text = c(215, 219, 225, 255),
        .accent = c(240, 160, 64, 255),
        .accent_text = c(42, 23, 0, 255),
        .preview_back = c(20, 22, 26, 255),
        .shade = c(0, 0, 0, 160),
        .error = c(255, 138, 122, 255),
    };
}

}  // namespace tamrik
