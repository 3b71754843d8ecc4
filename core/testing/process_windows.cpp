/*
 * Gives the Windows side of the process helpers. start never copies the process and returns none,
 * so kill, stop and the destructor have nothing to act on, while the calls that end this process
 * do so at once.
 */
#include <windows.h>

#include <cstdlib>

#include "tamrik/testing/process.hpp"

namespace tamrik::testing {

std::optional<ForkedProcess> ForkedProcess::start(const std::function<void()>&) {
    return std::nullopt;
}

ForkedProcess::ForkedProcess(ForkedProcess&& other) noexcept : id_(other.id_) { other.id_ = -1; }

ForkedProcess::~ForkedProcess() = default;

void ForkedProcess::kill() {}

void ForkedProcess::stop() {}

int this_process_id() { return static_cast<int>(GetCurrentProcessId()); }

bool process_ended(int) { return true; }

void kill_this_process() {
    TerminateProcess(GetCurrentProcess(), 1);
    std::abort();  // not reached
}

void read_a_lost_page() {
    RaiseException(EXCEPTION_IN_PAGE_ERROR, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::abort();  // not reached
}

}  // namespace tamrik::testing
