#include "shell/startup.hpp"

#include <fmt/format.h>
#include <ole2.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/drop_target.hpp"
#include "shell/environment.hpp"
#include "shell/error.hpp"
#include "shell/fonts.hpp"
#include "shell/hooks.hpp"
#include "shell/log.hpp"
#include "shell/messages.hpp"
#include "shell/progress_window.hpp"
#include "shell/tray.hpp"
#include "shell/version.hpp"
#include "shell/wheel_window.hpp"
#include "tamrik/core/os.hpp"
#include "tamrik/core/save.hpp"
#include "win32/wide.hpp"

// kernel32 has it since Windows 10 1607; MinGW-w64 10's headers do not declare it.
extern "C" HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

namespace tamrik::app {

std::atomic<HWND> WHEEL_HWND{nullptr};
std::atomic<HWND> PROGRESS_HWND{nullptr};
thread_local HWND CUSTOM_HWND = nullptr;

namespace {

constexpr DWORD SHELL_EX_STYLE =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

void show_fatal(const Error& error) {
    std::string text = error.full();
    log(fmt::format("fatal: {}", text));
    MessageBoxW(nullptr, to_wide("Tamrik stopped because of an error:\n\n" + text).c_str(),
                L"Tamrik", MB_ICONERROR);
}

ATOM register_class(HINSTANCE module, WNDPROC proc, const wchar_t* name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = module;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
}

void greet_first_run(HWND wheel) {
    auto local = environment_path(L"LOCALAPPDATA");
    if (!local) return;
    std::filesystem::path folder = *local / L"Tamrik";
    std::filesystem::path marker = folder / L"first-run-done";
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (GetFileAttributesExW(marker.c_str(), GetFileExInfoStandard, &info)) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    CloseHandle(h);
    show_balloon(wheel, "Tamrik is running",
                 "Drag a file, then tap Shift, Ctrl or Alt before you let go. Right-click the "
                 "tray icon to start it with Windows.",
                 false);
}

// Saving's temporary items are listed in this run's record from now on, and what earlier runs
// that never finished left is removed on a thread of its own, so that thousands of parts of a
// stopped split don't hold up the start.
void take_care_of_temporaries() {
    auto local = environment_path(L"LOCALAPPDATA");
    if (!local) return;
    std::filesystem::path folder = *local / L"Tamrik" / L"temporaries";
    if (auto ec = keep_temporary_records(folder)) {
        log(fmt::format("temporary items are not recorded: {}", os::error_text(ec)));
    }
    try {
        std::thread([folder = std::move(folder)]() noexcept {
            SetThreadDescription(GetCurrentThread(), L"cleanup");
            const std::size_t removed = remove_abandoned_temporaries(folder);
            try {
                if (removed == 1) log("removed 1 temporary item an earlier run left");
                if (removed > 1) {
                    log(fmt::format("removed {} temporary items an earlier run left", removed));
                }
            } catch (...) {
                // Logging is best effort.
            }
        }).detach();
    } catch (const std::system_error& e) {
        log(fmt::format("no cleanup thread: {}", e.what()));
    }
}

// Without a module handle there is neither a progress window nor its fonts.
bool create_progress_window() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!module) return false;
    register_class(module, progress_wnd_proc, PROGRESS_WINDOW_CLASS);
    HWND progress = CreateWindowExW(SHELL_EX_STYLE | WS_EX_TRANSPARENT, PROGRESS_WINDOW_CLASS,
                                    L"Tamrik progress", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    module, nullptr);
    if (!progress) {
        log(fmt::format("progress card unavailable: {}", full_display(WindowsError::last())));
        return true;
    }
    PROGRESS_HWND.exchange(progress);
    return true;
}

void load_progress_fonts() {
    std::filesystem::path folder = fonts_folder();
    PROGRESS.regular = load_font(folder, "segoeui.ttf");
    PROGRESS.semibold = load_font(folder, "seguisb.ttf");
}

