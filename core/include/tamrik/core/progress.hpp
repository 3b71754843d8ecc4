#pragma once
// Progress of the running operation, per thread.
//
// An operation reports the fraction of its own work; the report is mapped into the thread's
// current range (the share of the whole job that the operation covers) and handed to the
// thread's sink, if any. Nothing here is shared between threads.

#include <functional>
#include <optional>

namespace tamrik {

using ProgressSink = std::function<void(float)>;

struct ProgressRange {
    float base = 0.0f;
    float span = 1.0f;
};

// The fraction done (clamped to 0..1) of the current operation.
void report_progress(float x);

// The thread's current range, and replacing it.
ProgressRange progress_range();
void set_progress_range(float base, float span);

// Installs a sink for the thread and resets the range to 0..1; going out of scope (on every path,
// exceptions included) drops whatever sink is current and puts back the previous sink and range.
class [[nodiscard]] ProgressGuard {
public:
    static ProgressGuard install(ProgressSink sink);
    ~ProgressGuard();
    ProgressGuard(ProgressGuard&& other) noexcept;
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;
    ProgressGuard& operator=(ProgressGuard&&) = delete;

private:
    ProgressGuard(std::optional<ProgressSink> saved_sink, ProgressRange saved_range)
        : saved_sink(std::move(saved_sink)), saved_range(saved_range) {}

    std::optional<ProgressSink> saved_sink;
    ProgressRange saved_range;
    bool active = true;
};

// Sets the thread's range for a part of the current operation and puts the previous range back
// when it goes out of scope, so a failing part cannot leave its narrow range behind.
class [[nodiscard]] ScopedProgressRange {
public:
    ScopedProgressRange(float base, float span);
    ~ScopedProgressRange();
    ScopedProgressRange(const ScopedProgressRange&) = delete;
    ScopedProgressRange& operator=(const ScopedProgressRange&) = delete;

private:
    ProgressRange saved;
};

}  // namespace tamrik
