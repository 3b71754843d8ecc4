// The file-system calls of saving outputs on Windows.

#include <windows.h>

#include <cstdint>
#include <limits>
#include <string>

#include "os/files.hpp"
#include "os/windows_long_form.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

namespace {

// Must be called right after the failing call, since later Win32 calls may replace the thread's
// last error.
std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// Every file opened through open_file lets others read, write, delete or rename it while it is
// open.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

// The path goes to CreateFileW as given, without saving_form.
std::expected<File, std::error_code> open_file(const fs::path& path, DWORD access,
                                               DWORD disposition, DWORD attributes) {
    const HANDLE h =
        CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return File(reinterpret_cast<std::intptr_t>(h));
}

}  // namespace

// A new folder's path may take at most 248 characters in the plain form; the rest, 260.
std::wstring saving_form(const fs::path& path) {
    // Example: a 239-character path is kept as it is; one of 240 or more goes through long_form.
    constexpr std::size_t PLAIN_MOST = 240;
    return path.native().size() < PLAIN_MOST ? path.native() : long_form(path);
}

std::expected<File, std::error_code> sys_create_new(const fs::path& path) {
    // CREATE_NEW fails on any existing entry, which sys_already_exists recognises; the file starts
    // hidden and temporary until sys_set_temporary(path, false) makes it normal.
    return open_file(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN);
}

