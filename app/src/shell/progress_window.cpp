#include "shell/progress_window.hpp"

#include "shell/messages.hpp"

namespace tamrik::app {

LRESULT CALLBACK progress_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_JOBS_CHANGED) return 0;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace tamrik::app
