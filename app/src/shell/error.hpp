#pragma once
// The shell's error: a chain of context texts over a cause (a Windows error or a plain text).

#include <optional>
#include <string>
#include <vector>

#include "services/windows_error.hpp"

namespace tamrik::app {

class Error {
public:
    // An error that is only its text.
    static Error text(std::string message);
    // `context` over a Windows error.
    static Error windows(std::string context, WindowsError cause);
    // A Windows error with no context of its own.
    static Error bare(WindowsError cause);
    // The last error of a Win32 call named `context`.
    static Error last(std::string context) {
        return windows(std::move(context), WindowsError::last());
    }

    // The same error with an outer context.
    Error context(std::string outer) &&;

    // Every context, outermost first, then the cause, joined with ": ".
    std::string full() const;

private:
    std::vector<std::string> contexts_;  // outermost first
    std::optional<WindowsError> cause_;
};

template <class T>
using AppResult = std::expected<T, Error>;

}  // namespace tamrik::app
