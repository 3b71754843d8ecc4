#pragma once
// The "Tamrik.Progress" window: a click-through layered window at the bottom right of the
// primary monitor's work area that shows the running jobs.

#include <windows.h>

namespace tamrik::app {

LRESULT CALLBACK progress_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tamrik::app
