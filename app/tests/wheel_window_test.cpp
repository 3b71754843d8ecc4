// The wheel window's state through its own procedure and the drop target, on this thread as the
// UI thread, with real data objects that carry CF_HDROP.
#include "shell/wheel_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>

#include "helpers/file_drop_data.hpp"
#include "helpers/test_window.hpp"
#include "shell/drop_target.hpp"
#include "shell/jobs.hpp"
#include "shell/messages.hpp"
#include "shell/requests.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/texts.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using namespace std::chrono_literals;
using testing::FileDropData;
using testing::TempDir;
using testing::u8path;
namespace fs = std::filesystem;

// With 6 sectors the size is 320 by 380 times a scale equal to the DPI scale clamped into 0.5 to
// 4. So 1.25 gives 400 by 475; 0.25 is raised to 0.5 and gives 160 by 190; and 5.0 is cut to 4 and
// gives 1280 by 1520.
TEST(WheelGeometryTest, SizeFollowsTheClampedScale) {
    struct Case {
        float dpi_scale;
        float scale;
        std::uint32_t width, height;
    };
    for (auto c :
         {Case{1.0f, 1.0f, 320, 380}, Case{1.5f, 1.5f, 480, 570}, Case{0.25f, 0.5f, 160, 190},
          Case{5.0f, 4.0f, 1280, 1520}, Case{1.25f, 1.25f, 400, 475}}) {
        WheelGeometry g = wheel_geometry(6, c.dpi_scale);
        EXPECT_EQ(g.scale, c.scale) << c.dpi_scale;
        EXPECT_EQ(g.width, c.width) << c.dpi_scale;
        EXPECT_EQ(g.height, c.height) << c.dpi_scale;
        EXPECT_EQ(g.sectors, 6u);
    }
}

// The expected points put the wheel's centre, width/2 across and 200·s down, on the cursor, then
// move the window back inside the work area. Cursor (960, 540) gives 960 − 160 = 800 and 540 − 200
// = 340. Cursor (1915, 1035) would give (1755, 835) and is pulled back to 1920 − 320 = 1600 and
// 1040 − 380 = 660.
TEST(WheelPositionTest, TheCentreSitsOnTheCursorUnlessTheWorkAreaIsInTheWay) {
    struct Case {
        POINT cursor;
        RECT work;
        std::uint32_t width, height;
        float s;
        POINT expected;
    };
    const RECT screen{0, 0, 1920, 1040};
    const Case cases[] = {
        {{960, 540}, screen, 320, 380, 1.0f, {800, 340}},
        {{10, 10}, screen, 320, 380, 1.0f, {0, 0}},
        {{1915, 1035}, screen, 320, 380, 1.0f, {1600, 660}},
        {{960, 540}, screen, 480, 570, 1.5f, {720, 240}},
        // A work area smaller than the wheel: its top-left corner.
        {{100, 100}, {0, 0, 200, 200}, 320, 380, 1.0f, {0, 0}},
        // A monitor left of the primary one.
        {{-960, 540}, {-1920, 0, 0, 1040}, 320, 380, 1.0f, {-1120, 340}},
        {{-5, 540}, {-1920, 0, 0, 1040}, 320, 380, 1.0f, {-320, 340}},
    };
    // On the monitor left of the primary the same arithmetic holds with negative coordinates: −960
    // − 160 = −1120. A cursor at −5 would put the left edge at −165, which the work area's right
    // edge at 0 pulls back to −320.
    for (const auto& c : cases) {
        POINT at = wheel_position(c.cursor, c.work, c.width, c.height, c.s);
        EXPECT_EQ(at.x, c.expected.x) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(at.y, c.expected.y) << c.cursor.x << "," << c.cursor.y;
    }
}

// Codes 0, 1 and 3 pick the Convert, Tools and Actions wheels; an unlisted code such as 2 falls
// back to Convert.
TEST(WheelKindTest, KeyCodesOpenTheirWheel) {
    EXPECT_EQ(wheel_kind_for(0), WheelKind::Convert);
    EXPECT_EQ(wheel_kind_for(1), WheelKind::Tools);
    EXPECT_EQ(wheel_kind_for(3), WheelKind::Actions);
    EXPECT_EQ(wheel_kind_for(2), WheelKind::Convert);
}

