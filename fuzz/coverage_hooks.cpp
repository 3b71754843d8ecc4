// Coverage for libFuzzer from g++'s instrumentation. g++ marks every basic block with a call to
// __sanitizer_cov_trace_pc and every comparison with __sanitizer_cov_trace_cmp*; the fuzzer
// reads coverage from a table of 8-bit counters. Each block's address picks its counter here
// (collisions only blur the picture a little). The fuzzer's own library defines the block hook
// as a refusal, which the build weakens so that this one is used.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);

namespace {

constexpr std::size_t COUNTERS = std::size_t{1} << 20;
alignas(64) std::uint8_t counters[COUNTERS];

struct Register {
    Register() { __sanitizer_cov_8bit_counters_init(counters, counters + COUNTERS); }
} registered;

}  // namespace

extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    ++counters[(pc ^ (pc >> 20)) & (COUNTERS - 1)];
}

// g++ also reports floating-point comparisons, which the fuzzer does not use.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
