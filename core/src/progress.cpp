#include "tamrik/core/progress.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace tamrik {

namespace {

// The sink cell is marked while its content is being swapped, so that a report arriving in the
// middle (from a destructor of the old sink, say) goes nowhere instead of into a moved-from value.
struct SinkCell {
    std::optional<ProgressSink> sink;
    bool replacing = false;
};

thread_local ProgressRange PROGRESS_RANGE{};
thread_local SinkCell PROGRESS_SINK{};

std::optional<ProgressSink> swap_sink(std::optional<ProgressSink> next) {
    assert(!PROGRESS_SINK.replacing && "progress sink replaced from inside a sink call");
    PROGRESS_SINK.replacing = true;
    std::swap(PROGRESS_SINK.sink, next);
    PROGRESS_SINK.replacing = false;
    return next;
}

}  // namespace

void report_progress(float x) {
    // Written so that NaN ends up as 0, not passed on.
    x = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
    const float f = x * PROGRESS_RANGE.span + PROGRESS_RANGE.base;
    auto& cell = PROGRESS_SINK;
    if (cell.replacing || !cell.sink || !*cell.sink) return;
    (*cell.sink)(f);
}

ProgressRange progress_range() { return PROGRESS_RANGE; }

void set_progress_range(float base, float span) { PROGRESS_RANGE = ProgressRange{base, span}; }

ProgressGuard ProgressGuard::install(ProgressSink sink) {
    auto old_sink = swap_sink(std::optional<ProgressSink>(std::move(sink)));
    const ProgressRange old_range = PROGRESS_RANGE;
    PROGRESS_RANGE = ProgressRange{};
    return ProgressGuard(std::move(old_sink), old_range);
}

ProgressGuard::ProgressGuard(ProgressGuard&& other) noexcept
    : saved_sink(std::move(other.saved_sink)), saved_range(other.saved_range), active(other.active) {
    other.active = false;
}

ProgressGuard::~ProgressGuard() {
    if (!active) return;
    // The current sink is dropped here, after the cell holds the saved one again.
    auto dropped = swap_sink(std::move(saved_sink));
    PROGRESS_RANGE = saved_range;
}

ScopedProgressRange::ScopedProgressRange(float base, float span) : saved(PROGRESS_RANGE) {
    set_progress_range(base, span);
}

ScopedProgressRange::~ScopedProgressRange() { PROGRESS_RANGE = saved; }

}  // namespace tamrik
