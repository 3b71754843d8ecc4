/*
 * Checks present_layered and copy_as_bgra. Presenting a canvas on a layered window moves and sizes
 * the window to the canvas whatever the byte count. Copying turns RGBA into BGRA for whole pixels
 * that fit the bitmap. A window without the layered style fails with an error naming
 * UpdateLayeredWindow.
 */
#include "shell/layered.hpp"

#include <gtest/gtest.h>

#include <array>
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
    // The second case gives 134 bytes for a 140-byte canvas and the third gives 296 bytes for 256.
    // The window rect must still match the canvas, so a mismatched buffer is neither rejected nor
    // allowed to change the size.
    for (auto c : {Case{40, 30, 40 * 30 * 4, 100, 50}, Case{7, 5, 7 * 5 * 4 - 6, 10, 20},
                   Case{8, 8, 8 * 8 * 4 + 40, 300, 200}}) {
        std::vector<std::uint8_t> pixels(c.bytes, 0x80);
        auto shown = present_layered(window.hwnd, c.width, c.height, pixels, c.x, c.y);
        ASSERT_TRUE(shown) << shown.error().full();
        RECT r;
        ASSERT_TRUE(GetWindowRect(window.hwnd, &r));
        // GetWindowRect reports screen coordinates, so left and top must be the x and y that were
        // passed.
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, static_cast<LONG>(c.width));
        EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(c.height));
    }
}

// Short and long byte counts: only whole pixels are copied, and never more than the bitmap
// holds.
TEST(LayeredTest, OnlyWholePixelsAreCopied) {
    struct Case {
        std::size_t bitmap, given;  // bytes
        std::size_t copied;         // whole pixels
    };
    // In the first case 134 bytes hold 33 whole pixels (132 bytes) and the 2 leftover bytes are
    // dropped. In the second, 296 bytes into a 256-byte bitmap copy 64 pixels. In the third, 3
    // bytes hold no pixel.
    for (auto c : {Case{7 * 5 * 4, 7 * 5 * 4 - 6, 33}, Case{8 * 8 * 4, 8 * 8 * 4 + 40, 64},
                   Case{16, 3, 0}, Case{16, 16, 4}}) {
        std::vector<std::uint8_t> rgba(c.given);
        // Every source pixel reads 1, 2, 3, 4, so swapping the first and third bytes shows as 3,
        // 2, 1, 4.
        for (std::size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<std::uint8_t>(i % 4 + 1);
        // The 0xEE fill marks bytes the copy must leave untouched.
        std::vector<std::uint8_t> bgra(c.bitmap, 0xEE);
        copy_as_bgra(bgra, rgba);
        for (std::size_t i = 0; i < bgra.size(); ++i) {
            const std::uint8_t want =
                i / 4 < c.copied ? static_cast<std::uint8_t>(std::array{3, 2, 1, 4}[i % 4]) : 0xEE;
            ASSERT_EQ(bgra[i], want) << "byte " << i << " of " << c.given;
        }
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
