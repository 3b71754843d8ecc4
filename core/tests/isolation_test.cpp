// Work in a child process: its answer comes back only when it ends well and in time; a crash, a
// hang or a child that takes too much memory is only a failed answer, and the caller goes on.

#include "tamrik/core/isolation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "tamrik/testing/on_stack.hpp"
#include "tamrik/testing/system.hpp"

namespace tamrik {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> echo_backwards(std::string_view input) {
    return std::string(input.rbegin(), input.rend());
}
std::optional<std::string> no_answer(std::string_view) { return std::nullopt; }
std::optional<std::string> crash(std::string_view) { std::abort(); }
std::optional<std::string> spin(std::string_view) {
    for (volatile bool forever = true; forever;) {
    }
    return std::nullopt;
}
// Touches up to 1 GiB, a mebibyte at a time; answers only when it got all of it.
std::optional<std::string> hog(std::string_view) {
    std::vector<std::vector<char>> held;
    for (int i = 0; i < 1024; ++i) held.emplace_back(1 << 20, 'x');
    return "ate a gibibyte";
}
std::optional<std::string> throws(std::string_view) { throw std::runtime_error("no"); }

// Takes `bytes` of stack, a page a call, each page kept until the calls below it return.
[[gnu::noinline]] int use_stack(std::size_t bytes, volatile char* above) {
    volatile char page[4096];
    page[0] = above ? above[0] : 1;
    if (bytes > sizeof page) use_stack(bytes - sizeof page, page);
    return page[0] + page[sizeof page - 1];
}
// Takes as many bytes of stack as the input says.
std::optional<std::string> deep(std::string_view input) {
    use_stack(std::stoull(std::string(input)), nullptr);
    return "came back up";
}

const IsolatedWorkName ECHO{"test-echo", echo_backwards};
const IsolatedWorkName NO_ANSWER{"test-no-answer", no_answer};
const IsolatedWorkName CRASH{"test-crash", crash};
const IsolatedWorkName SPIN{"test-spin", spin};
const IsolatedWorkName HOG{"test-hog", hog};
const IsolatedWorkName THROWS{"test-throws", throws};
const IsolatedWorkName DEEP{"test-deep", deep};

constexpr IsolationLimits ROOMY{60s, 512ull << 20};

// A child that runs out of memory goes down; under AddressSanitizer, whose own allocator then
// reports and may hang in the report, it may have to be stopped at the deadline instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool OUT_OF_MEMORY_MAY_HANG = true;
constexpr IsolationLimits HOG_LIMITS{10s, 128ull << 20};
#else
constexpr bool OUT_OF_MEMORY_MAY_HANG = false;
constexpr IsolationLimits HOG_LIMITS{60s, 128ull << 20};
#endif

TEST(Isolation, TheAnswerComesBackWhole) {
    // Larger than any pipe's buffer both ways, so neither side may wait for the other to read.
    std::string input(5 << 20, '\0');
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 + i / 251);
    const auto answer = run_isolated("test-echo", input, ROOMY);
    ASSERT_TRUE(answer.has_value()) << static_cast<int>(answer.error());
    EXPECT_EQ(*answer, std::string(input.rbegin(), input.rend()));

    const auto empty = run_isolated("test-echo", "", ROOMY);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, "");
}

TEST(Isolation, EveryOtherEndIsAFailureAndTheCallerGoesOn) {
    struct Case {
        const char* work;
        IsolationLimits limits;
        IsolationEnd end;
        bool needs_memory_limits = false;
    };
    const std::vector<Case> cases = {
        {"test-no-answer", ROOMY, IsolationEnd::Failed},
        {"test-crash", ROOMY, IsolationEnd::Stopped},
        {"test-throws", ROOMY, IsolationEnd::Stopped},
        {"test-spin", {1500ms, 512ull << 20}, IsolationEnd::OutOfTime},
        {"test-hog", HOG_LIMITS, IsolationEnd::Stopped, true},
        {"no-such-work", ROOMY, IsolationEnd::CannotStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        if (c.needs_memory_limits && !testing::child_memory_limits_hold()) continue;
        const auto answer = run_isolated(c.work, "input", c.limits);
        ASSERT_FALSE(answer.has_value()) << *answer;
        if (c.needs_memory_limits && OUT_OF_MEMORY_MAY_HANG &&
            answer.error() == IsolationEnd::OutOfTime) {
            continue;
        }
        EXPECT_EQ(answer.error(), c.end);
    }
    // And the next work runs as well as the first.
    EXPECT_EQ(run_isolated("test-echo", "ab", ROOMY), std::string("ba"));
}

// What ends well in the child would end well in the caller: the work has the stack the calling
// thread has left, no more and not much less.
TEST(Isolation, TheWorkHasTheStackTheCallerHasLeft) {
    struct Case {
        std::size_t caller_stack;
        std::size_t work_stack;
        bool ends;
    };
    constexpr std::size_t MiB = std::size_t{1} << 20;
    for (const Case& c : std::vector<Case>{
             {16 * MiB, 12 * MiB, true},
             {16 * MiB, 20 * MiB, false},
             {1 * MiB, 2 * MiB, false},
         }) {
        SCOPED_TRACE(::testing::Message() << c.work_stack << " of " << c.caller_stack);
        const auto answer = testing::on_stack(c.caller_stack, [&] {
            return run_isolated("test-deep", std::to_string(c.work_stack), ROOMY);
        });
        if (c.ends) {
            EXPECT_EQ(answer, std::string("came back up"));
        } else {
            ASSERT_FALSE(answer.has_value()) << *answer;
            EXPECT_EQ(answer.error(), IsolationEnd::Stopped);
        }
    }
}

}  // namespace
}  // namespace tamrik
