#pragma once
// Work whose cost a library decides from untrusted input (it may run for ever, take all memory
// or crash) runs in a child process: the child is stopped at a deadline and held to a memory
// limit, and its answer counts only when it ends well and in time. A crash there is only a
// failed answer.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamrik {

// The work itself, run in the child on the bytes handed to it: its answer, or nothing when it
// failed.
using IsolatedWork = std::optional<std::string> (*)(std::string_view input);

// Makes a work known by name, so that a child started afresh finds it: one static object per
// work, in the source that defines it.
struct IsolatedWorkName {
    IsolatedWorkName(std::string_view name, IsolatedWork work);
};

struct IsolationLimits {
    std::chrono::milliseconds time;
    // Memory the child may take beyond what it starts with.
    std::uint64_t memory_bytes;
};

enum class IsolationEnd {
    Failed,       // the work ended and had no answer
    Stopped,      // the child crashed
    Killed,       // another program ended the child (as Task Manager or kill(1) does)
    Unreadable,   // the child could not read a page of a mapped file: its drive failed or went
                  // away, or the file was cut short under it
    OutOfTime,    // the deadline passed and the child was stopped
    OutOfMemory,  // the child came to its memory limit (or the system had no more to give)
    CannotStart,  // no child could be started (the work is unknown, or the system refused)
};

// What the caller does with each piece the work sends ahead of its answer, on the calling
// thread, in order, while the work goes on; false stops the child, and the run ends as Failed.
using IsolatedReceive = std::function<bool(std::string_view piece)>;

// Runs the named work on `input` in a child process within `limits`. The work has no more stack
// there than the calling thread has left, so that what ends well in the child would end well in
// the caller too. What the work reports through report_progress is reported again on the
// calling thread, and what it sends ahead of its answer goes to `receive`.
// `granted`, when given, gets the limits the child had at its end: those asked for and what the
// work asked for beyond them.
std::expected<std::string, IsolationEnd> run_isolated(std::string_view name, std::string_view input,
                                                      const IsolationLimits& limits,
                                                      const IsolatedReceive& receive = nullptr,
                                                      IsolationLimits* granted = nullptr);

// In a work, in its child: hands the caller `piece` now, ahead of the answer (a part of an
// output, say, so that neither side holds all of it). False when the caller stopped listening,
// or outside a child.
bool send_to_caller(std::string_view piece);

// In a work, in its child: the child may run `more` beyond the limit it was started with, once
// the work knows how much its input holds (work that grows with the pages of a document, say).
void allow_more_time(std::chrono::milliseconds more);

// In a work, in its child: the child may take `more` bytes of memory beyond the limit it was
// started with, once the work has measured what its input really holds (the objects a document
// keeps, say), which its size on disk may not show.
void allow_more_memory(std::uint64_t more);

// In a work: whether it runs in a child process of its own, which ends as soon as the work has
// answered, so that what the work still holds then need not be taken apart first.
bool in_own_child();

// Other limits in place of those asked for, for every run of the named work while it lives; for
// tests.
class IsolationLimitsForTests {
public:
    IsolationLimitsForTests(std::string_view name, IsolationLimits limits);
    IsolationLimitsForTests(const IsolationLimitsForTests&) = delete;
    IsolationLimitsForTests& operator=(const IsolationLimitsForTests&) = delete;
    ~IsolationLimitsForTests();

private:
    std::string name_;
};

// To be called first in main. When this process was started as the child of run_isolated, it
// does the work asked for and gives the process's exit code; otherwise nothing, and main goes
// on. (Only Windows starts children afresh; elsewhere the child is a fork and this does
// nothing.)
std::optional<int> serve_isolated_work();

}  // namespace tamrik
