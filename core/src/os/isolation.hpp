#pragma once
// The child processes of run_isolated, one implementation per system (posix_isolation.cpp,
// windows_isolation.cpp).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tamrik/core/isolation.hpp"

namespace tamrik::os {

// Runs `work`, known to a fresh child as `name`, on `input` in a child process within `limits`.
std::expected<std::string, IsolationEnd> run_in_child(std::string_view name, IsolatedWork work,
                                                      std::string_view input,
                                                      const IsolationLimits& limits);

// The flags of the start-up information a child started afresh gets (Windows' STARTUPINFO
// dwFlags): its standard handles, and no busy pointer while a worker that never shows a window
// starts. 0 where children are forks.
std::uint32_t child_startup_flags();

// The name of the work this process was started for, when it was started as such a child.
std::optional<std::string> child_work_name();

// In such a child: reads the input, does `work` (nothing for an unknown name) and sends its
// answer back; the process's exit code.
int serve_child(IsolatedWork work);

// In the child: does `work` on `input` and hands `send` the answer, marked so that only a child
// that really did the work is heard; the child's exit code. Nothing thrown gets out.
int do_work(IsolatedWork work, std::string_view input,
            const std::function<bool(std::string_view)>& send);

// In the parent: what a child gives that exited with `code` after sending `sent`.
std::expected<std::string, IsolationEnd> child_outcome(int code, std::string_view sent);

}  // namespace tamrik::os
