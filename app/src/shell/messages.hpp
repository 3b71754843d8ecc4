#pragma once
// The shell's private window messages and the process-wide handles of its two windows.

#include <windows.h>

#include <atomic>

namespace tamrik::app {

// To the wheel window.
inline constexpr UINT WM_SHOW_WHEEL = WM_APP + 1;       // wParam: key code 0 Shift, 1 Ctrl, 3 Alt
inline constexpr UINT WM_DRAG_RELEASED = WM_APP + 2;    // arms the release timer
inline constexpr UINT WM_JOB_DONE = WM_APP + 3;         // lParam: JobDone*
inline constexpr UINT WM_TRAY = WM_APP + 4;             // lParam low word: the notification
inline constexpr UINT WM_HIDE_WHEEL = WM_APP + 5;       // Escape during a drag
inline constexpr UINT WM_KEY_TAPPED = WM_APP + 6;       // wParam: key code, +16 with a button down
inline constexpr UINT WM_FILE_ACTION = WM_APP + 7;      // lParam: FileActionRequest*
inline constexpr UINT WM_OPEN_CUSTOM = WM_APP + 8;      // lParam: CustomRequest*
inline constexpr UINT WM_ALREADY_RUNNING = WM_APP + 9;  // from a second instance
// To the progress window.
inline constexpr UINT WM_JOBS_CHANGED = WM_APP + 1;

// Not PROGRESS_CLASS: commctrl.h defines that name as a macro.
inline constexpr wchar_t WHEEL_WINDOW_CLASS[] = L"Tamrik.Wheel";
inline constexpr wchar_t PROGRESS_WINDOW_CLASS[] = L"Tamrik.Progress";

// Set once at start-up, read by the other threads.
extern std::atomic<HWND> WHEEL_HWND;
extern std::atomic<HWND> PROGRESS_HWND;

// Posts a message that carries `record` in its lParam; the receiver frees it, or, when the post
// fails, it is freed here.
template <class Record>
bool post_record(HWND window, UINT message, Record* record) {
    if (window && PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(record))) return true;
    delete record;
    return false;
}

}  // namespace tamrik::app
