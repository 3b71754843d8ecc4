// The custom settings window with its real procedure, EDIT controls and preview thread, driven
// by the messages Windows would send.
#include "custom/window/custom_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "fake_pdf.hpp"
#include "helpers/encoded_picture.hpp"
#include "helpers/test_window.hpp"
#include "shell/preset_rings.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/picture.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::u8path;
namespace fs = std::filesystem;

// Encodes a w×h RGB PNG whose samples follow i·7 wrapped to a byte, so the picture is not a single
// flat colour.
std::string png_bytes(std::uint32_t w, std::uint32_t h) {
    Picture picture = Picture::blank(w, h, ColorType::Rgb8);
    for (std::size_t i = 0; i < picture.samples.size(); ++i) {
        picture.samples[i] = static_cast<std::uint8_t>(i * 7);
    }
    return testing::encoded_picture(picture, ImageFormat::Png);
}

// Reads at most 255 characters into a fixed buffer. Longer captions are cut, which is enough for
// the captions compared here.
std::wstring window_text(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetWindowTextW(hwnd, buffer, 256);
    return buffer;
}

// Reads the window class name into a 64-character buffer.
std::wstring class_of(HWND hwnd) {
    wchar_t buffer[64] = {};
    GetClassNameW(hwnd, buffer, 64);
    return buffer;
}

// Drives the real custom window by sending messages to it synchronously, and reads its state
// through CUSTOM.with.
class CustomWindowTest : public ::testing::Test {
protected:
    // Closes whatever window a test left open, then pumps messages for 30 ms so that anything the
    // closing posted is handled before the next test opens its own window.
    void TearDown() override {
        close_custom_window();
        pump([] { return false; }, 30ms);
    }

    // Writes a generated PNG into the test's temporary folder and returns its path.
    fs::path picture(std::string_view name, std::uint32_t w, std::uint32_t h) {
        return dir_.write(name, png_bytes(w, h));
    }

    void open(CustomTool tool, std::vector<fs::path> files) {
        open_custom_window(CustomRequest{tool, std::move(files)});
    }

    // Opens and waits for the preview thread's result.
    void open_with_preview(CustomTool tool, const fs::path& file) {
        // The preview loads on another thread and reaches the window as a message, so the test
        // pumps messages until either a preview or a preview error is in the state.
        open(tool, {file});
        ASSERT_TRUE(CUSTOM_HWND);
        ASSERT_TRUE(pump([&] {
            bool done = false;
            CUSTOM.with(
                [&](CustomState& s) { done = s.settings.preview || s.settings.preview_error; });
            return done;
        }));
    }

    // A null window pumps messages for every window of this thread, until done returns true or the
    // limit runs out.
    static bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return testing::pump_until(nullptr, done, limit);
    }

    // Reads the state (the window holds it only inside its handlers).
    template <class F>
    static auto with_state(F&& f) {
        // The result is held in an optional so that any copyable result type works. CUSTOM.with
        // returns false when no window state exists, and the EXPECT reports that case.
        std::optional<std::invoke_result_t<F, CustomState&>> out;
        EXPECT_TRUE(CUSTOM.with([&](CustomState& s) { out = f(s); }));
        return *out;
    }
    static PanelSpec panel() {
        return with_state([](CustomState& s) { return custom::build_panel(s.settings); });
    }
    static std::string status() { return panel().status; }
    static PanelLayout layout() {
        return with_state([](CustomState& s) { return s.settings.layout; });
    }
    template <class T>
    static T option() {
        return with_state([](CustomState& s) { return std::get<T>(s.settings.option); });
    }

    // EDIT controls are numbered from FIRST_EDIT_ID in the order of layout.edits.
    static HWND edit(int i) { return GetDlgItem(CUSTOM_HWND, FIRST_EDIT_ID + i); }
    // Setting an EDIT control's text makes it send its change notification, so the window parses
    // the text as if it had been typed.
    static void type(int i, const wchar_t* text) { SetWindowTextW(edit(i), text); }

    static LPARAM at(float x, float y) {
        return MAKELPARAM(static_cast<int>(x), static_cast<int>(y));
    }
    // Presses and releases at the centre of the rectangle. SendMessage runs the handlers before it
    // returns, so the state is already updated when click returns.
    static void click(const Rect& r) {
        const LPARAM p = at(r.x + r.w / 2, r.y + r.h / 2);
        SendMessageW(CUSTOM_HWND, WM_LBUTTONDOWN, MK_LBUTTON, p);
        SendMessageW(CUSTOM_HWND, WM_LBUTTONUP, 0, p);
    }
    // Sends one intermediate move at the midpoint before the final move, so the handlers see a
    // real drag and not a jump.
    static void drag(float x0, float y0, float x1, float y1) {
        SendMessageW(CUSTOM_HWND, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
        SendMessageW(CUSTOM_HWND, WM_MOUSEMOVE, MK_LBUTTON, at((x0 + x1) / 2, (y0 + y1) / 2));
        SendMessageW(CUSTOM_HWND, WM_MOUSEMOVE, MK_LBUTTON, at(x1, y1));
        SendMessageW(CUSTOM_HWND, WM_LBUTTONUP, 0, at(x1, y1));
    }

    TempDir dir_;
};

