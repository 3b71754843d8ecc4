/*
 * Tests run_media's GIF and frames operations against a fake platform that serves frames of a set
 * size and duration and can be made to fail. The GIF tests decode the written file to check frame
 * counts, delays, looping and colours. They also compare the progress values that ProgressLog
 * collects. The frames tests list the PNG names in the output folder. Failure cases come from the
 * platform, a broken frame or a file system swapped in by ScopedFileSystem, and each checks the
 * returned error and that only the source clip stays in the folder.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gif_reader.hpp"
#include "media_fixtures.hpp"
#include "os/files.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/media.hpp"
#include "tamrik/core/media_plan.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::media_test;
using tamrik::testing::TempDir;
using tamrik::testing::u8path;
using tamrik::testing::utf8;
namespace fs = std::filesystem;

namespace {

// This is the error every FullDisk write returns, and the results below are compared against it.
const std::error_code DISK_FULL = std::make_error_code(std::errc::no_space_on_device);

// Saving through this file system fails at the first byte that reaches the disk.
struct FullDisk : os::FileSystem {
    // Only write is overridden; every other call keeps what os::FileSystem does.
    std::error_code write(os::File&, std::span<const std::uint8_t>) override { return DISK_FULL; }
};

// With a 100 ms step and a 15 s limit, a 20 s clip gives 15000 / 100 = 150 frames. Each delay is
// 10 because GIF delays count hundredths of a second. Progress is reported once per frame as the
// frame's time over the limit, running from 0 to 14900 / 15000.
TEST(Gif, OneHundredFiftyFramesThatLoopForever) {
    MediaFolder f;
    f.platform.media.duration_ms = 20'000;  // longer than the 15 s a GIF takes
    ProgressLog log;

    const auto out = run_media(video(VideoOp::Gif{}), f.clip, f.platform);
    ASSERT_TRUE(out) << out.error().display_text();
    EXPECT_EQ(*out, f.dir / "clip.gif");
    EXPECT_EQ(listing(f.dir.path()), (std::vector<std::string>{"clip.gif", "clip.mp4"}));
    ASSERT_EQ(f.platform.frame_requests.size(), 1u);
    const auto& request = f.platform.frame_requests[0];
    EXPECT_EQ(request.interval_ms, 100u);
    EXPECT_EQ(request.limit_ms, 15'000u);
    EXPECT_EQ(request.largest_side, 480u);

    const DecodedGif gif(*out);
    EXPECT_EQ(gif.bytes.substr(0, 6), "GIF89a");
    ASSERT_NE(gif.gif, nullptr);
    ASSERT_EQ(gif.slurp_error, 0);
    EXPECT_EQ(gif.gif->SWidth, 160);  // the first frame's size
    EXPECT_EQ(gif.gif->SHeight, 90);
    ASSERT_EQ(gif.gif->ImageCount, 150);
    EXPECT_TRUE(gif.loops_forever());
    for (int i = 0; i < gif.gif->ImageCount; ++i) {
        EXPECT_EQ(gif.control(i).DelayTime, 10) << i;
        EXPECT_EQ(gif.control(i).TransparentColor, NO_TRANSPARENT_COLOR) << i;
    }
    EXPECT_EQ(gif.colour(0, 0, 0), (std::array<int, 3>{200, 40, 30}));
    EXPECT_EQ(gif.colour(149, 159, 89), (std::array<int, 3>{200, 40, 30}));

    ASSERT_EQ(log.reports.size(), 150u);
    EXPECT_EQ(log.reports.front(), 0.0f);
    EXPECT_FLOAT_EQ(log.reports.back(), 14'900.0f / 15'000.0f);
}

// Below the limit, progress is measured against the clip's own length: 1000 ms gives 10 frames,
// the last at 900 / 1000 = 0.9. A 50 ms clip, or one of unknown length, still yields its first
// frame at progress 0.
TEST(Gif, ShortOrUnknownDurations) {
    const struct {
        std::uint64_t duration_ms;
        int frames;
        float last_progress;
    } cases[] = {{1000, 10, 0.9f}, {50, 1, 0.0f}, {0, 1, 0.0f}};
    for (const auto& c : cases) {
        MediaFolder f;
        f.platform.media.duration_ms = c.duration_ms;
        ProgressLog log;
        const auto out = run_media(video(VideoOp::Gif{}), f.clip, f.platform);
        ASSERT_TRUE(out);
        const DecodedGif gif(*out);
        EXPECT_EQ(gif.gif->ImageCount, c.frames) << c.duration_ms;
        EXPECT_FLOAT_EQ(log.reports.back(), c.last_progress) << c.duration_ms;
    }
}

// broken_frame counts from zero, so 2 is the third frame. Its mismatch comes back as a Notice and
// the partial GIF is removed.
TEST(Gif, SinkFailureOnTheThirdFrame) {
    MediaFolder f;
    f.platform.broken_frame = 2;
    ProgressLog log;
    EXPECT_EQ(notice(run_media(video(VideoOp::Gif{}), f.clip, f.platform)),
              "the frame's pixels don't match its size");
    EXPECT_EQ(log.reports.size(), 3u);  // frames 0, 1 and 2 reached the sink, no more
    EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});
}

// The platform's error text reaches the result unchanged as the Notice's sentence.
TEST(Gif, FailuresBeforeAnyFrame) {
    MediaFolder f;
    f.platform.frames_error = "Windows couldn't seek in it";
    EXPECT_EQ(notice(run_media(video(VideoOp::Gif{}), f.clip, f.platform)),
              "Windows couldn't seek in it");
    EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});

    // Without a video stream the operation stops before asking for frames, so the request count
    // stays at the one from the call above.
    f.platform.media.has_video = false;
    EXPECT_EQ(notice(run_media(video(VideoOp::Gif{}), f.clip, f.platform)),
              "There's no picture in this file");
    EXPECT_EQ(f.platform.frame_requests.size(), 1u);  // only the first call asked for frames
}

// ScopedFileSystem routes file writes through FullDisk while it lives, so the Io error comes back
// as it is and the half-written GIF is deleted.
TEST(Gif, ADiskThatFillsLeavesNothing) {
    const struct {
        const char* name;
        std::uint64_t duration_ms;
        OpError error;
    } cases[] = {
        // The frames fill the file's buffer: the sink keeps the file's own error.
        {"while the frames arrive", 20'000, OpError::Io{DISK_FULL}},
        // One small frame stays in the buffer until the GIF is finished.
        {"when the GIF is finished", 50, OpError::Io{DISK_FULL}},
    };
    for (const auto& c : cases) {
        MediaFolder f;
        f.platform.media.duration_ms = c.duration_ms;
        ProgressLog log;
        FullDisk disk;
        const os::ScopedFileSystem scoped(disk);
        EXPECT_EQ(run_media(video(VideoOp::Gif{}), f.clip, f.platform), std::unexpected(c.error))
            << c.name;
        EXPECT_LT(log.reports.size(), 150u) << c.name;  // the extraction stopped
        EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"}) << c.name;
    }
}

// A clip that yields no frames fails the same way for GIF and frames, and neither operation leaves
// a file or folder.
TEST(MediaFrames, NoFrameAtAllLeavesNothing) {
    for (const VideoOp op : {VideoOp{VideoOp::Gif{}}, VideoOp{VideoOp::Frames{}}}) {
        MediaFolder f;
        f.platform.frames_available = 0;
        EXPECT_EQ(notice(run_media(video(op), f.clip, f.platform)),
                  "Windows couldn't read any frames from it");
        EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});
    }
}

// Frames come once a second, each named by its time in minutes and seconds: frame 60 is 01m00s and
// the last of 66 is 01m05s. A largest_side of 0 keeps the video's own size, and progress ends at
// 65000 / 66000.
TEST(Frames, OnePngPerSecondNamedByItsTime) {
    MediaFolder f;
    f.platform.media.duration_ms = 66'000;
    ProgressLog log;
    const auto out = run_media(video(VideoOp::Frames{}), f.clip, f.platform);
    ASSERT_TRUE(out) << out.error().display_text();
    EXPECT_EQ(*out, f.dir / "clip frames");
    const auto names = listing(*out);
    ASSERT_EQ(names.size(), 66u);
    EXPECT_EQ(names.front(), "clip-00m00s.png");
    EXPECT_EQ(names[59], "clip-00m59s.png");
    EXPECT_EQ(names[60], "clip-01m00s.png");
    EXPECT_EQ(names.back(), "clip-01m05s.png");
    ASSERT_EQ(f.platform.frame_requests.size(), 1u);
    EXPECT_EQ(f.platform.frame_requests[0].interval_ms, 1000u);
    EXPECT_EQ(f.platform.frame_requests[0].limit_ms, 120'000u);
    EXPECT_EQ(f.platform.frame_requests[0].largest_side, 0u);  // the video's own size
    EXPECT_FLOAT_EQ(log.reports.back(), 65'000.0f / 66'000.0f);
}

// A 1500 ms clip gives frames at 0 and 1000 ms, so two PNGs. The non-ASCII stem carries into the
// folder and file names, and a loaded PNG keeps the 160 by 90 size with full alpha.
TEST(Frames, PngsOfTheFramesAsTheyCame) {
    MediaFolder f;
    f.platform.media.duration_ms = 1'500;
    const fs::path input = f.dir.write("видео.mov", "source video");
    const auto out = run_media(video(VideoOp::Frames{}), input, f.platform);
    ASSERT_TRUE(out) << out.error().display_text();
    EXPECT_EQ(*out, f.dir.path() / u8path("видео frames"));
    EXPECT_EQ(listing(*out), (std::vector<std::string>{"видео-00m00s.png", "видео-00m01s.png"}));

    const fs::path first = *out / u8path("видео-00m00s.png");
    const auto picture = load_picture(first, picture_kind(first), f.platform);
    ASSERT_TRUE(picture) << picture.error().display_text();
    const Picture rgba = to_rgba8(*picture);
    EXPECT_EQ(rgba.width, 160u);
    EXPECT_EQ(rgba.height, 90u);
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.samples.begin(), rgba.samples.begin() + 4),
              (std::vector<std::uint8_t>{200, 40, 30, 255}));
}

// The 120 s limit caps an hour-long clip at 120 frames ending at 01m59s, and since the folder name
// is taken, the output gets a (2) suffix.
TEST(Frames, AtMostTwoMinutesIntoAFreeFolder) {
    MediaFolder f;
    f.platform.media.duration_ms = 3'600'000;
    f.dir.mkdir("clip frames");
    const auto out = run_media(video(VideoOp::Frames{}), f.clip, f.platform);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, f.dir / "clip frames (2)");
    const auto names = listing(*out);
    ASSERT_EQ(names.size(), 120u);
    EXPECT_EQ(names.back(), "clip-01m59s.png");
}

// One MediaFolder serves each failure in turn, each fault is reset before the next, and every
// failure removes the frames folder it made.
TEST(Frames, FailuresRemoveTheFolder) {
    MediaFolder f;
    f.platform.broken_frame = 3;
    EXPECT_EQ(notice(run_media(video(VideoOp::Frames{}), f.clip, f.platform)),
              "the frame's pixels don't match its size");
    EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});

    f.platform.broken_frame.reset();
    f.platform.frames_error = "Windows couldn't decode it";
    EXPECT_EQ(notice(run_media(video(VideoOp::Frames{}), f.clip, f.platform)),
              "Windows couldn't decode it");
    EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});

    f.platform.frames_error.reset();
    {
        FullDisk disk;
        const os::ScopedFileSystem scoped(disk);
        // A write failure is not turned into a Notice: the Io error comes back as it is.
        EXPECT_EQ(run_media(video(VideoOp::Frames{}), f.clip, f.platform),
                  std::unexpected(OpError(OpError::Io{DISK_FULL})));
        EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});
    }

    f.platform.media.has_video = false;
    EXPECT_EQ(notice(run_media(video(VideoOp::Frames{}), f.clip, f.platform)),
              "There's no picture in this file");
    EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});
}

}  // namespace
