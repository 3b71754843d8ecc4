/*
 * Checks how entry names stored in an archive become paths inside the new folder, and how an
 * archive's file name becomes that folder's name. For `safe_entry_path`, each stored name is
 * expected to turn into a "/"-separated relative path or into none, meaning the entry is skipped.
 * Rejected names include those that climb out, carry a root or drive, are left empty, or that
 * Windows would read as a device, a stream or another name. For `extraction_stem`, each file name
 * is paired with the folder name it should give.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tamrik/core/archive.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using tamrik::testing::u8path;

namespace {

// One stored entry name and the relative path expected for it.
struct PathCase {
    std::string stored;
    std::optional<std::string> written;  // "/"-separated, or none when skipped
};

// Turns a result into comparable text: the generic form uses "/" on every platform, and copying
// the UTF-8 bytes one by one keeps names such as 写真 intact whatever the narrow encoding is; none
// stays none.
std::optional<std::string> generic(const std::optional<fs::path>& p) {
    if (!p) return std::nullopt;
    const std::u8string s = p->generic_u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

TEST(SafeEntryPath, KeepsNamesInsideTheFolderAndSkipsTheRest) {
    // The entry holding a NUL is built with an explicit length of 12, since a plain literal would
    // end at the NUL and drop the "../../evil" after it.
    const std::vector<PathCase> cases = {
        {"a.txt", "a.txt"},
        {"a/b/c.txt", "a/b/c.txt"},
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"./a/./b.txt", "a/b.txt"},
        {"a//b.txt", "a/b.txt"},
        {"folder/", "folder"},
        {"写真/猫.jpg", "写真/猫.jpg"},
        {"a/..b/c", "a/..b/c"},
        {"version 1.0", "version 1.0"},
        {"console.txt", "console.txt"},
        {"com10", "com10"},
        {"x:y", std::nullopt},
        // Leaving the folder.
        {"../evil.txt", std::nullopt},
        {"a/../../evil.txt", std::nullopt},
        {"a/../b.txt", std::nullopt},
        {"a\\..\\..\\evil.txt", std::nullopt},
        {"..", std::nullopt},
        // Roots and prefixes.
        {"/etc/evil", std::nullopt},
        {"\\evil.txt", std::nullopt},
        {"C:\\evil.txt", std::nullopt},
        {"C:evil.txt", std::nullopt},
        {"c:/evil.txt", std::nullopt},
        {"\\\\server\\share\\evil.txt", std::nullopt},
        {"//server/share/evil.txt", std::nullopt},
        {"\\\\?\\C:\\evil.txt", std::nullopt},
        {"\\\\.\\COM1", std::nullopt},
        // Nothing left.
        {"", std::nullopt},
        {"./", std::nullopt},
        {".", std::nullopt},
        {"././", std::nullopt},
        // Names Windows reads as something else.
        {std::string("a\0../../evil", 12), std::nullopt},
        {"...", std::nullopt},
        {"a/.. /evil", std::nullopt},
        {"a/. /b", std::nullopt},
        {"NUL", std::nullopt},
        {"a/con.txt", std::nullopt},
        {"Com1", std::nullopt},
        {"lpt9.log", std::nullopt},
        {"aux .txt", std::nullopt},
        // Ports with a superscript digit, which Windows reserves as well.
        {"COM¹", std::nullopt},
        {"com².txt", std::nullopt},
        {"a/LPT³.log", std::nullopt},
        {"Lpt¹ .x", std::nullopt},
        {"COM⁴", "COM⁴"},
        {"com¹x", "com¹x"},
        {"com¹²", "com¹²"},
        {"lpt½", "lpt½"},
        // Control characters, which Windows refuses in a name.
        {"tab\there.txt", std::nullopt},
        {"d/line\nbreak", std::nullopt},
        {"\x01", std::nullopt},
        {"x\x1f/y", std::nullopt},
        {"del\x7f", "del\x7f"},
        // And the characters Windows keeps for its own syntax.
        {"what?.txt", std::nullopt},
        {"d/*.c", std::nullopt},
        {"a<b", std::nullopt},
        {"a>b/c", std::nullopt},
        {"say \"hi\".txt", std::nullopt},
        {"x|y", std::nullopt},
        {"fine (1) [a] {b} #%&'+,;=@^`~.txt", "fine (1) [a] {b} #%&'+,;=@^`~.txt"},
        // Names Windows would write under another name, or as a stream of another file.
        {"a ", std::nullopt},
        {"a.", std::nullopt},
        {"a/c..", std::nullopt},
        {"d./x", std::nullopt},
        {"d /x", std::nullopt},
        {"ab:c", std::nullopt},
        {"d/x:stream", std::nullopt},
        {"a::$DATA", std::nullopt},
    };
    for (const auto& c : cases) {
        // Streaming the stored name makes a failure say which case broke.
        EXPECT_EQ(generic(tamrik::safe_entry_path(c.stored)), c.written) << "entry " << c.stored;
    }
}

// The expected stems remove only an ending shorter than the whole name: ".tar.gz" keeps ".tar"
// because only ".gz" is shorter than it, while ".gz" alone leaves nothing and falls back to
// "Extracted". Trailing dots and spaces go too, so "report..zip" gives "report".
TEST(ExtractionStem, RemovesTheFirstArchiveEndingShorterThanTheName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"photos.zip", "photos"},
        {"BACKUP.TAR.GZ", "BACKUP"},
        {"Photos.TAR.GZ", "Photos"},
        {"data.tgz", "data"},
        {"notes.txt.gz", "notes.txt"},
        {"old.tar", "old"},
        {"a.b.Zip", "a.b"},
        {"写真.zip", "写真"},
        {".gz", "Extracted"},
        {".zip", "Extracted"},
        {".tar.gz", ".tar"},
        // Windows drops the dots and spaces that end a name.
        {"report..zip", "report"},
        {"notes. .txt.gz", "notes. .txt"},
        {"a . .tar", "a"},
        {"...zip", "Extracted"},
    };
    for (const auto& [name, stem] : cases) {
        // The "dir/" prefix shows that only the file name counts, never the folder around it.
        EXPECT_EQ(tamrik::extraction_stem(u8path("dir/" + name)), stem) << name;
    }
    // An empty path has no name at all and gets the same fallback.
    EXPECT_EQ(tamrik::extraction_stem(fs::path()), "Extracted");
}