// Each tool opens on a file that does not exist, which shows that the window and its controls do
// not wait for a preview. The window's style bits, its client width and every EDIT control's class
// and placement must match the layout.
TEST_F(CustomWindowTest, EachToolOpensItsWindowWithEditControlsOnTheLayout) {
    struct Case {
        CustomTool tool;
        const wchar_t* caption;
        int edits;
        bool digits;
    };
    for (const Case c : {Case{CustomTool::Compress, L"Compress \u00b7 Tamrik", 1, true},
                         Case{CustomTool::Resize, L"Resize \u00b7 Tamrik", 2, true},
                         Case{CustomTool::Crop, L"Crop \u00b7 Tamrik", 4, true},
                         Case{CustomTool::Rotate, L"Rotate \u00b7 Tamrik", 1, false},
                         Case{CustomTool::PdfSplit, L"Split \u00b7 Tamrik", 1, false},
                         Case{CustomTool::VideoCompress, L"Fit size \u00b7 Tamrik", 1, true},
                         Case{CustomTool::Trim, L"Trim \u00b7 Tamrik", 2, false}}) {
        SCOPED_TRACE(log_form(c.tool));
        open(c.tool, {dir_ / "missing.file"});
        ASSERT_TRUE(CUSTOM_HWND);
        EXPECT_EQ(class_of(CUSTOM_HWND), L"Tamrik.Custom");
        EXPECT_EQ(window_text(CUSTOM_HWND), c.caption);
        EXPECT_TRUE(IsWindowVisible(CUSTOM_HWND));
        EXPECT_EQ(GetWindowLongW(CUSTOM_HWND, GWL_STYLE) & 0x02CA0000, 0x02CA0000);
        const PanelLayout l = layout();
        ASSERT_EQ(l.edits.size(), std::size_t(c.edits));
        RECT client{};
        GetClientRect(CUSTOM_HWND, &client);
        EXPECT_EQ(client.right, LONG(l.width));
        for (int i = 0; i < c.edits; ++i) {
            HWND e = edit(i);
            ASSERT_TRUE(e) << i;
            EXPECT_EQ(_wcsicmp(class_of(e).c_str(), L"Edit"), 0);
            // ES_NUMBER is expected only for the tools whose fields take digits alone. Rotate,
            // Split and Trim accept other characters.
            EXPECT_EQ((GetWindowLongW(e, GWL_STYLE) & ES_NUMBER) != 0, c.digits);
            RECT r{};
            GetWindowRect(e, &r);
            MapWindowPoints(nullptr, CUSTOM_HWND, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ(r.left, std::lround(l.edits[i].x));
            EXPECT_EQ(r.top, std::lround(l.edits[i].y));
            EXPECT_EQ(r.right - r.left, std::lround(l.edits[i].w));
        }
        // No control exists past the last edit index, so a tool never gets more EDIT controls than
        // its layout has.
        EXPECT_FALSE(edit(c.edits));
    }
}

// Opening a window again replaces the open one and bumps request_id by exactly one. A tool without
// a window, or an empty file list, closes the open window and leaves no state behind.
TEST_F(CustomWindowTest, ASecondOpeningClosesTheFirstAndToolsWithoutAWindowOpenNothing) {
    open(CustomTool::Rotate, {dir_ / "a.jpg"});
    const HWND first = CUSTOM_HWND;
    const std::uint64_t first_id = with_state([](CustomState& s) { return s.settings.request_id; });
    open(CustomTool::Crop, {dir_ / "b.jpg"});
    EXPECT_FALSE(IsWindow(first));
    ASSERT_TRUE(CUSTOM_HWND);
    EXPECT_EQ(with_state([](CustomState& s) { return s.settings.request_id; }), first_id + 1);

    const HWND second = CUSTOM_HWND;
    open(CustomTool::PdfCompress, {dir_ / "c.pdf"});
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(CUSTOM_HWND);
    EXPECT_FALSE(CUSTOM.take());
    open(CustomTool::Resize, {});
    EXPECT_FALSE(CUSTOM_HWND);
    close_custom_window();  // nothing open: nothing happens
}

TEST_F(CustomWindowTest, TypingChangesTheOptionAndThePanel) {
    // The 40 × 30 picture is rotated by 12°. Width: 40·cos 12° + 30·sin 12° ≈ 45.4, so 45. Height:
    // 40·sin 12° + 30·cos 12° ≈ 37.7, so 38.
    open_with_preview(CustomTool::Rotate, picture("turn.png", 40, 30));
    EXPECT_EQ(status(), "Drag the slider or type an angle");
    type(0, L"12");
    EXPECT_EQ(option<custom::AngleOption>().tenths, 120);
    EXPECT_EQ(status(),
              "Result: 45 \u00d7 38 px \u00b7 new corners are transparent (white in a JPG)");
    // 400° is clamped to 180°, which is 1800 tenths. The field keeps the typed text until it loses
    // the focus, and only then does it show the value in force.
    type(0, L"400");
    EXPECT_EQ(option<custom::AngleOption>().tenths, 1800);
    EXPECT_EQ(window_text(edit(0)), L"400");
    SendMessageW(CUSTOM_HWND, WM_COMMAND, MAKEWPARAM(FIRST_EDIT_ID, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(edit(0)));
    EXPECT_EQ(window_text(edit(0)), L"180");
}

// Resize fills its fields from the picture's size and focuses the first field once the preview
// arrives.
TEST_F(CustomWindowTest, TheFirstFieldTakesTheFocusWhenThePreviewArrives) {
    const fs::path file = picture("wide.png", 64, 48);
    open_with_preview(CustomTool::Resize, file);
    EXPECT_EQ(window_text(edit(0)), L"64");
    EXPECT_EQ(window_text(edit(1)), L"48");
    EXPECT_EQ(GetFocus(), edit(0));
    EXPECT_TRUE(panel().subtitle.starts_with("64 \u00d7 48 px \u00b7 ")) << panel().subtitle;
}

// A press on the panel away from the fields takes the focus from the field being typed in, which
// then shows the value in force again: text that was never taken, or a number that was clamped.
TEST_F(CustomWindowTest, APressAwayFromAFieldRewritesIt) {
    // Each case types into the width field and then presses away from it. Text that cannot be
    // taken, like "abc", leaves the previous value. 123456 is clamped to 99999. 0 is taken as
    // typed, and a refused Apply leaves the window open with the range error.
    open_with_preview(CustomTool::Resize, picture("wide.png", 64, 48));
    const PanelLayout l = layout();
    struct Case {
        const char* where;
        Rect target;
        const wchar_t* typed;
        const wchar_t* shown;
    };
    const Rect empty{1, 1, 2, 2};
    for (const Case& c : {Case{"the preview", l.preview_box(), L"abc", L"64"},
                          Case{"empty space", empty, L"123456", L"99999"},
                          Case{"empty space", empty, L"abc", L"99999"},
                          Case{"the preview", l.preview_box(), L"0", L"0"},
                          Case{"a refused Apply", l.apply, L"abc", L"0"}}) {
        SCOPED_TRACE(c.where);
        SetFocus(edit(0));
        ASSERT_EQ(GetFocus(), edit(0));
        type(0, c.typed);
        click(c.target);
        EXPECT_EQ(GetFocus(), CUSTOM_HWND);
        EXPECT_EQ(window_text(edit(0)), c.shown);
    }
    ASSERT_TRUE(CUSTOM_HWND);
    EXPECT_EQ(status(), "Width and height must be between 1 and 30000 px");
}

TEST_F(CustomWindowTest, ChipsSlidersAndPressesByMouse) {
    // In the rotate layout, row 0 is the slider, row 1 holds the step chips, and row 2 holds the
    // corner chips, as the indices below use them.
    open_with_preview(CustomTool::Rotate, picture("turn.png", 40, 30));
    PanelLayout l = layout();
    click(l.rows[2].chips[1]);  // "Crop to fill"
    EXPECT_TRUE(option<custom::AngleOption>().fill);
    click(l.rows[1].chips[4]);  // "Right 90°"
    EXPECT_EQ(option<custom::AngleOption>().tenths, 900);
    EXPECT_EQ(window_text(edit(0)), L"90");

    // A press moved off its chip and released elsewhere does nothing.
    const Rect left = l.rows[1].chips[0];
    // The press starts inside the first step chip, then moves 40 pixels above it and releases
    // there, so the angle must stay at 900.
    SendMessageW(CUSTOM_HWND, WM_LBUTTONDOWN, MK_LBUTTON, at(left.x + 5, left.y + 5));
    SendMessageW(CUSTOM_HWND, WM_MOUSEMOVE, MK_LBUTTON, at(left.x + 5, left.y - 40));
    SendMessageW(CUSTOM_HWND, WM_LBUTTONUP, 0, at(left.x + 5, left.y - 40));
    EXPECT_EQ(option<custom::AngleOption>().tenths, 900);

    // The slider, held and moved far past either end.
    const Rect b = *l.rows[0].slider;
    const float cy = b.y + b.h / 2;
    // Dragging far past either end of the slider clamps the angle to −180° or 180°, and the field
    // follows.
    drag(b.x + b.w / 2, cy, b.x - 300, cy);
    EXPECT_EQ(option<custom::AngleOption>().tenths, -1800);
    drag(b.x + 10, cy, b.x + b.w + 300, cy);
    EXPECT_EQ(option<custom::AngleOption>().tenths, 1800);
    EXPECT_EQ(window_text(edit(0)), L"180");

    // Hover follows the pointer.
    SendMessageW(CUSTOM_HWND, WM_MOUSEMOVE, 0, at(l.apply.x + 3, l.apply.y + 3));
    EXPECT_EQ(panel().hover, PanelHit::apply());
}

// A refused Apply puts its reason in the status line. Text that cannot be parsed does not clear
// it, but a value that is taken does. Enter, IDOK and the Apply button all refuse a 0° angle in
// the same way.
TEST_F(CustomWindowTest, ARefusalStaysInTheStatusLineUntilTheNextEdit) {
    open_with_preview(CustomTool::Rotate, picture("turn.png", 40, 30));
    SendMessageW(CUSTOM_HWND, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(CUSTOM_HWND);
    EXPECT_EQ(status(), "Choose an angle other than 0\u00b0");
    EXPECT_TRUE(panel().status_is_error);
    type(0, L"junk");
    EXPECT_EQ(status(), "Choose an angle other than 0\u00b0");
    // At 5°, 40·cos 5° + 30·sin 5° ≈ 42.5 gives 42, and 40·sin 5° + 30·cos 5° ≈ 33.4 gives 33.
    type(0, L"5");
    EXPECT_EQ(status(),
              "Result: 42 \u00d7 33 px \u00b7 new corners are transparent (white in a JPG)");
    type(0, L"0");
    SendMessageW(CUSTOM_HWND, WM_COMMAND, IDOK, 0);  // Enter through the dialog manager
    EXPECT_EQ(status(), "Choose an angle other than 0\u00b0");
    click(layout().apply);
    EXPECT_EQ(status(), "Choose an angle other than 0\u00b0");
}

TEST_F(CustomWindowTest, EscapeCancelAndTheCloseButtonCloseTheWindow) {
    // The four ways of closing the window. Each must destroy it, clear CUSTOM_HWND and leave no
    // state to take.
    const std::vector<std::function<void()>> closers = {
        [] { SendMessageW(CUSTOM_HWND, WM_KEYDOWN, VK_ESCAPE, 0); },
        [] { SendMessageW(CUSTOM_HWND, WM_COMMAND, IDCANCEL, 0); },
        [] { SendMessageW(CUSTOM_HWND, WM_CLOSE, 0, 0); },
        [] { click(layout().cancel); },
    };
    for (std::size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i);
        open(CustomTool::Crop, {dir_ / "x.png"});
        const HWND hwnd = CUSTOM_HWND;
        ASSERT_TRUE(hwnd);
        closers[i]();
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_FALSE(CUSTOM_HWND);
        EXPECT_FALSE(CUSTOM.take());
    }
}

// The suggested rectangle sticks out past the work area's right edge and is 1240 high. The window
// must still land inside the work area, at scale 2 with a 1200-wide client.
TEST_F(CustomWindowTest, AnotherDpiScalesThePanelAndKeepsTheWindowOnTheWorkArea) {
    open(CustomTool::Rotate, {dir_ / "missing.png"});
    ASSERT_TRUE(CUSTOM_HWND);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(CUSTOM_HWND, MONITOR_DEFAULTTONEAREST), &info);
    const RECT work = info.rcWork;
    RECT suggested{work.right - 100, work.top + 50, work.right + 1100, work.top + 1290};
    SendMessageW(CUSTOM_HWND, WM_DPICHANGED, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&suggested));
    const PanelLayout l = layout();
    EXPECT_FLOAT_EQ(l.scale, 2);
    EXPECT_EQ(l.width, 1200u);
    RECT client{}, outer{};
    GetClientRect(CUSTOM_HWND, &client);
    GetWindowRect(CUSTOM_HWND, &outer);
    EXPECT_EQ(client.right, 1200);
    // 1240 pixels of panel do not fit under 1080: the preview is lower, the window inside.
    EXPECT_LE(outer.bottom - outer.top, work.bottom - work.top);
    EXPECT_GE(outer.left, work.left);
    EXPECT_GE(outer.top, work.top);
    EXPECT_LE(outer.left, std::max(work.left, work.right - (outer.right - outer.left)));
    // The preview override is only required when the work area is too low for the full panel.
    if (work.bottom - work.top < 1300) {
        EXPECT_TRUE(with_state([](CustomState& s) { return s.settings.preview_height_override; }));
    }
    RECT e{};
    GetWindowRect(edit(0), &e);
    MapWindowPoints(nullptr, CUSTOM_HWND, reinterpret_cast<POINT*>(&e), 2);
    EXPECT_EQ(e.left, std::lround(l.edits[0].x));
    // At scale 2, the EDIT control is placed 40 pixels high.
    EXPECT_EQ(e.bottom - e.top, 40);
}

