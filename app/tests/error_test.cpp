#include "shell/error.hpp"

#include <gtest/gtest.h>

#include "services/windows_error.hpp"

namespace tamrik::app {
namespace {

TEST(WindowsErrorTest, SystemMessageLosesItsTrailingLineBreak) {
    std::string text = error_text(WindowsError{hresult_from_win32(ERROR_FILE_NOT_FOUND), {}});
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
    EXPECT_NE(text.back(), ' ');
}

TEST(WindowsErrorTest, Win32CodesBecomeHresults) {
    EXPECT_EQ(hresult_from_win32(5), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(hresult_from_win32(0x12345), static_cast<HRESULT>(0x80072345));
    EXPECT_EQ(hresult_from_win32(0), 0);
}

TEST(WindowsErrorTest, FullDisplayPutsTheCodeInParenthesesAfterTheMessage) {
    WindowsError access{hresult_from_win32(ERROR_ACCESS_DENIED), {}};
    std::string message = error_text(access);
    EXPECT_EQ(full_display(access), message + " (0x80070005)");
    // A code the system has no text for is shown alone.
    EXPECT_EQ(full_display(WindowsError{static_cast<HRESULT>(0xA0DE0001), {}}), "0xA0DE0001");
}

TEST(ErrorChainTest, ContextsAndCauseAreJoinedWithColons) {
    Error plain = Error::text("the hook thread stopped");
    EXPECT_EQ(plain.full(), "the hook thread stopped");

    Error chained =
        Error::windows("CreateWindowExW", WindowsError{static_cast<HRESULT>(0xA0DE0001), {}});
    EXPECT_EQ(chained.full(), "CreateWindowExW: 0xA0DE0001");
    EXPECT_EQ(std::move(chained).context("start-up").full(),
              "start-up: CreateWindowExW: 0xA0DE0001");
}

}  // namespace
}  // namespace tamrik::app
