/*
 * Gives no child run: run_in_child answers none without running work.
 */
#include "tamrik/testing/child_memory.hpp"

namespace tamrik::testing {

std::optional<ChildRun> run_in_child(const std::function<int()>&) { return std::nullopt; }

}  // namespace tamrik::testing
