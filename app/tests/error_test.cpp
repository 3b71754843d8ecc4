/*
 * Tests how errors become text: system messages for HRESULTs, Win32 codes turned into HRESULTs,
 * the code put in parentheses after a message, a sentence for codes without text, COM error
 * objects left on the thread, and chains of contexts joined with colons.
 */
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
    // Only the low 16 bits are kept, tagged with the Win32 facility and the failure bit; 0x12345
    // is masked to 0x2345 and so becomes 0x80072345.
    EXPECT_EQ(hresult_from_win32(5), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(hresult_from_win32(0x12345), static_cast<HRESULT>(0x80072345));
    // Zero, success, stays zero rather than becoming a failure.
    EXPECT_EQ(hresult_from_win32(0), 0);
}

TEST(WindowsErrorTest, FullDisplayPutsTheCodeInParenthesesAfterTheMessage) {
    WindowsError access{hresult_from_win32(ERROR_ACCESS_DENIED), {}};
    std::string message = error_text(access);
    // The code is written as eight upper-case hex digits after "0x".
    EXPECT_EQ(full_display(access), message + " (0x80070005)");
    // A code the system has no text for is shown alone.
    EXPECT_EQ(full_display(WindowsError{static_cast<HRESULT>(0xA0DE0001), {}}), "0xA0DE0001");
}

// A code the system has no text for, and no error object: the message is empty.
constexpr HRESULT WORDLESS = static_cast<HRESULT>(0xA0DE0001);

TEST(WindowsErrorTest, ASentenceForTheUserAlwaysNamesTheCause) {
    const std::string denied = error_text(WindowsError{E_ACCESSDENIED, {}});
    ASSERT_FALSE(denied.empty());
    struct Case {
        WindowsError error;
        std::string text;
    };
    const Case cases[] = {
        {WindowsError{WORDLESS, {}}, "Windows couldn't do it (0xA0DE0001)"},
        {WindowsError{E_ACCESSDENIED, {}}, denied},
        {WindowsError::described("couldn't read a frame"), "couldn't read a frame"},
    };
    // A code with no text gets a sentence around its code, a known code gets its system message,
    // and a described error keeps its own words.
    for (const auto& c : cases) EXPECT_EQ(error_text_or_code(c.error), c.text);
}

TEST(WindowsErrorTest, AnIgnoredFailureTakesItsErrorObjectAlong) {
    auto leave = [] {
        ICreateErrorInfo* create = nullptr;
        ASSERT_EQ(CreateErrorInfo(&create), S_OK);
        create->SetDescription(const_cast<wchar_t*>(L"left behind"));
        IErrorInfo* info = nullptr;
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        create->Release();
        // SetErrorInfo puts the object on this thread and takes its own reference, so releasing
        // info here leaves the object in place.
        SetErrorInfo(0, info);
        info->Release();
    };
    leave();
    // Success returns false and leaves the thread's error object alone, so a later error can still
    // take it.
    EXPECT_FALSE(quiet_failure(S_OK));
    EXPECT_EQ(error_text(WindowsError::from(WORDLESS)), "left behind") << "success keeps it";
    leave();
    // A failure returns true and takes the object with it, so nothing is left for the next error.
    EXPECT_TRUE(quiet_failure(E_FAIL));
    EXPECT_EQ(error_text(WindowsError::from(WORDLESS)), "") << "the next failure has no object";
}

TEST(ErrorChainTest, ContextsAndCauseAreJoinedWithColons) {
    Error plain = Error::text("the hook thread stopped");
    EXPECT_EQ(plain.full(), "the hook thread stopped");

    Error chained =
        Error::windows("CreateWindowExW", WindowsError{static_cast<HRESULT>(0xA0DE0001), {}});
    EXPECT_EQ(chained.full(), "CreateWindowExW: 0xA0DE0001");
    // Each context is put in front of what is already there, so the newest context comes first.
    EXPECT_EQ(std::move(chained).context("start-up").full(),
              "start-up: CreateWindowExW: 0xA0DE0001");
}

}  // namespace
}  // namespace tamrik::app
