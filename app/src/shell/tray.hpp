#pragma once
// The tray icon, its balloons and menu, and the start-with-Windows value.

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamrik::app {

inline constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t RUN_VALUE[] = L"Tamrik";
inline constexpr std::string_view TRAY_TIP = "Tamrik: drag a file, then tap Shift, Ctrl or Alt";
inline constexpr std::size_t BALLOON_TITLE_UNITS = 63;
inline constexpr std::size_t BALLOON_TEXT_UNITS = 255;

// What Shell_NotifyIconW is given to add the icon: id 1, callback WM_TRAY, the executable's
// icon at the small-icon size (the stock one without it) and the tip.
NOTIFYICONDATAW tray_icon_record(HWND window);
// What it is given for a balloon: the texts cut to their fields, the error or the info icon.
NOTIFYICONDATAW balloon_record(HWND window, std::string_view title, std::string_view text,
                               bool error);
// The icon's menu: "Tamrik 0.5.0" greyed, a separator, "Start with Windows" (checked when
// `autostart`) and "Quit Tamrik".
HMENU tray_menu(bool autostart);
inline constexpr UINT_PTR MENU_QUIT = 1;
inline constexpr UINT_PTR MENU_AUTOSTART = 2;

// Adds the icon (id 1, callback WM_TRAY) owned by `window`; the result of Shell_NotifyIconW.
BOOL add_tray_icon(HWND window);
void remove_tray_icon(HWND window);
void show_balloon(HWND window, std::string_view title, std::string_view text, bool error);
// show_balloon, or what a test puts in its place.
using ShowBalloon =
    std::function<void(HWND window, std::string_view title, std::string_view text, bool error)>;

// The full path of the running executable in double quotes; none when it cannot be had.
std::optional<std::wstring> autostart_command();

// The REG_SZ Run value, as UTF-16 units with its terminating NUL, at most 1024; none when it is
// missing, of another type or longer.
std::optional<std::vector<wchar_t>> read_run_value();

// Whether the stored units (NUL included) differ from the command (NUL not included).
bool run_value_differs(std::span<const wchar_t> stored, std::wstring_view command);

// Writes the command when a Run value exists and holds something else.
void refresh_autostart();

// On WM_TRAY: the menu for the notifications that open it.
void on_tray_notification(HWND window, LPARAM lparam);

}  // namespace tamrik::app