// Of 600 dropped paths only the first 500 are kept, in the order the data object lists them. A
// null data object, and one built without a file list (the false argument), both give no paths.
TEST(DroppedFilesTest, TheFirst500PathsInTheirOrder) {
    std::vector<std::wstring> names;
    for (int i = 0; i < 600; ++i)
        names.push_back(L"C:\\pictures\\p" + std::to_wstring(i) + L".png");
    FileDropData data(names);
    auto paths = dropped_files(&data);
    ASSERT_EQ(paths.size(), 500u);
    EXPECT_EQ(paths.front(), fs::path(L"C:\\pictures\\p0.png"));
    EXPECT_EQ(paths.back(), fs::path(L"C:\\pictures\\p499.png"));
    EXPECT_TRUE(dropped_files(nullptr).empty());
    FileDropData other({}, false);
    EXPECT_TRUE(dropped_files(&other).empty());
}

// The wheel window's procedure, except that destroying the test's window ends nothing.
LRESULT CALLBACK test_wheel_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) return 0;
    return wheel_wnd_proc(hwnd, message, wparam, lparam);
}

// Each test starts with WHEEL holding a fresh state bound to the test window. It drives that state
// through SendMessageW and the drop target's methods, and reads it back only through WHEEL.with.
class WheelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hwnd_);
        WheelState initial;
        initial.hwnd = hwnd_;
        WHEEL.fill(std::move(initial));
    }
    // Resetting the shared state lets the next test start hidden. The queue is drained because
    // some messages carry heap records in lParam that only their reader deletes.
    void TearDown() override {
        WHEEL.fill(WheelState{});
        MSG msg;
        while (PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE)) free_record(msg);
    }

    // These three messages hand ownership of a heap object to whoever removes them; any other
    // message is dropped as it is.
    static void free_record(const MSG& msg) {
        if (msg.message == WM_FILE_ACTION) delete reinterpret_cast<FileActionRequest*>(msg.lParam);
        if (msg.message == WM_OPEN_CUSTOM) delete reinterpret_cast<CustomRequest*>(msg.lParam);
        if (msg.message == WM_JOB_DONE) delete reinterpret_cast<JobDone*>(msg.lParam);
    }

    template <class F>
    void inspect(F&& f) {
        // WHEEL.with returns false when the state could not be taken, and then f never ran, so the
        // test stops here instead of checking values that were never read.
        ASSERT_TRUE(WHEEL.with([&](WheelState& s) { f(s); })) << "the wheel state is free";
    }

    // The key code goes in wparam, as wheel_kind_for maps it. SendMessageW returns only after the
    // handler has run, so the state can be read at once.
    void open(WPARAM key) { SendMessageW(hwnd_, WM_SHOW_WHEEL, key, 0); }

    // Screen points of the wheel as it is now: card i's middle, and the centre.
    POINTL card_point(std::size_t i) {
        POINTL p{};
        inspect([&](WheelState& s) {
            double n = static_cast<double>(s.geometry.sectors);
            // Card i sits at angle i·2π/n − π/2, so card 0 is straight above the centre and the
            // rest follow clockwise on a y-down screen, at radius 98 times the scale. With 4 cards
            // at scale 1, card 1 is at angle 0, 98 pixels right of the centre. Adding s.x and s.y
            // turns window points into screen points.
            double a = static_cast<double>(i) * 2 * std::numbers::pi / n - std::numbers::pi / 2;
            double r = 98.0 * s.geometry.scale;
            p.x = s.x + std::lround(s.geometry.centre_x() + r * std::cos(a));
            p.y = s.y + std::lround(s.geometry.centre_y() + r * std::sin(a));
        });
        return p;
    }
    POINTL centre_point() {
        POINTL p{};
        inspect([&](WheelState& s) {
            p.x = s.x + std::lround(s.geometry.centre_x());
            p.y = s.y + std::lround(s.geometry.centre_y());
        });
        return p;
    }

    std::vector<std::string> labels() {
        std::vector<std::string> out;
        inspect([&](WheelState& s) {
            for (const Card& c : s.cards) out.emplace_back(c.label);
        });
        return out;
    }
    WheelPhase phase() {
        WheelPhase p{};
        inspect([&](WheelState& s) { p = s.phase; });
        return p;
    }

    // effect starts as the set of effects the source allows; the target writes back the one it
    // grants, and that is what these helpers return.
    DWORD enter(IDataObject* data, POINTL at, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
        DWORD effect = allowed;
        EXPECT_EQ(target_.DragEnter(data, 0, at, &effect), S_OK);
        return effect;
    }
    DWORD over(POINTL at, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
        DWORD effect = allowed;
        EXPECT_EQ(target_.DragOver(0, at, &effect), S_OK);
        return effect;
    }
    DWORD drop(IDataObject* data, POINTL at, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
        DWORD effect = allowed;
        EXPECT_EQ(target_.Drop(data, 0, at, &effect), S_OK);
        return effect;
    }

    // Runs the window's messages until `done` holds or the time is up.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return testing::pump_until(hwnd_, done, limit);
    }

    // Layered and transparent, so that it never takes the pointer from another program.
    testing::TestWindow window_{
        L"Tamrik.Test.Wheel", test_wheel_proc,
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW};
    // Members are initialised in declaration order, so window_ must stay above hwnd_ for this to
    // read a created window.
    HWND hwnd_ = window_.hwnd;
    // The drop target's methods are called directly on this thread rather than by a real drag.
    WheelDropTarget target_;
};

