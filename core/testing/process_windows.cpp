#include <windows.h>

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

}  // namespace tamrik::testing
