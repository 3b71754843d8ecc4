#pragma once
// The "Tamrik.Wheel" window: the hub of the UI thread. It owns the tray icon and receives every
// private message of the hook thread, the drop target and the job workers.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "shell/ui_cell.hpp"
#include "tamrik/core/model.hpp"

namespace tamrik::app {

enum class WheelPhase : std::uint8_t { Shown = 0, OnCard = 1, Hidden = 2 };

struct WheelState {
    WheelPhase phase = WheelPhase::Hidden;
    std::vector<std::filesystem::path> files;
    WheelKind kind = WheelKind::Convert;
    HWND hwnd = nullptr;
    UINT taskbar_created = 0;
};

extern thread_local UiCell<WheelState> WHEEL;

// The kind a tapped key code opens.
WheelKind wheel_kind_for(WPARAM key_code);

// The id of "TaskbarCreated" when WHEEL is free and filled.
std::optional<UINT> taskbar_created_message();

LRESULT CALLBACK wheel_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tamrik::app
