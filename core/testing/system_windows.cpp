/*
 * Answers the system helpers with Win32 calls, taking a Wine path where Windows behaves
 * differently there. HeldOpen keeps a real handle until released. make_link falls back to running
 * the Unix ln through Wine when the system makes no reparse point.
 */
#include <windows.h>

#include <string>

#include "tamrik/testing/system.hpp"

namespace tamrik::testing {

std::uint64_t link_count(const std::filesystem::path& path) {
    // Access 0 asks only for the file's metadata; a failure to open or to read the information
    // both give 0.
    const HANDLE h =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return read ? info.nNumberOfLinks : 0;
}

bool is_hidden(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing or unreadable entry counts as not hidden.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

HeldOpen::HeldOpen(const std::filesystem::path& path, Hold how) {
    const bool writing = how == Hold::ForWritingAlone;
    // ForWritingAlone shares nothing, so every other open of the file fails; the reading hold
    // shares read and write but not delete, so deleting or renaming the file fails while it is
    // held.
    const HANDLE h = CreateFileW(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                                 writing ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    // On failure the handle stays -1 and held() reports false.
    if (h != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(h);
}

void HeldOpen::release() {
    // Resetting to -1 makes a second release, such as the destructor's after an explicit one, do
    // nothing.
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

namespace {

bool is_reparse_point(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The Unix path of a Windows one, through Wine's own export; empty elsewhere.
std::string unix_path(const std::filesystem::path& path) {
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // The function is looked up by name, so on Windows without Wine it is absent and the result is
    // empty.
    const auto to_unix =
        kernel ? reinterpret_cast<ToUnix>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
               : nullptr;
    if (!to_unix) return {};
    char* text = to_unix(path.c_str());
    if (!text) return {};
    std::string out = text;
    // The returned text is copied first, then freed with HeapFree on the process heap.
    HeapFree(GetProcessHeap(), 0, text);
    return out;
}

// Runs `command` and waits for it; false when it could not start or failed.
bool run(std::wstring command) {
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, which is why `command` is taken by value and
    // passed as a mutable buffer.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &start, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    // Waits at most 30 seconds and counts a timeout as failure; the exit code starts at 1, so a
    // code that cannot be read also fails.
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return ended && code == 0;
}

std::wstring widen(const std::string& text) {
    // The first call measures the wide length and the second fills it; empty text gives an empty
    // string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const DWORD flags =
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
             ? SYMBOLIC_LINK_FLAG_DIRECTORY
             : 0) |
        0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // This counts as success only when the result is a reparse point, since a link that Wine shows
    // as the file itself is no link here.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && is_reparse_point(link)) {
        return true;
    }
    // Wine makes no link itself; a Unix program started from here does.
    const std::string from = unix_path(target);
    const std::string to = unix_path(link);
    if (from.empty() || to.empty()) return false;
    // start.exe with /unix runs the Unix program, and the paths are quoted so that they may hold
    // spaces.
    const std::wstring command = L"start.exe /wait /unix /bin/ln -s \"" + widen(from) + L"\" \"" +
                                 widen(to) + L"\"";
    if (!run(command)) return false;
    // Polls up to 100 times at 20 ms intervals, about 2 seconds, for the link to appear.
    for (int i = 0; i < 100 && GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(20);
    }
    // Wine shows a link to a folder as a reparse point, but one to a file as the file itself,
    // which no program there can tell from it: that is no link to test with, and goes again.
    if (is_reparse_point(link)) return true;
    // The link is removed from the Unix side, where it was made.
    run(L"start.exe /wait /unix /bin/rm -f \"" + widen(to) + L"\"");
    return false;
}

// Windows has no FIFO here, so this is always false.
bool make_fifo(const std::filesystem::path&) { return false; }

bool child_memory_limits_hold() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

}  // namespace tamrik::testing
