/*
 * Runs the custom settings window on Win32 and drives the platform-free settings code. Message
 * handlers borrow the thread-local CustomState through CUSTOM.with and return an Outcome.
 * carry_out acts on that Outcome only after the borrow has ended, so closing, repainting and
 * starting a job happen while the state is free. WindowEdits adapts the window's EDIT handles to
 * EditControls, which is what the settings functions write through. Painting renders the panel
 * into a canvas and copies it to the screen, while presses, drags, cursor choice, DPI changes and
 * preview results each call into the custom settings functions.
 */
#include "custom/window/custom_window.hpp"

#include <fmt/format.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "shell/jobs.hpp"
#include "shell/log.hpp"
#include "shell/messages.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {

// Reached only through with and take; a with that finds the state held or absent does not run its
// handler, and callers tell this by its result.
thread_local UiCell<CustomState> CUSTOM;
std::atomic<std::uint64_t> NEXT_PREVIEW_ID{0};
// Read on every WM_CTLCOLOREDIT; the EDIT controls paint their background with its brush.
thread_local EditColors EDIT_COLORS;

using custom::Outcome;
namespace outcome = custom::outcome;

COLORREF colorref(Rgba c) {
    const auto byte = [](float v) {
        // Maps a 0..1 channel to 0..255, rounding half up and clamping: 0.5 gives 128, 1.2 gives
        // 255 and -0.1 gives 0.
        return static_cast<unsigned>(std::trunc(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)));
    };
    return RGB(byte(c.r), byte(c.g), byte(c.b));
}

