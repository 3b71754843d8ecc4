#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tamrik/core/save.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using tamrik::testing::TempDir;
using tamrik::testing::u8path;
using tamrik::testing::utf8;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(SaveBytes, WritesTheContentUnderTheFirstFreeName) {
    TempDir dir;
    dir.write("写真-q70.jpg", "old");
    auto saved = tamrik::save_bytes(dir.path(), "写真-q70", std::string_view("new"), "jpg");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(utf8(saved->filename()), "写真-q70 (2).jpg");
    EXPECT_EQ(read_all(*saved), "new");
    EXPECT_EQ(read_all(dir / "写真-q70.jpg"), "old");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"写真-q70 (2).jpg", "写真-q70.jpg"}));
}
