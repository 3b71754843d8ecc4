// Drives Tamrik from outside the way a user would, for the end-to-end tests and the headless
// demonstration: synthetic keys and pointer moves, and a real OLE drag of files.
//
// usage: drive_helper tap KEY
//        drive_helper type TEXT
//        drive_helper click X Y
//        drive_helper drag FILE... -- STEP...
// KEY: shift, ctrl, alt, escape, enter or ctrl+a (A with Ctrl held). TEXT is typed as characters
// into whatever has the keyboard focus. The drag steps run in order while the drag is held:
//   down X Y          press the left button at (X, Y)
//   move X Y          move the pointer
//   tap KEY           tap a key
//   wait-wheel        wait (at most 5 s) until the wheel window shows
//   wait-hidden       wait (at most 5 s) until the wheel window is hidden
//   card I N          move onto card I of a ring of N cards in the shown wheel
//   centre            move into the wheel's centre hole
//   wait-copy         wait (at most 5 s) until the target under the pointer accepts a copy:
//                     the wheel has seen the drag on a card
//   hold MS           stay put for MS milliseconds
//   up                release the button: the drag drops where the pointer is
// The drag's outcome is printed as "effect N" (N: the drop effect; 0 for a cancelled drag).
#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "file_drop_data.hpp"

namespace {

using namespace std::chrono_literals;

WORD key_code(std::wstring_view name) {
    if (name == L"shift") return VK_SHIFT;
    if (name == L"ctrl") return VK_CONTROL;
    if (name == L"alt") return VK_MENU;
    if (name == L"escape") return VK_ESCAPE;
    if (name == L"enter") return VK_RETURN;
    return 0;
}

bool type_text(std::wstring_view text) {
    std::vector<INPUT> keys;
    for (wchar_t unit : text) {
        INPUT key{};
        key.type = INPUT_KEYBOARD;
        key.ki.wScan = unit;
        key.ki.dwFlags = KEYEVENTF_UNICODE;
        keys.push_back(key);
        key.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        keys.push_back(key);
    }
    return SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)) == keys.size();
}

bool tap(WORD vk) {
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = vk;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, keys, sizeof(INPUT)) == 2;
}

// The drop effect that the target under the pointer last reported.
std::atomic<DWORD> FEEDBACK{DROPEFFECT_NONE};

// The pointer's place as the last step put it.
std::atomic<LONG> AT_X{0}, AT_Y{0};

void mouse(DWORD flags, LONG x, LONG y) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>(std::lround(x * 65535.0 / (GetSystemMetrics(SM_CXSCREEN) - 1)));
    in.mi.dy = static_cast<LONG>(std::lround(y * 65535.0 / (GetSystemMetrics(SM_CYSCREEN) - 1)));
    in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    SendInput(1, &in, sizeof in);
    AT_X = x;
    AT_Y = y;
}

// Waits while repeating the pointer's position: after about 100 ms without input Wine falls
// back on the X pointer, which synthetic input does not move.
void stay(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        mouse(0, AT_X, AT_Y);
        std::this_thread::sleep_for(30ms);
    }
}

// Moves in small steps, so that every window on the way sees the pointer pass.
void glide(LONG x, LONG y) {
    LONG x0 = AT_X, y0 = AT_Y;
    for (int i = 1; i <= 10; ++i) {
        mouse(0, x0 + (x - x0) * i / 10, y0 + (y - y0) * i / 10);
        std::this_thread::sleep_for(15ms);
    }
}

HWND shown_wheel() {
    HWND wheel = FindWindowW(L"Tamrik.Wheel", nullptr);
    return wheel && IsWindowVisible(wheel) ? wheel : nullptr;
}

// The ring's centre and scale from the wheel window's place: 320 s wide, centre 200 s down.
bool wheel_centre(double& cx, double& cy, double& s) {
    HWND wheel = shown_wheel();
    RECT r;
    if (!wheel || !GetWindowRect(wheel, &r)) return false;
    s = (r.right - r.left) / 320.0;
    cx = r.left + (r.right - r.left) / 2.0;
    cy = r.top + 200.0 * s;
    return true;
}

class Source final : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDropSource) {
            *out = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The button's state comes from the whole desktop's input: the key state that OLE passes is
    // this thread's, which never saw the press that went to the window under the pointer.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        if (escape) return DRAGDROP_S_CANCEL;
        if (GetAsyncKeyState(VK_LBUTTON) >= 0) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
        FEEDBACK = effect;
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
};