// A result whose id is not the window's request_id is dropped without touching the state. The
// window's own result, the error for the missing file, arrives later and is shown as both the
// status line and the placeholder.
TEST_F(CustomWindowTest, APreviewOfAnotherOpeningIsDropped) {
    open(CustomTool::Resize, {dir_ / "missing.png"});
    const std::uint64_t id = with_state([](CustomState& s) { return s.settings.request_id; });
    custom::Preview stale;
    stale.picture = Canvas{2, 2, std::vector<std::uint8_t>(16, 255)};
    stale.size = {2, 2};
    SendMessageW(CUSTOM_HWND, WM_PREVIEW_READY, 0,
                 reinterpret_cast<LPARAM>(new PreviewResult{id + 7, std::move(stale)}));
    EXPECT_FALSE(with_state([](CustomState& s) { return s.settings.preview.has_value(); }));
    // Its own result arrives: the missing file's error.
    ASSERT_TRUE(pump([&] { return status() != "Loading the preview\u2026"; }));
    EXPECT_FALSE(with_state([](CustomState& s) { return s.settings.preview.has_value(); }));
    EXPECT_TRUE(panel().status_is_error);
    EXPECT_EQ(panel().placeholder, status());
    // Enter is refused while there is no preview, and the refusal is stored in settings.status as
    // the same text the panel shows.
    SendMessageW(CUSTOM_HWND, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(with_state([](CustomState& s) { return s.settings.status; }), status());
}

// Every case starts again from the selection {100, 50, 200, 150} and drags in picture pixels
// mapped to client pixels. Each corner moves its two edges, each edge moves one, a press inside
// moves the whole selection, and a press outside starts a new selection.
TEST_F(CustomWindowTest, TheCropSelectionIsDraggedByEachHandle) {
    open_with_preview(CustomTool::Crop, picture("crop.png", 300, 200));
    struct Case {
        float px, py;  // the press, in picture pixels
        float dx, dy;  // the move, in picture pixels
        custom::SelectionOption want;
    };
    const std::vector<Case> cases = {
        {100, 50, 20, 10, {120, 60, 200, 150}},     // top left corner
        {200, 150, -20, -10, {100, 50, 180, 140}},  // bottom right corner
        {200, 50, 20, -10, {100, 40, 220, 150}},    // top right corner
        {100, 150, -20, 10, {80, 50, 200, 160}},    // bottom left corner
        {150, 50, 0, 20, {100, 70, 200, 150}},      // top edge
        {150, 150, 0, 20, {100, 50, 200, 170}},     // bottom edge
        {100, 100, 30, 0, {130, 50, 200, 150}},     // left edge
        {200, 100, 30, 0, {100, 50, 230, 150}},     // right edge
        {150, 100, 30, 20, {130, 70, 230, 170}},    // inside
        {20, 20, 40, 30, {20, 20, 60, 50}},         // outside: a new selection
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.px << ", " << c.py);
        with_state([](CustomState& s) {
            std::get<custom::SelectionOption>(s.settings.option) = {100, 50, 200, 150, 0};
            return 0;
        });
        const custom::CropMapping m =
            with_state([](CustomState& s) { return *custom::crop_mapping(s.settings); });
        // Picture pixels map to client pixels through the crop mapping, scaled by drawn size over
        // picture size. The 0.5 rounds to the nearest pixel once the value is truncated in at.
        const auto screen = [&](float px, float py) {
            return std::pair<float, float>(m.origin_x + px * m.drawn_w / m.pw + 0.5f,
                                           m.origin_y + py * m.drawn_h / m.ph + 0.5f);
        };
        const auto [x0, y0] = screen(c.px, c.py);
        const auto [x1, y1] = screen(c.px + c.dx, c.py + c.dy);
        drag(x0, y0, x1, y1);
        const auto got = option<custom::SelectionOption>();
        // One client pixel, measured in picture pixels, is the precision a drag can reach.
        const float tolerance = 300 / m.drawn_w + 0.01f;  // one screen pixel
        EXPECT_NEAR(got.x0, c.want.x0, tolerance);
        EXPECT_NEAR(got.y0, c.want.y0, tolerance);
        EXPECT_NEAR(got.x1, c.want.x1, tolerance);
        EXPECT_NEAR(got.y1, c.want.y1, tolerance);
    }
    // After the last case, the new selection starting at 20, 20, the first field shows 20.
    EXPECT_EQ(window_text(edit(0)), L"20");
}

