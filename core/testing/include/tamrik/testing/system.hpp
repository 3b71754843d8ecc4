#pragma once
// What the system under the tests can do.

namespace tamrik::testing {

// Whether a child process's memory limit is enforced. Wine accepts a job object's limit on a
// process's memory but does not hold the process to it.
bool child_memory_limits_hold();

}  // namespace tamrik::testing
