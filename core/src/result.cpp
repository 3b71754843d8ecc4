/*
 * Turns each kind of operation failure into the sentence the user sees, and keeps one note per
 * thread that leave_note sets and take_note hands back once, leaving it empty.
 */
#include "tamrik/core/result.hpp"

#include <utility>

#include "tamrik/core/os.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik {

std::string OpError::display_text() const {
    return visit(Overloaded{
        [](const Unsupported& e) { return e.kind + " files can't be converted yet"; },
        [](const Read& e) {
            return "couldn't read " + tamrik::display_text(e.path) + ": " + e.message;
        },
        [](const Write& e) { return "couldn't write the new file: " + e.message; },
        [](const Archive& e) { return e.message; },
        [](const Notice& e) { return e.sentence; },
        [](const Io& e) {
            const std::string text = os::error_text(e.code);
            return e.entry.empty() ? text : e.entry + ": " + text;
        },
    });
}

namespace {

// Thread-local, so a note left on one thread is taken only on that thread.
thread_local std::string NOTE;

}  // namespace

void leave_note(std::string note) { NOTE = std::move(note); }

std::string take_note() { return std::exchange(NOTE, {}); }

}  // namespace tamrik