// The Convert cards for one JPG file, in order; their count of seven is the sector count checked
// below.
const std::vector<std::string> PICTURE_FORMATS = {"PNG", "WebP", "PDF", "ICO",
                                                  "BMP", "TIFF", "GIF"};

// Opening without a drag shows an empty wheel with no sectors; the cards are filled from the
// drag's data on DragEnter, not on opening.
TEST_F(WheelWindowTest, OpensEmptyAndShowsTheCardsOfTheDragThatEnters) {
    open(0);
    inspect([](WheelState& s) {
        EXPECT_EQ(s.phase, WheelPhase::Shown);
        EXPECT_EQ(s.kind, WheelKind::Convert);
        EXPECT_TRUE(s.cards.empty());
        EXPECT_EQ(s.geometry.sectors, 0u);
        EXPECT_FALSE(s.drag_entered);
    });
    EXPECT_TRUE(IsWindowVisible(hwnd_));

    FileDropData data({L"C:\\photos\\Sommer ä.jpg"});
    // Although no effect is granted at the centre, DragEnter still stores the files, sets
    // in_centre and lays out seven sectors.
    EXPECT_EQ(enter(&data, centre_point()), DWORD{DROPEFFECT_NONE}) << "the centre is no card";
    EXPECT_EQ(labels(), PICTURE_FORMATS);
    inspect([](WheelState& s) {
        EXPECT_TRUE(s.drag_entered);
        EXPECT_TRUE(s.in_centre);
        EXPECT_EQ(s.geometry.sectors, 7u);
        ASSERT_EQ(s.files.size(), 1u);
        EXPECT_EQ(s.files[0], fs::path(L"C:\\photos\\Sommer ä.jpg"));
    });

    EXPECT_EQ(over(card_point(4)), DWORD{DROPEFFECT_COPY});
    inspect([](WheelState& s) {
        EXPECT_EQ(s.phase, WheelPhase::OnCard);
        EXPECT_EQ(s.hovered, 4u);
        EXPECT_FALSE(s.in_centre);
    });
    EXPECT_EQ(over(card_point(4), DROPEFFECT_MOVE | DROPEFFECT_LINK), DWORD{DROPEFFECT_NONE})
        << "a source that does not allow copying gets nothing";

    // DragLeave only drops the hover; the cards stay for a drag that comes back.
    EXPECT_EQ(target_.DragLeave(), S_OK);
    EXPECT_EQ(phase(), WheelPhase::Shown) << "the wheel stays open without a hovered card";
    EXPECT_EQ(labels(), PICTURE_FORMATS);
}

