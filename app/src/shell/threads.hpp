#pragma once
// The threads that run the core's operations: the jobs and the settings window's preview.

#include <functional>

#include "shell/error.hpp"

namespace tamrik::app {

// Starts a detached thread that runs `work`, with OPERATION_STACK_BYTES of stack reserved: the
// core holds what libraries may recurse over a file to limits counted against that stack, not
// against whatever the executable's default happens to be. Only what the thread uses is
// committed. When the thread cannot be started, `work` is dropped without running and the
// error names _beginthreadex.
AppResult<void> start_operation_thread(std::function<void()> work);

}  // namespace tamrik::app