// Starts the thread "hooks" and waits for its report.
AppResult<void> start_hooks(HINSTANCE module) {
    HookReport report;
    auto reported = report.get_future();
    try {
        std::thread([report = std::move(report), module]() mutable {
            SetThreadDescription(GetCurrentThread(), L"hooks");
            hook_thread(std::move(report), module);
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(Error::text(e.what()).context("hook thread"));
    }
    try {
        if (auto failure = reported.get()) return std::unexpected(Error::text(*failure));
    } catch (const std::future_error&) {
        return std::unexpected(Error::text("the hook thread stopped"));
    }
    return {};
}

void message_loop() {
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) return;
        if (CUSTOM_HWND && msg.message == WM_KEYDOWN && msg.wParam == 0x41 &&
            GetKeyState(VK_CONTROL) < 0 && IsChild(CUSTOM_HWND, msg.hwnd)) {
            SendMessageW(msg.hwnd, EM_SETSEL, 0, -1);
            continue;
        }
        if (CUSTOM_HWND && IsDialogMessageW(CUSTOM_HWND, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// On a busy machine Wine has been seen to refuse the window it has just made
// (DRAGDROP_E_INVALIDHWND) for a moment: the registration is tried again for up to two seconds,
// with the window's messages handled meanwhile, before the refusal ends the start.
HRESULT register_drop_target(HWND wheel, IDropTarget* target) {
    constexpr int TRIES = 20;
    HRESULT hr = S_OK;
    for (int attempt = 1; attempt <= TRIES; ++attempt) {
        hr = RegisterDragDrop(wheel, target);
        if (SUCCEEDED(hr) || hr != DRAGDROP_E_INVALIDHWND || !IsWindow(wheel)) return hr;
        if (attempt == 1) {
            log(fmt::format("RegisterDragDrop refused the wheel window (0x{:08X}); trying again",
                            static_cast<std::uint32_t>(hr)));
        }
        const ULONGLONG until = GetTickCount64() + 100;
        MSG msg;
        while (GetTickCount64() < until) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(10);
        }
    }
    return hr;
}

// Start-up, the message loop and the shutdown after it; a failure before the loop is fatal.
AppResult<void> start_and_run() {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, INSTANCE_MUTEX);
    DWORD mutex_error = GetLastError();
    if (!mutex || mutex == INVALID_HANDLE_VALUE)
        return std::unexpected(
            Error::windows("CreateMutexW", WindowsError::from(hresult_from_win32(mutex_error))));
    if (mutex_error == ERROR_ALREADY_EXISTS) {
        if (HWND running = FindWindowW(WHEEL_WINDOW_CLASS, nullptr))
            PostMessageW(running, WM_ALREADY_RUNNING, 0, 0);
        return {};
    }
    if (HRESULT hr = OleInitialize(nullptr); FAILED(hr))
        return std::unexpected(Error::windows("OleInitialize", WindowsError::from(hr)));
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!module) return std::unexpected(Error::last("GetModuleHandleW"));
    if (!register_class(module, wheel_wnd_proc, WHEEL_WINDOW_CLASS))
        return std::unexpected(
            Error::text(fmt::format("RegisterClassExW failed: WIN32_ERROR({})", GetLastError())));
    HWND wheel = CreateWindowExW(SHELL_EX_STYLE, WHEEL_WINDOW_CLASS, L"Tamrik", WS_POPUP, 0, 0, 1,
                                 1, nullptr, nullptr, module, nullptr);
    if (!wheel) return std::unexpected(Error::last("CreateWindowExW"));
    WHEEL_HWND.exchange(wheel);

    std::optional<Font> font;
    if (environment_path(L"WINDIR")) {
        font = load_font(fonts_folder(), "seguisb.ttf");
        if (!font) font = load_font(fonts_folder(), "segoeui.ttf");
    }
    WheelState initial;
    initial.phase = WheelPhase::Hidden;
    initial.font = std::move(font);
    initial.hwnd = wheel;
    initial.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    WHEEL.fill(std::move(initial));

    auto* target = new WheelDropTarget();
    if (HRESULT hr = register_drop_target(wheel, target); FAILED(hr)) {
        target->Release();
        return std::unexpected(Error::windows("RegisterDragDrop", WindowsError::from(hr)));
    }
    add_tray_icon(wheel);
    refresh_autostart();
    if (create_progress_window()) load_progress_fonts();
    greet_first_run(wheel);
    if (auto hooks = start_hooks(module); !hooks) return hooks;
    // Only a start that got this far has a cleanup thread: one that failed ends with no thread
    // of its own still at work.
    take_care_of_temporaries();
    log(fmt::format("started v{}, hooks installed", VERSION));

    message_loop();

    RevokeDragDrop(wheel);
    OleUninitialize();
    target->Release();
    return {};
}

}  // namespace

void run_app() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (auto ran = start_and_run(); !ran) show_fatal(ran.error());
    // The process ends here without waiting for the threads still at work (jobs, the cleanup),
    // and without running the program's static destructors under them.
    ExitProcess(0);
}

}  // namespace tamrik::app
