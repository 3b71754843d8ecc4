/*
 * Tests the tray and autostart pieces. run_value_differs compares stored UTF-16 units, including
 * their terminating NUL, with the autostart command, which is the executable's path in quotes.
 * tray_icon_record and balloon_record fill NOTIFYICONDATAW for the icon and its balloons, with
 * balloon texts cut to fit by cut_units. tray_menu builds the four-item menu whose autostart check
 * follows its argument. to_wide and to_utf8 round-trip text and turn unpaired surrogates into
 * U+FFFD.
 */
#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "shell/environment.hpp"
#include "shell/messages.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {
namespace {

// The stored value as UTF-16 units, with a terminating NUL unless nul is false.
std::vector<wchar_t> units(std::wstring_view text, bool nul = true) {
    std::vector<wchar_t> v(text.begin(), text.end());
    if (nul) v.push_back(L'\0');
    return v;
}

// Only the exact units plus their NUL count as unchanged; a missing NUL, one extra unit, a change
// of case or an empty value all differ.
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
    // The command must hold no embedded NUL, since the stored value carries its own terminator.
    EXPECT_EQ(command->find(L'\0'), std::wstring::npos);
}

TEST(TrayRecordTest, TheIconAndItsBalloonsAsShellNotifyIconTakesThem) {
    // The handle is only copied into the records, never used as a window.
    const HWND owner = reinterpret_cast<HWND>(std::uintptr_t{0x1234});
    const NOTIFYICONDATAW icon = tray_icon_record(owner);
    EXPECT_EQ(icon.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(icon.hWnd, owner);
    EXPECT_EQ(icon.uID, 1u);
    EXPECT_EQ(icon.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(icon.uCallbackMessage, static_cast<UINT>(WM_TRAY));
    EXPECT_TRUE(icon.hIcon);
    EXPECT_EQ(to_utf8(icon.szTip), TRAY_TIP);

    // A balloon sets only NIF_INFO, carries no icon, and picks its icon flag from error. The 300
    // letters plus ü are cut to the first 255 units, which drops the ü and leaves room for the NUL
    // in the 256-unit szInfo.
    for (const bool error : {false, true}) {
        const NOTIFYICONDATAW balloon =
            balloon_record(owner, "Couldn't finish", std::string(300, 'x') + "ü", error);
        EXPECT_EQ(balloon.cbSize, sizeof(NOTIFYICONDATAW));
        EXPECT_EQ(balloon.hWnd, owner);
        EXPECT_EQ(balloon.uID, 1u);
        EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
        EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(error ? NIIF_ERROR : NIIF_INFO));
        EXPECT_EQ(std::wstring(balloon.szInfoTitle), L"Couldn't finish");
        EXPECT_EQ(std::wstring(balloon.szInfo), std::wstring(255, L'x'));
        EXPECT_FALSE(balloon.hIcon);
    }
}

TEST(TrayMenuTest, VersionSeparatorStartWithWindowsAndQuit) {
    for (const bool autostart : {false, true}) {
        HMENU menu = tray_menu(autostart);
        ASSERT_TRUE(menu);
        ASSERT_EQ(GetMenuItemCount(menu), 4);
        // Reads item at by position: up to 63 units into a 64-unit buffer, with its type, state
        // and id.
        const auto item = [&](UINT at) {
            wchar_t text[64] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 63;
            EXPECT_TRUE(GetMenuItemInfoW(menu, at, TRUE, &info));
            return std::tuple(to_utf8(text), info.fType, info.fState, info.wID);
        };
        const auto [version, version_type, version_state, version_id] = item(0);
        EXPECT_EQ(version, "Tamrik 0.5.0");
        EXPECT_TRUE(version_state & MFS_GRAYED);
        EXPECT_TRUE(std::get<1>(item(1)) & MFT_SEPARATOR);
        const auto [start, start_type, start_state, start_id] = item(2);
        EXPECT_EQ(start, "Start with Windows");
        // The autostart item is checked exactly when tray_menu was passed true.
        EXPECT_EQ((start_state & MFS_CHECKED) != 0, autostart);
        EXPECT_EQ(start_id, MENU_AUTOSTART);
        const auto [quit, quit_type, quit_state, quit_id] = item(3);
        EXPECT_EQ(quit, "Quit Tamrik");
        EXPECT_EQ(quit_id, MENU_QUIT);
        EXPECT_FALSE(quit_state & (MFS_GRAYED | MFS_CHECKED));
        DestroyMenu(menu);
    }
}

TEST(BalloonTextTest, TextsAreCutInUtf16Units) {
    // The title limit is 63 units and the text limit 255.
    EXPECT_EQ(cut_units(std::wstring(70, L'a'), BALLOON_TITLE_UNITS).size(), 63u);
    EXPECT_EQ(cut_units(std::wstring(300, L'b'), BALLOON_TEXT_UNITS).size(), 255u);
    EXPECT_EQ(cut_units(L"short", BALLOON_TITLE_UNITS), L"short");
    // 62 letters and a character outside the BMP: the cut falls between its two units.
    std::wstring title = to_wide(std::string(62, 'x') + "\U0001F600");
    ASSERT_EQ(title.size(), 64u);
    std::wstring cut = cut_units(title, BALLOON_TITLE_UNITS);
    EXPECT_EQ(cut.size(), 63u);
    // The cut counts units, not characters, so a surrogate pair can be split, leaving its high
    // half as the last unit.
    EXPECT_EQ(cut.back(), wchar_t(0xD83D));
}

TEST(WideTextTest, RoundTripsAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(to_utf8(to_wide("Grüße, фото, 😀")), "Grüße, фото, 😀");
    // An unpaired surrogate, high or low, becomes U+FFFD while the letters around it are kept.
    EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\uFFFDb");
    EXPECT_EQ(to_utf8(std::wstring{wchar_t(0xDC00)}), "\uFFFD");
}

}  // namespace
}  // namespace tamrik::app
