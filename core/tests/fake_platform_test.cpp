// The fake platform stands in for Windows in the operations' tests, so it must keep the
// interface's promises exactly; these tests hold it to them.

#include "tamrik/testing/fake_platform.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tamrik/core/progress.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using tamrik::testing::FakePlatform;
using tamrik::testing::solid_picture;
using tamrik::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A delivered frame reduced to its time and size, so a whole sequence compares with one == in an
// assertion.
struct Frame {
    std::uint64_t time_ms;
    std::uint32_t width;
    std::uint32_t height;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// Runs extract_frames with a sink that records every frame in delivery order and never fails, so
// any error in the result comes from the fake itself and fails the test.
std::vector<Frame> frames_of(FakePlatform& platform, std::uint32_t interval, std::uint64_t limit,
                             std::uint32_t largest_side) {
    std::vector<Frame> frames;
    auto result = platform.extract_frames("v.mp4", interval, limit, largest_side,
                                          [&](std::uint64_t t, RgbaPicture frame) {
                                              frames.push_back({t, frame.width, frame.height});
                                              return PlatformResult<void>{};
                                          });
    EXPECT_TRUE(result.has_value());
    return frames;
}

// Keeps only the times, for checks of which moments were sampled, whatever the sizes.
std::vector<std::uint64_t> times_of(const std::vector<Frame>& frames) {
    std::vector<std::uint64_t> times;
    for (const auto& f : frames) times.push_back(f.time_ms);
    return times;
}

}  // namespace

// Five pages and a sink that fails on index 2: pages 0, 1 and 2 arrive, each with the total 5, and
// nothing after the failing page is delivered. The sink's own message is the result, and the call
// is still recorded once with its dpi.
TEST(FakePlatformPdf, StopsAtOnceWhenTheSinkFails) {
    FakePlatform platform;
    platform.pdf_pages.assign(5, solid_picture(2, 3));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    auto result = platform.render_pdf(
        "a.pdf", 150.0f,
        [&](std::uint32_t i, std::uint32_t n, RgbaPicture) -> PlatformResult<void> {
            seen.emplace_back(i, n);
            if (i == 2) return std::unexpected(std::string("disk full"));
            return {};
        });
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 5}, {1, 5}, {2, 5}}));
    EXPECT_EQ(result, std::unexpected(std::string("disk full")));
    ASSERT_EQ(platform.renders.size(), 1u);
    EXPECT_EQ(platform.renders[0].dpi, 150.0f);
}

// With page 1 marked unrenderable, only page 0 reaches the sink, and the result is the fake's
// render_error field, not a message from the sink.
TEST(FakePlatformPdf, AnUnrenderablePageEndsTheRendering) {
    FakePlatform platform;
    platform.pdf_pages.assign(3, solid_picture(2, 3));
    platform.unrenderable_page = 1;
    int delivered = 0;
    auto result = platform.render_pdf("a.pdf", 36.0f, [&](auto, auto, RgbaPicture page) {
        ++delivered;
        // A delivered page keeps the 2 by 3 size it was given, at four bytes a pixel: 2 * 3 * 4 =
        // 24 bytes.
        EXPECT_EQ(page.pixels.size(), 2u * 3u * 4u);
        return PlatformResult<void>{};
    });
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(result, std::unexpected(platform.render_error));
}

// Frames start at 0 and step by the interval while the time stays below both the limit and the
// duration. With 2500 ms at 1000 that gives 0, 1000 and 2000, never 3000.
TEST(FakePlatformFrames, TimesRunWhileBelowTheLimitAndTheDuration) {
    FakePlatform platform;
    platform.media.duration_ms = 2500;
    EXPECT_EQ(times_of(frames_of(platform, 1000, 120000, 0)),
              (std::vector<std::uint64_t>{0, 1000, 2000}));

    platform.media.duration_ms = 20000;
    // 20000 ms at 100 ms with a 15000 ms limit: the limit is the shorter bound, so the times run
    // from 0 to 14900, which is 150 frames.
    const auto gif = frames_of(platform, 100, 15000, 480);
    ASSERT_EQ(gif.size(), 150u);
    EXPECT_EQ(gif.back().time_ms, 14900u);

    // A limit below the interval, an unknown duration: only the frame at 0.
    EXPECT_EQ(times_of(frames_of(platform, 1000, 999, 0)), (std::vector<std::uint64_t>{0}));
    platform.media.duration_ms = 0;
    EXPECT_EQ(times_of(frames_of(platform, 100, 15000, 0)), (std::vector<std::uint64_t>{0}));

    // Interval 0 is read as 1 ms.
    platform.media.duration_ms = 3;
    // With a 3 ms duration this gives 0, 1 and 2, and it stops before 3.
    EXPECT_EQ(times_of(frames_of(platform, 0, 100, 0)), (std::vector<std::uint64_t>{0, 1, 2}));
}

