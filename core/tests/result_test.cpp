/*
 * Checks how OpError becomes the text shown to the user and the number each variant reports. Read,
 * Unsupported and Write wrap their stored text in a fixed sentence, while Archive and Notice show
 * it unchanged. Io shows os::error_text for its code, and that text must be non-empty and free of
 * a trailing line break. An Io code from a category other than the system's shows that category's
 * own message, and code() numbers the variants in declaration order.
 */
#include "tamrik/core/result.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "tamrik/core/os.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using tamrik::testing::TempDir;
using tamrik::testing::u8path;
namespace fs = std::filesystem;

namespace {

// Looks only at the last character, so either half of a \r\n ending is caught.
bool ends_in_line_break(const std::string& s) {
    return !s.empty() && (s.back() == '\n' || s.back() == '\r');
}

// Lowercases both strings so system wording matches whatever its capitalisation. Each char goes
// through unsigned char because std::tolower is undefined for negative values other than EOF.
bool contains_without_case(std::string text, std::string word) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return lower(std::move(text)).find(lower(std::move(word))) != std::string::npos;
}

// The core's own I/O failures (no free folder name, and so on) carry their text in a category
// of their own; the display must show that text, not a system message.
class OwnIoCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "test"; }
    // Every code maps to one fixed text, so the displayed message can be compared exactly.
    std::string message(int) const override { return "couldn't find a free folder name"; }
};

}  // namespace

TEST(OpErrorDisplay, WordsEachVariant) {
    struct Case {
        OpError error;
        std::string text;
    };
    // The Unsupported sentence is appended to whatever name is stored, even a whole phrase. Read
    // keeps the path's characters, including non-ASCII ones, exactly as given.
    const Case cases[] = {
        {OpError::Read{u8path("C:\\x\\a.pdf"), "it is damaged or not a PDF"},
         "couldn't read C:\\x\\a.pdf: it is damaged or not a PDF"},
        {OpError::Read{u8path("C:/x/Фото 写真.heic"), "Windows can't open it"},
         "couldn't read C:/x/Фото 写真.heic: Windows can't open it"},
        {OpError::Unsupported{"HEIC"}, "HEIC files can't be converted yet"},
        {OpError::Unsupported{"XYZ"}, "XYZ files can't be converted yet"},
        {OpError::Unsupported{"These"}, "These files can't be converted yet"},
        {OpError::Unsupported{"Password-protected PDFs like report.pdf"},
         "Password-protected PDFs like report.pdf files can't be converted yet"},
        {OpError::Write{"couldn't find a free file name"},
         "couldn't write the new file: couldn't find a free file name"},
        {OpError::Archive{"the archive is damaged"}, "the archive is damaged"},
        {OpError::Notice{"No text found in this picture"}, "No text found in this picture"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display_text(), c.text);
    }
}

TEST(OpErrorDisplay, IoShowsTheSystemsWordingOfARealFailure) {
    TempDir dir;
    std::error_code ec;
    // std::filesystem::file_size returns the all-ones value and sets ec when it fails, so a
    // missing file yields a real system error to display.
    EXPECT_EQ(fs::file_size(dir / "missing.txt", ec), static_cast<std::uintmax_t>(-1));
    ASSERT_TRUE(ec);
    const std::string text = OpError(OpError::Io{ec}).display_text();
    EXPECT_EQ(text, os::error_text(ec));
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(ends_in_line_break(text));
    // The exact wording depends on the system, so only a case-insensitive mention of a file is
    // required.
    EXPECT_TRUE(contains_without_case(text, "file")) << text;
}

// Code 2 is "file not found" both as a Win32 error and as errno; the system's message table
// words it with its trailing line break, which must not reach the balloon.
TEST(OpErrorDisplay, IoSystemCodeIsWordedWithoutALineBreak) {
    const std::string text = os::error_text(std::error_code(2, std::system_category()));
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(ends_in_line_break(text)) << text;
    EXPECT_TRUE(contains_without_case(text, "file")) << text;
}

TEST(OpErrorDisplay, IoOfAnotherCategoryUsesThatCategorysText) {
    // Static because an error_code keeps only a pointer to its category, which must outlive every
    // code made from it.
    static const OwnIoCategory category;
    EXPECT_EQ(OpError(OpError::Io{std::error_code(1, category)}).display_text(),
              "couldn't find a free folder name");
}

TEST(OpErrorModel, VariantsInDeclarationOrder) {
    // code() is the variant's position in declaration order, from 0 for Unsupported to 5 for Io.
    EXPECT_EQ(OpError(OpError::Unsupported{}).code(), 0);
    EXPECT_EQ(OpError(OpError::Read{}).code(), 1);
    EXPECT_EQ(OpError(OpError::Write{}).code(), 2);
    EXPECT_EQ(OpError(OpError::Archive{}).code(), 3);
    EXPECT_EQ(OpError(OpError::Notice{}).code(), 4);
    EXPECT_EQ(OpError(OpError::Io{}).code(), 5);
}
