// Work in a child process: its answer comes back only when it ends well and in time; a crash, a
// hang or a child that takes too much memory is only a failed answer, and the caller goes on.

#include "tamrik/core/isolation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "os/isolation.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/testing/on_stack.hpp"
#include "tamrik/testing/process.hpp"
#include "tamrik/testing/system.hpp"
#include "tamrik/testing/temp_dir.hpp"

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
std::optional<std::string> killed(std::string_view) { testing::kill_this_process(); }
std::optional<std::string> reads_a_lost_page(std::string_view) { testing::read_a_lost_page(); }
// An allocation that fails on a thread of the work's own, where nothing catches it.
std::optional<std::string> fails_to_allocate_on_a_thread(std::string_view) {
    std::thread([] { throw std::bad_alloc(); }).join();
    return "went on";
}
// An allocation that fails where the work catches everything, as a library may.
std::optional<std::string> fails_to_allocate_in_a_library(std::string_view) {
    try {
        std::vector<char> huge(std::size_t{1} << 62);
        return "allocated";
    } catch (...) {
        return "caught";
    }
}
// Asks for 192 MiB more, then takes 160 MiB.
std::optional<std::string> take_more_memory(std::string_view) {
    allow_more_memory(std::uint64_t{192} << 20);
    std::vector<std::vector<char>> held;
    for (int i = 0; i < 160; ++i) held.emplace_back(1 << 20, 'x');
    return "had room";
}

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

// Input "{milliseconds}" or "{milliseconds} {path}": writes the child's process id into the file
// at the path, if any, then sleeps as long as asked.
std::optional<std::string> tell_and_sleep(std::string_view input) {
    const std::string text(input);
    const std::size_t space = text.find(' ');
    if (space != std::string::npos) {
        const std::string path = text.substr(space + 1);
        { std::ofstream(path + ".tmp") << testing::this_process_id(); }
        std::filesystem::rename(path + ".tmp", path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(text.substr(0, space))));
    return "slept";
}

// Sends the pieces "1" up to the number the input says, each after a progress report of how far
// it got, then answers "sent".
std::optional<std::string> send_pieces(std::string_view input) {
    const int count = std::stoi(std::string(input));
    for (int i = 1; i <= count; ++i) {
        report_progress(static_cast<float>(i) / static_cast<float>(count));
        if (!send_to_caller(std::to_string(i))) return std::nullopt;
    }
    return "sent";
}

// Asks for twenty seconds more, then sleeps seven.
std::optional<std::string> take_more_time(std::string_view) {
    allow_more_time(20s);
    std::this_thread::sleep_for(7s);
    return "in time";
}

const IsolatedWorkName ECHO{"test-echo", echo_backwards};
const IsolatedWorkName PIECES{"test-pieces", send_pieces};
const IsolatedWorkName MORE_TIME{"test-more-time", take_more_time};
const IsolatedWorkName SLEEP{"test-sleep", tell_and_sleep};
const IsolatedWorkName NO_ANSWER{"test-no-answer", no_answer};
const IsolatedWorkName CRASH{"test-crash", crash};
const IsolatedWorkName SPIN{"test-spin", spin};
const IsolatedWorkName HOG{"test-hog", hog};
const IsolatedWorkName THROWS{"test-throws", throws};
const IsolatedWorkName KILLED{"test-killed", killed};
const IsolatedWorkName UNREADABLE{"test-unreadable", reads_a_lost_page};
const IsolatedWorkName DEEP{"test-deep", deep};
const IsolatedWorkName BAD_ALLOC_ON_A_THREAD{"test-bad-alloc-thread",
                                             fails_to_allocate_on_a_thread};
const IsolatedWorkName BAD_ALLOC_CAUGHT{"test-bad-alloc-caught", fails_to_allocate_in_a_library};
const IsolatedWorkName MORE_MEMORY{"test-more-memory", take_more_memory};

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

