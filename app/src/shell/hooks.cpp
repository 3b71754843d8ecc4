/*
 * Low-level keyboard and mouse hooks feed each raw event into on_key_event or on_mouse_event.
 * These update one HookState per thread and return at most one message, which post_to_wheel sends
 * to the wheel window. hook_thread sets the drag distances, installs both hooks and reports
 * through the promise whether both went in. It then pumps messages, since the hooks are only
 * called while that loop runs, and removes both hooks when the loop ends. Every hook call passes
 * the event on through CallNextHookEx.
 */
#include "shell/hooks.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "services/windows_error.hpp"
#include "shell/messages.hpp"

namespace tamrik::app {
namespace {

// Low-level hooks are called on the thread that installed them, so the state lives on the hook
// thread.
thread_local HookState HOOK_STATE;

// GetAsyncKeyState sets the sign bit of its SHORT result while the key is down, so a negative
// value means down now.
bool async_key_down(DWORD vk) { return GetAsyncKeyState(static_cast<int>(vk)) < 0; }

void post_to_wheel(const std::optional<HookPost>& post) {
    if (!post) return;
    // Until the wheel window exists the handle is null and the message is dropped.
    if (HWND wheel = WHEEL_HWND.load()) PostMessageW(wheel, post->message, post->wparam, 0);
}

LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        post_to_wheel(on_key_event(HOOK_STATE, wparam, info->vkCode, async_key_down));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
        post_to_wheel(on_mouse_event(HOOK_STATE, wparam, info->pt.x, info->pt.y));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

std::string hook_failure(const std::optional<WindowsError>& error) {
    return error ? fmt::format("Some({})", debug_form(*error)) : std::string("None");
}

}  // namespace

std::optional<HookKey> hook_key(DWORD vk) {
    // Only the low 16 bits are compared, and left and right variants map to the same key.
    switch (vk & 0xFFFF) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            return HookKey::Shift;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            return HookKey::Ctrl;
        case VK_ESCAPE:
            return HookKey::Escape;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
            return HookKey::Alt;
        default:
            return std::nullopt;
    }
}

std::optional<HookPost> on_mouse_event(HookState& s, WPARAM message, std::int32_t x,
                                       std::int32_t y) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // A second button going down while one is held keeps the first press's origin.
            if (!s.button_down) {
                s.button_down = true;
                s.dragging = false;
                s.down_x = x;
                s.down_y = y;
            }
            return std::nullopt;
        case WM_MOUSEMOVE:
            // Once dragging is set it stays set until a button goes up. With threshold 4 and a
            // press at (100,100), a move to (103,104) gives dy 4 ≥ 4, so this is a drag.
            if (s.button_down && !s.dragging)
                s.dragging = std::abs(s.down_x - x) >= s.threshold_x ||
                             std::abs(y - s.down_y) >= s.threshold_y;
            return std::nullopt;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            // Any button going up ends the press. Only a press that became a drag posts
            // WM_DRAG_RELEASED.
            bool was_dragging = s.dragging;
            s.button_down = false;
            s.dragging = false;
            if (was_dragging) return HookPost{WM_DRAG_RELEASED, 0};
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<HookPost> on_key_event(HookState& s, WPARAM message, DWORD vk,
                                     bool (*key_is_down)(DWORD vk)) {
    auto key = hook_key(vk);
    if (!key) return std::nullopt;
    auto code = static_cast<std::uint8_t>(*key);
    // One bit per key: Shift 1, Ctrl 2, Escape 4, Alt 8.
    std::uint8_t bit = static_cast<std::uint8_t>(1u << code);
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        // A set bit for a key that is not down now is stale, so it is cleared and this press
        // counts as new rather than as a repeat.
        if ((s.keys_down & bit) && !key_is_down(vk)) s.keys_down &= static_cast<std::uint8_t>(~bit);
        if (s.keys_down & bit) return std::nullopt;  // auto-repeat
        s.keys_down |= bit;
        // During a drag, Escape posts WM_HIDE_WHEEL with Escape's code 2, and any other key posts
        // WM_SHOW_WHEEL with its code.
        if (s.button_down && s.dragging) {
            if (*key == HookKey::Escape) return HookPost{WM_HIDE_WHEEL, 2};
            return HookPost{WM_SHOW_WHEEL, code};
        }
        if (*key == HookKey::Escape) return std::nullopt;
        // Outside a drag, a button held but not yet dragged adds 16: Ctrl then gives 17, and Ctrl
        // alone gives 1.
        return HookPost{WM_KEY_TAPPED, WPARAM{code} + (s.button_down ? 16u : 0u)};
    }
    if (message == WM_KEYUP || message == WM_SYSKEYUP)
        s.keys_down &= static_cast<std::uint8_t>(~bit);
    return std::nullopt;
}

// System 1 gives 2; system 4 stays 4.
std::int32_t drag_threshold(int system_value) { return system_value < 3 ? 2 : system_value; }

void hook_thread(HookReport report, HINSTANCE module) {
    HOOK_STATE.threshold_x = drag_threshold(GetSystemMetrics(SM_CXDRAG));
    HOOK_STATE.threshold_y = drag_threshold(GetSystemMetrics(SM_CYDRAG));
    // Thread id 0 makes the hook system-wide.
    HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, module, 0);
    std::optional<WindowsError> keyboard_error;
    // Each error is read right after its own call, before the next call can replace the thread's
    // last error.
    if (!keyboard) keyboard_error = WindowsError::last();
    HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, mouse_hook, module, 0);
    std::optional<WindowsError> mouse_error;
    if (!mouse) mouse_error = WindowsError::last();
    if (!keyboard || !mouse) {
        // Start-up ends the process on this report; a hook that did go in goes with it.
        report.set_value(fmt::format("couldn't watch the keyboard and mouse ({} {})",
                                     hook_failure(keyboard_error), hook_failure(mouse_error)));
        return;
    }
    // Success is reported before the loop. GetMessageW returns 0 on WM_QUIT and -1 on failure, and
    // both end the loop.
    report.set_value(std::nullopt);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    UnhookWindowsHookEx(keyboard);
    UnhookWindowsHookEx(mouse);
}

}  // namespace tamrik::app
