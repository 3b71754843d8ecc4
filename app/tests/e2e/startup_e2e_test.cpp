/*
 * Starts the built program through Process, each test with its own temporary LOCALAPPDATA or none,
 * and checks from outside what it leaves behind. The checks cover its log lines and first-run
 * marker, its windows and tray icon, a second start leaving at once, a tapped Shift key being
 * logged, and a run without a log. Further checks cover the icon and manifest inside the program
 * file and how refresh_autostart treats the Run value in the current user's registry.
 */
#include <gtest/gtest.h>

#include "program.hpp"
#include "shell/tray.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app::e2e {
namespace {

using testing::TempDir;

TEST(StartupTest, FirstStartGreetsLogsAndSitsInTheTray) {
    TempDir dir;
    // A folder name with a space and a non-ASCII letter checks that the path reaches the program,
    // and its log, intact.
    auto local = dir.mkdir("Lokale Daten ä");
    auto log = local / L"Tamrik" / L"tamrik.log";
    Process first(TAMRIK_EXE, local);
    ASSERT_TRUE(first.started());
    // Waits up to the default 20 s for the start line, and prints the whole log if it never comes.
    ASSERT_TRUE(eventually([&] {
        return read_file(log).find("started v0.5.0, hooks installed\n") != std::string::npos;
    })) << read_file(log);
    EXPECT_TRUE(std::filesystem::exists(local / L"Tamrik" / L"first-run-done"));
    // The marker only has to exist, so it is empty.
    EXPECT_EQ(std::filesystem::file_size(local / L"Tamrik" / L"first-run-done"), 0u);

    HWND wheel = window_of(first.id(), L"Tamrik.Wheel");
    ASSERT_TRUE(wheel);
    // The wheel window exists from the start but stays hidden.
    EXPECT_FALSE(IsWindowVisible(wheel));
    EXPECT_TRUE(window_of(first.id(), L"Tamrik.Progress"));
    // The tray icon is keyed on the wheel window with id 1, so probing it with that window shows
    // the icon is there.
    EXPECT_TRUE(tray_icon_exists(wheel));

    // A second start tells the first one and leaves at once, without a line in the log.
    std::string before = read_file(log);
    {
        // The second process lives in its own scope, so its handles are closed before the log is
        // compared.
        Process second(TAMRIK_EXE, local);
        ASSERT_TRUE(second.started());
        DWORD code = 1;
        ASSERT_TRUE(second.wait(10s, &code));
        EXPECT_EQ(code, 0u);
    }
    // An unchanged log shows the second start wrote nothing.
    EXPECT_EQ(read_file(log), before);
    EXPECT_TRUE(tray_icon_exists(wheel));

    // Closing the wheel window ends the program and takes the icon away.
    PostMessageW(wheel, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(first.wait(10s, &code));
    EXPECT_EQ(code, 0u);
    // Once the program has ended, modifying the icon fails because it is gone.
    EXPECT_FALSE(tray_icon_exists(wheel));
}

TEST(StartupTest, KeysTappedOutsideADragAreLogged) {
    TempDir dir;
    auto local = dir.mkdir("local");
    auto log = local / L"Tamrik" / L"tamrik.log";
    Process app(TAMRIK_EXE, local);
    ASSERT_TRUE(
        eventually([&] { return read_file(log).find("hooks installed") != std::string::npos; }));
    // A key-down followed by a key-up of Shift makes one tap; SendInput returns how many of the
    // two events it injected.
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_SHIFT;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
    EXPECT_TRUE(eventually([&] {
        return read_file(log).find("key 0 tapped outside a drag (button down: false)\n") !=
               std::string::npos;
    })) << read_file(log);
}

TEST(StartupTest, WithoutLocalAppDataItRunsWithoutALog) {
    // An empty path removes LOCALAPPDATA from the child's environment entirely.
    Process app(TAMRIK_EXE, {});
    ASSERT_TRUE(app.started());
    HWND wheel = nullptr;
    ASSERT_TRUE(eventually([&] {
        // The window is kept outside the lambda so that it can be closed later.
        wheel = window_of(app.id(), L"Tamrik.Wheel");
        return wheel && tray_icon_exists(wheel);
    }));
    // A 500 ms wait that returns false means the process is still running.
    EXPECT_FALSE(app.wait(500ms)) << "it keeps running";
    PostMessageW(wheel, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(app.wait(10s, &code));
    EXPECT_EQ(code, 0u);
}

TEST(ProgramFileTest, CarriesItsIconAndAManifestForLongPaths) {
    // Loaded only as data and image resources, so none of the program's code runs; the path goes
    // through reachable for Wine.
    HMODULE exe = LoadLibraryExW(reachable(TAMRIK_EXE).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(exe);
    EXPECT_TRUE(FindResourceW(exe, MAKEINTRESOURCEW(1), RT_GROUP_ICON));
    HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_TRUE(manifest);
    const char* text = static_cast<const char*>(LockResource(LoadResource(exe, manifest)));
    // A resource isn't null-terminated, so its length comes from SizeofResource.
    std::string xml(text, SizeofResource(exe, manifest));
    EXPECT_NE(xml.find("<longPathAware"), std::string::npos) << xml;
    EXPECT_NE(xml.find("version=\"0.5.0.0\""), std::string::npos) << xml;
    FreeLibrary(exe);
}

// The Run value belongs to the whole sign-in, so these cases run one after another here, in the
// same program as the starts, which refresh it.
TEST(StartupTest, StartUpRewritesOnlyAStaleRunValue) {
    auto read = [] { return read_run_value(); };
    auto command = autostart_command();
    ASSERT_TRUE(command);
    // The byte count includes the terminating null at two bytes per unit; for example, L"ab" is
    // stored as 6 bytes.
    auto set = [](DWORD type, const std::wstring& text) {
        RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE, type, text.c_str(),
                        static_cast<DWORD>((text.size() + 1) * 2));
    };
    auto stored_text = [&]() -> std::optional<std::wstring> {
        auto v = read();
        if (!v) return std::nullopt;
        // Drops the final unit, the null that set writes, so the text compares equal to the
        // command.
        return std::wstring(v->begin(), v->end() - 1);
    };

    // Each case starts from a known state, here with no value at all.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE);
    refresh_autostart();
    EXPECT_FALSE(read()) << "no value is made when none exists";

    set(REG_SZ, L"\"C:\\old place\\tamrik.exe\"");
    refresh_autostart();
    // A REG_SZ naming another place counts as stale and is replaced by the current command.
    EXPECT_EQ(stored_text(), *command);

    set(REG_EXPAND_SZ, L"%ProgramFiles%\\tamrik.exe");
    refresh_autostart();
    // The value of another type is neither read nor rewritten. It is fetched raw with
    // RRF_NOEXPAND, so %ProgramFiles% stays unexpanded for the comparison.
    EXPECT_FALSE(read()) << "another type is not a Run value of ours";
    wchar_t expand[64] = {};
    DWORD bytes = sizeof expand;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE,
                           RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, expand, &bytes),
              ERROR_SUCCESS);
    EXPECT_STREQ(expand, L"%ProgramFiles%\\tamrik.exe");

    // 1100 units lies past the 1024-unit limit the read keeps.
    std::wstring long_value(1100, L'x');
    set(REG_SZ, long_value);
    refresh_autostart();
    EXPECT_FALSE(read()) << "a value longer than 1024 units is not read";

    // Cleans up so that the long test value isn't left in the sign-in's Run key.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE);
}

}  // namespace
}  // namespace tamrik::app::e2e