// What the work sends ahead of its answer arrives in order on the calling thread while the work
// goes on, its progress is reported there too, and a caller that wants no more stops it.
TEST(Isolation, PiecesAndProgressComeBackOnTheCallingThread) {
    std::vector<std::string> pieces;
    std::vector<float> reports;
    const auto sink = ProgressGuard::install([&](float f) { reports.push_back(f); });
    const auto answer = run_isolated("test-pieces", "3000", ROOMY, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    EXPECT_EQ(answer, std::string("sent"));
    ASSERT_EQ(pieces.size(), 3000u);
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], std::to_string(i + 1));
    ASSERT_EQ(reports.size(), 3000u);
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);

    std::size_t taken = 0;
    const auto stopped =
        run_isolated("test-pieces", "100000", ROOMY, [&](std::string_view) { return ++taken < 5; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), IsolationEnd::Failed);
    EXPECT_EQ(taken, 5u);
}

// A work that knows it needs longer asks for it, and its deadline moves on (a child under Wine
// takes a few seconds to start on a busy machine, well inside the first five).
TEST(Isolation, AWorkMayAskForMoreTime) {
    EXPECT_EQ(run_isolated("test-more-time", "", {5s, 64ull << 20}), std::string("in time"));
}

// A work that has measured its input may take more memory than it started with; the caller
// hears of it, and what it did not ask for still ends it.
TEST(Isolation, AWorkMayAskForMoreMemory) {
    if (!testing::child_memory_limits_hold()) GTEST_SKIP() << "no memory limit for a child here";
    IsolationLimits granted{};
    const IsolationLimits limits{60s, 64ull << 20};
    EXPECT_EQ(run_isolated("test-more-memory", "", limits, nullptr, &granted),
              std::string("had room"));
    EXPECT_EQ(granted.memory_bytes, (64ull + 192) << 20);
    EXPECT_EQ(granted.time, 60s);
    const auto hog = run_isolated("test-hog", "", limits);
    ASSERT_FALSE(hog.has_value());
    if (!OUT_OF_MEMORY_MAY_HANG) {
        EXPECT_EQ(hog.error(), IsolationEnd::OutOfMemory);
    }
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
        {"test-killed", ROOMY, IsolationEnd::Killed},
        {"test-unreadable", ROOMY, IsolationEnd::Unreadable},
        {"test-spin", {1500ms, 512ull << 20}, IsolationEnd::OutOfTime},
        {"test-hog", HOG_LIMITS, IsolationEnd::OutOfMemory, true},
        {"test-bad-alloc-thread", ROOMY, IsolationEnd::OutOfMemory},
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer refuses so large a request with a report of its own.
        {"test-bad-alloc-caught", ROOMY, IsolationEnd::OutOfMemory},
#endif
        {"no-such-work", ROOMY, IsolationEnd::CannotStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        if (c.needs_memory_limits && !testing::child_memory_limits_hold()) continue;
        const auto answer = run_isolated(c.work, "input", c.limits);
        ASSERT_FALSE(answer.has_value()) << *answer;
        // AddressSanitizer's own allocator reports a failed allocation and aborts.
        if (OUT_OF_MEMORY_MAY_HANG && c.end == IsolationEnd::OutOfMemory &&
            (answer.error() == IsolationEnd::OutOfTime ||
             answer.error() == IsolationEnd::Stopped)) {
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

// Waits up to `most` for `done`, looking every 20 ms.
template <class Done>
bool within(std::chrono::milliseconds most, Done done) {
    const auto end = std::chrono::steady_clock::now() + most;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The process id the work "test-sleep" wrote into `path`, once it has.
std::optional<int> told_id(const std::filesystem::path& path) {
    std::optional<int> id;
    within(30s, [&] {
        std::ifstream in(path);
        int n = 0;
        if (in >> n) id = n;
        return id.has_value();
    });
    return id;
}

// Workers of other threads change nothing of an answer: children started while this thread's
// child was starting hold none of its pipe, so a quick answer never waits for a slow child of
// another thread (its 2.5 s limit would pass while that one sleeps 5 s).
TEST(Isolation, WorkersOfOtherThreadsLeaveAnAnswerAlone) {
    if (!testing::ForkedProcess::start([] {})) GTEST_SKIP() << "children are no forks here";
#if defined(__SANITIZE_ADDRESS__)
    // This compiler's AddressSanitizer takes no lock of its allocator around a fork, so a fork
    // while another thread allocates may leave the child waiting for that lock for ever.
    GTEST_SKIP() << "a fork beside allocating threads may hang under AddressSanitizer";
#endif
    constexpr int SLOW = 6;
    std::atomic<int> slow_running = SLOW;
    std::atomic<int> quick_answers = 0;
    std::atomic<int> quick_failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < SLOW; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(run_isolated("test-sleep", "5000", {60s, 64ull << 20}),
                          std::string("slept"));
            }
            --slow_running;
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (slow_running > 0) {
                const auto answer = run_isolated("test-echo", "ab", {2500ms, 64ull << 20});
                ++(answer == std::string("ba") ? quick_answers : quick_failures);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(quick_failures, 0) << "of " << quick_answers + quick_failures;
}

// What the parent frees after the fork is no memory the child took: the pages they shared become
// the child's alone, but the child did nothing.
TEST(Isolation, WhatTheParentFreesIsNotTheChildsMemory) {
    if (!testing::ForkedProcess::start([] {})) GTEST_SKIP() << "children are no forks here";
    testing::TempDir dir;
    const auto told = dir.path() / "child";
    auto held = std::make_unique<std::vector<char>>(std::size_t{256} << 20, 'x');
    std::expected<std::string, IsolationEnd> answer = std::unexpected(IsolationEnd::Failed);
    std::thread worker([&] {
        answer = run_isolated("test-sleep", "2000 " + told.string(), {60s, 64ull << 20});
    });
    const bool started = told_id(told).has_value();
    held.reset();
    worker.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(answer, std::string("slept"));
}

// A child ends with the parent that was killed, and at its own deadline when its parent is only
// stopped and cannot end it.
TEST(Isolation, AChildEndsWithItsParentAndAtItsDeadline) {
    if (!testing::ForkedProcess::start([] {})) GTEST_SKIP() << "children are no forks here";
    struct Case {
        const char* name;
        bool kill_parent;
        std::chrono::milliseconds limit;
    };
    for (const Case& c : {Case{"parent killed", true, 60s}, Case{"parent stopped", false, 1s}}) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto told = dir.path() / "child";
        auto parent = testing::ForkedProcess::start([&] {
            (void)run_isolated("test-sleep", "120000 " + told.string(), {c.limit, 64ull << 20});
        });
        ASSERT_TRUE(parent);
        const auto child = told_id(told);
        ASSERT_TRUE(child);
        if (c.kill_parent) {
            parent->kill();
        } else {
            parent->stop();
        }
        // Far less than the sleep, and than the deadline of the case whose parent is killed.
        EXPECT_TRUE(within(30s, [&] { return testing::process_ended(*child); }));
    }
}

// On Windows a worker starts with its two pipe ends and without the busy pointer, which would
// show for every worker since none shows a window.
TEST(Isolation, AWorkerStartsWithoutTheBusyPointer) {
    const std::uint32_t flags = os::child_startup_flags();
    if (flags == 0) GTEST_SKIP() << "children are forks here";
    constexpr std::uint32_t USE_STD_HANDLES = 0x100;
    constexpr std::uint32_t FORCE_OFF_FEEDBACK = 0x80;
    EXPECT_EQ(flags, USE_STD_HANDLES | FORCE_OFF_FEEDBACK);
}

}  // namespace
}  // namespace tamrik