// The cursor shape names what a press at that point would do: resize from a corner or an edge,
// move from inside, make a new selection elsewhere on the picture, press the Apply button, or
// nothing on empty space.
TEST_F(CustomWindowTest, TheCursorShowsWhatAPressWouldGrab) {
    open_with_preview(CustomTool::Crop, picture("crop.png", 300, 200));
    with_state([](CustomState& s) {
        std::get<custom::SelectionOption>(s.settings.option) = {100, 50, 200, 150, 0};
        return 0;
    });
    const custom::CropMapping m =
        with_state([](CustomState& s) { return *custom::crop_mapping(s.settings); });
    const Rect apply = layout().apply;
    struct Case {
        float x, y;  // client pixels
        LPCWSTR want;
    };
    const float left = m.origin_x + 100 * m.drawn_w / 300, top = m.origin_y + 50 * m.drawn_h / 200;
    for (const Case c : {Case{left, top, IDC_SIZENWSE}, Case{left + 40, top + 40, IDC_SIZEALL},
                         Case{left + 40, top, IDC_SIZENS}, Case{left, top + 40, IDC_SIZEWE},
                         Case{m.origin_x + 5, m.origin_y + 5, IDC_CROSS},
                         Case{apply.x + 4, apply.y + 4, IDC_HAND}, Case{3, 3, IDC_ARROW}}) {
        POINT p{static_cast<LONG>(c.x + 0.5f), static_cast<LONG>(c.y + 0.5f)};
        ClientToScreen(CUSTOM_HWND, &p);
        // WM_SETCURSOR carries no position, so the real pointer is moved to the point before the
        // message is sent.
        SetCursorPos(p.x, p.y);
        EXPECT_EQ(SendMessageW(CUSTOM_HWND, WM_SETCURSOR, reinterpret_cast<WPARAM>(CUSTOM_HWND),
                               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
                  TRUE);
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.want)) << c.x << ", " << c.y;
    }
}

