/*
 * Checks the per-thread progress reporting. A sink installed through ProgressGuard receives each
 * report_progress value clamped to 0..1, with NaN read as 0, and then mapped to base + value ×
 * span of the current range. Installing a sink starts a full 0..1 range. The guard puts back the
 * previous sink and range when its scope ends, even when an exception leaves the scope, and
 * ScopedProgressRange does the same for a range alone. Without a sink reports are dropped, and
 * each thread starts with no sink and the full range.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tamrik/core/progress.hpp"

using namespace tamrik;

namespace {

// Collects every value the sink receives. The lambda captures this, so the Recorder must outlive
// the guard holding its sink; each test ensures that by declaring the Recorder before the guard.
struct Recorder {
    std::vector<float> seen;
    ProgressSink sink() {
        return [this](float f) { seen.push_back(f); };
    }
};

}  // namespace

TEST(Progress, WithoutASinkReportsGoNowhere) {
    report_progress(0.5f);
    report_progress(-3.0f);
    // With no guard installed the range stays the default full one: base 0, span 1.
    EXPECT_FLOAT_EQ(progress_range().base, 0.0f);
    EXPECT_FLOAT_EQ(progress_range().span, 1.0f);
}

TEST(Progress, ReportsAreClampedAndMappedIntoTheRange) {
    struct Case {
        float x, expected;
    };
    // With base 0.5 and span 0.25, x is clamped to 0..1 and then mapped to 0.5 + x × 0.25. So 0.5
    // gives 0.625, 2 clamps to 1 and gives 0.75, and -1 clamps to 0 and gives 0.5.
    const Case cases[] = {{0.5f, 0.625f}, {2.0f, 0.75f}, {-1.0f, 0.5f}, {0.0f, 0.5f}, {1.0f, 0.75f}};
    Recorder rec;
    auto guard = ProgressGuard::install(rec.sink());
    set_progress_range(0.5f, 0.25f);
    for (const auto& c : cases) report_progress(c.x);
    ASSERT_EQ(rec.seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FLOAT_EQ(rec.seen[i], cases[i].expected) << i;
}

TEST(Progress, NotANumberCountsAsNothingDone) {
    Recorder rec;
    auto guard = ProgressGuard::install(rec.sink());
    report_progress(std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(rec.seen.size(), 1u);
    // The default full range maps 0 to exactly 0, so an exact comparison is used.
    EXPECT_EQ(rec.seen[0], 0.0f);
}

TEST(Progress, InstallStartsAFullRangeAndTheGuardRestoresSinkAndRange) {
    Recorder outer, inner;
    auto outer_guard = ProgressGuard::install(outer.sink());
    set_progress_range(0.25f, 0.5f);
    {
        // The inner install resets the range to full, so the inner report of 1 under 0.9 + 1 × 0.1
        // reaches only the inner sink, as 1.
        auto inner_guard = ProgressGuard::install(inner.sink());
        EXPECT_FLOAT_EQ(progress_range().base, 0.0f);
        EXPECT_FLOAT_EQ(progress_range().span, 1.0f);
        set_progress_range(0.9f, 0.1f);
        report_progress(1.0f);
    }
    EXPECT_FLOAT_EQ(progress_range().base, 0.25f);
    EXPECT_FLOAT_EQ(progress_range().span, 0.5f);
    // Once the inner guard has ended, 1 maps through the restored 0.25 + 1 × 0.5 to 0.75 and goes
    // to the outer sink only.
    report_progress(1.0f);
    EXPECT_EQ(inner.seen, std::vector<float>{1.0f});
    EXPECT_EQ(outer.seen, std::vector<float>{0.75f});
}

TEST(Progress, TheGuardRestoresWhenTheScopeIsLeftByAnException) {
    Recorder rec;
    try {
        auto guard = ProgressGuard::install(rec.sink());
        set_progress_range(0.3f, 0.3f);
        throw std::runtime_error("operation failed");
    } catch (const std::runtime_error&) {
    }
    report_progress(1.0f);
    EXPECT_TRUE(rec.seen.empty());
    EXPECT_FLOAT_EQ(progress_range().base, 0.0f);
    EXPECT_FLOAT_EQ(progress_range().span, 1.0f);
}

TEST(Progress, ASinkMayReportAgainFromInsideItsCall) {
    std::vector<float> seen;
    auto guard = ProgressGuard::install([&](float f) {
        seen.push_back(f);
        // Only the first call re-enters, so the nested report reaches the sink once and the
        // sequence stops at two values.
        if (seen.size() == 1) report_progress(0.25f);
    });
    report_progress(0.5f);
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.25f}));
}

TEST(Progress, ScopedRangePutsTheOuterRangeBack) {
    Recorder rec;
    auto guard = ProgressGuard::install(rec.sink());
    set_progress_range(0.0f, 0.5f);
    {
        // The scoped range's values are used as given, not nested inside the outer 0..0.5: a
        // report of 1 yields 0.25 + 0.25 = 0.5, the same as the outer 0 + 0.5 gives afterwards.
        ScopedProgressRange part(0.25f, 0.25f);
        report_progress(1.0f);
    }
    report_progress(1.0f);
    EXPECT_EQ(rec.seen, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(progress_range().span, 0.5f);
}

TEST(Progress, EveryThreadHasItsOwnSinkAndRange) {
    Recorder main_rec;
    auto guard = ProgressGuard::install(main_rec.sink());
    set_progress_range(0.5f, 0.5f);
    std::vector<float> other_seen;
    ProgressRange other_range{};
    std::thread([&] {
        other_range = progress_range();
        report_progress(1.0f);  // no sink here: goes nowhere
        auto g = ProgressGuard::install([&](float f) { other_seen.push_back(f); });
        report_progress(0.5f);
    }).join();
    EXPECT_FLOAT_EQ(other_range.base, 0.0f);
    EXPECT_FLOAT_EQ(other_range.span, 1.0f);
    EXPECT_EQ(other_seen, std::vector<float>{0.5f});
    // The other thread's 0.5 passes through its own full range unchanged, and nothing it reported
    // reached the main thread's sink.
    EXPECT_TRUE(main_rec.seen.empty());
}
