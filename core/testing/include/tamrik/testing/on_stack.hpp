#pragma once
// Runs a piece of work on a thread of a chosen stack size, as a thread of the program with less
// (or exactly as much) stack would run it.

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace tamrik::testing {

// Runs `work` on a new thread with a stack of `bytes` and waits for it; what it throws is thrown
// again here.
void run_on_stack(std::size_t bytes, const std::function<void()>& work);

template <class Work>
auto on_stack(std::size_t bytes, Work work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    run_on_stack(bytes, [&] { result.emplace(work()); });
    return std::move(*result);
}

}  // namespace tamrik::testing
