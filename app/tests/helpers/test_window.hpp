#pragma once
// A hidden popup window of the test's thread, of its own class, destroyed with the object.

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tamrik::testing {

struct TestWindow {
    TestWindow(const wchar_t* class_name, WNDPROC procedure, DWORD ex_style) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = class_name;
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(ex_style, class_name, L"test", WS_POPUP, 0, 0, 1, 1, nullptr,
                               nullptr, wc.hInstance, nullptr);
    }
    ~TestWindow() { DestroyWindow(hwnd); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd = nullptr;
};

// Dispatches the window's messages until `done` holds or the time is up; whether it held.
inline bool pump_until(HWND window, const std::function<bool()>& done,
                       std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace tamrik::testing
