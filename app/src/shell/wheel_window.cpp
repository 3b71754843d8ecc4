#include "shell/wheel_window.hpp"

#include <fmt/format.h>

#include "shell/jobs.hpp"
#include "shell/log.hpp"
#include "shell/messages.hpp"
#include "shell/tray.hpp"

namespace tamrik::app {

thread_local UiCell<WheelState> WHEEL;

WheelKind wheel_kind_for(WPARAM key_code) {
    if (key_code == 1) return WheelKind::Tools;
    if (key_code == 3) return WheelKind::Actions;
    return WheelKind::Convert;
}

std::optional<UINT> taskbar_created_message() {
    std::optional<UINT> id;
    WHEEL.with([&](WheelState& s) { id = s.taskbar_created; });
    return id;
}

LRESULT CALLBACK wheel_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            remove_tray_icon(hwnd);
            PostQuitMessage(0);
            return 0;
        case WM_SHOW_WHEEL:
            log(fmt::format("open {} wheel", log_form(wheel_kind_for(wparam))));
            return 0;
        case WM_DRAG_RELEASED:
        case WM_HIDE_WHEEL:
            return 0;
        case WM_JOB_DONE:
            on_job_done(hwnd, reinterpret_cast<JobDone*>(lparam));
            return 0;
        case WM_TRAY:
            on_tray_notification(hwnd, lparam);
            return 0;
        case WM_KEY_TAPPED:
            log(fmt::format("key {} tapped outside a drag (button down: {})", wparam & 15,
                            wparam > 15 ? "true" : "false"));
            return 0;
        case WM_ALREADY_RUNNING:
            show_balloon(hwnd, "Tamrik is already running",
                         "It's in the tray. Drag a file, then tap Shift, Ctrl or Alt.", false);
            return 0;
        default:
            if (message != 0 && taskbar_created_message() == message) add_tray_icon(hwnd);
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace tamrik::app
