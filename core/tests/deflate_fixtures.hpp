#pragma once
// Deflated data far larger inflated than deflated, made without holding the inflated whole.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tamrik::testing {

// `head` followed by `zeros` zero bytes, deflated as one zlib stream at zlib's `level` (-1 for
// its default).
std::vector<std::uint8_t> deflated(std::string_view head, std::uint64_t zeros, int level = -1);

// `head`, then `pattern` `repeats` times, then `tail`, deflated as one zlib
// stream at zlib's best compression.
std::vector<std::uint8_t> deflated_repeats(std::string_view head, std::string_view pattern,
                                           std::uint64_t repeats, std::string_view tail);

}  // namespace tamrik::testing