// A drag reaching a wheel that was never opened is refused on enter and over. The state is left
// untouched: still Hidden, with no files and no drag recorded.
TEST_F(WheelWindowTest, ADragOntoAHiddenWheelIsRefused) {
    FileDropData data({L"C:\\a.png"});
    EXPECT_EQ(enter(&data, {10, 10}), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(over({10, 10}), DWORD{DROPEFFECT_NONE});
    inspect([](WheelState& s) {
        EXPECT_EQ(s.phase, WheelPhase::Hidden);
        EXPECT_TRUE(s.files.empty());
        EXPECT_FALSE(s.drag_entered);
    });
}

// A second WM_SHOW_WHEEL while the wheel is shown keeps the window's position and the dragged
// files, and only rebuilds the cards for the new kind; with two PNG files the Tools wheel has
// eight cards.
TEST_F(WheelWindowTest, AnotherKeyChangesTheCardsInPlace) {
    open(0);
    FileDropData data({L"C:\\a.png", L"C:\\b.png"});
    enter(&data, centre_point());
    LONG x = 0, y = 0;
    inspect([&](WheelState& s) { x = s.x, y = s.y; });
    open(1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Compress", "Resize", "Crop", "Rotate",
                                                  "No metadata", "Copy text", "One PDF", "Zip"}));
    inspect([&](WheelState& s) {
        EXPECT_EQ(s.kind, WheelKind::Tools);
        EXPECT_EQ(s.x, x);
        EXPECT_EQ(s.y, y);
        EXPECT_EQ(s.files.size(), 2u);
    });
    open(3);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Copy", "Copy path", "Terminal", "Move to",
                                                  "Copy to", "Show"}));
}

TEST_F(WheelWindowTest, HoldingACardOpensItsRingAndHoldingTheCentreGoesBack) {
    open(1);
    FileDropData data({L"C:\\a.jpg"});
    enter(&data, centre_point());
    over(card_point(0));  // "Compress"
    // The hold timer is delivered by hand instead of waiting for it. Over the Compress card it
    // opens the Compress ring of eight presets, with "Best" first, and returns the phase to Shown.
    SendMessageW(hwnd_, WM_TIMER, TIMER_HOLD, 0);
    inspect([](WheelState& s) {
        EXPECT_EQ(s.group, CustomTool::Compress);
        EXPECT_EQ(s.cards.size(), 8u);
        EXPECT_EQ(s.geometry.sectors, 8u);
        EXPECT_EQ(s.phase, WheelPhase::Shown);
    });
    EXPECT_EQ(labels().front(), "Best");

    // A held preset opens nothing.
    over(card_point(2));
    SendMessageW(hwnd_, WM_TIMER, TIMER_HOLD, 0);
    EXPECT_EQ(labels().front(), "Best");

    // Holding the centre leaves the ring: the group clears, the seven tools for one JPG return,
    // and the title goes back to the selection's title.
    over(centre_point());
    SendMessageW(hwnd_, WM_TIMER, TIMER_HOLD, 0);
    inspect([](WheelState& s) {
        EXPECT_FALSE(s.group);
        EXPECT_EQ(s.cards.size(), 7u);
        EXPECT_EQ(s.title, selection_title(s.files));
    });
}

// Here the real timer fires. Over a card without a ring, 700 ms opens nothing; over Compress the
// ring opens within 3 s.
TEST_F(WheelWindowTest, TheHoldTimerRunsOnlyOverACardWithARing) {
    open(1);
    FileDropData data({L"C:\\a.jpg"});
    enter(&data, centre_point());
    over(card_point(4));  // "No metadata" has no ring
    EXPECT_FALSE(pump_until([&] { return labels().front() == "Best"; }, 700ms));
    over(card_point(0));
    EXPECT_TRUE(pump_until([&] { return labels().front() == "Best"; }, 3s));
}