// Typing width 32 with the ratio kept gives a height of 24 from 64 × 48. Apply closes the window
// at once, and the job writes its PNG in the background. The test pumps messages until a PNG other
// than the input appears, then reads it back.
TEST_F(CustomWindowTest, ApplyStartsTheJobAndClosesTheWindow) {
    const fs::path input = picture("Sommer.png", 64, 48);
    open_with_preview(CustomTool::Resize, input);
    type(0, L"32");
    EXPECT_EQ(window_text(edit(1)), L"24");
    const HWND hwnd = CUSTOM_HWND;
    SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(CUSTOM_HWND);
    std::vector<fs::path> outputs;
    ASSERT_TRUE(pump([&] {
        outputs.clear();
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            if (e.path() != input && e.path().extension() == ".png") outputs.push_back(e.path());
        }
        return !outputs.empty();
    }));
    ASSERT_EQ(outputs.size(), 1u);
    testing::FakePlatform platform;
    auto written = load_picture(outputs[0], picture_kind(outputs[0]), platform);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width, 32u);
    EXPECT_EQ(written->height, 24u);
}

// The Apply of a window equals the wheel's own preset where the two coincide.
TEST_F(CustomWindowTest, QuickSizesAreTheWheelsPresets) {
    // The first preset of the Resize wheel is compared with the window's 50% chip, which is chip 1
    // in row 1.
    const auto ring = preset_ring(CustomTool::Resize);
    open_with_preview(CustomTool::Resize, picture("p.png", 64, 48));
    click(layout().rows[1].chips[1]);  // 50%
    const auto applied = with_state([](CustomState& s) {
        custom::Outcome o = custom::apply_settings(s.settings);
        return *std::get<custom::outcome::Run>(o).request.action;
    });
    EXPECT_EQ(applied, ring[0].action);  // "50%"
}

