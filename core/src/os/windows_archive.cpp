// The file-system calls of zipping and extracting on Windows.

#include <windows.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/archive_files.hpp"
#include "os/long_path.hpp"
#include "os/windows_long_form.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr DWORD NAME_SURROGATE = 0x20000000;

// The reparse tag of the entry itself; FindFirstFileW reports it without opening the target.
std::expected<DWORD, std::error_code> reparse_tag(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    FindClose(find);
    return data.dwReserved0;
}

// Where the first name after the root of an extended path starts: after "\\?\C:\" or after
// "\\?\UNC\server\share\"; 0 for other forms.
std::size_t root_length(std::wstring_view path) {
    constexpr std::wstring_view UNC = L"\\\\?\\UNC\\", DRIVE = L"\\\\?\\";
    if (path.starts_with(UNC)) {
        const auto server = path.find(L'\\', UNC.size());
        const auto share = server == path.npos ? path.npos : path.find(L'\\', server + 1);
        return share == path.npos ? path.size() : share + 1;
    }
    if (path.starts_with(DRIVE) && path.size() >= DRIVE.size() + 3) return DRIVE.size() + 3;
    return 0;
}

bool is_folder(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes the folder that the first `end` characters of `path` name; an existing folder is fine.
// ERROR_PATH_NOT_FOUND where its parent is missing.
DWORD make_folder(std::wstring& path, std::size_t end) {
    const wchar_t kept = end < path.size() ? path[end] : L'\0';
    if (end < path.size()) path[end] = L'\0';
    DWORD error = CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_folder(path.c_str())) error = ERROR_SUCCESS;
    if (end < path.size()) path[end] = kept;
    return error;
}

// The name of an entry of the folder `folder`, none when it is empty or can't be listed.
std::optional<std::wstring> first_entry(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::wstring> name;
    do {
        const std::wstring_view found = data.cFileName;
        if (found != L"." && found != L"..") name = std::wstring(found);
    } while (!name && FindNextFileW(find, &data));
    FindClose(find);
    return name;
}

}  // namespace

// The extended form of the path made full (os/long_path.hpp), which the system's calls take
// beyond MAX_PATH; the path as it is where it can't be made full.
std::wstring long_form(const fs::path& path) {
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return path.native();
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return path.native();
    full.resize(got);
    return extended_length_path(full);
}

std::error_code make_folders(const fs::path& path) {
    std::wstring folder = long_form(path);
    const std::size_t root = root_length(folder);
    while (folder.size() > root && folder.back() == L'\\') folder.pop_back();
    // Back from the folder itself to the first that exists or can be made, then forward again.
    std::vector<std::size_t> missing;
    for (std::size_t end = folder.size();;) {
        const DWORD error = make_folder(folder, end);
        if (error == ERROR_SUCCESS) break;
        const auto cut = end > 0 ? folder.rfind(L'\\', end - 1) : folder.npos;
        if (error != ERROR_PATH_NOT_FOUND || cut == folder.npos || cut < root) {
            return {static_cast<int>(error), std::system_category()};
        }
        missing.push_back(end);
        end = cut;
    }
    for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
        if (const DWORD error = make_folder(folder, *end)) {
            return {static_cast<int>(error), std::system_category()};
        }
    }
    return {};
}

std::error_code remove_empty_folder(const fs::path& path) {
    if (!RemoveDirectoryW(long_form(path).c_str())) return last_error();
    return {};
}

std::error_code make_hard_link(const fs::path& existing, const fs::path& link) {
    if (!CreateHardLinkW(long_form(link).c_str(), long_form(existing).c_str(), nullptr)) {
        return last_error();
    }
    return {};
}

std::string name_key(std::string_view name) {
    const int length = static_cast<int>(name.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, name.data(), length, nullptr, 0);
    if (wide <= 0) return std::string(name);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), length, text.data(), wide);
    // One code unit for one, as the file system's own table maps them.
    std::wstring upper(text.size(), L'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), wide, upper.data(), wide,
                      nullptr, nullptr, 0) != wide) {
        return std::string(name);
    }
    // That table holds only the Basic Multilingual Plane: the halves of a letter beyond it are
    // compared as they are, so that Deseret's small and capital letters are two names there as
    // on the disk, though the mapping pairs them.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDFFF) upper[i] = text[i];
    }
    text = std::move(upper);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string(name);
    std::string key(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, key.data(), bytes, nullptr, nullptr);
    return key;
}

void remove_tree(const fs::path& path) noexcept {
    try {
        std::wstring at = long_form(path);
        // The lengths of the folders that `at` is inside of, the innermost last.
        std::vector<std::size_t> folders;
        for (;;) {
            const DWORD attributes = GetFileAttributesW(at.c_str());
            const bool folder =
                attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                // A folder's entries go first, one after the other.
                if (const auto entry = first_entry(at)) {
                    folders.push_back(at.size());
                    at += L'\\';
                    at += *entry;
                    continue;
                }
                RemoveDirectoryW(at.c_str());
            } else if (attributes != INVALID_FILE_ATTRIBUTES) {
                if (attributes & FILE_ATTRIBUTE_READONLY) {
                    SetFileAttributesW(at.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
                }
                // A link is removed itself, never followed.
                (void)(folder ? RemoveDirectoryW(at.c_str()) : DeleteFileW(at.c_str()));
            }
            // What can't be removed would be met again: the rest stays.
            if (folders.empty() || GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES) {
                return;
            }
            at.resize(folders.back());
            folders.pop_back();
        }
    } catch (...) {
        // No memory for the path: what is left stays.
    }
}

Utf8Names::Utf8Names() = default;
Utf8Names::~Utf8Names() = default;

std::expected<EntryInfo, std::error_code> entry_info(const fs::path& path) {
    const std::wstring at = long_form(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(at.c_str(), GetFileExInfoStandard, &data)) {
        return std::unexpected(last_error());
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        const auto tag = reparse_tag(at);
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
    const HANDLE h = CreateFileW(long_form(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::expected<ArchiveFile, std::error_code> ArchiveFile::open_read(const fs::path& path) {
    const HANDLE h =
        CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return ArchiveFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<ArchiveFile, std::error_code> ArchiveFile::create_new(const fs::path& path) {
    // CREATE_NEW fails on any existing entry; a link of that name is never followed.
    const HANDLE h = CreateFileW(long_form(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
