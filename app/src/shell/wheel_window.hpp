#pragma once
// The "Tamrik.Wheel" window: the hub of the UI thread. It shows the wheel of cards under the
// pointer, owns the tray icon and receives every private message of the hook thread, the drop
// target and the job workers.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/ui_cell.hpp"
#include "tamrik/core/model.hpp"
#include "tamrik/wheel/canvas.hpp"
#include "tamrik/wheel/text.hpp"
#include "tamrik/wheel/wheel.hpp"

namespace tamrik::app {

enum class WheelPhase : std::uint8_t { Shown = 0, OnCard = 1, Hidden = 2 };

struct WheelState {
    WheelPhase phase = WheelPhase::Hidden;
    std::size_t hovered = 0;                   // meaningful in OnCard
    std::vector<std::filesystem::path> files;  // of the drag that entered
    std::string title;                         // the top level's centre title
    std::vector<Card> cards;                   // of the ring now shown
    WheelGeometry geometry{0, 1.0f};
    std::int32_t x = 0, y = 0;  // the window's top-left corner on the screen
    float dpi_scale = 1;        // DPI / 96 at the last opening, not clamped
    WheelTheme theme = WheelTheme::light();
    bool in_centre = false;
    bool drag_entered = false;
    WheelKind kind = WheelKind::Convert;
    std::optional<CustomTool> group;  // the open ring of presets
    std::optional<Font> font;         // fixed at start-up
    HWND hwnd = nullptr;
    UINT taskbar_created = 0;
};

extern thread_local UiCell<WheelState> WHEEL;

inline constexpr UINT_PTR TIMER_NO_DRAG = 1;  // 900 ms
inline constexpr UINT_PTR TIMER_RELEASE = 2;  // 400 ms
inline constexpr UINT_PTR TIMER_HOLD = 3;     // 450 ms

// The kind a tapped key code opens.
WheelKind wheel_kind_for(WPARAM key_code);

// The geometry of `card_count` cards at the DPI scale `dpi_scale` (clamped to 0.5..4).
WheelGeometry wheel_geometry(std::size_t card_count, float dpi_scale);

// The window's top-left corner for a wheel of W × H pixels at scale s: the ring's centre on the
// cursor, moved into the work area.
POINT wheel_position(POINT cursor, const RECT& work_area, std::uint32_t width, std::uint32_t height,
                     float s);

// Shows the top-level cards for new paths.
void set_files(WheelState& state, std::vector<std::filesystem::path> paths);
// Hit-tests the ring at a screen point, updates the hover and the hold timer; whether the point
// is on a card.
bool hover_at(WheelState& state, std::int32_t x, std::int32_t y);
void hide_wheel(WheelState& state);

// The id of "TaskbarCreated" when WHEEL is free and filled.
std::optional<UINT> taskbar_created_message();

// Whether Windows is set to dark apps.
bool dark_theme();

LRESULT CALLBACK wheel_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tamrik::app