HFONT edit_font(float scale) {
    // The negative height asks GDI for a character height of 14 pixels at 96 DPI (-21 at scale
    // 1.5); the clamp keeps the double within int before the cast.
    const double height = std::round(14.0 * static_cast<double>(scale));
    const int h = static_cast<int>(std::clamp(-height, -2147483648.0, 2147483647.0));
    return CreateFontW(h, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

std::pair<int, int> outer_window_size(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t dpi) {
    RECT r{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // Grows the client rectangle by the frame of CUSTOM_WINDOW_STYLE at that DPI, with no menu and
    // no extended style.
    AdjustWindowRectExForDpi(&r, CUSTOM_WINDOW_STYLE, FALSE, 0, dpi);
    return {r.right - r.left, r.bottom - r.top};
}

std::string WindowEdits::text(std::size_t index) const {
    // 32 units hold 31 characters and the terminator. GetWindowTextW returns 0 for empty text or
    // failure, so n below 1 becomes an empty string; at() throws on a bad index.
    wchar_t buffer[32] = {};
    const int n = GetWindowTextW(edits_.at(index), buffer, 32);
    return to_utf8(std::wstring_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
}

void WindowEdits::set_text(std::size_t index, const std::string& text) {
    SetWindowTextW(edits_.at(index), to_wide(text).c_str());
}

void WindowEdits::move(std::size_t index, int x, int y, int w, int h) {
    MoveWindow(edits_.at(index), x, y, w, h, TRUE);
}

// The state moved in here is destroyed when this returns, releasing what it owns after the window
// is gone.
void drop_custom_state(CustomState state) { (void)state; }

void close_custom_window() {
    // take empties the cell first, so messages sent during DestroyWindow find no state, and a
    // second call returns at once.
    std::optional<CustomState> state = CUSTOM.take();
    if (!state) return;
    // Cleared before destruction, so a Repaint no longer invalidates the dying window.
    CUSTOM_HWND = nullptr;
    DestroyWindow(state->hwnd);
    drop_custom_state(std::move(*state));
}

void place_edits(CustomState& state) {
    WindowEdits edits(state.edits);
    custom::place_edits(state.settings, edits);
}

namespace {

POINT pointer_of(LPARAM lparam) { return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}; }

void paint(HWND hwnd, CustomState* state) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a state, which still validates the update region.
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc && state) {
        const custom::CustomWindow& s = state->settings;
        const Canvas canvas = render_panel(custom::build_panel(s), s.layout, s.palette,
                                           s.font_regular ? &*s.font_regular : nullptr,
                                           s.font_semibold ? &*s.font_semibold : nullptr);
        // Blue, green, red and an opaque alpha: the panel covers the whole client area.
        std::vector<std::uint8_t> bgra(canvas.pixels.size());
        // The canvas is RGBA; swapping bytes 0 and 2 gives the BGRA order a 32-bit DIB expects.
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            bgra[i] = canvas.pixels[i + 2];
            bgra[i + 1] = canvas.pixels[i + 1];
            bgra[i + 2] = canvas.pixels[i];
            bgra[i + 3] = 255;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = static_cast<LONG>(canvas.width);
        // A negative height makes the DIB top-down, so canvas row 0 is drawn at the top.
        info.bmiHeader.biHeight = -static_cast<LONG>(canvas.height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, 0, 0, canvas.width, canvas.height, 0, 0, 0, canvas.height,
                          bgra.data(), &info, DIB_RGB_COLORS);
    }
    EndPaint(hwnd, &ps);
}

LPCWSTR handle_cursor(CropHandle handle) {
    switch (handle) {
        case CropHandle::Inside:
            return IDC_SIZEALL;
        case CropHandle::TopEdge:
        case CropHandle::BottomEdge:
            return IDC_SIZENS;
        case CropHandle::RightEdge:
        case CropHandle::LeftEdge:
            return IDC_SIZEWE;
        case CropHandle::TopRightCorner:
        case CropHandle::BottomLeftCorner:
            return IDC_SIZENESW;
        case CropHandle::TopLeftCorner:
        case CropHandle::BottomRightCorner:
            return IDC_SIZENWSE;
        // Outside, like any unlisted value, gets the crosshair.
        case CropHandle::Outside:
            break;
    }
    return IDC_CROSS;
}

LPCWSTR cursor_for(const custom::CustomWindow& s, float x, float y) {
    // During a crop drag the cursor keeps the grabbed handle's shape, even away from the preview.
    if (const auto* drag = std::get_if<custom::CropDrag>(&s.drag)) {
        return handle_cursor(drag->handle);
    }
    const std::optional<PanelHit> hit = panel_hit(s.layout, x, y);
    if (std::holds_alternative<custom::Idle>(s.drag) && s.tool == CustomTool::Crop &&
        hit == PanelHit::preview_area() && s.preview) {
        // start_crop_drag only reports which handle a press here would grab; nothing starts until
        // a button press.
        if (const auto drag = custom::start_crop_drag(s, x, y)) return handle_cursor(drag->handle);
    }
    // Empty space and the rest of the preview get the arrow; every other element gets the hand.
    if (!hit || hit == PanelHit::preview_area()) return IDC_ARROW;
    return IDC_HAND;
}

Outcome button_down(CustomState& state, float x, float y) {
    custom::CustomWindow& s = state.settings;
    WindowEdits edits(state.edits);
    const std::optional<PanelHit> hit = panel_hit(s.layout, x, y);
    // A press on nothing still repaints.
    if (!hit) return outcome::Repaint{};
    switch (hit->kind) {
        case PanelHit::Kind::Slider:
            // The drag is recorded first, and drag_slider then moves the value to the press point
            // at once.
            s.drag = custom::SliderDrag{hit->row};
            custom::drag_slider(s, edits, hit->row, x);
            break;
        case PanelHit::Kind::PreviewArea:
            if (s.tool == CustomTool::Crop) {
                // Other tools ignore presses on the preview, and a crop drag starts only if
                // start_crop_drag returns one.
                if (auto drag = custom::start_crop_drag(s, x, y)) s.drag = *drag;
            }
            break;
        default:
            // Chips, toggles and buttons act only on release, in button_up.
            s.drag = custom::Press{*hit};
            break;
    }
    return outcome::Repaint{};
}

Outcome mouse_move(CustomState& state, float x, float y) {
    custom::CustomWindow& s = state.settings;
    WindowEdits edits(state.edits);
    if (const auto* slider = std::get_if<custom::SliderDrag>(&s.drag)) {
        custom::drag_slider(s, edits, slider->row, x);
        return outcome::Repaint{};
    }
    if (const auto* crop = std::get_if<custom::CropDrag>(&s.drag)) {
        if (!s.preview) return outcome::Handled{};
        // Copied out because drag_crop gets the whole state, which also holds the variant that
        // crop points into.
        const custom::CropDrag drag = *crop;
        custom::drag_crop(s, edits, drag, x, y);
        return outcome::Repaint{};
    }
    const std::optional<PanelHit> hit = panel_hit(s.layout, x, y);
    // Repaints only when the hovered element changes, not on every move.
    if (hit == s.hover) return outcome::Handled{};
    s.hover = hit;
    return outcome::Repaint{};
}

Outcome button_up(CustomState& state, float x, float y) {
    custom::CustomWindow& s = state.settings;
    // Every release returns the drag to Idle, whatever it was.
    const custom::DragState d = std::exchange(s.drag, custom::Idle{});
    const auto* press = std::get_if<custom::Press>(&d);
    // A press acts only when it is released on the same element it began on.
    if (!press || panel_hit(s.layout, x, y) != press->hit) return outcome::Repaint{};
    WindowEdits edits(state.edits);
    return custom::act_on_press(s, edits, press->hit);
}

Outcome preview_ready(CustomState& state, std::unique_ptr<PreviewResult> result) {
    custom::CustomWindow& s = state.settings;
    // A result for an earlier request id is dropped, so an older preview cannot overwrite a newer
    // one.
    if (result->id != s.request_id) return outcome::Handled{};
    if (!result->result) {
        log(fmt::format("preview failed: {}", result->result.error()));
        s.preview_error = std::move(result->result.error());
        return outcome::Repaint{};
    }
    WindowEdits edits(state.edits);
    custom::take_preview(s, edits, std::move(*result->result));
    if (!state.edits.empty()) {
        // Puts the focus in the first field with all its text selected, ready for typing.
        SetFocus(state.edits[0]);
        SendMessageW(state.edits[0], EM_SETSEL, 0, -1);
    }
    return outcome::Repaint{};
}

Outcome dpi_changed(CustomState& state, UINT dpi, const RECT& suggested) {
    custom::CustomWindow& s = state.settings;
    // For example, 144 DPI gives a scale of 1.5.
    s.scale = static_cast<float>(dpi) / 96.0f;
    GdiFont font(edit_font(s.scale));
    for (HWND edit : state.edits) {
        SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    // The controls switch to the new font before the old GdiFont is replaced, so none is left
    // pointing at a deleted font.
    state.gdi_font = std::move(font);
    // Without the override, the layout returns to the natural preview height, and fit_to_monitor
    // can lower it again.
    s.preview_height_override.reset();
    s.layout = layout_panel(custom::build_panel(s), s.scale);
    place_edits(state);

    auto [width, height] = outer_window_size(s.layout.width, s.layout.height, dpi);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& work = info.rcWork;
    WindowEdits edits(state.edits);
    std::tie(width, height) = custom::fit_to_monitor(s, edits, work.top, work.bottom, dpi, width,
                                                     height, outer_window_size);
    // Clamps the suggested left into work.left..work.right - width, with work.left winning for a
    // window wider than the work area. With work 0..1920, width 800 and left 1500, this gives
    // 1120.
    const int x = std::max<int>(
        work.left, std::min<int>(suggested.left, std::max<int>(work.left, work.right - width)));
    const int y = std::max<int>(
        work.top, std::min<int>(suggested.top, std::max<int>(work.top, work.bottom - height)));
    SetWindowPos(state.hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return outcome::Repaint{};
}

// Runs `handler` on the state; Default when a handler holds it already or there is none.
template <class F>
Outcome with_state(F&& handler) {
    // Stays Default when the handler does not run.
    Outcome result = outcome::Default{};
    CUSTOM.with([&](CustomState& state) { result = handler(state); });
    return result;
}

LRESULT carry_out(Outcome result, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return std::visit(Overloaded{
                          [](outcome::Handled) -> LRESULT { return 0; },
                          [](outcome::Repaint) -> LRESULT {
                              // Invalidates without erasing; WM_ERASEBKGND is skipped anyway.
                              if (CUSTOM_HWND) InvalidateRect(CUSTOM_HWND, nullptr, FALSE);
                              return 0;
                          },
                          [](outcome::Close) -> LRESULT {
                              close_custom_window();
                              return 0;
                          },
                          [&](outcome::Default) -> LRESULT {
                              return DefWindowProcW(hwnd, message, wparam, lparam);
                          },
                          [](outcome::Run& run) -> LRESULT {
                              custom::JobRequest& request = run.request;
                              // The file count is logged before request.files is moved into the
                              // job.
                              log(fmt::format("custom {} on {} file(s)", log_form(*request.action),
                                              request.files.size()));
                              // The window and its state are gone before the job starts on the
                              // wheel window.
                              close_custom_window();
                              spawn_job(WHEEL_HWND.load(), std::move(request.files),
                                        std::move(*request.action));
                              return 0;
                          },
                      },
                      result);
}

Outcome command(WPARAM wparam, LPARAM lparam) {
    const WORD id = LOWORD(wparam);
    if (id == IDOK)
        return with_state([](CustomState& s) { return custom::apply_settings(s.settings); });
    if (id == IDCANCEL) return outcome::Close{};
    // Command ids below FIRST_EDIT_ID that are not IDOK or IDCANCEL get default handling.
    if (id < FIRST_EDIT_ID) return outcome::Default{};
    switch (HIWORD(wparam)) {
        case EN_SETFOCUS:
            // Posted rather than sent, so the select-all is handled after the focus change in
            // progress has finished.
            PostMessageW(reinterpret_cast<HWND>(lparam), EM_SETSEL, 0, -1);
            return outcome::Default{};
        case EN_KILLFOCUS:
            return with_state([](CustomState& s) {
                WindowEdits edits(s.edits);
                return custom::on_edit_leave(s.settings, edits);
            });
        case EN_CHANGE:
            return with_state([id](CustomState& s) {
                WindowEdits edits(s.edits);
                return custom::on_edit_change(s.settings, edits, id);
            });
        default:
            return outcome::Default{};
    }
}

Outcome handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // Cleared only when the handle still names this window.
            if (CUSTOM_HWND == hwnd) CUSTOM_HWND = nullptr;
            return outcome::Default{};
        case WM_CLOSE:
            return outcome::Close{};
        case WM_KEYDOWN:
            if (wparam == VK_RETURN) {
                return with_state(
                    [](CustomState& s) { return custom::apply_settings(s.settings); });
            }
            if (wparam == VK_ESCAPE) return outcome::Close{};
            return outcome::Default{};
        case WM_COMMAND:
            return command(wparam, lparam);
        case WM_MOUSEMOVE: {
            const POINT p = pointer_of(lparam);
            return with_state(
                [&](CustomState& s) { return mouse_move(s, float(p.x), float(p.y)); });
        }
        case WM_LBUTTONDOWN: {
            const POINT p = pointer_of(lparam);
            // The field being typed in loses the focus before the state is taken, so that its
            // EN_KILLFOCUS finds the state free and rewrites it with the value in force.
            if (CUSTOM.free_and_filled()) {
                SetFocus(hwnd);
                // Capture keeps mouse moves and the release reaching this window when the pointer
                // leaves it.
                SetCapture(hwnd);
            }
            return with_state(
                [&](CustomState& s) { return button_down(s, float(p.x), float(p.y)); });
        }
        case WM_LBUTTONUP: {
            const POINT p = pointer_of(lparam);
            Outcome result =
                with_state([&](CustomState& s) { return button_up(s, float(p.x), float(p.y)); });
            // Released after the handler, whether or not a state was found.
            ReleaseCapture();
            return result;
        }
        case WM_DPICHANGED: {
            // LOWORD of wparam is the horizontal DPI; the suggested rectangle is copied before the
            // handler runs.
            const RECT suggested = *reinterpret_cast<const RECT*>(lparam);
            return with_state(
                [&](CustomState& s) { return dpi_changed(s, LOWORD(wparam), suggested); });
        }
        case WM_PREVIEW_READY: {
            // Ownership of the posted result passes here, so it is freed even when no state takes
            // it.
            std::unique_ptr<PreviewResult> result(reinterpret_cast<PreviewResult*>(lparam));
            if (!result) return outcome::Handled{};
            return with_state([&](CustomState& s) { return preview_ready(s, std::move(result)); });
        }
        default:
            return outcome::Default{};
    }
}

}  // namespace

LRESULT CALLBACK custom_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            // Paints an empty frame when the state is absent or held, so the paint message is
            // still answered.
            if (!CUSTOM.with([&](CustomState& s) { paint(hwnd, &s); })) paint(hwnd, nullptr);
            return 0;
        }
        case WM_ERASEBKGND:
            // Returning 1 skips erasing, since the panel covers the whole client area.
            return 1;
        case WM_SETCURSOR: {
            // Only the client area of this window itself is handled here; child controls and the
            // frame get default handling.
            if (reinterpret_cast<HWND>(wparam) != hwnd || LOWORD(lparam) != HTCLIENT) break;
            POINT p{};
            GetCursorPos(&p);
            ScreenToClient(hwnd, &p);
            LPCWSTR name = IDC_ARROW;
            if (!CUSTOM.with([&](CustomState& s) {
                    name = cursor_for(s.settings, float(p.x), float(p.y));
                })) {
                // Without a free state, the default cursor handling applies.
                break;
            }
            if (HCURSOR cursor = LoadCursorW(nullptr, name)) SetCursor(cursor);
            return TRUE;
        }
        case WM_CTLCOLOREDIT: {
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetTextColor(dc, EDIT_COLORS.text);
            SetBkColor(dc, EDIT_COLORS.background);
            // The returned brush fills the EDIT control's background.
            return reinterpret_cast<LRESULT>(EDIT_COLORS.brush);
        }
        default:
            return carry_out(handle(hwnd, message, wparam, lparam), hwnd, message, wparam, lparam);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace tamrik::app
