#pragma once
// The two environment variables the program reads: LOCALAPPDATA and WINDIR.

#include <filesystem>
#include <optional>
#include <string>

namespace tamrik::app {

// The variable's value as a path; none when it is not set.
std::optional<std::filesystem::path> environment_path(const wchar_t* name);

// The full path of the running executable; none when the system cannot give it.
std::optional<std::filesystem::path> executable_path();

}  // namespace tamrik::app
