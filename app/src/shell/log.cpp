/*
 * Appends timestamped lines to a log file in a folder under LOCALAPPDATA. The path is worked out
 * once, and any failure drops the line without reporting. Each line starts with milliseconds since
 * the Unix epoch, and a file over LOG_LIMIT is deleted so the next line starts it afresh.
 */
#include "shell/log.hpp"

#include <fmt/format.h>
#include <windows.h>

#include <system_error>

#include "shell/environment.hpp"

namespace tamrik::app {

std::uint64_t log_stamp(std::uint64_t filetime) {
    // FILETIME counts 100 ns ticks from 1601, and this is 1970 in those ticks. Earlier times give
    // 0.
    constexpr std::uint64_t UNIX_EPOCH = 116444736000000000ull;
    if (filetime < UNIX_EPOCH) return 0;
    std::uint64_t d = filetime - UNIX_EPOCH;
    // Whole seconds times 1000, plus the remainder in milliseconds: d = 25,000,000 gives 2000 +
    // 500 = 2500.
    return d / 10'000'000 * 1000 + d % 10'000'000 / 10'000;
}

void append_log_line(const std::filesystem::path& file, std::uint64_t stamp,
                     std::string_view message) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &info)) {
        std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        // The size check comes before the open, so the oversized file is removed and OPEN_ALWAYS
        // creates a new one.
        if (size > LOG_LIMIT) DeleteFileW(file.c_str());
    }
    // FILE_APPEND_DATA puts each write at the end; the share flags let other handles read, write
    // or delete meanwhile.
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string line = fmt::format("{} {}\n", stamp, message);
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
}

const std::optional<std::filesystem::path>& log_path() {
    // Computed on the first call only; a missing path stays missing for the process's life.
    static const std::optional<std::filesystem::path> path =
        []() -> std::optional<std::filesystem::path> {
        auto local = environment_path(L"LOCALAPPDATA");
        if (!local) return std::nullopt;
        std::filesystem::path folder = *local / L"Tamrik";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
        return folder / L"tamrik.log";
    }();
    return path;
}

void log(std::string_view message) {
    const auto& path = log_path();
    if (!path) return;
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    std::uint64_t t = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    append_log_line(*path, log_stamp(t), message);
}

}  // namespace tamrik::app
