/*
 * Builds Error values from a text, a Windows error or both. full() renders them as one line,
 * contexts outermost first and then the cause, joined with ": ".
 */
#include "shell/error.hpp"

namespace tamrik::app {

Error Error::text(std::string message) {
    Error e;
    e.contexts_.push_back(std::move(message));
    return e;
}

Error Error::windows(std::string context, WindowsError cause) {
    Error e = text(std::move(context));
    e.cause_ = std::move(cause);
    return e;
}

Error Error::bare(WindowsError cause) {
    Error e;
    e.cause_ = std::move(cause);
    return e;
}

// Error::text("clipboard busy").context(CLIPBOARD_BUSY) renders as "another app is using the
// clipboard; try again: clipboard busy".
Error Error::context(std::string outer) && {
    contexts_.insert(contexts_.begin(), std::move(outer));
    return std::move(*this);
}

std::string Error::full() const {
    std::string out;
    for (const auto& c : contexts_) {
        if (!out.empty()) out += ": ";
        out += c;
    }
    if (cause_) {
        // A bare error has no contexts, so its line is only the cause, with no leading separator.
        if (!out.empty()) out += ": ";
        out += full_display(*cause_);
    }
    return out;
}

}  // namespace tamrik::app