std::expected<File, std::error_code> sys_open_for_flush(const fs::path& path) {
    // OPEN_EXISTING fails on a missing file instead of making one.
    return open_file(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

std::error_code sys_write(File& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Each WriteFile gets at most half the DWORD range; the loop resumes from the bytes
        // actually written, so a short write is followed by another call.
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
    const std::wstring at = saving_form(path);
    const DWORD now = GetFileAttributesW(at.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) return last_error();
    // Only what SetFileAttributesW may set is handed back to it.
    constexpr DWORD SETTABLE = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // Example: now is ARCHIVE|HIDDEN|DIRECTORY and hidden is false; wanted becomes ARCHIVE after
    // masking, which differs from ARCHIVE|HIDDEN, so it is set; asked again, the two are equal and
    // no call is made.
    DWORD wanted = hidden ? (now | FILE_ATTRIBUTE_HIDDEN) : (now & ~FILE_ATTRIBUTE_HIDDEN);
    wanted &= SETTABLE;
    if (wanted == (now & SETTABLE)) return {};
    // When no settable attribute is left, FILE_ATTRIBUTE_NORMAL stands for none, since it is the
    // value for a file with no other attributes.
    if (!SetFileAttributesW(at.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL)) {
        return last_error();
    }
    return {};
}

std::error_code sys_move_no_replace(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    if (!MoveFileExW(saving_form(from).c_str(), saving_form(to).c_str(), 0)) return last_error();
    return {};
}

bool sys_entry_exists(const fs::path& path) {
    // Reads the entry itself: a link, even one whose target is missing, is an entry.
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(saving_form(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

bool sys_is_link(const fs::path& path) {
    // Any reparse point counts, whatever its tag; a missing entry is no link.
    const DWORD attributes = GetFileAttributesW(saving_form(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::error_code sys_remove_file(const fs::path& path) {
    // The path goes to DeleteFileW as given, without saving_form.
    if (!DeleteFileW(path.c_str())) return last_error();
    return {};
}

std::error_code sys_create_directory(const fs::path& path) {
    if (!CreateDirectoryW(saving_form(path).c_str(), nullptr)) return last_error();
    return {};
}

std::error_code sys_list_folder(const fs::path& folder, const ListEach& each) {
    WIN32_FIND_DATAW data;
    const std::wstring pattern = (folder / L"*").native();
    // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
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
    // The listing ends after LISTING_FAILURES failures in a row, and a success sets the count back
    // to 0; each failure also reaches `each` as an error.
    for (bool more = true; more && failures < LISTING_FAILURES;) {
        const std::wstring_view name = data.cFileName;
        // "." and ".." are skipped; every other name reaches `each` joined to `folder`.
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
    // Errors met after the first entry reach only `each`; the call itself reports success even
    // when failures ended the listing.
    return {};
}

void sys_close(std::intptr_t handle) noexcept { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

bool sys_already_exists(const std::error_code& code) {
    // CreateDirectoryW reports ERROR_ALREADY_EXISTS and CreateFileW with CREATE_NEW reports
    // ERROR_FILE_EXISTS, so both count as one case.
    return code.category() == std::system_category() &&
           (code.value() == ERROR_ALREADY_EXISTS || code.value() == ERROR_FILE_EXISTS);
}

std::error_code sys_already_exists_error() {
    return {ERROR_ALREADY_EXISTS, std::system_category()};
}

bool lacks_rights(const std::error_code& code) {
    return code.category() == std::system_category() && code.value() == ERROR_ACCESS_DENIED;
}

std::error_code rights_error() { return {ERROR_ACCESS_DENIED, std::system_category()}; }

// WTF-8: each UTF-16 unit, or surrogate pair, as UTF-8 writes its code point; a lone surrogate
// as the three bytes of its own value.
std::string record_form(const fs::path& path) {
    const std::wstring& units = path.native();
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(units[i]);
        // A high surrogate joins a following low one. Example: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(units[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A lone surrogate goes on as its own value.
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

std::optional<fs::path> from_record_form(std::string_view bytes) {
    std::wstring units;
    units.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Lead bytes 0x80 to 0xC1 get length 0: continuation bytes, or two-byte forms that would
        // be overlong; bytes from 0xF5 get 3 here and are refused below.
        const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3
                                   : b >= 0xC2 && b < 0xE0                ? 2
                                                                          : 0;
        if (length == 0 || b >= 0xF5 || i + length > bytes.size()) return std::nullopt;
        // The lead byte keeps its payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t c = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms name nothing: each code point has one form.
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            c == 0) {
            return std::nullopt;
        }
        // Three-byte surrogate values are kept and stored as they are, so a lone surrogate from
        // record_form comes back unchanged; code points above the BMP are split again, 0x1F600
        // into D83D DE00.
        if (c >= 0x10000) {
            units += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<wchar_t>(c);
        }
        i += length;
    }
    return fs::path(std::move(units));
}

bool busy_for_now(const std::error_code& code, bool folder) {
    // Only Win32 codes can mean busy; for folders, access denied counts as busy as well.
    if (code.category() != std::system_category()) return false;
    return code.value() == ERROR_SHARING_VIOLATION || code.value() == ERROR_LOCK_VIOLATION ||
           (folder && code.value() == ERROR_ACCESS_DENIED);
}

std::error_code busy_error() { return {ERROR_SHARING_VIOLATION, std::system_category()}; }

// A record is held by opening it with no sharing at all: no one else opens it while it is.
// Made and held in one call: no one ever sees it unheld.
std::expected<File, std::error_code> hold_own_record(const fs::path& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    File file(reinterpret_cast<std::intptr_t>(h));
    // When set, the hook runs while the record is already held.
    if (AFTER_RECORD_CREATED) AFTER_RECORD_CREATED(path);
    return file;
}

std::expected<File, std::error_code> take_abandoned_record(const fs::path& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Someone still holds the record: an empty File with no error tells the caller it is not
        // abandoned.
        if (GetLastError() == ERROR_SHARING_VIOLATION) return File();
        return std::unexpected(last_error());
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

std::expected<std::size_t, std::error_code> read_some(File& file, std::span<char> bytes) {
    // At most 1 MiB per call; a return of 0 means end of file.
    constexpr std::size_t MOST = 1 << 20;
    DWORD got = 0;
    if (!ReadFile(handle_of(file), bytes.data(),
                  static_cast<DWORD>(bytes.size() < MOST ? bytes.size() : MOST), &got, nullptr)) {
        return std::unexpected(last_error());
    }
    return got;
}

std::error_code empty_file(File& file) {
    LARGE_INTEGER start{};
    // The pointer goes to the start and SetEndOfFile cuts the file there, so the file is empty and
    // the next write begins at offset 0.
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
