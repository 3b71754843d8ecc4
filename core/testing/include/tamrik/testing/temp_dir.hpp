#pragma once
// A fresh, empty folder for one test, removed with everything in it when the object goes.

#include <filesystem>
#include <string_view>

namespace tamrik::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` (UTF-8) inside the folder.
    std::filesystem::path operator/(std::string_view name) const;
    // Writes `bytes` to `name` inside the folder, making parent folders, and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view bytes = {}) const;
    // Makes the folder `name` (and its parents) inside the folder and returns its path.
    std::filesystem::path mkdir(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// A UTF-8 text as a path, the same way in both trees.
std::filesystem::path u8path(std::string_view utf8);
// A path as UTF-8 text.
std::string utf8(const std::filesystem::path& path);

}  // namespace tamrik::testing
