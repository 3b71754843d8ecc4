#pragma once
// What the wheel shows for its state, and drawing it into the wheel window.

#include <utility>

#include "shell/wheel_window.hpp"
#include "tamrik/wheel/icons.hpp"

namespace tamrik::app {

struct CardIcon {
    IconKind kind = IconKind::NoIcon;
    std::array<std::uint8_t, 2> arg{};
    friend bool operator==(const CardIcon&, const CardIcon&) = default;
};
CardIcon card_icon(const Card& card);

// "Shift", "Ctrl", "Alt".
std::string_view key_name(WheelKind kind);

WheelScene wheel_scene(const WheelState& state);

// Draws the wheel and presents it at the state's position; a failure is logged.
void redraw_wheel(WheelState& state);

}  // namespace tamrik::app
