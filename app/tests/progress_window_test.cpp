/*
 * Tests the progress card shown while jobs run. visible_jobs keeps jobs that have run at least 900
 * ms, in list order and up to an optional row cap. card_position places the card at the bottom
 * right of a work area with a margin that follows the scale. The window tests drive a real window
 * over the global JOBS list, which is shared under its mutex and cleared after each test. They
 * pump messages until the card appears, grows or hides, and read the screen to see that it is
 * drawn.
 */
#include "shell/progress_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "helpers/test_window.hpp"
#include "shell/jobs.hpp"
#include "shell/messages.hpp"

namespace tamrik::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each entry is labelled "Converting", has no progress yet, and uses the given start time and id.
JobEntry entry(std::string subject, Clock::time_point started, std::uint64_t id) {
    return JobEntry{"Converting", std::move(subject), std::nullopt, started, id};
}

// The age limit is inclusive: 900 ms is shown and 899 ms is not. A start in the future is never
// shown, rows keep list order rather than age order, and elapsed_ms and progress are copied
// across.
TEST(VisibleJobsTest, OnlyJobsOlderThan900MillisecondsInListOrder) {
    auto now = Clock::now();
    std::vector<JobEntry> entries = {
        entry("old.png", now - 2500ms, 1),     entry("young.png", now - 899ms, 2),
        entry("just.png", now - 900ms, 3),     entry("future.png", now + 1s, 4),
        entry("oldest?.png", now - 5000ms, 5),
    };
    entries[0].progress = 0.25f;
    auto rows = visible_jobs(entries, now);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].subject, "old.png");
    EXPECT_EQ(rows[0].elapsed_ms, 2500u);
    EXPECT_EQ(rows[0].progress, 0.25f);
    EXPECT_EQ(rows[1].subject, "just.png");
    EXPECT_EQ(rows[1].elapsed_ms, 900u);
    EXPECT_EQ(rows[2].subject, "oldest?.png");
    EXPECT_EQ(rows[2].label, "Converting");
}

// With CARD_ROWS as the cap, the too-young job in second place is skipped without using up a row,
// so the first four eligible jobs are taken.
TEST(VisibleJobsTest, TheCardTakesTheFourOldestAndCopiesNoMore) {
    auto now = Clock::now();
    std::vector<JobEntry> entries;
    for (std::uint64_t i = 0; i < 6; ++i) {
        entries.push_back(entry("job" + std::to_string(i), now - 1s, i));
    }
    entries.insert(entries.begin() + 1, entry("young.png", now - 10ms, 9));
    auto rows = visible_jobs(entries, now, CARD_ROWS);
    std::vector<std::string> subjects;
    for (const auto& row : rows) subjects.push_back(row.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"job0", "job1", "job2", "job3"}));
}

// At scale 1 the corner is 1920 - 300 - 4 = 1616 and 1040 - 100 - 4 = 936. The margin grows with
// the scale, to 6 at 1.5 and 5 at 1.25, and a NaN scale leaves no margin at all, giving 1620, 940.
TEST(CardPositionTest, BottomRightWithAMarginOfFourUnits) {
    struct Case {
        RECT work;
        std::uint32_t width, height;
        float scale;
        POINT expected;
    };
    const RECT screen{0, 0, 1920, 1040};
    const Case cases[] = {
        {screen, 300, 100, 1.0f, {1616, 936}},
        {screen, 300, 100, 1.5f, {1614, 934}},
        {screen, 300, 100, 1.25f, {1615, 935}},
        {screen, 300, 100, std::numeric_limits<float>::quiet_NaN(), {1620, 940}},
        // Larger than the work area: its top-left corner.
        {{100, 50, 300, 120}, 300, 100, 1.0f, {100, 50}},
    };
    for (const auto& c : cases) {
        POINT at = card_position(c.work, c.width, c.height, c.scale);
        EXPECT_EQ(at.x, c.expected.x) << c.scale;
        EXPECT_EQ(at.y, c.expected.y) << c.scale;
    }
}