// Each case sets the video's size, takes one frame and checks its width and height. For example,
// 1920 by 1080 at side 480 becomes 480 by 1080 * 480 / 1920 = 270.
TEST(FakePlatformFrames, LargerFramesAreScaledToTheLargestSide) {
    struct Case {
        std::uint32_t w, h, side, frame_w, frame_h;
    };
    const Case cases[] = {
        {1920, 1080, 480, 480, 270},  // longer side to 480, the other in proportion
        {300, 200, 480, 300, 200},    // never enlarged
        {1, 1000, 10, 1, 10},         // each side at least 1
        {1000, 1, 10, 10, 1},        {640, 360, 0, 640, 360},  // 0: the video's own size
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        platform.media.width = c.w;
        platform.media.height = c.h;
        // A 1 ms duration with a 1000 ms interval and limit leaves only the frame at 0.
        platform.media.duration_ms = 1;
        const auto frames = frames_of(platform, 1000, 1000, c.side);
        ASSERT_EQ(frames.size(), 1u);
        // The streamed size names the case that failed.
        EXPECT_EQ(frames[0], (Frame{0, c.frame_w, c.frame_h})) << c.w << "x" << c.h;
    }
}

// The sink fails on its third call. No fourth call follows, and the sink's message comes back
// unchanged.
TEST(FakePlatformFrames, StopsAtOnceWhenTheSinkFails) {
    FakePlatform platform;
    int calls = 0;
    auto result = platform.extract_frames("v.mp4", 100, 15000, 480,
                                          [&](std::uint64_t, RgbaPicture) -> PlatformResult<void> {
                                              if (++calls == 3) {
                                                  return std::unexpected(std::string("no room"));
                                              }
                                              return {};
                                          });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(result, std::unexpected(std::string("no room")));
}

// Members are built in declaration order, so reports exists before the guard's callback can push
// into it, and the guard is installed before the fake is ever used.
class FakePlatformEncode : public ::testing::Test {
protected:
    std::vector<float> reports;
    ProgressGuard guard = ProgressGuard::install([this](float f) { reports.push_back(f); });
    TempDir dir;
    FakePlatform platform;
    MediaPlan plan{.window = TimeWindow{1000, 2000},
                   .video = VideoSettings{30, 1, 1280, 720, 2'000'000},
                   .audio = 128000,
                   .container = Container::Mp4};
};

// output_sizes gives the size each transcode writes in turn: 5000, then 12, then 12 again once the
// list runs out. Shrinking the 26-byte old content to 12 bytes shows that the target is truncated,
// not written over in place.
TEST_F(FakePlatformEncode, TranscodeReplacesTheTargetsContentAndReportsProgress) {
    const fs::path target = dir.write(".tamrik-abcdef.mp4", "old content that is longer");
    platform.output_sizes = {5000, 12};
    ASSERT_TRUE(platform.transcode("in.mov", target, plan).has_value());
    EXPECT_EQ(fs::file_size(target), 5000u);
    ASSERT_TRUE(platform.transcode("in.mov", target, plan).has_value());
    EXPECT_EQ(fs::file_size(target), 12u);
    ASSERT_TRUE(platform.transcode("in.mov", target, plan).has_value());
    EXPECT_EQ(fs::file_size(target), 12u);  // the last size repeats

    // Every call is logged with its single source, its target and its plan.
    ASSERT_EQ(platform.transcodes.size(), 3u);
    EXPECT_EQ(platform.transcodes[0].sources, std::vector<fs::path>{"in.mov"});
    EXPECT_EQ(platform.transcodes[0].target, target);
    EXPECT_EQ(platform.transcodes[0].plan, plan);
    // Each transcode reports 0.5 and then 1.0 to the installed sink, so three calls give six
    // reports in that order.
    EXPECT_EQ(reports, (std::vector<float>{0.5f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f}));
}

// A missing target is an error, and the fake does not create it.
TEST_F(FakePlatformEncode, NeedsTheTargetToExistAlready) {
    EXPECT_FALSE(platform.transcode("in.mov", dir / "never-made.mp4", plan).has_value());
    EXPECT_FALSE(fs::exists(dir / "never-made.mp4"));
}

// An error set in transcode_error is returned as given, and the empty target stays at 0 bytes.
// join_error does the same for joins.
TEST_F(FakePlatformEncode, FailsOnRequestWithoutWriting) {
    const fs::path target = dir.write(".tamrik-abcdef.mp4");
    platform.transcode_error = "Windows couldn't do it (0xC00D36C4)";
    EXPECT_EQ(platform.transcode("in.mov", target, plan),
              std::unexpected(std::string("Windows couldn't do it (0xC00D36C4)")));
    EXPECT_EQ(fs::file_size(target), 0u);

    platform.join_error = "no";
    const std::vector<fs::path> inputs = {"a.mp4", "b.mp4"};
    EXPECT_FALSE(platform.join_videos(inputs, target, plan).has_value());
    EXPECT_EQ(fs::file_size(target), 0u);
}

// Sources are recorded in the caller's order, not sorted. With no output_sizes set, the join
// writes 1000 bytes.
TEST_F(FakePlatformEncode, JoinRecordsTheInputsInOrder) {
    const fs::path target = dir.write(".tamrik-abcdef.mp4");
    const std::vector<fs::path> inputs = {"b.mp4", "a.mp4", "c.mov"};
    ASSERT_TRUE(platform.join_videos(inputs, target, plan).has_value());
    ASSERT_EQ(platform.joins.size(), 1u);
    EXPECT_EQ(platform.joins[0].sources, inputs);
    EXPECT_EQ(fs::file_size(target), 1000u);
}
