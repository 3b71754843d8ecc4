/*
 * Tests the clipboard code at two levels: the byte blocks built for a file list and for text, and,
 * under ClipboardFixture, what a separate helper process finds after a copy. The fixture's named
 * mutex makes test processes take turns, its hidden window owns the clipboard, and seen() runs the
 * helper and parses its report.
 */
#include "shell/clipboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "clipboard_fixture.hpp"
#include "tamrik/testing/temp_dir.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {
namespace {

using clipboard_testing::ClipboardFixture;
using clipboard_testing::run_clipboard_helper;
using testing::u8path;
using testing::utf8;

std::vector<std::byte> bytes_of(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// Each UTF-16 unit becomes two bytes, low byte first.
std::vector<std::byte> units_of(std::wstring_view text) {
    std::vector<std::byte> out;
    for (wchar_t c : text) {
        out.push_back(static_cast<std::byte>(c & 0xFF));
        out.push_back(static_cast<std::byte>((c >> 8) & 0xFF));
    }
    return out;
}

TEST(ClipboardBlockTest, FileListIsAWideDropFilesHeaderAndDoublyEndedPaths) {
    // A 20-byte DROPFILES header: offset 20 to the first path, a zero point and non-client flag,
    // and fWide = 1 for wide names.
    const auto header = bytes_of({20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    auto expect = [&](std::initializer_list<std::wstring_view> paths) {
        std::vector<std::byte> out = header;
        for (auto p : paths) {
            auto u = units_of(p);
            out.insert(out.end(), u.begin(), u.end());
            // Each path ends with one zero unit, and the whole list with one more.
            out.insert(out.end(), 2, std::byte{0});
        }
        out.insert(out.end(), 2, std::byte{0});
        return out;
    };
    // 0xD800 has no low surrogate after it, so a round trip through UTF-8 would turn it into
    // U+FFFD.
    const std::wstring lone_surrogate{L'C', L':', L'\\', wchar_t(0xD800), L'.', L'x'};
    struct Case {
        std::vector<std::filesystem::path> paths;
        std::vector<std::byte> block;
    };
    const Case cases[] = {
        {{}, expect({})},
        {{L"C:\\a.txt"}, expect({L"C:\\a.txt"})},
        {{L"C:\\My Files\\фото.jpg", L"D:\\b"}, expect({L"C:\\My Files\\фото.jpg", L"D:\\b"})},
        // The name's own units, not a replacement character: the paste must find the file.
        {{lone_surrogate}, expect({lone_surrogate})},
    };
    for (const auto& c : cases) EXPECT_EQ(file_list_block(c.paths), c.block) << c.paths.size();
    // An empty list is the header plus the closing zero unit, 20 + 2 = 22; "C:\a.txt" adds 8 units
    // and its own zero, 20 + 18 + 2 = 40.
    EXPECT_EQ(file_list_block(cases[0].paths).size(), 22u);
    EXPECT_EQ(file_list_block(cases[1].paths).size(), 40u);
}

TEST(ClipboardBlockTest, TextEndsWithOneZeroUnit) {
    EXPECT_EQ(text_block(L"x"), bytes_of({'x', 0, 0, 0}));
    EXPECT_EQ(text_block(L""), bytes_of({0, 0}));
    // ä is U+00E4, the single unit E4 00; CR and LF pass through unchanged.
    EXPECT_EQ(text_block(L"\u00e4\r\n"), bytes_of({0xE4, 0, '\r', 0, '\n', 0, 0, 0}));
}

TEST(ClipboardBlockTest, GlobalBlockHoldsACopyAndAtLeastOneByte) {
    auto empty = alloc_global({});
    ASSERT_TRUE(empty) << empty.error().full();
    EXPECT_GE(GlobalSize(empty->get()), 1u);

    const auto bytes = bytes_of({1, 2, 3, 4, 5});
    auto block = alloc_global(bytes);
    ASSERT_TRUE(block) << block.error().full();
    // GlobalSize can report more than was asked for, so only a lower bound is checked and only the
    // copied bytes are compared.
    ASSERT_GE(GlobalSize(block->get()), bytes.size());
    const void* memory = GlobalLock(block->get());
    ASSERT_TRUE(memory);
    EXPECT_EQ(std::memcmp(memory, bytes.data(), bytes.size()), 0);
    GlobalUnlock(block->get());
}

using ClipboardTest = ClipboardFixture;

TEST_F(ClipboardTest, FilesArePastedAsCopiesByAnotherProgram) {
    const std::vector<std::filesystem::path> paths = {
        u8path("C:\\Users\\me\\Ferien Fotos\\été.jpg"), u8path("D:\\b.txt")};
    UINT effect = RegisterClipboardFormatW(L"Preferred DropEffect");
    ASSERT_NE(effect, 0u);
    auto copied = copy_files_to_clipboard(window_, file_list_block(paths), effect);
    ASSERT_TRUE(copied) << copied.error().full();
    auto seen = this->seen();
    EXPECT_EQ(seen.files,
              (std::vector<std::string>{"C:\\Users\\me\\Ferien Fotos\\été.jpg", "D:\\b.txt"}));
    // "1" is DROPEFFECT_COPY, so a paste copies the files rather than moving them.
    EXPECT_EQ(seen.effect, "1");
    EXPECT_EQ(seen.text, "none");
}

TEST_F(ClipboardTest, TextReplacesWhatTheClipboardHeld) {
    UINT effect = RegisterClipboardFormatW(L"Preferred DropEffect");
    // A file list with its drop effect goes in first, so the text copy must clear both for them to
    // be absent below.
    ASSERT_TRUE(copy_files_to_clipboard(window_, file_list_block({{L"C:\\a"}}), effect));
    auto copied = copy_text_to_clipboard(window_, text_block(to_wide("\"C:\\a b\"\r\nC:\\ü")));
    ASSERT_TRUE(copied) << copied.error().full();
    auto seen = this->seen();
    EXPECT_TRUE(seen.files.empty());
    EXPECT_EQ(seen.effect, "none");
    // The helper reports text as UTF-8, so it must match the source string after to_wide and
    // text_block.
    EXPECT_EQ(seen.text, "\"C:\\a b\"\r\nC:\\ü");
}

TEST_F(ClipboardTest, AFailedDropEffectLeavesTheFileListWithoutOne) {
    // Format 0 is no format: the clipboard refuses it after taking the file list.
    auto copied = copy_files_to_clipboard(window_, file_list_block({{L"C:\\a.txt"}}), 0);
    // The file list is already on the clipboard when the drop effect fails, so it stays and no
    // effect appears.
    ASSERT_FALSE(copied);
    EXPECT_TRUE(copied.error().full().starts_with("SetClipboardData: ")) << copied.error().full();
    auto seen = this->seen();
    EXPECT_EQ(seen.files, std::vector<std::string>{"C:\\a.txt"});
    EXPECT_EQ(seen.effect, "none");
}

TEST_F(ClipboardTest, ABusyClipboardIsTriedFiveTimesAndKeepsItsContent) {
    ASSERT_TRUE(copy_text_to_clipboard(window_, text_block(L"before")));
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"Tamrik.Tests.ClipboardHeld");
    ASSERT_TRUE(held);
    HANDLE holder = nullptr;
    // The helper is not waited for here; the copy starts only after it sets the named event, and
    // is expected to find the clipboard busy.
    ASSERT_EQ(run_clipboard_helper(L"hold Tamrik.Tests.ClipboardHeld 1500", &holder), 0u);
    ASSERT_EQ(WaitForSingleObject(held, 20000), WAIT_OBJECT_0);

    auto started = std::chrono::steady_clock::now();
    auto copied = copy_files_to_clipboard(window_, file_list_block({{L"C:\\a.txt"}}),
                                          RegisterClipboardFormatW(L"Preferred DropEffect"));
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(copied);
    // The message wraps the busy error; the timing check below leaves 5 ms of slack under the five
    // 40 ms waits.
    EXPECT_EQ(copied.error().full(),
              "another app is using the clipboard; try again: clipboard busy");
    // Five waits of 40 ms, the last one included.
    EXPECT_GE(waited, std::chrono::milliseconds(195));

    // Waiting for the helper's exit makes sure it has let go of the clipboard before the last
    // look, which must still show the earlier text.
    EXPECT_EQ(WaitForSingleObject(holder, 20000), WAIT_OBJECT_0);
    CloseHandle(holder);
    CloseHandle(held);
    auto seen = this->seen();
    EXPECT_EQ(seen.text, "before");
    EXPECT_TRUE(seen.files.empty());
}

}  // namespace
}  // namespace tamrik::app