// A wheel that no drag reaches hides itself within 3 s; once a drag has entered, it stays for at
// least 1.2 s.
TEST_F(WheelWindowTest, WithoutADragTheWheelHidesAfterItsTimer) {
    open(0);
    EXPECT_TRUE(pump_until([&] { return phase() == WheelPhase::Hidden; }, 3s));
    EXPECT_FALSE(IsWindowVisible(hwnd_));

    open(0);
    FileDropData data({L"C:\\a.jpg"});
    enter(&data, centre_point());
    EXPECT_FALSE(pump_until([&] { return phase() == WheelPhase::Hidden; }, 1200ms))
        << "a drag reached it";
}

// The release is posted, and the 50 ms pump delivers it. Entering again then cancels the pending
// hide, while a release that no entry follows hides the wheel within 3 s.
TEST_F(WheelWindowTest, AReleasedDragHidesTheWheelUnlessItEntersAgain) {
    open(0);
    FileDropData data({L"C:\\a.jpg"});
    enter(&data, centre_point());
    PostMessageW(hwnd_, WM_DRAG_RELEASED, 0, 0);
    pump_until([] { return false; }, 50ms);
    enter(&data, centre_point());
    EXPECT_FALSE(pump_until([&] { return phase() == WheelPhase::Hidden; }, 700ms));

    PostMessageW(hwnd_, WM_DRAG_RELEASED, 0, 0);
    EXPECT_TRUE(pump_until([&] { return phase() == WheelPhase::Hidden; }, 3s));
}

TEST_F(WheelWindowTest, EscapeHidesAtOnce) {
    open(0);
    // Sent rather than posted, so the wheel is already hidden when SendMessageW returns.
    SendMessageW(hwnd_, WM_HIDE_WHEEL, 2, 0);
    EXPECT_EQ(phase(), WheelPhase::Hidden);
    EXPECT_FALSE(IsWindowVisible(hwnd_));
}

// On the Actions wheel card 1 is "Copy path". The request goes out as a posted WM_FILE_ACTION
// whose lParam the test takes ownership of, carrying both paths in their dropped order.
TEST_F(WheelWindowTest, ADropOnAFileActionCardPostsItWithTheRememberedPaths) {
    open(3);
    FileDropData data({L"C:\\a.jpg", L"C:\\b.txt"});
    enter(&data, centre_point());
    // A drop that carries no data object falls back on the paths of the drag that entered.
    EXPECT_EQ(drop(nullptr, card_point(1)), DWORD{DROPEFFECT_COPY});
    EXPECT_EQ(phase(), WheelPhase::Hidden);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, hwnd_, WM_FILE_ACTION, WM_FILE_ACTION, PM_REMOVE));
    std::unique_ptr<FileActionRequest> request(reinterpret_cast<FileActionRequest*>(msg.lParam));
    EXPECT_EQ(request->action, FileAction::CopyPath);
    EXPECT_EQ(request->files, (std::vector<fs::path>{L"C:\\a.jpg", L"C:\\b.txt"}));
}

// A drop at the centre grants no effect, hides the wheel, and posts none of the app messages from
// WM_APP to WM_APP + 20.
TEST_F(WheelWindowTest, ADropOffTheCardsOnlyHidesTheWheel) {
    open(0);
    FileDropData data({L"C:\\a.jpg"});
    enter(&data, centre_point());
    EXPECT_EQ(drop(&data, centre_point()), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(phase(), WheelPhase::Hidden);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, hwnd_, WM_APP, WM_APP + 20, PM_NOREMOVE));
}

