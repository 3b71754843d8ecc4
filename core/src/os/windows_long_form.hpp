#pragma once
// The extended form of a path on Windows, shared by the file calls of extraction and saving.

#include <filesystem>
#include <string>

namespace tamrik::os {

// The extended form of the path made full (os/long_path.hpp), which the system's calls take
// beyond MAX_PATH; the path as it is where it can't be made full.
std::wstring long_form(const std::filesystem::path& path);

// The path as the calls of saving take it: itself, or its extended form where it is too long
// for the plain form (a folder an extraction fills can lie deeper than MAX_PATH).
std::wstring saving_form(const std::filesystem::path& path);

}  // namespace tamrik::os
