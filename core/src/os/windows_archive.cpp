// The file-system calls of zipping and extracting on Windows.

#include <windows.h>

#include <limits>

#include "os/archive_files.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr DWORD NAME_SURROGATE = 0x20000000;

// The reparse tag of the entry itself; FindFirstFileW reports it without opening the target.
std::expected<DWORD, std::error_code> reparse_tag(const fs::path& path) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    FindClose(find);
    return data.dwReserved0;
}

}  // namespace

Utf8Names::Utf8Names() = default;
Utf8Names::~Utf8Names() = default;

std::expected<EntryInfo, std::error_code> entry_info(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return std::unexpected(last_error());
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        const auto tag = reparse_tag(path);
        if (!tag) return std::unexpected(tag.error());
        if (*tag & NAME_SURROGATE) return EntryInfo{EntryType::Link, 0};
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryInfo{EntryType::Folder, 0};
    const std::uint64_t size =
        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return EntryInfo{EntryType::File, size};
}

bool exists_following_links(const fs::path& path) {
    // Opening the entry follows links the way reading its content would.
    const HANDLE h =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::expected<ArchiveFile, std::error_code> ArchiveFile::open_read(const fs::path& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return ArchiveFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<ArchiveFile, std::error_code> ArchiveFile::create_new(const fs::path& path) {
    // CREATE_NEW fails on any existing entry; a link of that name is never followed.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return ArchiveFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<std::size_t, std::error_code> ArchiveFile::read(std::span<std::uint8_t> bytes) {
    constexpr std::size_t MOST = std::numeric_limits<DWORD>::max() / 2;
    const DWORD piece = static_cast<DWORD>(bytes.size() < MOST ? bytes.size() : MOST);
    DWORD done = 0;
    if (!ReadFile(handle_of(handle_), bytes.data(), piece, &done, nullptr)) {
        return std::unexpected(last_error());
    }
    return done;
}

std::error_code ArchiveFile::sys_write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        constexpr std::size_t MOST = std::numeric_limits<DWORD>::max() / 2;
        const DWORD piece = static_cast<DWORD>(bytes.size() < MOST ? bytes.size() : MOST);
        DWORD done = 0;
        if (!WriteFile(handle_of(handle_), bytes.data(), piece, &done, nullptr))
            return last_error();
        bytes = bytes.subspan(done);
    }
    return {};
}

std::expected<std::int64_t, std::error_code> ArchiveFile::seek(std::int64_t offset, From from) {
    const DWORD method = from == From::Start     ? FILE_BEGIN
                         : from == From::Current ? FILE_CURRENT
                                                 : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER at;
    if (!SetFilePointerEx(handle_of(handle_), distance, &at, method)) {
        return std::unexpected(last_error());
    }
    return at.QuadPart;
}

void ArchiveFile::close() noexcept {
    if (handle_ != INVALID) CloseHandle(handle_of(release()));
}

}  // namespace tamrik::os
