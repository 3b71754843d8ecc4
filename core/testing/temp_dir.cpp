/*
 * Creates a uniquely named folder under the system temporary directory and removes it, with
 * everything inside, when the TempDir is destroyed. Its helpers build paths inside that folder and
 * write files or make folders there. Names go through u8path, so they are read as UTF-8 bytes on
 * every platform.
 */
#include "tamrik/testing/temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tamrik::testing {

namespace fs = std::filesystem;

fs::path u8path(std::string_view utf8_text) {
    // Copying the bytes into a u8string makes the path read them as UTF-8 rather than in the
    // platform's narrow encoding.
    std::u8string s(utf8_text.begin(), utf8_text.end());
    return fs::path(s);
}

std::string utf8(const fs::path& path) {
    auto s = path.u8string();
    return std::string(s.begin(), s.end());
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The name mixes a random value, a clock stamp taken once and a counter shared by every
    // TempDir in the process.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = "tamrik-test-" + std::to_string(rd()) + "-" + std::to_string(stamp) + "-" +
                    std::to_string(counter++);
        auto candidate = fs::temp_directory_path() / name;
        std::error_code ec;
        // create_directory returns false when the name already exists, so a collision moves on to
        // the next counter value; after 100 failures the constructor throws.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("could not make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(std::string_view name) const { return path_ / u8path(name); }

fs::path TempDir::write(std::string_view name, std::string_view bytes) const {
    auto p = *this / name;
    // Parent folders are created first, so a name with subfolders works.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("could not write test file " + utf8(p));
    return p;
}

fs::path TempDir::mkdir(std::string_view name) const {
    auto p = *this / name;
    fs::create_directories(p);
    return p;
}

}  // namespace tamrik::testing