// Runs the steps on their own thread while the main thread sits in DoDragDrop.
bool run_steps(const std::vector<std::wstring>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::wstring& s = steps[i];
        auto number = [&](std::size_t k) {
            return i + k < steps.size() ? std::stol(steps[i + k]) : 0;
        };
        if (s == L"down") {
            mouse(0, number(1), number(2));
            mouse(MOUSEEVENTF_LEFTDOWN, number(1), number(2));
            i += 2;
        } else if (s == L"move") {
            glide(number(1), number(2));
            i += 2;
        } else if (s == L"tap") {
            tap(key_code(steps.at(i + 1)));
            i += 1;
        } else if (s == L"wait-wheel") {
            auto end = std::chrono::steady_clock::now() + 5s;
            while (!shown_wheel() && std::chrono::steady_clock::now() < end) stay(30ms);
            if (!shown_wheel()) {
                std::fputs("the wheel did not show\n", stderr);
                return false;
            }
        } else if (s == L"wait-hidden") {
            auto end = std::chrono::steady_clock::now() + 5s;
            while (shown_wheel() && std::chrono::steady_clock::now() < end) stay(30ms);
            if (shown_wheel()) {
                std::fputs("the wheel did not hide\n", stderr);
                return false;
            }
        } else if (s == L"wait-copy") {
            auto end = std::chrono::steady_clock::now() + 5s;
            while (!(FEEDBACK & DROPEFFECT_COPY) && std::chrono::steady_clock::now() < end)
                stay(30ms);
            if (!(FEEDBACK & DROPEFFECT_COPY)) {
                std::fputs("the wheel did not take the drag on a card\n", stderr);
                return false;
            }
        } else if (s == L"card" || s == L"centre") {
            double cx, cy, sc;
            if (!wheel_centre(cx, cy, sc)) {
                std::fputs("no wheel to move onto\n", stderr);
                return false;
            }
            if (s == L"card") {
                double n = static_cast<double>(number(2));
                double angle = number(1) * 2 * 3.14159265358979 / n - 3.14159265358979 / 2;
                glide(static_cast<LONG>(std::lround(cx + 98 * sc * std::cos(angle))),
                      static_cast<LONG>(std::lround(cy + 98 * sc * std::sin(angle))));
                i += 2;
            } else {
                glide(static_cast<LONG>(std::lround(cx)), static_cast<LONG>(std::lround(cy)));
            }
        } else if (s == L"hold") {
            stay(std::chrono::milliseconds(number(1)));
            i += 1;
        } else if (s == L"up") {
            mouse(MOUSEEVENTF_LEFTUP, AT_X, AT_Y);
        } else {
            std::fprintf(stderr, "unknown step %ls\n", s.c_str());
            return false;
        }
        stay(60ms);
    }
    return true;
}

int drag(std::vector<std::wstring> files, std::vector<std::wstring> steps) {
    if (FAILED(OleInitialize(nullptr))) return 1;
    tamrik::testing::FileDropData data(std::move(files));
    Source source;
    std::atomic<bool> ok{true};
    // DoDragDrop only starts its loop with the button down, so the first step comes first.
    std::size_t first = steps.size() >= 3 && steps[0] == L"down" ? 3 : 0;
    if (first) run_steps({steps.begin(), steps.begin() + 3});
    std::thread driver([&] {
        ok = run_steps({steps.begin() + static_cast<std::ptrdiff_t>(first), steps.end()});
        if (!ok) {
            tap(VK_ESCAPE);
            mouse(MOUSEEVENTF_LEFTUP, AT_X, AT_Y);
        }
    });
    DWORD effect = 0;
    ULONGLONG started = GetTickCount64();
    HRESULT hr =
        DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    std::fprintf(stderr, "the drag ended after %llu ms (0x%08lX)\n", GetTickCount64() - started,
                 static_cast<unsigned long>(hr));
    driver.join();
    std::printf("effect %lu\n", hr == DRAGDROP_S_DROP ? effect : 0ul);
    OleUninitialize();
    return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring_view(argv[1]) == L"tap") {
        WORD vk = key_code(argv[2]);
        if (vk && tap(vk)) return 0;
    }
    if (argc == 3 && std::wstring_view(argv[1]) == L"tap" &&
        std::wstring_view(argv[2]) == L"ctrl+a") {
        INPUT keys[4] = {};
        for (INPUT& k : keys) k.type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[3].ki.wVk = VK_CONTROL;
        keys[1].ki.wVk = keys[2].ki.wVk = 'A';
        keys[2].ki.dwFlags = keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
        return SendInput(4, keys, sizeof(INPUT)) == 4 ? 0 : 1;
    }
    if (argc == 3 && std::wstring_view(argv[1]) == L"type") return type_text(argv[2]) ? 0 : 1;
    if (argc == 4 && std::wstring_view(argv[1]) == L"click") {
        const LONG x = std::stol(argv[2]), y = std::stol(argv[3]);
        mouse(0, x, y);
        stay(60ms);
        // The press and release carry no move: Wine passes on even a move to the same place,
        // and one with the button down would drag a selection in a text field.
        INPUT buttons[2] = {};
        buttons[0].type = buttons[1].type = INPUT_MOUSE;
        buttons[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        buttons[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, buttons, sizeof(INPUT));
        stay(60ms);
        return 0;
    }
    if (argc >= 3 && std::wstring_view(argv[1]) == L"drag") {
        std::vector<std::wstring> files, steps;
        int i = 2;
        for (; i < argc && std::wstring_view(argv[i]) != L"--"; ++i) files.emplace_back(argv[i]);
        for (++i; i < argc; ++i) steps.emplace_back(argv[i]);
        return drag(std::move(files), std::move(steps));
    }
    std::fputs("usage: drive_helper tap KEY | drive_helper drag FILE... -- STEP...\n", stderr);
    return 2;
}
