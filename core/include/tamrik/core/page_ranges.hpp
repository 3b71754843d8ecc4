#pragma once
// Typed page ranges ("1-3, 5, 7-"): reading them into `PageRanges`, resolving them against a
// document's page count, and naming them in output file names. Every failure is a sentence for
// the user.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tamrik/core/model.hpp"

namespace tamrik {

// Pieces are cut at spaces, commas and semicolons; "a-b", "a-" (to the end), "-b" (from 1) and
// "n" are read, an en or em dash counting as "-". At most PageRanges::CAPACITY pieces.
std::expected<PageRanges, std::string> parse_page_ranges(std::string_view text, bool one_file);

// A decimal page number of at least 1, optionally after one "+", white space around it ignored.
// `piece` is only quoted in the message.
std::expected<std::uint32_t, std::string> parse_page_number(std::string_view number,
                                                            std::string_view piece);

// One list of pages per used range, in range order, or the first range's message.
std::expected<std::vector<std::vector<std::uint32_t>>, std::string> resolve_page_ranges(
    const PageRanges& ranges, std::uint32_t page_count);

// The pages of one range, backwards when first > last; a last page of TO_END is the last page.
std::expected<std::vector<std::uint32_t>, std::string> expand_range(std::uint32_t first,
                                                                    std::uint32_t last,
                                                                    std::uint32_t page_count);

// "1-3_5_7-end": at most 40 bytes, for output names.
std::string page_ranges_label(const PageRanges& ranges);

}  // namespace tamrik
