// The file-system calls of saving outputs on Windows.

#include <windows.h>

#include <limits>

#include "os/files.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

std::expected<File, std::error_code> open_file(const fs::path& path, DWORD access,
                                               DWORD disposition, DWORD attributes) {
    const HANDLE h =
        CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return File(reinterpret_cast<std::intptr_t>(h));
}

}  // namespace

std::expected<File, std::error_code> sys_create_new(const fs::path& path) {
    return open_file(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN);
}

std::expected<File, std::error_code> sys_open_for_flush(const fs::path& path) {
    return open_file(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

std::error_code sys_write(File& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        constexpr std::size_t MOST = std::numeric_limits<DWORD>::max() / 2;
        const DWORD piece = static_cast<DWORD>(bytes.size() < MOST ? bytes.size() : MOST);
        DWORD done = 0;
        if (!WriteFile(handle_of(file), bytes.data(), piece, &done, nullptr)) return last_error();
        bytes = bytes.subspan(done);
    }
    return {};
}

std::error_code sys_flush_to_disk(File& file) {
    if (!FlushFileBuffers(handle_of(file))) return last_error();
    return {};
}

std::error_code sys_set_temporary(const fs::path& path, bool temporary) {
    const DWORD attributes =
        temporary ? FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(path.c_str(), attributes)) return last_error();
    return {};
}

std::error_code sys_set_hidden(const fs::path& path, bool hidden) {
    const DWORD now = GetFileAttributesW(path.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) return last_error();
    // Only what SetFileAttributesW may set is handed back to it.
    constexpr DWORD SETTABLE = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD wanted = hidden ? (now | FILE_ATTRIBUTE_HIDDEN) : (now & ~FILE_ATTRIBUTE_HIDDEN);
    wanted &= SETTABLE;
    if (wanted == (now & SETTABLE)) return {};
    if (!SetFileAttributesW(path.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL)) {
        return last_error();
    }
    return {};
}

std::error_code sys_move_no_replace(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return last_error();
    return {};
}

bool sys_entry_exists(const fs::path& path) {
    // Reads the entry itself: a link, even one whose target is missing, is an entry.
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

std::error_code sys_remove_file(const fs::path& path) {
    if (!DeleteFileW(path.c_str())) return last_error();
    return {};
}

std::error_code sys_create_directory(const fs::path& path) {
    if (!CreateDirectoryW(path.c_str(), nullptr)) return last_error();
    return {};
}

std::error_code sys_list_folder(const fs::path& folder, const ListEach& each) {
    WIN32_FIND_DATAW data;
    const std::wstring pattern = (folder / L"*").native();
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty folder has no entry at all, not even "." (a drive root).
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
        return last_error();
    }
    // An error ends a listing only when it repeats; FindNextFileW reads on after one it could
    // pass over.
    int failures = 0;
    for (bool more = true; more && failures < LISTING_FAILURES;) {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") each(folder / data.cFileName);
        while (failures < LISTING_FAILURES) {
            if (FindNextFileW(find, &data)) {
                failures = 0;
                break;
            }
            if (GetLastError() == ERROR_NO_MORE_FILES) {
                more = false;
                break;
            }
            ++failures;
            each(std::unexpected(last_error()));
        }
    }
    FindClose(find);
    return {};
}

void sys_close(std::intptr_t handle) noexcept { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

bool sys_already_exists(const std::error_code& code) {
    return code.category() == std::system_category() &&
           (code.value() == ERROR_ALREADY_EXISTS || code.value() == ERROR_FILE_EXISTS);
}

std::error_code sys_already_exists_error() {
    return {ERROR_ALREADY_EXISTS, std::system_category()};
}

bool busy_for_now(const std::error_code& code, bool folder) {
    if (code.category() != std::system_category()) return false;
    return code.value() == ERROR_SHARING_VIOLATION || code.value() == ERROR_LOCK_VIOLATION ||
           (folder && code.value() == ERROR_ACCESS_DENIED);
}

std::error_code busy_error() { return {ERROR_SHARING_VIOLATION, std::system_category()}; }

// A record is held by opening it with no sharing at all: no one else opens it while it is.
std::expected<File, std::error_code> hold_own_record(const fs::path& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return File(reinterpret_cast<std::intptr_t>(h));
}

std::expected<File, std::error_code> take_abandoned_record(const fs::path& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) return File();
        return std::unexpected(last_error());
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

std::expected<std::string, std::error_code> read_whole(File& file) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN)) {
        return std::unexpected(last_error());
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle_of(file), buffer, sizeof buffer, &got, nullptr)) {
            return std::unexpected(last_error());
        }
        if (got == 0) return content;
        content.append(buffer, got);
    }
}

std::error_code empty_file(File& file) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_of(file))) {
        return last_error();
    }
    return {};
}

std::error_code remove_record(File& file, const fs::path& path) {
    // Held with no sharing, it can only be deleted once closed.
    file.close();
    if (!DeleteFileW(path.c_str())) return last_error();
    return {};
}

}  // namespace tamrik::os
