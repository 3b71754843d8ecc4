#pragma once
// The "Tamrik.Progress" window: a click-through layered window at the bottom right of the
// primary monitor's work area that shows the jobs running for longer than a moment.

#include <windows.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/jobs.hpp"
#include "shell/ui_cell.hpp"
#include "tamrik/wheel/text.hpp"

namespace tamrik::app {

struct ProgressFonts {
    std::optional<Font> regular;
    std::optional<Font> semibold;
};
extern thread_local ProgressFonts PROGRESS;

inline constexpr UINT_PTR TIMER_PROGRESS = 1;  // 80 ms

// A job as the card shows it; owns its texts.
struct VisibleJob {
    std::string label;
    std::string subject;
    std::optional<float> progress;
    std::uint64_t elapsed_ms = 0;
};

// The card shows at most this many jobs.
inline constexpr std::size_t CARD_ROWS = 4;

// The entries that have run for at least 900 ms by `now`, oldest first; the first `limit` of
// them, so that the list's lock is held only while those few are copied.
std::vector<VisibleJob> visible_jobs(std::span<const JobEntry> entries,
                                     std::chrono::steady_clock::time_point now,
                                     std::size_t limit = SIZE_MAX);

// The card's place: m = trunc(4 × scale) from the work area's right and bottom edges.
POINT card_position(const RECT& work, std::uint32_t width, std::uint32_t height, float scale);

LRESULT CALLBACK progress_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tamrik::app
