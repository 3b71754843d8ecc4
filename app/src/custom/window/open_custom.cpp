/*
 * Opens the settings window for a request. Any open window is closed first. The DPI of the monitor
 * under the cursor and the current theme choose the scale and palette, and a fresh preview id goes
 * into the new CustomState. create_window builds the window and its EDIT controls, centred on that
 * monitor's work area, while the state is still local. Only after creation succeeds does the state
 * move into CUSTOM. Only then does start_preview run, because it reads the request back through
 * CUSTOM. A failed creation destroys whatever window was made and drops the state, which never
 * reaches CUSTOM.
 */
#include <dwmapi.h>
#include <fmt/format.h>
#include <shellscalingapi.h>

#include <cmath>
#include <utility>

#include "custom/window/custom_window.hpp"
#include "shell/error.hpp"
#include "shell/fonts.hpp"
#include "shell/log.hpp"
#include "shell/threads.hpp"
#include "shell/wheel_window.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {

namespace {

// The caption attributes of Windows 10 20H1 and Windows 11 (MinGW-w64 10 lacks their names);
// 19 is the immersive dark mode of earlier Windows 10 releases.
constexpr DWORD DWM_DARK_CAPTION = 20;
constexpr DWORD DWM_DARK_CAPTION_BEFORE_20H1 = 19;
constexpr DWORD DWM_CAPTION_COLOUR = 35;

// Dark mode is tried with attribute 20 first and with 19 only when 20 fails. The caption colour is
// set either way, and neither result of those later calls is checked.
void colour_caption(HWND hwnd, bool dark, const Palette& palette) {
    const BOOL on = dark ? TRUE : FALSE;
    if (FAILED(DwmSetWindowAttribute(hwnd, DWM_DARK_CAPTION, &on, sizeof on))) {
        DwmSetWindowAttribute(hwnd, DWM_DARK_CAPTION_BEFORE_20H1, &on, sizeof on);
    }
    const COLORREF caption = colorref(palette.background);
    DwmSetWindowAttribute(hwnd, DWM_CAPTION_COLOUR, &caption, sizeof caption);
}

void set_edit_colours(const Palette& palette) {
    // One brush exists at a time: the previous opening's brush is deleted before the new one
    // replaces it.
    if (EDIT_COLORS.brush) DeleteObject(EDIT_COLORS.brush);
    EDIT_COLORS.text = colorref(palette.text);
    EDIT_COLORS.background = colorref(palette.surface);
    EDIT_COLORS.brush = CreateSolidBrush(EDIT_COLORS.background);
}

void bring_to_front(HWND hwnd) {
    const DWORD current = GetCurrentThreadId();
    const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    // Input is attached only when a foreground window exists on another thread, so that
    // SetForegroundWindow and SetFocus can take effect there. It is detached only if the attach
    // succeeded.
    const bool attach =
        foreground != 0 && foreground != current && AttachThreadInput(current, foreground, TRUE);
    ShowWindow(hwnd, SW_SHOW);
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    if (attach) AttachThreadInput(current, foreground, FALSE);
}

// Creates the window and its controls for a state that is not yet in CUSTOM.
AppResult<void> create_window(CustomState& state, bool dark) {
    custom::CustomWindow& s = state.settings;
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!module) return std::unexpected(Error::last("GetModuleHandleW"));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = custom_wnd_proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = CUSTOM_WINDOW_CLASS;
    // The result is not checked, so a later opening whose registration fails because the class
    // already exists still creates its window from that class.
    RegisterClassExW(&wc);

    // The scale turns back into a DPI, e.g. 1.5 × 96 = 144.
    const UINT dpi = static_cast<UINT>(std::lround(s.scale * 96.0f));
    auto [width, height] = outer_window_size(s.layout.width, s.layout.height, dpi);
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& work = info.rcWork;
    WindowEdits none(state.edits);
    // state.edits is still empty here, so fit_to_monitor sees no controls. It may shrink the size
    // to fit between the work area's top and bottom.
    std::tie(width, height) = custom::fit_to_monitor(s, none, work.top, work.bottom, dpi, width,
                                                     height, outer_window_size);
    // Centres the window in the work area, e.g. 1920 wide with an 800-wide window gives left +
    // 560. A window larger than the area clamps to its left or top edge; 0L matches RECT's LONG
    // fields.
    const int x = work.left + std::max((work.right - work.left - width) / 2, 0L);
    const int y = work.top + std::max((work.bottom - work.top - height) / 2, 0L);

