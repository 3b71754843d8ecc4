#include "shell/layered.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "helpers/test_window.hpp"

namespace tamrik::app {
namespace {

using testing::TestWindow;

TEST(LayeredTest, TheWindowTakesTheCanvasSizeAndPosition) {
    TestWindow window(L"Tamrik.Test.Layered", DefWindowProcW, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    ASSERT_TRUE(window.hwnd);
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;  // shorter or longer than width × height × 4
        int x, y;
    };
    for (auto c : {Case{40, 30, 40 * 30 * 4, 100, 50}, Case{7, 5, 7 * 5 * 4 - 6, 10, 20},
                   Case{8, 8, 8 * 8 * 4 + 40, 300, 200}}) {
        std::vector<std::uint8_t> pixels(c.bytes, 0x80);
        auto shown = present_layered(window.hwnd, c.width, c.height, pixels, c.x, c.y);
        ASSERT_TRUE(shown) << shown.error().full();
        RECT r;
        ASSERT_TRUE(GetWindowRect(window.hwnd, &r));
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, static_cast<LONG>(c.width));
        EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(c.height));
    }
}

TEST(LayeredTest, AWindowThatIsNotLayeredFailsWithTheCallsName) {
    TestWindow window(L"Tamrik.Test.Layered", DefWindowProcW, WS_EX_TOOLWINDOW);
    ASSERT_TRUE(window.hwnd);
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0xFF);
    auto shown = present_layered(window.hwnd, 4, 4, pixels, 0, 0);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().full().rfind("UpdateLayeredWindow: ", 0), 0u) << shown.error().full();
}

}  // namespace
}  // namespace tamrik::app
