#pragma once
// The child processes of run_isolated, one implementation per system (posix_isolation.cpp,
// windows_isolation.cpp).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tamrik/core/isolation.hpp"

namespace tamrik::os {

// What the parent makes of the child's output as it arrives (isolation.cpp).
class ChildListener {
public:
    virtual ~ChildListener() = default;
    // Takes the next bytes the child wrote, on the calling thread; false stops the child.
    virtual bool take(std::string_view bytes) = 0;
    // The time the child asked for so far beyond its limit.
    virtual std::chrono::milliseconds more_time() const = 0;
    // The memory the child asked for so far beyond its limit.
    virtual std::uint64_t more_memory() const = 0;
};

// The exit code of a child that came to its memory limit: a failed allocation, or the watch that
// holds it to the limit.
inline constexpr int OUT_OF_MEMORY_EXIT = 88;

// Runs `work`, known to a fresh child as `name`, on `input` in a child process within `limits`
// (and the time `listener` was asked for), handing `listener` what it writes as it comes: the
// exit code of a child that ended by itself, or Stopped (it crashed), Killed (another program
// ended it), Unreadable (a mapped file's page could not be read), OutOfTime, CannotStart, or
// Failed when the listener stopped it.
std::expected<int, IsolationEnd> run_in_child(std::string_view name, IsolatedWork work,
                                              std::string_view input, const IsolationLimits& limits,
                                              ChildListener& listener);

// What runs a work in place of run_in_child, on the same terms (for fuzzing, which wants the
// work in its own process: fuzz_support's IsolationInThisProcess).
using ChildRunner = std::expected<int, IsolationEnd> (*)(std::string_view name, IsolatedWork work,
                                                         std::string_view input,
                                                         const IsolationLimits& limits,
                                                         ChildListener& listener);
// From now on every run_isolated of the process runs its work through `runner`; nullptr goes
// back to child processes.
void set_child_runner(ChildRunner runner);

// In the child: its own deadline moves on by `more`, as its parent's does.
void extend_own_deadline(std::chrono::milliseconds more);

// In the child: its own memory limit grows by `more`, as its parent's view of it does; returns
// once the larger limit holds (on Windows the parent raises it, so the child waits a moment for
// that).
void extend_own_memory(std::uint64_t more);

// The flags of the start-up information a child started afresh gets (Windows' STARTUPINFO
// dwFlags): its standard handles, and no busy pointer while a worker that never shows a window
// starts. 0 where children are forks.
std::uint32_t child_startup_flags();

// The name of the work this process was started for, when it was started as such a child.
std::optional<std::string> child_work_name();

// In such a child: reads the input, does `work` (nothing for an unknown name) and sends its
// answer back; the process's exit code.
int serve_child(IsolatedWork work);

// In the child: does `work` on `input` as answer_work does, where a failed allocation anywhere
// ends the child as its memory limit and progress goes to the parent; the child's exit code.
int do_work(IsolatedWork work, std::string_view input,
            const std::function<bool(std::string_view)>& send);

// Does `work` on `input` on the calling thread, handing `send` what the work sends ahead of its
// answer and then the answer, marked so that only a child that really did the work is heard:
// what a child writes, and the exit code it would end with. Nothing thrown gets out. (A child
// runner hands its listener what `send` gets.)
int answer_work(IsolatedWork work, std::string_view input,
                const std::function<bool(std::string_view)>& send);

}  // namespace tamrik::os
