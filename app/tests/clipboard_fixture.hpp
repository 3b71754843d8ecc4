#pragma once
// For tests that use the clipboard: a hidden window to own it, a session-wide lock so that
// test processes running side by side take turns, and a look at the clipboard from another
// process.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app::clipboard_testing {

// What clipboard_helper saw, as it wrote it.
struct SeenClipboard {
    std::vector<std::string> files;
    std::string effect;  // "none" or the number
    std::string text;    // "none" when there is no text
};

inline SeenClipboard parse_seen(const std::string& report) {
    SeenClipboard seen;
    std::size_t at = 0;
    auto line = [&] {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        std::string l = report.substr(at, end - at);
        at = end + 1;
        return l;
    };
    std::size_t n = std::stoul(line().substr(6));  // "files N"
    for (std::size_t i = 0; i < n; ++i) seen.files.push_back(line().substr(5));
    seen.effect = line().substr(7);
    std::string text = line().substr(5);
    seen.text = text == "none" ? text : report.substr(at, std::stoul(text));
    return seen;
}

// A build tree's path as a Windows program sees it: under Wine, a Unix path lies on drive Z:.
inline std::filesystem::path windows_path_of(std::wstring text) {
    if (!text.empty() && text[0] == L'/') text = L"Z:" + text;
    return std::filesystem::path(text).make_preferred();
}

// Runs clipboard_helper with the arguments and waits (at most 20 s) for its exit code.
inline DWORD run_clipboard_helper(const std::wstring& arguments, HANDLE* process_out = nullptr) {
    std::wstring line =
        L"\"" + windows_path_of(CLIPBOARD_HELPER_EXE).wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 1000;
    CloseHandle(info.hThread);
    if (process_out) {
        *process_out = info.hProcess;
        return 0;
    }
    DWORD code = 1001;
    if (WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    else
        TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    return code;
}

class ClipboardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        lock_ = CreateMutexW(nullptr, FALSE, L"Tamrik.Tests.Clipboard");
        ASSERT_TRUE(lock_);
        DWORD waited = WaitForSingleObject(lock_, 120000);
        ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
        locked_ = true;
        window_ = CreateWindowExW(0, L"STATIC", L"clipboard owner", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_TRUE(window_);
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
        if (locked_) ReleaseMutex(lock_);
        if (lock_) CloseHandle(lock_);
    }

    // What another process finds on the clipboard now.
    SeenClipboard seen() {
        auto out = dir_ / "seen.txt";
        EXPECT_EQ(run_clipboard_helper(L"read \"" + out.wstring() + L"\""), 0u);
        std::ifstream in(out, std::ios::binary);
        std::string report{std::istreambuf_iterator<char>(in), {}};
        if (report.empty()) return {};
        return parse_seen(report);
    }

    HWND window_ = nullptr;
    testing::TempDir dir_;

private:
    HANDLE lock_ = nullptr;
    bool locked_ = false;
};

}  // namespace tamrik::app::clipboard_testing
