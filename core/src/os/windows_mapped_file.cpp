// Mapped inputs on Windows: a read-only view of the whole file, through a handle that shares the
// file for reading alone.

#include <windows.h>

#include "os/mapped_file.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

namespace {
std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }
HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

std::error_code folder_error() { return std::make_error_code(std::errc::is_a_directory); }

}  // namespace

std::expected<File, std::error_code> open_to_read(const fs::path& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const std::error_code failure = last_error();
        // A folder opens only with backup semantics; without them it is access denied.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return std::unexpected(folder_error());
        }
        return std::unexpected(failure);
    }
    File file(reinterpret_cast<std::intptr_t>(h));
    // A device's name (NUL, COM1) or a pipe's opens as well as a file's.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        return std::unexpected(std::make_error_code(std::errc::not_supported));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::unexpected(folder_error());
    }
    return file;
}

bool open_elsewhere(const std::error_code& code) {
    return code.category() == std::system_category() &&
           (code.value() == ERROR_SHARING_VIOLATION || code.value() == ERROR_LOCK_VIOLATION);
}

std::expected<std::uint64_t, std::error_code> size_of(const File& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(file), &size)) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<const std::uint8_t*, std::error_code> map_view(const File& file, std::uint64_t) {
    // The view keeps the mapping alive; the mapping's own handle is not needed after it.
    const HANDLE mapping =
        CreateFileMappingW(handle_of(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return std::unexpected(last_error());
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const std::error_code failure = view ? std::error_code() : last_error();
    CloseHandle(mapping);
    if (!view) return std::unexpected(failure);
    return static_cast<const std::uint8_t*>(view);
}

void unmap_view(const std::uint8_t* data, std::uint64_t) noexcept { UnmapViewOfFile(data); }

}  // namespace tamrik::os
