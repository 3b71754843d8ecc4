#pragma once
// The per-user log <LOCALAPPDATA>\Tamrik\tamrik.log: one line per call, from any thread, best
// effort. Nothing the program does depends on it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tamrik::app {

void log(std::string_view message);

// The log's path, worked out once per process (the folder is made then); none without
// LOCALAPPDATA or when the folder cannot be made.
const std::optional<std::filesystem::path>& log_path();

// A file larger than this is deleted before the next line is written.
inline constexpr std::uint64_t LOG_LIMIT = 1'048'576;

// Milliseconds since 1970-01-01 UTC for a time in 100-ns units since 1601; 0 before 1970.
std::uint64_t log_stamp(std::uint64_t filetime);

// Appends "{stamp} {message}\n" to `file`, first deleting a file that has grown past the limit.
void append_log_line(const std::filesystem::path& file, std::uint64_t stamp,
                     std::string_view message);

}  // namespace tamrik::app
