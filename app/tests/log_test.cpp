/*
 * Checks the log helpers. log_stamp turns a FILETIME count into whole milliseconds since the Unix
 * epoch. append_log_line adds a "stamp text" line ending in a line feed. It restarts a file grown
 * past LOG_LIMIT and does nothing when the path cannot be opened as a file.
 */
#include "shell/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using testing::TempDir;

// Reads in binary mode, so any carriage return the writer added would show in the comparison.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LogStampTest, MillisecondsSince1970) {
    // E is the FILETIME value of the Unix epoch in 100-nanosecond ticks, and 10,000 ticks make one
    // millisecond. So E + 9,999 still stamps 0, and values before E stamp 0 as well.
    constexpr std::uint64_t E = 116444736000000000ull;
    struct Case {
        std::uint64_t filetime;
        std::uint64_t stamp;
    };
    for (auto [t, stamp] :
         {Case{0, 0}, Case{E - 1, 0}, Case{E, 0}, Case{E + 9'999, 0}, Case{E + 10'000, 1},
          Case{E + 15'000'000, 1500}, Case{E + 17'973'592'855'839'999ull, 1'797'359'285'583ull}})
        EXPECT_EQ(log_stamp(t), stamp) << t;
}

TEST(LogLineTest, LinesAreAppendedWithStampSpaceAndLineFeed) {
    TempDir dir;
    // The non-ASCII folder name checks that the path reaches the file system intact.
    auto file = dir / "журнал/tamrik.log";
    std::filesystem::create_directories(file.parent_path());
    append_log_line(file, 12, "started v0.5.0, hooks installed");
    append_log_line(file, 13, "two\nlines");
    EXPECT_EQ(read_all(file), "12 started v0.5.0, hooks installed\n13 two\nlines\n");
}

TEST(LogLineTest, AFileLargerThanTheLimitStartsOver) {
    TempDir dir;
    struct Case {
        std::size_t size;
        bool kept;
    };
    // A file one byte over the limit is replaced by the new line alone. A file exactly at the
    // limit keeps its bytes and gains the 7 bytes of "7 next\n".
    for (auto [size, kept] : {Case{LOG_LIMIT + 1, false}, Case{LOG_LIMIT, true}}) {
        auto file = dir.write("tamrik.log", std::string(size, 'x'));
        append_log_line(file, 7, "next");
        std::string content = read_all(file);
        if (kept) {
            EXPECT_EQ(content.size(), size + 7);
            EXPECT_EQ(content.substr(size), "7 next\n");
        } else {
            EXPECT_EQ(content, "7 next\n");
        }
    }
}

TEST(LogLineTest, AnUnopenableFileIsSilentlySkipped) {
    TempDir dir;
    auto folder = dir.mkdir("a folder, not a file");
    append_log_line(folder, 1, "lost");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace tamrik::app
