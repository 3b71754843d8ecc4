/*
 * Drives the wheel window on the UI thread: its window procedure turns timer ticks and private
 * messages into changes of the thread-local WHEEL state. Each handler reaches that state through
 * WHEEL.with, so a message that arrives while another handler holds it finds the cell in use and
 * is skipped. A show message opens an empty wheel at the cursor and starts the no-drag timer,
 * set_files fills the cards when paths arrive, hover_at tracks the pointer and arms the hold
 * timer, the hold timer enters or leaves a preset ring, and release or hide messages end in
 * hide_wheel.
 */
#include "shell/wheel_window.hpp"

#include <fmt/format.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "services/windows_platform.hpp"
#include "shell/drop_target.hpp"
#include "shell/jobs.hpp"
#include "shell/log.hpp"
#include "shell/messages.hpp"
#include "shell/preset_rings.hpp"
#include "shell/requests.hpp"
#include "shell/tray.hpp"
#include "shell/wheel_scene.hpp"
#include "tamrik/core/cards.hpp"
#include "tamrik/core/texts.hpp"

namespace tamrik::app {

// Each thread has its own cell; the procedure sees the one of the thread pumping the wheel
// window's messages.
thread_local UiCell<WheelState> WHEEL;

WheelKind wheel_kind_for(WPARAM key_code) {
    // Only codes 1 and 3 pick another kind; 0, 2 and every other code open the Convert wheel.
    if (key_code == 1) return WheelKind::Tools;
    if (key_code == 3) return WheelKind::Actions;
    return WheelKind::Convert;
}

WheelGeometry wheel_geometry(std::size_t card_count, float dpi_scale) {
    // The clamp lives here while WheelState keeps the raw scale: 144 DPI gives 1.5 and passes, 480
    // DPI gives 5 and becomes 4.
    float s = std::max(dpi_scale, 0.5f);
    s = std::min(s, 4.0f);
    return WheelGeometry(card_count, s);
}

POINT wheel_position(POINT cursor, const RECT& work, std::uint32_t width, std::uint32_t height,
                     float s) {
    auto w = static_cast<LONG>(width), h = static_cast<LONG>(height);
    // Example at s = 1, a 400 × 500 wheel and cursor (1000, 600): x = 800, y = 400; in a 1920 ×
    // 1040 work area at the origin the limits are 1520 and 540, so both stay.
    LONG x = cursor.x - static_cast<LONG>(std::trunc(width * 0.5));
    // The inner max keeps the upper limit at or above work.left, so a wheel wider than the work
    // area is pinned to its left edge.
    x = std::max(work.left, std::min(x, std::max(work.left, work.right - w)));
    LONG y = cursor.y - static_cast<LONG>(std::trunc(200.0f * s));
    y = std::max(work.top, std::min(y, std::max(work.top, work.bottom - h)));
    return {x, y};
}

bool dark_theme() {
    // value starts at 1, so a missing or unreadable value means light; only a REG_DWORD equal to 0
    // means dark.
    DWORD value = 1, size = sizeof value;
    LSTATUS read = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return read == ERROR_SUCCESS && value == 0;
}

void set_files(WheelState& s, std::vector<std::filesystem::path> paths) {
    // cards_for and selection_title read paths before it is moved into s.files, which lets
    // open_wheel pass s.files itself.
    s.cards = cards_for(paths, s.kind, windows_platform());
    s.title = selection_title(paths);
    s.files = std::move(paths);
    // New paths always return to the top level, and the phase goes back to Shown, clearing any
    // hover.
    s.group.reset();
    s.geometry = wheel_geometry(s.cards.size(), s.dpi_scale);
    s.phase = WheelPhase::Shown;
}

bool hover_at(WheelState& s, std::int32_t x, std::int32_t y) {
    if (s.phase == WheelPhase::Hidden) return false;
    double px = static_cast<double>(x) - s.x, py = static_cast<double>(y) - s.y;
    auto card = card_at(s.geometry, px, py);
    bool centre = centre_hit(s.geometry, px, py);
    // same means the pointer is still on the hovered card, or still off every card.
    bool same = (s.phase == WheelPhase::OnCard && card == s.hovered) ||
                (s.phase == WheelPhase::Shown && !card);
    // Nothing changed: no redraw, and the hold timer is left alone so a hold already counting
    // keeps counting.
    if (same && centre == s.in_centre) return card.has_value();
    if (card) {
        s.phase = WheelPhase::OnCard;
        s.hovered = *card;
    } else {
        s.phase = WheelPhase::Shown;
    }
    s.in_centre = centre;
    // A hold arms only over a custom card (index checked) or over the centre while a preset ring
    // is open; any other change cancels a pending hold.
    bool hold = (card && *card < s.cards.size() && s.cards[*card].custom) || (centre && s.group);
    KillTimer(s.hwnd, TIMER_HOLD);
    if (hold) SetTimer(s.hwnd, TIMER_HOLD, 450, nullptr);
    redraw_wheel(s);
    return card.has_value();
}

void hide_wheel(WheelState& s) {
    // All three timers are killed so none fires into a hidden wheel; group, geometry and theme
    // stay until the next opening resets them.
    KillTimer(s.hwnd, TIMER_NO_DRAG);
    KillTimer(s.hwnd, TIMER_RELEASE);
    KillTimer(s.hwnd, TIMER_HOLD);
    ShowWindow(s.hwnd, SW_HIDE);
    s.files.clear();
    s.title.clear();
    s.cards.clear();
    s.phase = WheelPhase::Hidden;
}

std::optional<UINT> taskbar_created_message() {
    std::optional<UINT> id;
    // When WHEEL is empty or held by a handler, with skips the lambda and the result is none.
    WHEEL.with([&](WheelState& s) { id = s.taskbar_created; });
    return id;
}

namespace {

void open_wheel(WheelState& s, WheelKind kind) {
    // From hidden: measure the DPI of the monitor under the cursor, place an empty ring in its
    // work area, clear the last drag's state, draw, and show the window topmost without activating
    // it.
    if (s.phase == WheelPhase::Hidden) {
        POINT cursor{0, 0};
        // If the cursor cannot be read, (0, 0) is used and the nearest monitor to it is measured.
        if (!GetCursorPos(&cursor)) cursor = {0, 0};
        HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
        UINT dpi = 96, dpi_y = 96;
        // On failure dpi stays 96, giving a scale of 1.
        if (UINT dx = 0; SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dx, &dpi_y)))
            dpi = dx;
        float d = static_cast<float>(dpi) / 96.0f;
        WheelGeometry geometry = wheel_geometry(0, d);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(monitor, &info);
        POINT at =
            wheel_position(cursor, info.rcWork, geometry.width, geometry.height, geometry.scale);
        s.phase = WheelPhase::Shown;
        s.files.clear();
        s.title.clear();
        s.cards.clear();
        s.geometry = geometry;
        s.x = at.x;
        s.y = at.y;
        s.dpi_scale = d;
        s.theme = dark_theme() ? WheelTheme::dark() : WheelTheme::light();
        s.in_centre = false;
        s.drag_entered = false;
        s.kind = kind;
        s.group.reset();
        redraw_wheel(s);
        SetWindowPos(s.hwnd, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // If no drag enters within 900 ms, on_no_drag_timer hides the wheel.
        SetTimer(s.hwnd, TIMER_NO_DRAG, 900, nullptr);
        return;
    }
    // While shown, another key, or any key while a preset ring is open, rebuilds the top-level
    // cards of the held files for that kind; the same key at the top level changes nothing.
    if (kind != s.kind || s.group) {
        s.kind = kind;
        s.group.reset();
        set_files(s, std::move(s.files));
        redraw_wheel(s);
    }
}

void on_no_drag_timer() {
    WHEEL.with([](WheelState& s) {
        // Killed first so the tick acts once; it hides only a wheel still waiting for its first
        // drag.
        KillTimer(s.hwnd, TIMER_NO_DRAG);
        if (s.phase != WheelPhase::Hidden && !s.drag_entered) {
            log("no drag reached the wheel, hiding");
            hide_wheel(s);
        }
    });
}

void on_hold_timer() {
    WHEEL.with([](WheelState& s) {
        KillTimer(s.hwnd, TIMER_HOLD);
        if (s.phase == WheelPhase::Hidden) return;
        // Holding on a custom card replaces the ring with that tool's presets.
        if (s.phase == WheelPhase::OnCard && s.hovered < s.cards.size() &&
            s.cards[s.hovered].custom) {
            CustomTool tool = *s.cards[s.hovered].custom;
            log(fmt::format("open {} settings", log_form(tool)));
            s.group = tool;
            auto ring = preset_ring(tool);
            s.cards.assign(ring.begin(), ring.end());
        } else if (s.in_centre && s.group) {
            log("back to the top level");
            s.group.reset();
            s.cards = cards_for(s.files, s.kind, windows_platform());
        } else {
            return;
        }
        // Either switch sets phase to Shown, so the pointer must move onto a card again to hover
        // it.
        s.geometry = wheel_geometry(s.cards.size(), s.dpi_scale);
        s.phase = WheelPhase::Shown;
        redraw_wheel(s);
    });
}

}  // namespace

