/*
 * Drives the progress card. WM_JOBS_CHANGED starts an 80 ms timer. On each tick the code copies at
 * most CARD_ROWS visible jobs out of JOBS under its mutex, renders them at the primary monitor's
 * DPI and puts the result on the layered window at the bottom right of the work area. PROGRESS and
 * PROGRESS_SHOWN are thread_local, so the fonts and the shown flag are seen only on the thread
 * that set them. That is the UI thread, which loads the fonts and runs this window procedure.
 */
#include "shell/progress_window.hpp"

#include <fmt/format.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>

#include "shell/layered.hpp"
#include "shell/log.hpp"
#include "shell/messages.hpp"
#include "shell/wheel_window.hpp"
#include "tamrik/wheel/progress_card.hpp"

namespace tamrik::app {

thread_local ProgressFonts PROGRESS;

namespace {

// Lets ShowWindow and SetWindowPos run only when the card changes between hidden and shown, not on
// every tick.
thread_local bool PROGRESS_SHOWN = false;

// Clamps to LONG, and NaN becomes 0. For example 3e9f gives 2147483647. 2147483647.0f rounds up to
// 2^31, so the test with >= also catches that exact value.
LONG saturated(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<LONG>(v);
}

void tick(HWND window) {
    auto now = std::chrono::steady_clock::now();
    std::vector<VisibleJob> jobs;
    bool any = false;
    {
        std::lock_guard lock(JOBS.mutex);
        any = !JOBS.entries.empty();
        jobs = visible_jobs(JOBS.entries, now, CARD_ROWS);
    }
    // The timer stops only once the list is empty. While jobs under 900 ms are still in the list,
    // the timer keeps ticking with the card hidden, so a job appears as soon as it crosses 900 ms.
    if (!any) KillTimer(window, TIMER_PROGRESS);
    if (jobs.empty()) {
        if (PROGRESS_SHOWN) ShowWindow(window, SW_HIDE);
        PROGRESS_SHOWN = false;
        return;
    }
    // Uses the monitor that holds (0,0) and falls back to 96 DPI. For example 144 DPI gives a
    // scale of 1.5.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpi = 96;
    if (UINT dx = 0, dy = 0; SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dx, &dy)))
        dpi = dx;
    float scale = static_cast<float>(dpi) / 96.0f;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    std::vector<JobRow> rows;
    for (const auto& j : jobs) rows.push_back(JobRow{j.label, j.subject, j.progress, j.elapsed_ms});
    Canvas canvas = render_card(rows, scale, dark_theme() ? Palette::dark() : Palette::light(),
                                PROGRESS.regular ? &*PROGRESS.regular : nullptr,
                                PROGRESS.semibold ? &*PROGRESS.semibold : nullptr);
    // An empty canvas leaves the window as it was.
    if (canvas.width == 0 || canvas.height == 0) return;
    POINT at = card_position(info.rcWork, canvas.width, canvas.height, scale);
    auto shown = present_layered(window, canvas.width, canvas.height, canvas.pixels, at.x, at.y);
    if (!shown) {
        log(fmt::format("progress card: {}", shown.error().full()));
        return;
    }
    // The first show raises the window to topmost without activating it, since WS_EX_NOACTIVATE
    // alone does not show the window.
    if (!PROGRESS_SHOWN) {
        PROGRESS_SHOWN = true;
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
}

}  // namespace

// Skipped entries do not count against `limit`. For example, with a limit of 4, an entry started
// 300 ms ago is passed over and the next four entries that are at least 900 ms old fill the list.
std::vector<VisibleJob> visible_jobs(std::span<const JobEntry> entries,
                                     std::chrono::steady_clock::time_point now, std::size_t limit) {
    std::vector<VisibleJob> out;
    for (const auto& e : entries) {
        if (out.size() >= limit) break;
        if (e.started > now) continue;
        auto elapsed = now - e.started;
        if (elapsed < std::chrono::milliseconds(900)) continue;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        out.push_back({e.label, e.subject, e.progress, static_cast<std::uint64_t>(ms)});
    }
    return out;
}

// For example, with a work area of {0,0,1920,1040}, a 300×200 canvas and a scale of 1.5: m=6,
// x=1920−306=1614 and y=1040−206=834. The max calls keep a card that is larger than the work area
// at its left and top edges.
POINT card_position(const RECT& work, std::uint32_t width, std::uint32_t height, float scale) {
    LONG m = saturated(scale * 4.0f);
    LONG x = std::max(work.left, work.right - (static_cast<LONG>(width) + m));
    LONG y = std::max(work.top, work.bottom - (m + static_cast<LONG>(height)));
    return {x, y};
}

LRESULT CALLBACK progress_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Lets clicks pass through to the windows beneath the card.
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_JOBS_CHANGED:
            // A second SetTimer with the same id replaces the running timer, so repeated notices
            // keep one 80 ms timer.
            SetTimer(hwnd, TIMER_PROGRESS, 80, nullptr);
            return 0;
        case WM_TIMER:
            if (wparam == TIMER_PROGRESS) {
                tick(hwnd);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace tamrik::app
