#pragma once
// The low-level keyboard and mouse hooks of the thread "hooks": they watch for Shift, Ctrl, Alt
// or Escape going down during a mouse drag and tell the wheel window. They never swallow input.

#include <windows.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>

namespace tamrik::app {

// Key codes, also the wParam of the hook thread's messages.
enum class HookKey : std::uint8_t { Shift = 0, Ctrl = 1, Escape = 2, Alt = 3 };

struct HookState {
    std::int32_t down_x = 0;
    std::int32_t down_y = 0;
    std::int32_t threshold_x = 4;
    std::int32_t threshold_y = 4;
    bool button_down = false;
    bool dragging = false;
    std::uint8_t keys_down = 0;  // bit 1 << code per key seen going down and not yet up
};

// A message for the wheel window (lParam 0).
struct HookPost {
    UINT message;
    WPARAM wparam;
    friend bool operator==(const HookPost&, const HookPost&) = default;
};

std::optional<HookKey> hook_key(DWORD vk);

// One mouse event (WM_LBUTTONDOWN, WM_MOUSEMOVE, ...) at screen point (x, y).
std::optional<HookPost> on_mouse_event(HookState& state, WPARAM message, std::int32_t x,
                                       std::int32_t y);
// One key event (WM_KEYDOWN, WM_SYSKEYUP, ...); `key_is_down` tells whether a key is down now.
std::optional<HookPost> on_key_event(HookState& state, WPARAM message, DWORD vk,
                                     bool (*key_is_down)(DWORD vk));

// The drag distance taken from the system's: below 3 becomes 2.
std::int32_t drag_threshold(int system_value);

// Success, or the text that start-up shows before it ends the program.
using HookReport = std::promise<std::optional<std::string>>;

// The body of the thread "hooks": installs both hooks, reports, then runs its message loop.
void hook_thread(HookReport report, HINSTANCE module);

}  // namespace tamrik::app
