/*
 * Turns typed page ranges into a PageRanges of at most CAPACITY entries, then, once a PDF's page
 * count is known, into one list of page numbers per range. parse_page_ranges splits the text and
 * reads each piece as a single page or as a dash range whose open ends mean page 1 or TO_END.
 * resolve_page_ranges expands every range through expand_range, and page_ranges_label writes the
 * same ranges as short text. Every failure returns a message meant for the person who typed the
 * pages.
 */
#include "tamrik/core/page_ranges.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "tamrik/core/white_space.hpp"

namespace tamrik {
namespace {

// En and em dashes count as hyphens, so "3–5" reads the same as "3-5".
constexpr std::string_view EN_DASH = "\u2013";
constexpr std::string_view EM_DASH = "\u2014";

// Replaces matches from left to right without overlap, cutting each matched part off the front of
// the view.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
        out.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
    out.append(text);
    return out;
}

std::string not_a_page(std::string_view piece) {
    return fmt::format("\u201C{}\u201D isn't a page or a range", piece);
}

}  // namespace

// Takes digits after trimming and one optional '+'; "+12" gives 12 and "0" gives "Pages start at
// 1". The check after each digit stops the 64-bit sum as soon as it passes TO_END, so it can't
// overflow. Other errors quote the whole trimmed piece.
std::expected<std::uint32_t, std::string> parse_page_number(std::string_view number,
                                                            std::string_view piece) {
    std::string_view digits = trim_white_space(number);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected(not_a_page(trim_white_space(piece)));
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(not_a_page(trim_white_space(piece)));
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > PageRanges::TO_END) return std::unexpected(not_a_page(trim_white_space(piece)));
    }
    if (value == 0) return std::unexpected(std::string("Pages start at 1"));
    return static_cast<std::uint32_t>(value);
}

std::expected<PageRanges, std::string> parse_page_ranges(std::string_view text, bool one_file) {
    PageRanges result;
    result.one_file = one_file;

    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Running i up to text.size() closes the last piece. Space, comma and semicolon all split, and
    // the empty pieces from ",," are dropped, so "1-3, 5" gives "1-3" and "5".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == ';') {
            const std::string_view piece = trim_white_space(text.substr(start, i - start));
            if (!piece.empty()) pieces.push_back(piece);
            start = i + 1;
        }
    }
    if (pieces.empty()) {
        return std::unexpected(std::string("Type the pages you want, for example 1-3, 5"));
    }
    // Checked before filling, so result.len never passes CAPACITY in the loop below.
    if (pieces.size() > PageRanges::CAPACITY) {
        return std::unexpected(fmt::format("Use at most {} ranges", PageRanges::CAPACITY));
    }

    for (const std::string_view piece : pieces) {
        const std::string plain = replace_all(replace_all(piece, EN_DASH, "-"), EM_DASH, "-");
        // Only the first dash splits. "-4" means 1 to 4, "7-" means 7 to TO_END, and "1-2-3" fails
        // because "2-3" isn't a number.
        const std::size_t dash = plain.find('-');
        PageRange range{};
        if (dash == std::string::npos) {
            auto page = parse_page_number(plain, piece);
            if (!page) return std::unexpected(std::move(page.error()));
            range = {*page, *page};
        } else {
            const std::string_view before = std::string_view(plain).substr(0, dash);
            const std::string_view after = std::string_view(plain).substr(dash + 1);
            range.first = 1;
            range.last = PageRanges::TO_END;
            if (!trim_white_space(before).empty()) {
                auto first = parse_page_number(before, piece);
                if (!first) return std::unexpected(std::move(first.error()));
                range.first = *first;
            }
            if (!trim_white_space(after).empty()) {
                auto last = parse_page_number(after, piece);
                if (!last) return std::unexpected(std::move(last.error()));
                range.last = *last;
            }
        }
        result.ranges[result.len++] = range;
    }
    return result;
}

std::expected<std::vector<std::uint32_t>, std::string> expand_range(std::uint32_t first,
                                                                    std::uint32_t last,
                                                                    std::uint32_t page_count) {
    // TO_END becomes page_count. The error names the larger end, so with 5 pages "3-9" says page 9
    // doesn't exist.
    if (last == PageRanges::TO_END) last = page_count;
    if (first > page_count || last > page_count) {
        return std::unexpected(fmt::format("This PDF has {} page{}, so page {} doesn't exist",
                                           page_count, page_count == 1 ? "" : "s",
                                           std::max(first, last)));
    }
    std::vector<std::uint32_t> pages;
    // A reversed range lists its pages downward, so 5-3 gives 5, 4, 3. The p != 0 test stops the
    // unsigned counter from wrapping below zero.
    if (first > last) {
        pages.reserve(first - last + 1);
        for (std::uint32_t p = first; p >= last && p != 0; --p) pages.push_back(p);
    } else {
        pages.reserve(last - first + 1);
        // A 64-bit counter lets the loop end even when last is the largest 32-bit value.
        for (std::uint64_t p = first; p <= last; ++p) {
            pages.push_back(static_cast<std::uint32_t>(p));
        }
    }
    return pages;
}

std::expected<std::vector<std::vector<std::uint32_t>>, std::string> resolve_page_ranges(
    const PageRanges& ranges, std::uint32_t page_count) {
    std::vector<std::vector<std::uint32_t>> lists;
    // len is clamped so a larger value can't read past the array.
    const std::size_t used = std::min<std::size_t>(ranges.len, PageRanges::CAPACITY);
    lists.reserve(used);
    for (std::size_t i = 0; i < used; ++i) {
        auto pages = expand_range(ranges.ranges[i].first, ranges.ranges[i].last, page_count);
        if (!pages) return std::unexpected(std::move(pages.error()));
        lists.push_back(std::move(*pages));
    }
    return lists;
}

// Joins the ranges with '_', so {1-3, 5, 7-end} gives "1-3_5_7-end". It stops adding once the text
// passes 40 characters and then cuts it to 40.
std::string page_ranges_label(const PageRanges& ranges) {
    std::string label;
    const std::size_t used = std::min<std::size_t>(ranges.len, PageRanges::CAPACITY);
    for (std::size_t i = 0; i < used; ++i) {
        const PageRange& r = ranges.ranges[i];
        if (i > 0) label += '_';
        if (r.last == PageRanges::TO_END) {
            label += fmt::format("{}-end", r.first);
        } else if (r.first == r.last) {
            label += fmt::format("{}", r.first);
        } else {
            label += fmt::format("{}-{}", r.first, r.last);
        }
        if (label.size() > 40) break;
    }
    if (label.size() > 40) label.resize(40);
    return label;
}

}  // namespace tamrik
