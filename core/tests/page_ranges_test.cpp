/*
 * Checks parse_page_ranges, which turns typed text into at most 32 page ranges or a message for
 * the user, and the functions that use the result. resolve_page_ranges turns parsed ranges into
 * page lists for a given page count, expand_range expands one range, page_ranges_label names the
 * ranges for a file name, and parse_page_number reads one number and quotes its piece in errors.
 * Parsed ranges keep any order, and TO_END marks an open end until a page count resolves it.
 */
#include "tamrik/core/page_ranges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamrik {
namespace {

// An open end such as "7-" parses to this value, and so does typing 4294967295 itself.
constexpr std::uint32_t END = PageRanges::TO_END;
// The message for input with no pieces at all: empty, only spaces, or only separators.
const std::string TYPE_PAGES = "Type the pages you want, for example 1-3, 5";

// Copies only the first len pairs, so slots past len are left to their own check.
std::vector<PageRange> used_pairs(const PageRanges& r) {
    return {r.ranges.begin(), r.ranges.begin() + r.len};
}

struct ParseCase {
    std::string text;
    std::vector<PageRange> pairs;
};

// The cases show the rules. Commas, semicolons and spaces split pieces, while tabs, non-breaking
// spaces and ideographic spaces are only trimmed. En and em dashes count as hyphens. A bare "-"
// means 1 to the end, "-3" means 1 to 3, "+3" means page 3, and a reversed range such as 5-2 is
// kept as typed.
TEST(ParsePageRanges, ReadsPieces) {
    const std::vector<ParseCase> cases = {
        {"1-3, 5; 7-", {{1, 3}, {5, 5}, {7, END}}},
        {"2\u20134", {{2, 4}}},
        {"2\u20144", {{2, 4}}},
        {"-", {{1, END}}},
        {"-3", {{1, 3}}},
        {"5-2", {{5, 2}}},
        {"+3", {{3, 3}}},
        {"3 - 5", {{3, 3}, {1, END}, {5, 5}}},
        {"  ,,4;;  ", {{4, 4}}},
        {"1 -4", {{1, 1}, {1, 4}}},
        {"\t6\t", {{6, 6}}},
        {"\u00A08\u3000", {{8, 8}}},
        {"4294967295", {{END, END}}},
        {"2 \t- 3", {{2, 2}, {1, END}, {3, 3}}},
        {"2\t-\t3", {{2, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_page_ranges(c.text, false);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(used_pairs(*r), c.pairs);
        EXPECT_EQ(r->len, c.pairs.size());
        // Unused slots must stay (0, 0), because log output and equality both read the whole
        // array.
        for (std::size_t i = r->len; i < PageRanges::CAPACITY; ++i) {
            EXPECT_EQ(r->ranges[i], (PageRange{0, 0}));
        }
    }
}

TEST(ParsePageRanges, KeepsOneFile) {
    EXPECT_TRUE(parse_page_ranges("1", true)->one_file);
    EXPECT_FALSE(parse_page_ranges("1", false)->one_file);
}

// A piece that starts below page 1 gets its own message; any other bad piece is quoted back in
// curly quotes. Numbers that overflow 32 bits are treated as not a page at all.
TEST(ParsePageRanges, Messages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", TYPE_PAGES},
        {"   ", TYPE_PAGES},
        {" , ;;, ", TYPE_PAGES},
        {"0", "Pages start at 1"},
        {"1-0", "Pages start at 1"},
        {"+0", "Pages start at 1"},
        {"x", "\u201Cx\u201D isn't a page or a range"},
        {"1-2-3", "\u201C1-2-3\u201D isn't a page or a range"},
        {"99999999999", "\u201C99999999999\u201D isn't a page or a range"},
        {"4294967296", "\u201C4294967296\u201D isn't a page or a range"},
        {"+", "\u201C+\u201D isn't a page or a range"},
        {"++3", "\u201C++3\u201D isn't a page or a range"},
        {"1\u20132\u20133", "\u201C1\u20132\u20133\u201D isn't a page or a range"},
        {"3a-5", "\u201C3a-5\u201D isn't a page or a range"},
        {"2\t3", "\u201C2\t3\u201D isn't a page or a range"},
        // the first failing piece decides
        {"1, x, 0", "\u201Cx\u201D isn't a page or a range"},
        {"1, 0, x", "Pages start at 1"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto r = parse_page_ranges(text, false);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), message);
    }
}

// Thirty-two single pages separated by spaces fill the array exactly, with the last one in slot
// 31.
TEST(ParsePageRanges, AtMostThirtyTwoPieces) {
    std::string text;
    for (int i = 1; i <= 32; ++i) text += std::to_string(i) + " ";
    auto ok = parse_page_ranges(text, false);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->len, 32);
    EXPECT_EQ(ok->ranges[31], (PageRange{32, 32}));

    // the limit applies before any piece is read
    EXPECT_EQ(parse_page_ranges(text + "nonsense", false).error(), "Use at most 32 ranges");
}

// The first argument is trimmed before it is read; the second is used only in the error message,
// trimmed to "4-z". A leading "-" is not a number here, since ranges are split before this call.
TEST(ParsePageNumber, QuotesThePieceNotTheNumber) {
    EXPECT_EQ(parse_page_number(" 12 ", "ignored"), 12u);
    EXPECT_EQ(parse_page_number("z", " 4-z ").error(), "\u201C4-z\u201D isn't a page or a range");
    EXPECT_EQ(parse_page_number("-3", "-3").error(), "\u201C-3\u201D isn't a page or a range");
}

// Against 7 pages: 5-2 counts down, 6- stops at 7, and a bare "-" becomes every page. There is one
// list per range, in typed order, with no merging of overlaps.
TEST(ResolvePageRanges, ListsPagesPerRange) {
    const PageRanges r = *parse_page_ranges("5-2, 3, 6-, 1-2, -", false);
    auto lists = resolve_page_ranges(r, 7);
    ASSERT_TRUE(lists.has_value()) << lists.error();
    const std::vector<std::vector<std::uint32_t>> want = {
        {5, 4, 3, 2}, {3}, {6, 7}, {1, 2}, {1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ(*lists, want);
}

// The first page past the count is reported, read range by range in order. For a reversed range
// that is its start, 12 in 12-3. The count uses the singular "page" when it is 1.
TEST(ResolvePageRanges, PageBeyondTheDocument) {
    const std::vector<std::tuple<std::string, std::uint32_t, std::string>> cases = {
        {"5-9", 7, "This PDF has 7 pages, so page 9 doesn't exist"},
        {"12-3", 7, "This PDF has 7 pages, so page 12 doesn't exist"},
        {"2", 1, "This PDF has 1 page, so page 2 doesn't exist"},
        {"1, 3, 9", 2, "This PDF has 2 pages, so page 3 doesn't exist"},
        {"4-", 3, "This PDF has 3 pages, so page 4 doesn't exist"},
    };
    for (const auto& [text, count, message] : cases) {
        SCOPED_TRACE(text);
        auto lists = resolve_page_ranges(*parse_page_ranges(text, false), count);
        ASSERT_FALSE(lists.has_value());
        EXPECT_EQ(lists.error(), message);
    }
}

// TO_END is replaced by the page count, so (3, END, 3) is just page 3, and a start above the end
// counts down.
TEST(ExpandRange, ToTheEndAndSinglePages) {
    EXPECT_EQ(*expand_range(1, END, 3), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(*expand_range(3, END, 3), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(*expand_range(2, 2, 2), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(*expand_range(3, 1, 3), (std::vector<std::uint32_t>{3, 2, 1}));
}

// Ranges are joined with "_" and TO_END is written "end". Four long ranges make 39 characters;
// adding "_9" would make 41, so the label is cut to 40 and keeps the trailing underscore.
TEST(PageRangesLabel, NamesTheRanges) {
    EXPECT_EQ(page_ranges_label(*parse_page_ranges("1-3, 5; 7-", false)), "1-3_5_7-end");
    EXPECT_EQ(page_ranges_label(*parse_page_ranges("9-2", false)), "9-2");
    EXPECT_EQ(page_ranges_label(PageRanges{}), "");

    const auto long_label =
        page_ranges_label(*parse_page_ranges("1000-2000 3000-4000 5000-6000 7000-8000", false));
    EXPECT_EQ(long_label, "1000-2000_3000-4000_5000-6000_7000-8000");
    const auto cut =
        page_ranges_label(*parse_page_ranges("1000-2000 3000-4000 5000-6000 7000-8000 9", false));
    EXPECT_EQ(cut, "1000-2000_3000-4000_5000-6000_7000-8000_");
    EXPECT_EQ(cut.size(), 40u);
}

}  // namespace
}  // namespace tamrik
