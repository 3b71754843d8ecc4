/*
 * Builds the NOTIFYICONDATAW records for the tray icon and its balloons. Every record carries the
 * same window and TRAY_ID, so NIM_ADD, NIM_MODIFY and NIM_DELETE all address one icon. "Start with
 * Windows" is the Run value under HKEY_CURRENT_USER: its presence means on. refresh_autostart only
 * corrects an existing value, and the tray menu adds or deletes it.
 */
#include "shell/tray.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "shell/environment.hpp"
#include "shell/messages.hpp"
#include "shell/version.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {
namespace {

// cbSize is set from sizeof, so the build stops if the headers give the struct a different size.
static_assert(sizeof(NOTIFYICONDATAW) == 976);

constexpr UINT TRAY_ID = 1;

// Zeroing the whole struct means each record sets only the fields that its flags name, and
// everything else stays zero.
NOTIFYICONDATAW icon_record(HWND window) {
    NOTIFYICONDATAW data;
    std::memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = TRAY_ID;
    return data;
}

// Cuts to at most N−1 units so that the terminator always fits. For example, a tip limit of 127 in
// a 128-unit array leaves one unit for the terminator.
template <std::size_t N>
void copy_cut(wchar_t (&dest)[N], std::string_view text, std::size_t units) {
    std::wstring w = cut_units(to_wide(text), std::min(units, N - 1));
    std::copy(w.begin(), w.end(), dest);
    dest[w.size()] = L'\0';
}

// Tries icon resource 1 at the small-icon size and falls back to the system's application icon.
HICON tray_icon_image() {
    int s = GetSystemMetrics(SM_CXSMICON);
    if (HMODULE module = GetModuleHandleW(nullptr)) {
        if (auto icon = static_cast<HICON>(
                LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, s, s, LR_DEFAULTCOLOR)))
            return icon;
    }
    return LoadIconW(nullptr, IDI_APPLICATION);
}

// The byte count includes the terminator, for example 30 characters give 62 bytes. A failed write
// is not reported.
void write_run_value(const std::wstring& command) {
    RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE, REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

NOTIFYICONDATAW tray_icon_record(HWND window) {
    NOTIFYICONDATAW data = icon_record(window);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY;
    data.hIcon = tray_icon_image();
    copy_cut(data.szTip, TRAY_TIP, 127);
    return data;
}

NOTIFYICONDATAW balloon_record(HWND window, std::string_view title, std::string_view text,
                               bool error) {
    NOTIFYICONDATAW data = icon_record(window);
    data.uFlags = NIF_INFO;
    copy_cut(data.szInfoTitle, title, BALLOON_TITLE_UNITS);
    copy_cut(data.szInfo, text, BALLOON_TEXT_UNITS);
    data.dwInfoFlags = error ? NIIF_ERROR : NIIF_INFO;
    return data;
}

HMENU tray_menu(bool autostart) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, to_wide(std::string("Tamrik ") + VERSION).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (autostart ? MF_CHECKED : 0), MENU_AUTOSTART,
                L"Start with Windows");
    AppendMenuW(menu, MF_STRING, MENU_QUIT, L"Quit Tamrik");
    return menu;
}

BOOL add_tray_icon(HWND window) {
    NOTIFYICONDATAW data = tray_icon_record(window);
    return Shell_NotifyIconW(NIM_ADD, &data);
}

void remove_tray_icon(HWND window) {
    NOTIFYICONDATAW data = icon_record(window);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

void show_balloon(HWND window, std::string_view title, std::string_view text, bool error) {
    NOTIFYICONDATAW data = balloon_record(window, title, text, error);
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

// The quotes keep a path with spaces as one program name when Windows runs the command.
std::optional<std::wstring> autostart_command() {
    auto exe = executable_path();
    if (!exe) return std::nullopt;
    return L"\"" + exe->wstring() + L"\"";
}

std::optional<std::vector<wchar_t>> read_run_value() {
    std::vector<wchar_t> buffer(1024, L'\0');
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    // Without RRF_NOEXPAND a REG_EXPAND_SZ value would be expanded and pass as REG_SZ.
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE, RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr,
                     buffer.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // On success `bytes` holds the stored size including the terminator. A value longer than the
    // 1024-unit buffer fails the read and counts as no value.
    buffer.resize(std::min<std::size_t>(bytes / 2, 1024));
    return buffer;
}

// `stored` includes its terminator. For example, a 20-unit command matches only a 21-unit value
// whose last unit is L'\0'.
bool run_value_differs(std::span<const wchar_t> stored, std::wstring_view command) {
    if (stored.size() != command.size() + 1) return true;
    return !std::equal(command.begin(), command.end(), stored.begin()) || stored.back() != L'\0';
}

// Rewrites only a value that already exists, so this never turns autostart on. It brings the
// stored command back in line with the executable's current path.
void refresh_autostart() {
    auto stored = read_run_value();
    if (!stored) return;
    auto command = autostart_command();
    if (!command) return;
    if (run_value_differs(*stored, *command)) write_run_value(*command);
}

void on_tray_notification(HWND window, LPARAM lparam) {
    UINT note = LOWORD(lparam);
    if (note != WM_CONTEXTMENU && note != WM_LBUTTONUP && note != WM_RBUTTONUP) return;
    bool autostart = read_run_value().has_value();
    HMENU menu = tray_menu(autostart);
    if (!menu) return;
    POINT cursor{0, 0};
    if (!GetCursorPos(&cursor)) cursor = {0, 0};
    // Bringing the window to the foreground lets the menu close when the user clicks elsewhere.
    SetForegroundWindow(window);
    // With TPM_RETURNCMD the chosen id comes back here instead of as WM_COMMAND, and 0 means the
    // menu was dismissed. The grayed version item also has id 0, so it can never be chosen.
    auto chosen =
        static_cast<UINT_PTR>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                             cursor.x, cursor.y, 0, window, nullptr));
    DestroyMenu(menu);
    if (chosen == MENU_QUIT) {
        DestroyWindow(window);
    } else if (chosen == MENU_AUTOSTART) {
        // The toggle acts on the state read before the menu was shown.
        if (autostart) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE);
        } else if (auto command = autostart_command()) {
            write_run_value(*command);
        }
    }
}

}  // namespace tamrik::app
