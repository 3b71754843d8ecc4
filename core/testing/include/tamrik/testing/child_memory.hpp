#pragma once
// Runs a piece of work in a process of its own and measures the memory it took at its peak, so
// that a test can bound what a hostile file costs without the rest of the test run in the figure.

#include <cstdint>
#include <functional>
#include <optional>

namespace tamrik::testing {

struct ChildRun {
    int exit_code = 0;        // what `work` returned
    std::uint64_t peak_bytes = 0;  // resident memory at the peak, above what the child began with
    // The most resident memory any process the child started and waited for came to (a worker
    // of the program, say), counting what it shared with the child.
    std::uint64_t children_peak_bytes = 0;
};

// None where the system cannot run a copy of this process apart (Windows has no fork).
std::optional<ChildRun> run_in_child(const std::function<int()>& work);

}  // namespace tamrik::testing
