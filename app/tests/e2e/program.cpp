/*
 * Starts the built program for end-to-end tests and watches it from outside. Process launches it
 * with a copy of the current environment in which LOCALAPPDATA is replaced or dropped, and kills
 * it when the object goes if it is still running. run_to_end instead runs it with arguments and
 * collects what it writes to standard output and error through one pipe. Every launch first passes
 * the path through reachable, so Unix paths work under Wine. The remaining helpers poll a
 * condition, read a file whole, find a process's top-level window by class, probe the tray icon,
 * and under Wine copy fonts into the Windows fonts folder.
 */
#include "program.hpp"

#include "shell/file_actions.hpp"

#include <shellapi.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

namespace tamrik::app::e2e {
namespace {

// The current environment with LOCALAPPDATA replaced, or left out for an empty path.
std::vector<wchar_t> environment_with(const std::filesystem::path& local_app_data) {
    std::vector<wchar_t> block;
    wchar_t* env = GetEnvironmentStringsW();
    // The block is a run of "name=value" strings, each ending in a null and closed by one more
    // null; the loop stops on that empty string and copies each entry with its own terminator.
    for (const wchar_t* p = env; *p; p += std::wcslen(p) + 1) {
        // Thirteen is the length of "LOCALAPPDATA=" and the match ignores case, so the variable is
        // dropped however it is spelt. A longer name such as LOCALAPPDATAX is kept, because its
        // thirteenth unit isn't '='.
        if (_wcsnicmp(p, L"LOCALAPPDATA=", 13) == 0) continue;
        block.insert(block.end(), p, p + std::wcslen(p) + 1);
    }
    FreeEnvironmentStringsW(env);
    // An empty path leaves the variable out altogether rather than setting it to an empty value.
    if (!local_app_data.empty()) {
        std::wstring mine = L"LOCALAPPDATA=" + local_app_data.wstring();
        block.insert(block.end(), mine.begin(), mine.end());
        block.push_back(L'\0');
    }
    // This second null closes the whole block.
    block.push_back(L'\0');
    return block;
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // The export is looked up by name in the loaded ntdll; finding it is what marks a run under
    // Wine.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

std::filesystem::path reachable(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    if (!text.empty() && text[0] == L'/')
        return std::filesystem::path(L"Z:" + text).make_preferred();
    return path;
}

Process::Process(const std::filesystem::path& built, const std::filesystem::path& local_app_data) {
    std::filesystem::path exe = reachable(built);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The command line holds only the quoted program path, so a folder with spaces still reaches
    // the program as one first argument.
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    auto env = environment_with(local_app_data);
    // CREATE_UNICODE_ENVIRONMENT is needed because the block is made of wchar_t, and no handles
    // are inherited. On failure info_ is zeroed, so started() reports false and the destructor
    // does nothing.
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &startup, &info_))
        info_ = {};
}

Process::~Process() {
    if (!info_.hProcess) return;
    // A zero timeout only checks the state, so a process that already ended is not terminated;
    // only its handles are closed.
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(info_.hProcess, 1);
        // Waits up to five seconds for the kill to take effect before the handles are closed.
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool Process::wait(std::chrono::milliseconds limit, DWORD* exit_code) const {
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return false;
    // The exit code is written only when the process ended within the limit.
    if (exit_code) GetExitCodeProcess(info_.hProcess, exit_code);
    return true;
}

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // Checks every 20 ms until the deadline. The extra call after the loop lets a condition that
    // came true during the final sleep still count, and a zero limit calls ready exactly once.
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty string, so a search of a log not yet written
    // simply fails.
    return {std::istreambuf_iterator<char>(in), {}};
}

HWND window_of(DWORD pid, const wchar_t* class_name) {
    HWND found = nullptr;
    // Passing the last hit as the window to start after walks the top-level windows of the class
    // one by one, until one belongs to pid.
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
    // NIM_MODIFY fails unless an icon with this window and id exists; when it succeeds, it also
    // sets the icon's tip to this text.
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

ProgramRun run_to_end(const std::filesystem::path& built, const std::vector<std::wstring>& args,
                      std::chrono::milliseconds limit) {
    ProgramRun run;
    std::filesystem::path exe = reachable(built);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
    // Only the write end may reach the child; the read end stays with this process.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring command = quote_argument(exe.wstring());
    for (const auto& a : args) command += L" " + quote_argument(a);
    PROCESS_INFORMATION info{};
    // Inheritance must be on here, or the write end couldn't reach the child as its output and
    // error.
    bool started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &info);
    // Closing this process's copy at once leaves the child as the only writer, so ReadFile ends
    // once the child and anything holding its handles have exited.
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        // On a failed start the result keeps ended false, exit code 1 and no output.
        return run;
    }
    // The pipe is drained while the program runs, so that it never blocks on a full pipe.
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got)
            run.output.append(buffer, got);
    });
    run.ended =
        WaitForSingleObject(info.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    // A program past its limit is killed with exit code 1 and given five seconds to go.
    if (!run.ended) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 5000);
    }
    GetExitCodeProcess(info.hProcess, &run.exit_code);
    // The reader appends to run.output by reference, so it must be joined before the result is
    // returned.
    reader.join();
    CloseHandle(read_end);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return run;
}

void provide_fonts() {
    if (!under_wine()) return;
    wchar_t windir[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"WINDIR", windir, MAX_PATH);
    // Zero means WINDIR is unset; a value of at least MAX_PATH is the size the text would need, so
    // it didn't fit the buffer.
    if (n == 0 || n >= MAX_PATH) return;
    std::filesystem::path fonts = std::filesystem::path(windir) / L"Fonts";
    const std::filesystem::path dejavu = L"Z:\\usr\\share\\fonts\\truetype\\dejavu";
    const std::pair<const wchar_t*, const wchar_t*> faces[] = {
        {L"DejaVuSans.ttf", L"segoeui.ttf"}, {L"DejaVuSans-Bold.ttf", L"seguisb.ttf"}};
    std::error_code ec;
    std::filesystem::create_directories(fonts, ec);
    // Errors land in ec and are ignored, and skip_existing keeps fonts already in place, so
    // calling this again changes nothing.
    for (const auto& [from, to] : faces)
        std::filesystem::copy_file(dejavu / from, fonts / to,
                                   std::filesystem::copy_options::skip_existing, ec);
}

}  // namespace tamrik::app::e2e