    const std::string title =
        fmt::format("{} \u00b7 Tamrik", custom::TOOL_TITLES[static_cast<std::size_t>(s.tool)]);
    state.hwnd =
        CreateWindowExW(0, CUSTOM_WINDOW_CLASS, to_wide(title).c_str(), CUSTOM_WINDOW_STYLE, x, y,
                        width, height, nullptr, nullptr, module, nullptr);
    if (!state.hwnd) return std::unexpected(Error::last("CreateWindowExW"));
    // Set as soon as the window exists; if a later step fails, open_custom_window clears it again.
    CUSTOM_HWND = state.hwnd;
    colour_caption(state.hwnd, dark, s.palette);
    set_edit_colours(s.palette);
    // The move assignment deletes any font the state held before.
    state.gdi_font = GdiFont(edit_font(s.scale));

    // These four tools get ES_NUMBER edits, which accept only digits.
    const bool digits_only = s.tool == CustomTool::Compress || s.tool == CustomTool::Resize ||
                             s.tool == CustomTool::Crop || s.tool == CustomTool::VideoCompress;
    for (std::size_t i = 0; i < s.layout.edits.size(); ++i) {
        HWND edit = CreateWindowExW(
            0, L"EDIT", L"", digits_only ? EDIT_STYLE_DIGITS : EDIT_STYLE, 0, 0, 10, 10, state.hwnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(FIRST_EDIT_ID + i)), module, nullptr);
        // The window and any edits made so far are left for the caller to destroy.
        if (!edit) return std::unexpected(Error::last("CreateWindowExW EDIT"));
        SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(state.gdi_font.get()), TRUE);
        state.edits.push_back(edit);
    }
    // Controls start at a 10×10 placeholder; they are moved onto the layout first and only then
    // given the settings' text.
    place_edits(state);
    WindowEdits edits(state.edits);
    custom::fill_edits(s, edits);
    return {};
}

// Starts the preview thread of the window in CUSTOM.
void start_preview() {
    std::optional<PreviewRequest> request;
    CUSTOM.with([&](CustomState& s) {
        request = PreviewRequest{s.settings.files.front(), s.settings.request_id, s.hwnd};
    });
    // request stays empty when the callback does not run, and then no thread is started.
    if (!request) return;
    auto started = start_operation_thread(
        [request = std::move(*request)]() mutable { load_preview(std::move(request)); });
    if (!started) {
        // The window stays open, and Apply says why nothing can be done.
        log(fmt::format("preview failed: {}", started.error().full()));
        // The error is stored in the state now held by CUSTOM, not in a copy.
        CUSTOM.with([](CustomState& s) { s.settings.preview_error = "couldn't show the preview"; });
    }
}

}  // namespace

void open_custom_window(CustomRequest request) {
    log(fmt::format("open custom {} for {} file(s)", log_form(request.tool), request.files.size()));
    // Closing comes first, so even an empty or unsupported request leaves no old window open.
    close_custom_window();
    if (request.files.empty()) return;

    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    UINT dpi = 96;
    // Without a monitor DPI, 96 (scale 1.0) is used; only the horizontal value is kept.
    if (UINT dx = 0, dy = 0; SUCCEEDED(GetDpiForMonitor(
            MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &dx, &dy))) {
        dpi = dx;
    }
    const bool dark = dark_theme();
    const Palette palette = dark ? Palette::dark() : Palette::light();
    const std::filesystem::path fonts = fonts_folder();
    if (!custom::initial_option(request.tool)) {
        log(fmt::format("no custom window for {}", log_form(request.tool)));
        return;
    }
    // fetch_add returns the old value, so a counter at 0 gives id 1 and becomes 1.
    const std::uint64_t id = NEXT_PREVIEW_ID.fetch_add(1) + 1;
    CustomState state;
    state.settings = std::move(*custom::make_custom_window(
        request.tool, std::move(request.files), static_cast<float>(dpi) / 96.0f, palette, id));
    state.settings.font_regular = load_font(fonts, "segoeui.ttf");
    state.settings.font_semibold = load_font(fonts, "seguisb.ttf");

    if (auto created = create_window(state, dark); !created) {
        log(fmt::format("custom window failed: {}", created.error().full()));
        // A window made before the failure is neither shown nor kept.
        if (state.hwnd) {
            // CUSTOM_HWND is cleared only if it still names this window.
            if (CUSTOM_HWND == state.hwnd) CUSTOM_HWND = nullptr;
            DestroyWindow(state.hwnd);
        }
        drop_custom_state(std::move(state));
        return;
    }
    // The handle is copied before the state is moved into CUSTOM.
    const HWND hwnd = state.hwnd;
    CUSTOM.fill(std::move(state));
    bring_to_front(hwnd);
    // Runs last, since it needs the state already in CUSTOM and a window to post WM_PREVIEW_READY
    // to.
    start_preview();
}

}  // namespace tamrik::app
