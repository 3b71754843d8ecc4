#pragma once
// The custom settings window "Tamrik.Custom": the one focusable window of the program, opened by
// the "Custom", "Trim" and "Pages…" cards. Its client area is the settings panel; real EDIT
// controls sit on the panel's field boxes. At most one exists; it lives on the UI thread, and
// the preview thread reaches it only by posting WM_PREVIEW_READY.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "custom/settings.hpp"
#include "shell/requests.hpp"
#include "shell/ui_cell.hpp"

namespace tamrik::app {

inline constexpr UINT WM_PREVIEW_READY = WM_APP + 20;  // lParam: PreviewResult*
inline constexpr wchar_t CUSTOM_WINDOW_CLASS[] = L"Tamrik.Custom";
inline constexpr DWORD CUSTOM_WINDOW_STYLE =
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
inline constexpr DWORD EDIT_STYLE = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
inline constexpr DWORD EDIT_STYLE_DIGITS = EDIT_STYLE | ES_NUMBER;
inline constexpr int FIRST_EDIT_ID = 100;

// A GDI font that is deleted with its owner.
class GdiFont {
public:
    GdiFont() = default;
    explicit GdiFont(HFONT font) : font_(font) {}
    ~GdiFont() { reset(); }
    GdiFont(GdiFont&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}
    GdiFont& operator=(GdiFont&& other) noexcept {
        if (this != &other) {
            reset();
            font_ = std::exchange(other.font_, nullptr);
        }
        return *this;
    }
    HFONT get() const { return font_; }
    void reset() {
        if (font_) DeleteObject(font_);
        font_ = nullptr;
    }

private:
    HFONT font_ = nullptr;
};

// The window's whole state: the settings and the handles that carry them on the screen.
struct CustomState {
    custom::CustomWindow settings;
    HWND hwnd = nullptr;
    std::vector<HWND> edits;  // ids 100, 101, ... in the layout's order
    GdiFont gdi_font;
};

// Held by one handler at a time; empty while no window is open.
extern thread_local UiCell<CustomState> CUSTOM;
// The open window, or null (set by the opening, cleared by closing and by WM_DESTROY).
extern thread_local HWND CUSTOM_HWND;
// Request ids of the preview threads; the first opening takes 1.
extern std::atomic<std::uint64_t> NEXT_PREVIEW_ID;

// The EDIT controls' text and background colours and their brush (kept until the next opening
// replaces it).
struct EditColors {
    COLORREF text = 0x000000;
    COLORREF background = 0xFFFFFF;
    HBRUSH brush = nullptr;
};
extern thread_local EditColors EDIT_COLORS;

// A palette colour as a COLORREF (alpha dropped).
COLORREF colorref(Rgba colour);

// The EDIT controls' font at a scale: Segoe UI, 14 DIPs high.
HFONT edit_font(float scale);

// The outer size of the window whose client area is width × height at dpi.
std::pair<int, int> outer_window_size(std::uint32_t width, std::uint32_t height, std::uint32_t dpi);

// The real EDIT controls behind the settings' view of them.
class WindowEdits final : public custom::EditControls {
public:
    explicit WindowEdits(const std::vector<HWND>& edits) : edits_(edits) {}
    std::size_t count() const override { return edits_.size(); }
    std::string text(std::size_t index) const override;
    void set_text(std::size_t index, const std::string& text) override;
    void move(std::size_t index, int x, int y, int w, int h) override;

private:
    const std::vector<HWND>& edits_;
};

// What the preview thread is asked for, and what it posts back.
struct PreviewRequest {
    std::filesystem::path path;
    std::uint64_t id = 0;
    HWND hwnd = nullptr;
};
struct PreviewResult {
    std::uint64_t id = 0;
    std::expected<custom::Preview, std::string> result;
};

// Closes the open window, if any: the state leaves CUSTOM first, so the destruction's messages
// find none.
void close_custom_window();
// Releases a state: its GDI font, fonts, preview and texts.
void drop_custom_state(CustomState state);
// Moves the EDIT controls onto the layout's edit rectangles.
void place_edits(CustomState& state);

LRESULT CALLBACK custom_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The body of a preview thread: one WM_PREVIEW_READY to the request's window, then it ends.
void load_preview(PreviewRequest request);
// The preview of one file (the thread's work, without the thread and the post).
std::expected<custom::Preview, std::string> make_preview(const std::filesystem::path& path,
                                                         Platform& platform);

// On WM_OPEN_CUSTOM: closes an open window and opens the tool's window for the files.
void open_custom_window(CustomRequest request);

}  // namespace tamrik::app
