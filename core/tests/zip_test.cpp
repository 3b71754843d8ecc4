/*
 * Checks how zip_paths turns dropped files and folders into an archive, and how the lower-level
 * ZipWriter lays out entry headers when it is fed through an output callback. Each test builds
 * inputs in a TempDir and zips them. It then reads the result back: entry names and contents
 * through read_zip, raw header fields through central_directory, and, when python3 can be run
 * outside Windows, Python's zipfile as a separate reader whose printed summary must match exactly.
 * One test routes folder listing through a fake with ScopedFileSystem, and failure tests list the
 * input folders to show that no archive was left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_writer.hpp"
#include "archive_fixtures.hpp"
#include "os/files.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace tamrik::testing;
using tamrik::OpError;
using Strings = std::vector<std::string>;
using Paths = std::vector<fs::path>;

namespace {

// Names come back in archive order, so tests check both which entries exist and their sequence.
Strings names_in(const fs::path& zip) {
    Strings names;
    for (const auto& e : read_zip(zip)) names.push_back(e.name);
    return names;
}

// Sorted because directory_iterator gives no defined order; failure tests use this to prove no
// archive file was left next to the inputs.
Strings listing(const fs::path& folder) {
    Strings names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Gives text for assertion messages: the error's display text, or "success" when a test that
// expected failure got a result.
std::string message_of(const tamrik::OpResult<fs::path>& r) {
    return r ? "success" : r.error().display_text();
}

// Windows-style separators mark a platform without the POSIX shell commands that python_reading
// runs.
bool windows_paths() { return fs::path::preferred_separator == '\\'; }

// What Python's zipfile, a reader of its own, makes of an archive: one line per entry, then
// the first entry whose CRC fails ("None" when all are sound). Empty where there is no Python.
std::string python_reading(const fs::path& zip, const TempDir& dir) {
    // A nonzero status from the probe means python3 is absent, and the empty return makes callers
    // skip the comparison instead of failing.
    if (windows_paths() || std::system("command -v python3 >/dev/null 2>&1") != 0) return {};
    // For each entry the script prints the name, the stored date and time tuple, the Unix mode
    // from the high 16 bits of external_attr, the method, whether the extra field starts with the
    // Zip64 header ID 0x0001, and the content length; testzip then reports the first bad CRC.
    const fs::path script = dir.write(
        "read.py",
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.date_time, oct(i.external_attr >> 16), i.compress_type,\n"
        "          i.extra[:2] == b'\\x01\\x00', len(z.read(i)))\n"
        "print(z.testzip())\n");
    const fs::path out = dir / "python.txt";
    // Standard error goes to the same file, so a Python traceback becomes part of the compared
    // text.
    const std::string command =
        "python3 '" + utf8(script) + "' '" + utf8(zip) + "' > '" + utf8(out) + "' 2>&1";
    // A failed run still returns its output with a prefix, so the equality check fails and shows
    // why; with no output file at all the check is skipped.
    if (std::system(command.c_str()) != 0) {
        return fs::exists(out) ? "python failed: " + read_bytes(out) : std::string();
    }
    return read_bytes(out);
}

}  // namespace

TEST(ZipPaths, OneInputNamesTheArchive) {
    TempDir dir;
    const fs::path pdf = dir.write("report.final.pdf", "%PDF");
    const auto one_file = tamrik::zip_paths(Paths{pdf});
    ASSERT_TRUE(one_file) << message_of(one_file);
    EXPECT_EQ(*one_file, dir / "report.final.zip");
    EXPECT_EQ(names_in(*one_file), (Strings{"report.final.pdf"}));

    const fs::path folder = dir.mkdir("build.2");
    dir.write("build.2/写真.txt", "x");
    const auto one_folder = tamrik::zip_paths(Paths{folder});
    ASSERT_TRUE(one_folder) << message_of(one_folder);
    EXPECT_EQ(*one_folder, dir / "build.2.zip");
    // A folder input is stored under its own name, with its own entry ending in a slash before its
    // contents; the non-ASCII name must come back unchanged.
    EXPECT_EQ(names_in(*one_folder), (Strings{"build.2/", "build.2/写真.txt"}));
}

// Several inputs share the fixed name Archive.zip, placed in the first input's folder; entries
// keep the input order and hold only bare file names.
TEST(ZipPaths, SeveralInputsMakeArchiveBesideTheFirstInDropOrder) {
    TempDir dir;
    const fs::path a = dir.write("one/a.txt", "a");
    const fs::path b = dir.write("two/b.txt", "b");
    const auto ab = tamrik::zip_paths(Paths{a, b});
    ASSERT_TRUE(ab) << message_of(ab);
    EXPECT_EQ(*ab, dir / "one" / "Archive.zip");
    EXPECT_EQ(names_in(*ab), (Strings{"a.txt", "b.txt"}));

    const auto ba = tamrik::zip_paths(Paths{b, a});
    ASSERT_TRUE(ba) << message_of(ba);
    EXPECT_EQ(*ba, dir / "two" / "Archive.zip");
    EXPECT_EQ(names_in(*ba), (Strings{"b.txt", "a.txt"}));

    // The Archive.zip from the first call still exists in one/, so the next free name with " (2)"
    // is taken rather than overwriting it.
    const auto again = tamrik::zip_paths(Paths{a, b});
    ASSERT_TRUE(again) << message_of(again);
    EXPECT_EQ(*again, dir / "one" / "Archive (2).zip");
}

// Names sort by their UTF-8 bytes with no case folding: uppercase comes before lowercase, "B"
// before "Beta/", "a" before "a.txt", and "é" (lead byte 0xC3) after "z.txt". Each folder's
// contents follow its entry before the next sibling, and the empty folder still gets an entry.
TEST(ZipPaths, FolderContentInByteOrderDepthFirst) {
    TempDir dir;
    const fs::path folder = dir.mkdir("folder");
    for (const char* name : {"Zeta.txt", "alpha.txt", "Beta/x.txt", "Beta/inner/y.txt", "a",
                             "a.txt", "é.txt", "z.txt", "B"}) {
        dir.write(std::string("folder/") + name, name);
    }
    dir.mkdir("folder/empty");
    const auto zip = tamrik::zip_paths(Paths{folder});
    ASSERT_TRUE(zip) << message_of(zip);
    EXPECT_EQ(names_in(*zip),
              (Strings{"folder/", "folder/B", "folder/Beta/", "folder/Beta/inner/",
                       "folder/Beta/inner/y.txt", "folder/Beta/x.txt", "folder/Zeta.txt",
                       "folder/a", "folder/a.txt", "folder/alpha.txt", "folder/empty/",
                       "folder/z.txt", "folder/é.txt"}));
    // Index 4 is folder/Beta/inner/y.txt; every file holds its own relative name, so this shows
    // that content travels with the right entry.
    EXPECT_EQ(read_zip(*zip)[4].content, "Beta/inner/y.txt");
}

// A listing that fails on one entry of `folder`: the entries after it still come.
class ListingThatFailsOnce final : public tamrik::os::FileSystem {
public:
    explicit ListingThatFailsOnce(fs::path folder) : folder_(std::move(folder)) {}
    // Only folder_ is faked; any other folder, such as sub, is listed for real, which is why
    // sub/d.txt still appears.
    std::error_code list_folder(const fs::path& folder, const tamrik::os::ListEach& each) override {
        if (folder != folder_) return FileSystem::list_folder(folder, each);
        each(folder / "a.txt");
        // Stands in for b.txt as a failed item rather than a failed listing, so the walk must drop
        // it and keep going.
        each(std::unexpected(std::make_error_code(std::errc::io_error)));
        each(folder / "c.txt");
        each(folder / "sub");
        return {};
    }

private:
    fs::path folder_;
};

TEST(ZipPaths, AnEntryTheListingCantGiveIsLeftOutAndTheRestStays) {
    TempDir dir;
    const fs::path folder = dir.mkdir("folder");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "sub/d.txt"}) {
        dir.write(std::string("folder/") + name, name);
    }
    ListingThatFailsOnce listing(folder);
    // zip_paths lists folders through this fake while scoped lives; the local named listing hides
    // the helper function of the same name.
    const tamrik::os::ScopedFileSystem scoped(listing);
    const auto zip = tamrik::zip_paths(Paths{folder});
    ASSERT_TRUE(zip) << message_of(zip);
    EXPECT_EQ(names_in(*zip), (Strings{"folder/", "folder/a.txt", "folder/c.txt", "folder/sub/",
                                       "folder/sub/d.txt"}));
}

// The same tree always gives the same archive: no time, owner or permission of the files is
// stored.
TEST(ZipPaths, EntrySettingsAreFixed) {
    TempDir dir;
    const fs::path folder = dir.mkdir("photos");
    // Random bytes are followed by a long run of one letter, so deflate must shrink the total,
    // which the compressed-below-size check relies on.
    const std::string big = noise(100000) + std::string(50000, 'z');
    dir.write("photos/big.bin", big);
    dir.write("photos/raw/a.jpg", "jpeg");
    dir.write("photos/empty.txt", "");
    const auto zip = tamrik::zip_paths(Paths{folder});
    ASSERT_TRUE(zip) << message_of(zip);

    const auto central = central_directory(read_bytes(*zip));
    // The five entries are photos/, big.bin, empty.txt, raw/ and raw/a.jpg: one entry per file and
    // per folder.
    ASSERT_EQ(central.size(), 5u);
    for (const auto& e : central) {
        SCOPED_TRACE(e.name);
        // DOS date 0x0021 packs year offset 0, month 1 (0x20 after shifting by 5) and day 1, the
        // earliest value the format holds; Python shows it as (1980, 1, 1).
        EXPECT_EQ(e.date, 0x0021);
        EXPECT_EQ(e.time, 0);
        EXPECT_EQ(e.local_date, 0x0021);
        EXPECT_EQ(e.local_time, 0);
        // General-purpose bit 11 marks names as UTF-8.
        EXPECT_TRUE(e.flags & 0x0800) << "UTF-8 names";
        EXPECT_FALSE(e.zip64_extra);
        EXPECT_FALSE(e.local_zip64_extra);
        const bool folder_entry = e.name.ends_with("/");
        // Folders are stored (0) and every file is deflated (8), even the empty one, as Python's
        // reading confirms.
        EXPECT_EQ(e.method, folder_entry ? 0 : 8);
        if (folder_entry) {
            // 040755 is the Unix directory type with rwxr-xr-x; files get 0100644 according to the
            // Python output.
            EXPECT_EQ(e.external >> 16, 040755u);
            EXPECT_EQ(e.size, 0u);
        }
    }
    const auto read = read_zip(*zip);
    EXPECT_EQ(read[1].name, "photos/big.bin");
    EXPECT_EQ(read[1].content, big);
    // Entry 1 is big.bin in both central and read, as checked just above.
    EXPECT_LT(central[1].compressed, central[1].size);
    EXPECT_EQ(read[0].mode, 040755u);

    const std::string python = python_reading(*zip, dir);
    if (!python.empty()) {
        EXPECT_EQ(python,
                  "photos/ (1980, 1, 1, 0, 0, 0) 0o40755 0 False 0\n"
                  "photos/big.bin (1980, 1, 1, 0, 0, 0) 0o100644 8 False 150000\n"
                  "photos/empty.txt (1980, 1, 1, 0, 0, 0) 0o100644 8 False 0\n"
                  "photos/raw/ (1980, 1, 1, 0, 0, 0) 0o40755 0 False 0\n"
                  "photos/raw/a.jpg (1980, 1, 1, 0, 0, 0) 0o100644 8 False 4\n"
                  "None\n");
    }
}

// Links to a folder, to a file and to nothing are all skipped, and none of them may pull in
// elsewhere/secret.txt.
TEST(ZipPaths, LinksAreLeftOutAtAnyDepth) {
    TempDir dir;
    const fs::path folder = dir.mkdir("f");
    dir.write("f/keep.txt", "k");
    dir.write("elsewhere/secret.txt", "s");
    // The test is skipped where links can't be made, for lack of permission or support.
    if (!make_symlink(dir / "elsewhere", folder / "to-folder") ||
        !make_symlink(dir / "elsewhere/secret.txt", folder / "to-file") ||
        !make_symlink(dir / "missing", folder / "dangling")) {
        GTEST_SKIP() << "this system makes no symbolic links";
    }
    const auto zip = tamrik::zip_paths(Paths{folder});
    ASSERT_TRUE(zip) << message_of(zip);
    EXPECT_EQ(names_in(*zip), (Strings{"f/", "f/keep.txt"}));

    // Zipping a link itself still makes an archive beside it, named after the link, but with no
    // entries.
    const auto only_link = tamrik::zip_paths(Paths{folder / "to-folder"});
    ASSERT_TRUE(only_link) << message_of(only_link);
    EXPECT_EQ(*only_link, folder / "to-folder.zip");
    EXPECT_EQ(names_in(*only_link), Strings{});
}

// Several inputs drop their folders, so a/x.txt and b/x.txt collide as x.txt, and the writer
// refuses the second.
TEST(ZipPaths, SameNameTwiceFailsAndLeavesNothing) {
    TempDir dir;
    const fs::path a = dir.write("a/x.txt", "1");
    const fs::path b = dir.write("b/x.txt", "2");
    const auto zip = tamrik::zip_paths(Paths{a, b});
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error(),
              OpError(OpError::Archive{"invalid Zip archive: Duplicate filename: x.txt"}));
    // Only x.txt remains in a/, so the partly written Archive.zip was removed.
    EXPECT_EQ(listing(dir / "a"), (Strings{"x.txt"}));
}

// A missing second input yields an Io error after the first was already added, and the final
// listing shows that no archive remains.
TEST(ZipPaths, UnreadableInputFailsWithIo) {
    TempDir dir;
    const fs::path a = dir.write("a.txt", "a");
    const auto zip = tamrik::zip_paths(Paths{a, dir / "gone.txt"});
    ASSERT_FALSE(zip);
    EXPECT_TRUE(zip.error().is<OpError::Io>());
    EXPECT_EQ(listing(dir.path()), (Strings{"a.txt"}));
}

// Extracting beside the archive finds src/tree taken, so the result folder becomes "tree (2)",
// holding tree/ and its whole content, empty folder included.
TEST(ZipPaths, WhatIsZippedExtractsToTheSameTree) {
    TempDir dir;
    const fs::path folder = dir.mkdir("src/tree");
    dir.write("src/tree/猫/é.bin", noise(20000));
    dir.write("src/tree/a/b/c.txt", "c");
    dir.mkdir("src/tree/empty");
    const auto zip = tamrik::zip_paths(Paths{folder});
    ASSERT_TRUE(zip) << message_of(zip);
    const auto out = tamrik::extract_archive(*zip);
    ASSERT_TRUE(out) << message_of(out);
    EXPECT_EQ(*out, dir / "src" / "tree (2)");
    EXPECT_EQ(tree(*out), (Strings{"tree/", "tree/a/", "tree/a/b/", "tree/a/b/c.txt", "tree/empty/",
                                   "tree/猫/", "tree/猫/é.bin"}));
    // u8path makes the literal's bytes be read as UTF-8 whatever the native path encoding is.
    EXPECT_EQ(read_bytes(*out / u8path("tree/猫/é.bin")), noise(20000));
}

// The writer itself: what `large` asks for, and what it refuses.
TEST(ZipWriter, Zip64ExtensionsOnlyWhereAsked) {
    std::string bytes;
    // Every chunk the writer emits goes to this sink; keeping it in a string lets the test parse
    // the finished archive in memory.
    tamrik::ZipWriter writer([&bytes](std::span<const std::uint8_t> b) -> tamrik::OpResult<void> {
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
    });
    const std::string content = noise(30000);
    const auto data =
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    // The second argument asks for Zip64 extra fields on this entry even though 30000 bytes would
    // fit in 32-bit fields.
    ASSERT_TRUE(writer.start_file("large.bin", true));
    ASSERT_TRUE(writer.write(data));
    ASSERT_TRUE(writer.add_folder("d/"));
    ASSERT_TRUE(writer.start_file("d/small.bin", false));
    ASSERT_TRUE(writer.write(data));
    // A repeated name is refused whatever the flag, and finish still succeeds afterwards, so a
    // refused entry doesn't spoil the writer.
    EXPECT_EQ(writer.start_file("large.bin", false).error(),
              OpError(OpError::Archive{"invalid Zip archive: Duplicate filename: large.bin"}));
    ASSERT_TRUE(writer.finish());

    const auto central = central_directory(bytes);
    ASSERT_EQ(central.size(), 3u);
    EXPECT_TRUE(central[0].zip64_extra);
    EXPECT_TRUE(central[0].local_zip64_extra);
    // Version needed 45 means 4.5, the level for Zip64; the other entries ask only for 20, that is
    // 2.0.
    EXPECT_EQ(central[0].needed, 45);
    // 0xFFFFFFFF in the 32-bit size field sends readers to the Zip64 extra field for the real
    // size.
    EXPECT_EQ(central[0].size, 0xFFFFFFFFu);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_FALSE(central[i].zip64_extra) << central[i].name;
        EXPECT_FALSE(central[i].local_zip64_extra) << central[i].name;
        EXPECT_EQ(central[i].needed, 20) << central[i].name;
    }
    TempDir dir;
    const fs::path zip = dir.write("w.zip", bytes);
    const auto read = read_zip(zip);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].content, content);
    EXPECT_EQ(read[2].content, content);

    const std::string python = python_reading(zip, dir);
    if (!python.empty()) {
        EXPECT_EQ(python,
                  "large.bin (1980, 1, 1, 0, 0, 0) 0o100644 8 True 30000\n"
                  "d/ (1980, 1, 1, 0, 0, 0) 0o40755 0 False 0\n"
                  "d/small.bin (1980, 1, 1, 0, 0, 0) 0o100644 8 False 30000\n"
                  "None\n");
    }
}

TEST(ZipWriter, AnArchiveWithoutEntriesIsStillAZip) {
    std::string bytes;
    tamrik::ZipWriter writer([&bytes](std::span<const std::uint8_t> b) -> tamrik::OpResult<void> {
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
    });
    ASSERT_TRUE(writer.finish());
    // 22 bytes is the end-of-central-directory record alone with no comment, the smallest valid
    // archive.
    EXPECT_EQ(bytes.size(), 22u);
    TempDir dir;
    const fs::path zip = dir.write("empty.zip", bytes);
    const std::string python = python_reading(zip, dir);
    if (!python.empty()) {
        EXPECT_EQ(python, "None\n");
    }
    // Extracting an empty archive still succeeds, giving a result with nothing inside.
    const auto out = tamrik::extract_archive(zip);
    ASSERT_TRUE(out) << message_of(out);
    EXPECT_EQ(tree(*out), Strings{});
}