// A picture preview is scaled down to at most 1100 pixels wide, so 2200 becomes 1100, while size
// keeps the original dimensions. A damaged file's error names the file.
TEST(PreviewThread, PicturesKeepTheirSizeUpTo1100Pixels) {
    TempDir dir;
    testing::FakePlatform platform;
    const auto small = make_preview(dir.write("small.png", png_bytes(640, 480)), platform);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->picture.width, 640u);
    EXPECT_EQ(small->size, (std::array<std::uint32_t, 2>{640, 480}));
    EXPECT_TRUE(small->samples);
    EXPECT_GT(small->file_size, 0u);
    const auto big = make_preview(dir.write("big.png", png_bytes(2200, 1000)), platform);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->picture.width, 1100u);
    EXPECT_EQ(big->size, (std::array<std::uint32_t, 2>{2200, 1000}));

    const auto damaged =
        make_preview(dir.write("damaged.png", "\x89PNG\r\n\x1a\nnot really"), platform);
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().find("damaged.png"), std::string::npos) << damaged.error();
}

// A document the system fails to give is named before the system's words, which name none.
TEST(PreviewThread, ADocumentThatCannotBeOpenedIsNamed) {
    TempDir dir;
    testing::FakePlatform platform;
    const auto missing = make_preview(dir / "gone.pdf", platform);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("gone.pdf: ")) << missing.error();
}