// Once the hold has opened the Compress ring, card 7 is its "Custom" card. Dropping there posts
// WM_OPEN_CUSTOM with the ring's tool and the files instead of running a job.
TEST_F(WheelWindowTest, ADropOnACustomCardOpensItsSettings) {
    open(1);
    FileDropData data({L"C:\\a.jpg"});
    enter(&data, centre_point());
    over(card_point(0));
    SendMessageW(hwnd_, WM_TIMER, TIMER_HOLD, 0);
    EXPECT_EQ(drop(&data, card_point(7)), DWORD{DROPEFFECT_COPY});  // "Custom"
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, hwnd_, WM_OPEN_CUSTOM, WM_OPEN_CUSTOM, PM_REMOVE));
    std::unique_ptr<CustomRequest> request(reinterpret_cast<CustomRequest*>(msg.lParam));
    EXPECT_EQ(request->tool, CustomTool::Compress);
    EXPECT_EQ(request->files, std::vector<fs::path>{L"C:\\a.jpg"});
}

// While WHEEL.with holds the state, DragEnter refuses and the synchronous show and hide messages
// change nothing, so afterwards the wheel is still the shown Convert wheel with no drag.
TEST_F(WheelWindowTest, MessagesThatFindTheStateInUseDoNothing) {
    open(0);
    FileDropData data({L"C:\\a.jpg"});
    ASSERT_TRUE(WHEEL.with([&](WheelState&) {
        DWORD effect = DROPEFFECT_COPY;
        target_.DragEnter(&data, 0, {0, 0}, &effect);
        EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
        SendMessageW(hwnd_, WM_SHOW_WHEEL, 1, 0);
        SendMessageW(hwnd_, WM_HIDE_WHEEL, 2, 0);
    }));
    inspect([](WheelState& s) {
        EXPECT_EQ(s.phase, WheelPhase::Shown);
        EXPECT_EQ(s.kind, WheelKind::Convert);
        EXPECT_FALSE(s.drag_entered);
    });
}

// A ByteSink over a binary file, so that encode_picture can write the test's input to disk.
class ToFile final : public ByteSink {
public:
    explicit ToFile(const fs::path& path) : out_(path, std::ios::binary) {}
    OpResult<void> write(std::span<const std::uint8_t> bytes) override {
        out_.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return {};
    }

private:
    std::ofstream out_;
};

TEST_F(WheelWindowTest, ADropOnAFormatCardRunsTheJobAndReportsTheFileWritten) {
    TempDir dir;
    fs::path input = dir / "Фото.png";
    {
        // The inner block closes the stream before the drag, so the job reads a complete PNG.
        ToFile file(input);
        // A 12 by 8 RGBA picture with every sample set to 200, encoded at quality 90.
        Picture picture = Picture::blank(12, 8, ColorType::Rgba8);
        std::fill(picture.samples.begin(), picture.samples.end(), std::uint8_t{200});
        ASSERT_TRUE(encode_picture(picture, ImageFormat::Png, 90, file));
    }
    open(0);
    FileDropData data({input.wstring()});
    enter(&data, centre_point());
    auto cards = labels();
    // The BMP card's index is looked up rather than hard-coded, so a change in card order does not
    // move the drop.
    auto bmp = std::find(cards.begin(), cards.end(), "BMP") - cards.begin();
    EXPECT_EQ(drop(&data, card_point(static_cast<std::size_t>(bmp))), DWORD{DROPEFFECT_COPY});
    EXPECT_EQ(phase(), WheelPhase::Hidden);

    // The job finishes on another thread and posts WM_JOB_DONE. The loop removes only that
    // message, sleeping 10 ms between tries, for up to 20 s.
    std::unique_ptr<JobDone> done;
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < end) {
        MSG msg;
        if (PeekMessageW(&msg, hwnd_, WM_JOB_DONE, WM_JOB_DONE, PM_REMOVE))
            done.reset(reinterpret_cast<JobDone*>(msg.lParam));
        else
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title, "Converted");
    ASSERT_EQ(done->results.size(), 1u);
    ASSERT_TRUE(done->results[0]) << done->results[0].error();
    // The output keeps the input's directory and Cyrillic stem and only swaps the extension.
    EXPECT_EQ(*done->results[0], dir / "Фото.bmp");
    EXPECT_TRUE(fs::exists(dir / "Фото.bmp"));
}

}  // namespace
}  // namespace tamrik::app