// Counts the pixels of a screen rectangle that are not black (the empty desktop under Xvfb).
std::size_t lit_pixels(const RECT& r) {
    int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::size_t lit = 0;
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        const auto* p = static_cast<const std::uint32_t*>(bits);
        // The mask drops the fourth byte, which uncompressed 32-bit pixels leave unused.
        for (int i = 0; i < w * h; ++i) lit += (p[i] & 0xFFFFFF) != 0;
        // The bitmap is deselected before deletion, because GDI does not delete an object still
        // selected into a device context.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return lit;
}

// window_ must be declared before hwnd_, whose initialiser reads window_.hwnd.
class ProgressWindowTest : public ::testing::Test {
protected:
    // Every test needs the window to have been created.
    void SetUp() override { ASSERT_TRUE(hwnd_); }
    // JOBS is global, so clearing it under its lock keeps one test's jobs out of the next.
    void TearDown() override {
        std::lock_guard lock(JOBS.mutex);
        JOBS.entries.clear();
    }
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return testing::pump_until(hwnd_, done, limit);
    }
    // Adds a job aged by age under the lock without telling the window; callers post
    // WM_JOBS_CHANGED themselves when needed.
    void add_job(std::string subject, Clock::duration age) {
        std::lock_guard lock(JOBS.mutex);
        JOBS.entries.push_back(entry(std::move(subject), Clock::now() - age, NEXT_JOB_ID++));
    }

    // Click-through, topmost tool window that never takes focus, as the card itself is created.
    testing::TestWindow window_{
        L"Tamrik.Test.Progress", progress_wnd_proc,
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST};
    HWND hwnd_ = window_.hwnd;
};

TEST_F(ProgressWindowTest, ALongJobShowsACardAtTheBottomRightUntilTheListIsEmpty) {
    add_job("Sommer ä.jpg", 2s);
    PostMessageW(hwnd_, WM_JOBS_CHANGED, 0, 0);
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hwnd_); }, 3s));

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT card;
    ASSERT_TRUE(GetWindowRect(hwnd_, &card));
    // The card keeps a 4-pixel margin from the primary monitor's work area.
    EXPECT_EQ(card.right, monitor.rcWork.right - 4);
    EXPECT_EQ(card.bottom, monitor.rcWork.bottom - 4);
    EXPECT_GT(card.right - card.left, 100);
    EXPECT_GT(card.bottom - card.top, 20);
    // The X server shows the window a moment after Windows placed it.
    auto area = static_cast<std::size_t>((card.right - card.left) * (card.bottom - card.top));
    // More than half of the card's pixels must be lit before the card counts as drawn.
    EXPECT_TRUE(pump_until([&] { return lit_pixels(card) > area / 2; }, 5s))
        << "the card is drawn on the screen: " << lit_pixels(card) << " of " << area;

    // The card answers HTTRANSPARENT, so clicks on it reach the windows underneath.
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(card.left + 10, card.top + 10)),
              HTTRANSPARENT);

    // A second job grows the card.
    LONG one_row = card.bottom - card.top;
    // No WM_JOBS_CHANGED is posted here, so the card must grow from its own refresh of the list.
    add_job("b.png", 1s);
    ASSERT_TRUE(pump_until(
        [&] {
            RECT r;
            return GetWindowRect(hwnd_, &r) && r.bottom - r.top > one_row;
        },
        3s));

    {
        std::lock_guard lock(JOBS.mutex);
        JOBS.entries.clear();
    }
    EXPECT_TRUE(pump_until([&] { return !IsWindowVisible(hwnd_); }, 3s));
    // The tick that found the list empty stopped the timer: there is none left to stop.
    EXPECT_FALSE(KillTimer(hwnd_, TIMER_PROGRESS));
}

// A job added at age 0 must stay hidden for at least 600 ms, then appear within 3 s once it passes
// 900 ms.
TEST_F(ProgressWindowTest, AJobYoungerThan900MillisecondsShowsNoCard) {
    add_job("quick.png", 0ms);
    PostMessageW(hwnd_, WM_JOBS_CHANGED, 0, 0);
    EXPECT_FALSE(pump_until([&] { return IsWindowVisible(hwnd_); }, 600ms));
    // It is shown once it has run long enough.
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(hwnd_); }, 3s));
}

}  // namespace
}  // namespace tamrik::app
