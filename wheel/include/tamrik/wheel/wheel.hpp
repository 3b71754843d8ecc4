#pragma once
// The wheel: a ring of cards around a centre hole, its size per scale, one frame of it, and the
// hit tests that map a pointer position to a card or to the centre.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamrik/wheel/canvas.hpp"
#include "tamrik/wheel/icons.hpp"
#include "tamrik/wheel/text.hpp"

namespace tamrik {

struct WheelGeometry {
    std::size_t sectors = 0;   // cards in the ring; 0 draws one empty ring
    std::uint32_t width = 0;   // ceil(320 s)
    std::uint32_t height = 0;  // ceil(380 s)
    float scale = 1;           // clamped to 0.5..4

    WheelGeometry(std::size_t sectors, float scale);

    // The ring centre C: (width / 2, 200 s).
    float centre_x() const { return static_cast<float>(width) / 2.0f; }
    float centre_y() const { return 200.0f * scale; }
};

struct WheelItem {
    std::string label;
    IconKind icon = IconKind::NoIcon;
    std::array<std::uint8_t, 2> icon_arg{};  // a and b of Ratio
    bool has_more = false;                   // holding the card opens its presets
};

struct WheelScene {
    std::optional<std::size_t> hover;
    std::vector<WheelItem> items;  // cards past the end are bare tiles
    std::string key_name;          // "Shift", "Ctrl" or "Alt"
    std::string title;
    std::string hint;  // empty: no hint pill
    std::string empty_text;
};

// One frame, width x height pixels. Without a font no text, title pill or hint pill is drawn.
Canvas render_wheel(const WheelGeometry& geometry, const WheelScene& scene, const WheelTheme& theme,
                    const Font* font);

// The card under (x, y) in canvas pixels: only within 54 s to 142 s of the centre; a point on a
// border belongs to the later card clockwise.
std::optional<std::size_t> card_at(const WheelGeometry& geometry, double x, double y);

// (x, y) lies in the centre hole, closer than 54 s to the centre.
bool centre_hit(const WheelGeometry& geometry, double x, double y);

}  // namespace tamrik
