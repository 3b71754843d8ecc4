/*
 * Checks run_batch, which maps an Action and a list of paths to one result per input for per-file
 * actions, or to a single result for whole-list actions. Most cases pass a Recorder whose runners
 * log each call and the progress range in force at that moment. The tests then check how a batch
 * splits the caller's range, restores it, forwards paths and keeps notes. Two cases run through
 * FakePlatform against real files in a TempDir.
 */
#include "tamrik/core/batch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "archive_fixtures.hpp"
#include "ops/batch_runners.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using tamrik::Action;
using tamrik::OpError;
using tamrik::OpResult;
using tamrik::WholeList;
using tamrik::testing::u8path;

namespace {

// A per-file action, unlike the whole-list actions further down.
const Action CONVERT_PNG = Action::Convert{tamrik::ImageFormat::Png};

// Stand-ins that record what the batch asked of them.
struct Recorder {
    // The path and the progress range in force when the per-file runner saw it.
    struct PerFile {
        fs::path path;
        tamrik::ProgressRange range;
    };
    std::vector<PerFile> per_file;
    std::vector<std::pair<WholeList, std::vector<fs::path>>> whole;
    tamrik::ProgressRange range_in_whole;
    std::vector<fs::path> failing;  // per-file inputs that fail with Read

    // Both runners capture this, so the Recorder must outlive the run_batch call. The per-file
    // runner reports halfway through its range before it decides whether to fail, so failing
    // inputs leave a report too. On success it returns the input with a png extension.
    tamrik::BatchRunners runners() {
        return {
            .per_file = [this](const Action&, const fs::path& p) -> OpResult<fs::path> {
                per_file.push_back({p, tamrik::progress_range()});
                tamrik::report_progress(0.5f);
                for (const auto& f : failing) {
                    if (f == p) return std::unexpected(OpError::Read{p, "damaged"});
                }
                return fs::path(p).replace_extension("png");
            },
            .whole_list = [this](WholeList w,
                                 std::span<const fs::path> paths) -> OpResult<fs::path> {
                // The span is copied because it need not outlive the call.
                whole.emplace_back(w, std::vector<fs::path>(paths.begin(), paths.end()));
                range_in_whole = tamrik::progress_range();
                return u8path("out/Combined.pdf");
            },
        };
    }
};

}  // namespace

TEST(RunBatch, GivesNothingForNoPaths) {
    // An empty list calls no runner and gives no result, for a per-file action and for a
    // whole-list action alike.
    for (const Action& action : {CONVERT_PNG, Action(Action::Zip{})}) {
        Recorder rec;
        EXPECT_TRUE(tamrik::run_batch(action, {}, rec.runners()).empty());
        EXPECT_TRUE(rec.per_file.empty());
        EXPECT_TRUE(rec.whole.empty());
    }
}

// Each file runs in its own third of the range, its share is completed after it even when it
// failed, and the range is the caller's again afterwards.
TEST(RunBatch, RunsEachPathInItsShareOfTheRange) {
    // The repeated path checks that a duplicate runs twice rather than once.
    const std::vector<fs::path> paths{u8path("a/写真.jpg"), u8path("a/bad.jpg"),
                                      u8path("a/写真.jpg")};
    std::vector<float> reports;
    const auto guard = tamrik::ProgressGuard::install([&](float f) { reports.push_back(f); });
    tamrik::set_progress_range(0.5f, 0.5f);
    Recorder rec;
    rec.failing = {u8path("a/bad.jpg")};

    const auto results = tamrik::run_batch(CONVERT_PNG, paths, rec.runners());

    ASSERT_EQ(rec.per_file.size(), 3u);
    ASSERT_EQ(results.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.per_file[i].path, paths[i]);
        // With the caller's range at base 0.5 and span 0.5, each of three files gets span 0.5/3,
        // so file i starts at 0.5 + i/6.
        EXPECT_FLOAT_EQ(rec.per_file[i].range.base, 0.5f + static_cast<float>(i) / 6.0f);
        EXPECT_FLOAT_EQ(rec.per_file[i].range.span, 0.5f / 3.0f);
        EXPECT_EQ(results[i].input, paths[i]);
    }
    EXPECT_EQ(results[0].outcome, u8path("a/写真.png"));
    EXPECT_EQ(results[1].outcome,
              OpResult<fs::path>(std::unexpected(OpError::Read{u8path("a/bad.jpg"), "damaged"})));
    EXPECT_EQ(results[2].outcome, u8path("a/写真.png"));

    // Each file gives two reports: the runner's 0.5 maps to 0.5+(2i+1)/12, and its completion to
    // its base plus span. The last completion, 0.5 + 3/6, is exactly 1.0.
    const std::vector<float> expected{0.5f + 0.5f / 6, 0.5f + 1.0f / 6, 0.5f + 1.5f / 6,
                                      0.5f + 2.0f / 6, 0.5f + 2.5f / 6, 1.0f};
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(reports[i], expected[i]);
    // Afterwards the caller's range is back unchanged.
    EXPECT_FLOAT_EQ(tamrik::progress_range().base, 0.5f);
    EXPECT_FLOAT_EQ(tamrik::progress_range().span, 0.5f);
}

