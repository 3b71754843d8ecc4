#pragma once
// Sums of bounds that a file may push past what 64 bits hold: they stop at the largest value,
// which no bound ever comes to, instead of wrapping round to a small one.

#include <cstdint>

namespace tamrik {

constexpr std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

}  // namespace tamrik
