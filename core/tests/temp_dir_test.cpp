#include <gtest/gtest.h>

#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using tamrik::testing::TempDir;

// The test folders must carry non-ASCII names intact in both trees, or every later test that
// uses them would check the wrong thing.
TEST(TempDir, HoldsFilesWithNonAsciiNamesAndRemovesThem) {
    fs::path kept;
    {
        TempDir dir;
        kept = dir.path();
        auto p = dir.write("Ünïcode 写真/ça.txt", "abc");
        EXPECT_TRUE(fs::is_regular_file(p));
        EXPECT_EQ(fs::file_size(p), 3u);
        EXPECT_EQ(tamrik::testing::utf8(p.filename()), "ça.txt");
        EXPECT_EQ(tamrik::testing::utf8(p.parent_path().filename()), "Ünïcode 写真");
    }
    EXPECT_FALSE(fs::exists(kept));
}