TEST(RunBatch, HandsAllPathsAtOnceToTheWholeListActions) {
    const struct {
        Action action;
        WholeList whole;
    } cases[] = {
        {Action::CombinePdf{}, WholeList::CombinePdf},
        {Action::Zip{}, WholeList::Zip},
        {Action::PdfMerge{}, WholeList::PdfMerge},
        {Action::VideoJoin{}, WholeList::VideoJoin},
    };
    // The whole list reaches the runner in order, duplicate included, and the single result is
    // reported under the first path.
    const std::vector<fs::path> paths{u8path("b/二.pdf"), u8path("a/one"), u8path("b/二.pdf")};
    for (const auto& c : cases) {
        SCOPED_TRACE(tamrik::log_form(c.action));
        // The whole-list runner gets the caller's range itself, not a share of it.
        const tamrik::ScopedProgressRange outer(0.25f, 0.5f);
        Recorder rec;
        const auto results = tamrik::run_batch(c.action, paths, rec.runners());
        EXPECT_TRUE(rec.per_file.empty());
        ASSERT_EQ(rec.whole.size(), 1u);
        EXPECT_EQ(rec.whole[0].first, c.whole);
        EXPECT_EQ(rec.whole[0].second, paths);
        EXPECT_FLOAT_EQ(rec.range_in_whole.base, 0.25f);
        EXPECT_FLOAT_EQ(rec.range_in_whole.span, 0.5f);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].input, paths[0]);
        EXPECT_EQ(results[0].outcome, u8path("out/Combined.pdf"));
    }
}

TEST(RunBatch, JoinsVideosThroughThePlatformIntoOneResult) {
    tamrik::testing::TempDir dir;
    // The joined output must be a regular file in the inputs' folder, and the platform must have
    // received both sources in order.
    const std::vector<fs::path> paths{dir.write("片段 1.mp4", "a"), dir.write("b.mp4", "b")};
    tamrik::testing::FakePlatform platform;
    const auto results = tamrik::run_batch(Action::VideoJoin{}, paths, platform);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].input, paths[0]);
    ASSERT_TRUE(results[0].outcome.has_value()) << results[0].outcome.error().display_text();
    EXPECT_EQ(results[0].outcome->parent_path(), dir.path());
    EXPECT_TRUE(fs::is_regular_file(*results[0].outcome));
    ASSERT_EQ(platform.joins.size(), 1u);
    EXPECT_EQ(platform.joins[0].sources, paths);
}

// A note an operation leaves with its success goes into that input's result alone; a failure
// carries none, nor does a note left before the batch began.
TEST(RunBatch, ANoteGoesWithItsOwnSuccess) {
    const std::vector<fs::path> paths{u8path("a.tar"), u8path("b.tar"), u8path("c.tar")};
    // This note must not reach the first result, and the final take_note shows that the batch
    // leaves no note behind.
    tamrik::leave_note("before the batch");
    const tamrik::BatchRunners runners{
        .per_file = [](const Action&, const fs::path& p) -> OpResult<fs::path> {
            if (p == u8path("b.tar")) {
                // A note left by a failing operation is dropped along with the failure.
                tamrik::leave_note("b's note");
                return std::unexpected(OpError::Archive{"damaged"});
            }
            if (p == u8path("c.tar")) tamrik::leave_note("1 link left out");
            return fs::path(p).replace_extension();
        },
        .whole_list = {},
    };
    const auto results = tamrik::run_batch(Action::Extract{}, paths, runners);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].note, "");
    EXPECT_EQ(results[1].note, "");
    EXPECT_EQ(results[2].note, "1 link left out");
    EXPECT_EQ(tamrik::take_note(), "");
}

// Extraction leaves what it left out as the note of its success.
TEST(RunBatch, AnExtractionSaysWhatItLeftOut) {
    using tamrik::testing::Kind;
    tamrik::testing::TempDir dir;
    const fs::path archive = dir.path() / "in.tar";
    // The extraction succeeds, and its note reports the symlink entry as left out.
    tamrik::testing::write_file(
        archive, tamrik::testing::make_tar({{"l", Kind::Symlink, "x"}, {"f", Kind::File, "f"}}));
    tamrik::testing::FakePlatform platform;
    const fs::path one[] = {archive};
    const auto results = tamrik::run_batch(Action::Extract{}, one, platform);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].outcome) << results[0].outcome.error().display_text();
    EXPECT_EQ(results[0].note, "1 link left out");
}
