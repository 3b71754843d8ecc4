#include <windows.h>

#include "tamrik/testing/system.hpp"

namespace tamrik::testing {

std::uint64_t link_count(const std::filesystem::path& path) {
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
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

HeldOpen::HeldOpen(const std::filesystem::path& path, Hold how) {
    const bool writing = how == Hold::ForWritingAlone;
    const HANDLE h = CreateFileW(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                                 writing ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(h);
}

void HeldOpen::release() {
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool make_fifo(const std::filesystem::path&) { return false; }

bool child_memory_limits_hold() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

}  // namespace tamrik::testing
