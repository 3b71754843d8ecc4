#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include "shell/environment.hpp"
#include "shell/wide.hpp"

namespace tamrik::app {
namespace {

std::vector<wchar_t> units(std::wstring_view text, bool nul = true) {
    std::vector<wchar_t> v(text.begin(), text.end());
    if (nul) v.push_back(L'\0');
    return v;
}

TEST(RunValueTest, OnlyTheSameUnitsWithTheirNulLeaveTheValueAlone) {
    const std::wstring command = L"\"C:\\Program Files\\Tamrik\\tamrik.exe\"";
    struct Case {
        std::vector<wchar_t> stored;
        bool differs;
    };
    const Case cases[] = {
        {units(command), false},
        {units(command, false), true},              // no NUL stored
        {units(L"\"C:\\Old\\tamrik.exe\""), true},  // another path
        {units(command + L" "), true},              // one unit longer
        {units(L"\"C:\\Program Files\\Tamrik\\tamrik.exE\""), true},
        {units(L""), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_value_differs(c.stored, command), c.differs)
            << to_utf8(std::wstring(c.stored.begin(), c.stored.end()));
}

TEST(RunValueTest, TheCommandIsTheExecutablesPathInQuotes) {
    auto command = autostart_command();
    ASSERT_TRUE(command);
    auto exe = executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(*command, L"\"" + exe->wstring() + L"\"");
    EXPECT_EQ(command->find(L'\0'), std::wstring::npos);
}

TEST(BalloonTextTest, TextsAreCutInUtf16Units) {
    EXPECT_EQ(cut_units(std::wstring(70, L'a'), BALLOON_TITLE_UNITS).size(), 63u);
    EXPECT_EQ(cut_units(std::wstring(300, L'b'), BALLOON_TEXT_UNITS).size(), 255u);
    EXPECT_EQ(cut_units(L"short", BALLOON_TITLE_UNITS), L"short");
    // 62 letters and a character outside the BMP: the cut falls between its two units.
    std::wstring title = to_wide(std::string(62, 'x') + "\U0001F600");
    ASSERT_EQ(title.size(), 64u);
    std::wstring cut = cut_units(title, BALLOON_TITLE_UNITS);
    EXPECT_EQ(cut.size(), 63u);
    EXPECT_EQ(cut.back(), wchar_t(0xD83D));
}

TEST(WideTextTest, RoundTripsAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(to_utf8(to_wide("Grüße, фото, 😀")), "Grüße, фото, 😀");
    EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\uFFFDb");
    EXPECT_EQ(to_utf8(std::wstring{wchar_t(0xDC00)}), "\uFFFD");
}

}  // namespace
}  // namespace tamrik::app