LRESULT CALLBACK wheel_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            remove_tray_icon(hwnd);
            PostQuitMessage(0);
            return 0;
        case WM_TIMER:
            if (wparam == TIMER_NO_DRAG) {
                on_no_drag_timer();
                return 0;
            }
            if (wparam == TIMER_RELEASE) {
                WHEEL.with([](WheelState& s) { hide_wheel(s); });
                return 0;
            }
            if (wparam == TIMER_HOLD) {
                on_hold_timer();
                return 0;
            }
            break;
        case WM_SHOW_WHEEL: {
            WheelKind kind = wheel_kind_for(wparam);
            log(fmt::format("open {} wheel", log_form(kind)));
            WHEEL.with([&](WheelState& s) { open_wheel(s, kind); });
            return 0;
        }
        case WM_DRAG_RELEASED:
            WHEEL.with([](WheelState& s) {
                // The release hides the wheel 400 ms later through TIMER_RELEASE, not at once;
                // hide_wheel kills that timer.
                if (s.phase != WheelPhase::Hidden) SetTimer(s.hwnd, TIMER_RELEASE, 400, nullptr);
            });
            return 0;
        case WM_HIDE_WHEEL:
            WHEEL.with([](WheelState& s) { hide_wheel(s); });
            return 0;
        case WM_JOB_DONE:
            on_job_done(hwnd, reinterpret_cast<JobDone*>(lparam));
            return 0;
        case WM_TRAY:
            on_tray_notification(hwnd, lparam);
            return 0;
        case WM_KEY_TAPPED:
            // The low four bits carry the key code; a wparam above 15 is logged as a button being
            // down.
            log(fmt::format("key {} tapped outside a drag (button down: {})", wparam & 15,
                            wparam > 15 ? "true" : "false"));
            return 0;
        case WM_FILE_ACTION: {
            // The object behind lparam is owned from here and deleted when the case ends; a null
            // pointer is ignored.
            std::unique_ptr<FileActionRequest> request(
                reinterpret_cast<FileActionRequest*>(lparam));
            if (request) on_file_action(hwnd, std::move(*request));
            return 0;
        }
        case WM_OPEN_CUSTOM: {
            std::unique_ptr<CustomRequest> request(reinterpret_cast<CustomRequest*>(lparam));
            if (request) on_open_custom(hwnd, std::move(*request));
            return 0;
        }
        case WM_ALREADY_RUNNING:
            show_balloon(hwnd, "Tamrik is already running",
                         "It's in the tray. Drag a file, then tap Shift, Ctrl or Alt.", false);
            return 0;
        default:
            break;
    }
    // taskbar_created starts at 0, so the message != 0 test keeps WM_NULL from matching an unset
    // id; on a match the tray icon is added again, and the message still goes to DefWindowProcW.
    if (message != 0 && taskbar_created_message() == message) add_tray_icon(hwnd);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace tamrik::app