// The frame is taken at a tenth of the duration, but never later than 3 s: 20 s gives 2000 ms,
// while 120 s would give 12 s and is held to 3000 ms. Sound without video gets a blank 16 × 4
// picture with 4 bytes per pixel.
TEST(PreviewThread, VideosGiveAFrameAndSoundABlankPicture) {
    TempDir dir;
    testing::FakePlatform platform;
    platform.media.duration_ms = 20'000;
    const auto video = make_preview(dir.write("clip.mp4", "not read"), platform);
    ASSERT_TRUE(video) << video.error();
    ASSERT_EQ(platform.frame_requests.size(), 1u);
    EXPECT_EQ(platform.frame_requests[0].interval_ms, 2000u);  // a tenth of 20 s
    EXPECT_EQ(platform.frame_requests[0].largest_side, 1100u);
    EXPECT_EQ(video->media, platform.media);
    EXPECT_EQ(video->size, (std::array<std::uint32_t, 2>{640, 360}));

    platform.media.duration_ms = 120'000;
    ASSERT_TRUE(make_preview(dir.write("long.mp4", "x"), platform));
    EXPECT_EQ(platform.frame_requests.back().interval_ms, 3000u);  // never later than 3 s

    platform.media = MediaInfo{90'000, 0, 0, 3'000'000, 0, 0, false, true};
    const auto sound = make_preview(dir.write("song.mp3", "x"), platform);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->picture.width, 16u);
    EXPECT_EQ(sound->picture.height, 4u);
    EXPECT_EQ(sound->picture.pixels, std::vector<std::uint8_t>(16 * 4 * 4, 0));
    EXPECT_EQ(sound->media->duration_ms, 90'000u);

    platform.probe_error = "";
    EXPECT_EQ(make_preview(dir.write("silent.mp4", "x"), platform),
              std::unexpected(std::string("couldn't show the preview")));
    // A probe error with text is passed through unchanged as the preview's error.
    platform.probe_error = "This PC can't work with video files";
    const auto failed = make_preview(dir.write("other.mp4", "x"), platform);
    EXPECT_EQ(failed, std::unexpected(std::string("This PC can't work with video files")));
}

// A PDF of `pages` pages, each with `page_dict` as its dictionary's extra entries; the reader
// rebuilds the missing cross-reference table.
std::string pdf_of(int pages, const std::string& page_dict) {
    std::string pdf =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [";
    for (int i = 0; i < pages; ++i) pdf += std::to_string(i + 3) + " 0 R ";
    pdf += "] /Count " + std::to_string(pages) + " >> endobj\n";
    for (int i = 0; i < pages; ++i) {
        pdf += std::to_string(i + 3) + " 0 obj << /Type /Page /Parent 2 0 R " + page_dict +
               " >> endobj\n";
    }
    return pdf + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

// The PDF preview through a PDF renderer of the tests' own, which measures its pages as the test
// says, whatever the file's boxes say.
class PdfPreviewTest : public ::testing::Test {
protected:
    // Registers fake runtime classes for files, PDF documents, render options and encoders. pages
    // gives each page's measured size, and load is the result of opening the document.
    void install(std::vector<WinSize> pages, HRESULT load = S_OK) {
        runtime.add(L"Windows.Storage.StorageFile", new fakes::StorageFiles);
        runtime.add(L"Windows.Data.Pdf.PdfDocument",
                    new fakes::Documents(std::move(pages), drawing, load));
        runtime.add(L"Windows.Data.Pdf.PdfPageRenderOptions", new fakes::ActivationFactory([] {
                        return static_cast<IPdfPageRenderOptions*>(new fakes::RenderOptions);
                    }));
        runtime.add(L"Windows.Graphics.Imaging.BitmapEncoder", new fakes::Encoders);
    }

    fakes::Runtime runtime;
    fakes::Drawing drawing;
    TempDir dir;
    testing::FakePlatform platform;
};

TEST_F(PdfPreviewTest, TheFirstPageIs1100PixelsOnItsLongSideAsTheRendererMeasuresIt) {
    const fs::path a4 = dir.write("report.pdf", pdf_of(3, "/MediaBox [0 0 595 842]"));
    const fs::path boxless = dir.write("boxless.pdf", pdf_of(1, ""));
    struct Case {
        const char* what;
        fs::path file;
        WinSize page;  // as the renderer measures page 1
        std::uint32_t width, height;
    };
    // The long side is scaled to 1100 as the renderer measures it: 794 × 1123 gives 794·1100/1123
    // ≈ 777.7, which is 778. 2000 × 500 gives 1100 × 275, and a tiny 10 × 20 page is enlarged to
    // 550 × 1100.
    const Case cases[] = {
        {"A4 upright", a4, {794, 1123}, 778, 1100},
        {"A4 turned by its /Rotate", a4, {1123, 794}, 1100, 778},
        {"a crop box and a user unit", a4, {2000, 500}, 1100, 275},
        {"a box the file cannot give", boxless, {10000, 10000}, 1100, 1100},
        {"a tiny page", a4, {10, 20}, 550, 1100},
    };
    for (const auto& c : cases) {
        // Drawing is reset on every case so that pages_asked only records this preview.
        drawing = {};
        install({c.page, WinSize{1, 1}, WinSize{1, 1}});
        const auto preview = make_preview(c.file, platform);
        ASSERT_TRUE(preview) << c.what << ": " << preview.error();
        EXPECT_EQ(preview->picture.width, c.width) << c.what;
        EXPECT_EQ(preview->picture.height, c.height) << c.what;
        EXPECT_EQ(preview->size[1], 1u);
        EXPECT_FALSE(preview->samples);
        EXPECT_EQ(drawing.pages_asked, std::vector<UINT32>{0}) << "only the first page is drawn";
    }
    // For a PDF, size[0] is the page count and there are no samples. Rendering goes through the
    // runtime classes and never through the platform.
    EXPECT_EQ(make_preview(a4, platform)->size[0], 3u) << "the page count";
    EXPECT_TRUE(platform.renders.empty()) << "the platform's page rendering is not asked";
}

// A page Windows cannot draw leaves the preview without its picture, in whose place the
// renderer's own text says why; the pages are counted all the same, so the split can run.
TEST_F(PdfPreviewTest, ItsFailuresAreTheRenderersOwnTextsAndThePagesAreCounted) {
    const fs::path file = dir.write("report.pdf", pdf_of(2, "/MediaBox [0 0 595 842]"));
    auto picture_error = [&] {
        const auto preview = make_preview(file, platform);
        EXPECT_TRUE(preview) << preview.error();
        if (!preview) return std::string();
        EXPECT_EQ(preview->size[0], 2u) << "the page count";
        EXPECT_EQ(preview->picture.width == 0, !preview->picture_error.empty());
        return preview->picture_error;
    };
    // A failing draw uses the error_text of an access-denied error. Any other code is shown as a
    // hexadecimal code. Unreadable output has its own text, and a failed open has a text of its
    // own. Through all of these, the page count is still read.
    install({WinSize{794, 1123}, WinSize{794, 1123}});
    drawing.failing_page = 0;
    EXPECT_EQ(picture_error(), error_text(WindowsError{E_ACCESSDENIED, {}}));
    drawing.failing_code = static_cast<HRESULT>(0xA0DE0001);
    EXPECT_EQ(picture_error(), "Windows couldn't do it (0xA0DE0001)");
    drawing = {};
    drawing.garbage_for_page = {0};
    EXPECT_EQ(picture_error(), "couldn't read the drawn page");
    install({WinSize{794, 1123}, WinSize{794, 1123}}, static_cast<HRESULT>(0x8007052B));
    EXPECT_EQ(picture_error(), "it's password-protected");
    drawing = {};
    install({WinSize{794, 1123}, WinSize{794, 1123}});
    EXPECT_EQ(picture_error(), "") << "a page drawn";
}

// load_preview posts exactly one WM_PREVIEW_READY that carries a heap record. The test takes
// ownership of the record and checks its id and size.
TEST(PreviewThread, OneResultPostedToTheWindowOrFreed) {
    testing::TestWindow window(L"Tamrik.Tests.PreviewSink", DefWindowProcW, 0);
    TempDir dir;
    load_preview(PreviewRequest{dir.write("a.png", png_bytes(8, 8)), 42, window.hwnd});
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window.hwnd, WM_PREVIEW_READY, WM_PREVIEW_READY, PM_REMOVE));
    std::unique_ptr<PreviewResult> result(reinterpret_cast<PreviewResult*>(msg.lParam));
    EXPECT_EQ(result->id, 42u);
    ASSERT_TRUE(result->result);
    EXPECT_EQ(result->result->size, (std::array<std::uint32_t, 2>{8, 8}));
    EXPECT_FALSE(PeekMessageW(&msg, window.hwnd, WM_PREVIEW_READY, WM_PREVIEW_READY, PM_REMOVE));
    // A window that is gone: the post fails and the record is freed by the sender.
    load_preview(PreviewRequest{dir / "a.png", 43, nullptr});
}

// The font height is −14 times the scale, rounded half away from zero: 1.25 gives −17.5, which
// becomes −18, and 1.5 gives −21. A negative lfHeight sets the character height instead of the
// cell height.
TEST(CustomWindowFont, HeightRoundsHalfAwayFromZero) {
    for (const auto& [scale, height] :
         std::vector<std::pair<float, LONG>>{{1.0f, -14}, {1.25f, -18}, {1.5f, -21}, {2.0f, -28}}) {
        GdiFont font(edit_font(scale));
        LOGFONTW info{};
        ASSERT_TRUE(GetObjectW(font.get(), sizeof info, &info));
        EXPECT_EQ(info.lfHeight, height) << scale;
        EXPECT_STREQ(info.lfFaceName, L"Segoe UI");
    }
}

// Channels are clamped to 0–1 and scaled to 255 with rounding, so 2 becomes 255, −1 becomes 0 and
// 0.5 becomes 128. Alpha does not take part.
TEST(CustomWindowColours, PaletteColoursAsColorrefs) {
    EXPECT_EQ(colorref(Rgba{1, 0, 0, 0}), RGB(255, 0, 0));
    EXPECT_EQ(colorref(Rgba::bytes(21, 24, 29, 255)), RGB(21, 24, 29));
    EXPECT_EQ(colorref(Rgba{2, -1, 0.5f, 1}), RGB(255, 0, 128));
}

}  // namespace
}  // namespace tamrik::app
