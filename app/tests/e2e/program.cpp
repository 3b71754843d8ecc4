#include "program.hpp"

#include <shellapi.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace tamrik::app::e2e {
namespace {

// The current environment with LOCALAPPDATA replaced.
std::vector<wchar_t> environment_with(const std::filesystem::path& local_app_data) {
    std::vector<wchar_t> block;
    wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* p = env; *p; p += std::wcslen(p) + 1) {
        if (_wcsnicmp(p, L"LOCALAPPDATA=", 13) == 0) continue;
        block.insert(block.end(), p, p + std::wcslen(p) + 1);
    }
    FreeEnvironmentStringsW(env);
    std::wstring mine = L"LOCALAPPDATA=" + local_app_data.wstring();
    block.insert(block.end(), mine.begin(), mine.end());
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// The build tree's path as this program sees it: under Wine, a Unix path lies on drive Z:.
std::filesystem::path reachable(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    if (!text.empty() && text[0] == L'/')
        return std::filesystem::path(L"Z:" + text).make_preferred();
    return path;
}

}  // namespace

Process::Process(const std::filesystem::path& built, const std::filesystem::path& local_app_data) {
    std::filesystem::path exe = reachable(built);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    auto env = environment_with(local_app_data);
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &startup, &info_))
        info_ = {};
}

Process::~Process() {
    if (!info_.hProcess) return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool Process::wait(std::chrono::milliseconds limit, DWORD* exit_code) const {
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return false;
    if (exit_code) GetExitCodeProcess(info_.hProcess, exit_code);
    return true;
}

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

HWND window_of(DWORD pid, const wchar_t* class_name) {
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, class_name, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(found, &owner);
        if (owner == pid) return found;
    }
    return nullptr;
}

bool tray_icon_exists(HWND owner) {
    NOTIFYICONDATAW data;
    std::memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    std::wcscpy(data.szTip, L"Tamrik: drag a file, then tap Shift, Ctrl or Alt");
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

}  // namespace tamrik::app::e2e
