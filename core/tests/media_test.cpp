/*
 * Runs media actions end to end through run_media, run_batch, transcode_to_file and
 * join_videos_to_file, against a FakePlatform inside a temporary folder. The fake records each
 * probe, transcode and join with its sources, target and plan, and can be set to fail or to report
 * chosen output sizes. The tests check both the calls made and the folder left behind. Outputs are
 * named from the input's stem plus a suffix, taking the next free name. Each is encoded to a
 * temporary target beside the input before it appears under that name. Progress is checked through
 * ProgressLog and ScopedProgressRange.
 */
#include "tamrik/core/media.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media_fixtures.hpp"
#include "ops/temp_records.hpp"
#include "tamrik/core/batch.hpp"
#include "tamrik/core/media_plan.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::media_test;
using tamrik::testing::FakePlatform;
using tamrik::testing::TempDir;
using tamrik::testing::u8path;
using tamrik::testing::utf8;
namespace fs = std::filesystem;

namespace {

// A temporary target is one whose file name begins with .tamrik-; rfind from position 0 can only
// match there.
bool is_temporary(const std::string& name) { return name.rfind(".tamrik-", 0) == 0; }

TEST(RunMedia, NamesEachResultAfterTheInput) {
    const struct {
        const char* input;
        Action action;
        bool picture;
        const char* output;
        Container container;
    } cases[] = {
        {"clip.mp4", video(VideoOp::ToMp4{}), true, "clip (2).mp4", Container::Mp4},
        {"clip.mp4", Action::Audio{AudioFormat::Mp3}, true, "clip.mp3", Container::Mp3},
        {"clip.mp4", Action::Audio{AudioFormat::Wav}, true, "clip.wav", Container::Wav},
        {"clip.mp4", video(VideoOp::Mute{}), true, "clip-muted.mp4", Container::Mp4},
        {"clip.mp4", video(VideoOp::Shrink{720}), true, "clip-720p.mp4", Container::Mp4},
        {"clip.mp4", video(VideoOp::UnderMb{8}), true, "clip-8mb.mp4", Container::Mp4},
        {"clip.mov", video(VideoOp::Trim{0, 5000}), true, "clip-trimmed.mp4", Container::Mp4},
        {"song.MP3", video(VideoOp::Trim{0, 5000}), false, "song-trimmed.mp3", Container::Mp3},
        {"take.wav", video(VideoOp::Trim{0, 5000}), false, "take-trimmed.wav", Container::Wav},
        {"voice.ogg", video(VideoOp::Trim{0, 5000}), false, "voice-trimmed.m4a", Container::M4a},
        {"видео.mkv", video(VideoOp::Mute{}), true, "видео-muted.mp4", Container::Mp4},
        {"notes", video(VideoOp::Trim{0, 5000}), false, "notes-trimmed.m4a", Container::M4a},
    };
    for (const auto& c : cases) {
        TempDir dir;
        FakePlatform platform;
        platform.media.size = 50'000'000;  // above every size target here
        // The flag is cleared and both sides set to zero, so the source reads as sound only and
        // trim takes the sound path.
        if (!c.picture) {
            platform.media.has_video = false;
            platform.media.width = platform.media.height = 0;
        }
        const fs::path input = dir.write(c.input, "source");
        const auto out = run_media(c.action, input, platform);
        ASSERT_TRUE(out) << c.input << ": " << out.error().display_text();
        EXPECT_EQ(*out, dir / c.output);
        EXPECT_EQ(fs::file_size(*out), 1000u);
        // The input and output names in ascending order; any temporary file left over would break
        // the match.
        EXPECT_EQ(listing(dir.path()),
                  (std::vector<std::string>{std::min<std::string>(c.input, c.output),
                                            std::max<std::string>(c.input, c.output)}));
        ASSERT_EQ(platform.probed, std::vector<fs::path>{input});
        ASSERT_EQ(platform.transcodes.size(), 1u);
        const auto& call = platform.transcodes[0];
        EXPECT_EQ(call.sources, std::vector<fs::path>{input});
        // Encoding happens beside the input under a temporary name carrying the final extension,
        // never straight to the output name.
        EXPECT_EQ(call.target.parent_path(), dir.path());
        EXPECT_TRUE(is_temporary(utf8(call.target.filename())));
        EXPECT_EQ(call.target.extension(), out->extension());
        EXPECT_EQ(call.plan.container, c.container) << c.input;
    }
}

// run_batch gives one result per dropped path, in order, and probes each path on its own.
TEST(RunMedia, EveryDroppedFileThroughTheBatch) {
    MediaFolder f;
    const fs::path other = f.dir.write("b.mov", "second");
    const fs::path paths[] = {f.clip, other};
    const auto results = run_batch(Action::Audio{AudioFormat::Mp3}, paths, f.platform);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, f.dir / "clip.mp3");
    EXPECT_EQ(results[1].outcome, f.dir / "b.mp3");
    EXPECT_EQ(f.platform.probed, (std::vector<fs::path>{f.clip, other}));
}

// Each failure stops at its own stage. A probe error becomes an OpError::Read naming the input,
// with no encode. A planning refusal also encodes nothing. An encode error is passed on as its
// text after one attempt and leaves only clip.mp4.
TEST(RunMedia, FailuresLeaveNothing) {
    MediaFolder f;
    f.platform.probe_error = "Windows couldn't open it";
    EXPECT_EQ(run_media(video(VideoOp::ToMp4{}), f.clip, f.platform),
              std::unexpected(OpError(OpError::Read{f.clip, "Windows couldn't open it"})));
    EXPECT_TRUE(f.platform.transcodes.empty());

    // Clears the probe failure so the next case gets as far as planning.
    f.platform.probe_error.reset();
    f.platform.media.has_sound = false;
    EXPECT_EQ(notice(run_media(Action::Audio{AudioFormat::M4a}, f.clip, f.platform)),
              "There's no sound in this file");
    EXPECT_TRUE(f.platform.transcodes.empty());

    f.platform.transcode_error = "The encoder stopped";
    EXPECT_EQ(notice(run_media(video(VideoOp::Mute{}), f.clip, f.platform)), "The encoder stopped");
    EXPECT_EQ(f.platform.transcodes.size(), 1u);
    EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});
}

// The budget is 25 × 7,680,000,000 / 46,000 ≈ 4,173,913 less 128,000 of sound, far above twice the
// 1,000,000 model, so the first encode gets 2,000,000. An output over 25,000,000 bytes leads to
// another encode at a lower rate, with at most three encodes in all. A size equal to the target
// counts as under. After the third miss the result is a notice naming the target, and no file is
// kept.
TEST(TranscodeToFile, RetriesUnderTheSizeTarget) {
    // 1280 × 720 at a frame rate whose model bit rate is exactly 1,000,000: the first plan asks
    // for 2,000,000 bits per second of picture and 128,000 of sound.
    const MediaInfo info{.duration_ms = 46'000,
                         .fps_num = 1'205'633,
                         .fps_den = 100'000,
                         .size = 90'000'000,
                         .width = 1280,
                         .height = 720,
                         .has_video = true,
                         .has_sound = true};
    const struct {
        const char* name;
        std::vector<std::uint64_t> sizes;
        std::vector<std::uint32_t> bitrates;  // of the encodes, in order
        const char* outcome;                  // a notice, or the file's name
    } cases[] = {
        {"under at once", {24'000'000}, {2'000'000}, "clip-25mb.mp4"},
        {"exactly the target", {25'000'000}, {2'000'000}, "clip-25mb.mp4"},
        {"under at the second", {30'000'000, 24'000'000}, {2'000'000, 1'503'466}, "clip-25mb.mp4"},
        {"never under",
         {30'000'000, 28'000'000, 26'000'000},
         {2'000'000, 1'503'466, 1'212'132},
         "Windows couldn't get it under 25.0 MB. Try a bigger size"},
    };
    for (const auto& c : cases) {
        MediaFolder f;
        f.platform.media = info;
        f.platform.output_sizes = c.sizes;
        const auto out = run_media(video(VideoOp::UnderMb{25}), f.clip, f.platform);
        std::vector<std::uint32_t> bitrates;
        std::vector<fs::path> targets;
        // Every encode keeps the sound at 128,000; only the picture rate is lowered between
        // attempts.
        for (const auto& call : f.platform.transcodes) {
            bitrates.push_back(call.plan.video->bitrate);
            EXPECT_EQ(call.plan.audio, 128'000u) << c.name;
            targets.push_back(call.target);
        }
        EXPECT_EQ(bitrates, c.bitrates) << c.name;
        // Each encode gets a new temporary target; none is left.
        std::sort(targets.begin(), targets.end());
        EXPECT_EQ(std::unique(targets.begin(), targets.end()), targets.end()) << c.name;
        // On success only the new file joins the source; on failure the folder is as it was.
        if (out) {
            EXPECT_EQ(utf8(out->filename()), c.outcome) << c.name;
            EXPECT_EQ(listing(f.dir.path()),
                      (std::vector<std::string>{"clip-25mb.mp4", "clip.mp4"}));
        } else {
            EXPECT_EQ(notice(out), c.outcome) << c.name;
            EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});
        }
    }
}

// Retries depend on the plan having a picture: a sound-only plan over the size target still
// succeeds after one encode. With a picture, the failing call makes three encodes after the first
// call's one, four in all. Its second and third attempts both sit at the 120,000 floor.
TEST(TranscodeToFile, SizeTargetOnlyJudgesVideo) {
    MediaFolder f;
    f.platform.output_sizes = {5'000'000};
    const MediaPlan sound{std::nullopt, std::nullopt, 192'000, Container::M4a};
    const auto out =
        transcode_to_file(f.clip, f.dir.path(), "clip-x", sound, 1'000'000, f.platform);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, f.dir / "clip-x.m4a");
    EXPECT_EQ(f.platform.transcodes.size(), 1u);

    // Far over the target, the bit rate goes no lower than 120,000; below a megabyte the target
    // is written in kilobytes.
    MediaPlan picture = sound;
    picture.video = VideoSettings{30, 1, 640, 360, 500'000};
    EXPECT_EQ(
        notice(transcode_to_file(f.clip, f.dir.path(), "clip-y", picture, 600'000, f.platform)),
        "Windows couldn't get it under 600 KB. Try a bigger size");
    ASSERT_EQ(f.platform.transcodes.size(), 4u);
    EXPECT_EQ(f.platform.transcodes[2].plan.video->bitrate, 120'000u);
    EXPECT_EQ(f.platform.transcodes[3].plan.video->bitrate, 120'000u);
    EXPECT_EQ(listing(f.dir.path()), (std::vector<std::string>{"clip-x.m4a", "clip.mp4"}));
}

// Three parts of 10,001 ms are cut at 10,001 × i / 3 with the fraction dropped, giving 3333 and
// 6667, and the last part ends on the duration. The parts land in a folder named after the stem.
// Progress for the file covers the job's 0.25..0.75 range, split into equal thirds, one per part.
TEST(Split, ThreePartsOf10001Milliseconds) {
    MediaFolder f;
    f.platform.media.duration_ms = 10'001;
    ProgressLog log;
    const ScopedProgressRange job(0.25f, 0.5f);  // the share of the job this file has

    const auto out = run_media(video(VideoOp::Split{3}), f.clip, f.platform);
    ASSERT_TRUE(out) << out.error().display_text();
    EXPECT_EQ(*out, f.dir / "clip parts");
    EXPECT_EQ(listing(*out),
              (std::vector<std::string>{"clip-part-1.mp4", "clip-part-2.mp4", "clip-part-3.mp4"}));
    EXPECT_EQ(listing(f.dir.path()), (std::vector<std::string>{"clip parts", "clip.mp4"}));

    const std::pair<std::uint64_t, std::uint64_t> windows[] = {
        {0, 3333}, {3333, 6667}, {6667, 10'001}};
    ASSERT_EQ(f.platform.transcodes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& plan = f.platform.transcodes[i].plan;
        EXPECT_EQ(plan.window, (TimeWindow{windows[i].first, windows[i].second})) << i;
        EXPECT_TRUE(plan.video);
        // The parts are written into a hidden temporary folder beside the clip, which takes its
        // name once the last part is in it.
        const std::filesystem::path filled = f.platform.transcodes[i].target.parent_path();
        EXPECT_TRUE(tamrik::is_temporary_name(filled.filename())) << filled;
        EXPECT_EQ(filled.parent_path(), f.dir.path());
    }
    // The fake reports half and all of each encode, within that part's third of 0.25..0.75.
    const float expected[] = {0.25f + 0.5f / 6, 0.25f + 1.0f / 6, 0.25f + 1.5f / 6,
                              0.25f + 2.0f / 6, 0.25f + 2.5f / 6, 0.75f};
    ASSERT_EQ(log.reports.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_NEAR(log.reports[i], expected[i], 1e-6) << i;
    }
    // After run_media returns, the job's range is back as it was set, so the per-part ranges do
    // not leak to the caller.
    EXPECT_EQ(progress_range().base, 0.25f);
    EXPECT_EQ(progress_range().span, 0.5f);
}

// A part count of 0 or 1 makes two parts, and more than 10 makes ten. Two parts are allowed at
// 2,000 ms but refused at 1,999 ms or at an unknown 0 duration. A refusal comes before any encode
// and leaves nothing behind.
TEST(Split, PartCountsAndShortVideos) {
    const struct {
        std::uint8_t parts;
        std::uint64_t duration_ms;
        std::size_t made;  // 0: refused
    } cases[] = {{1, 10'000, 2}, {0, 10'000, 2}, {20, 10'000, 10}, {10, 10'000, 10},
                 {2, 2'000, 2},  {2, 1'999, 0},  {2, 0, 0}};
    for (const auto& c : cases) {
        MediaFolder f;
        f.platform.media.duration_ms = c.duration_ms;
        const auto out = run_media(video(VideoOp::Split{c.parts}), f.clip, f.platform);
        EXPECT_EQ(f.platform.transcodes.size(), c.made) << int{c.parts} << " of " << c.duration_ms;
        if (c.made == 0) {
            EXPECT_EQ(notice(out), "It's too short to split");
            EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});
        } else {
            ASSERT_TRUE(out);
            EXPECT_EQ(listing(*out).size(), c.made);
            // The last window ends exactly on the duration, so no tail of the file is lost to the
            // cut points.
            EXPECT_EQ(f.platform.transcodes.back().plan.window->end_ms, c.duration_ms);
        }
    }
}

// Without a picture the parts are written as M4A files.
TEST(Split, SoundOnlyFilesSplitToo) {
    MediaFolder f;
    f.platform.media = MediaInfo{.duration_ms = 9000, .size = 100'000, .has_sound = true};
    const auto out = run_media(video(VideoOp::Split{3}), f.clip, f.platform);
    ASSERT_TRUE(out);
    EXPECT_EQ(listing(*out),
              (std::vector<std::string>{"clip-part-1.m4a", "clip-part-2.m4a", "clip-part-3.m4a"}));
}

// Whether the first or the third of four encodes fails, no later part is encoded. The temporary
// folder is removed, and the clip parts folder that was already there is left alone.
TEST(Split, AFailingPartRemovesTheFolder) {
    for (const std::size_t failing : {0u, 2u}) {
        MediaFolder f;
        f.dir.mkdir("clip parts");  // taken: the parts go to "clip parts (2)"
        f.platform.transcode_error = "Windows stopped encoding";
        f.platform.first_failing_encode = failing;
        ProgressLog log;
        const ScopedProgressRange job(0.0f, 0.5f);

        EXPECT_EQ(notice(run_media(video(VideoOp::Split{4}), f.clip, f.platform)),
                  "Windows stopped encoding");
        EXPECT_EQ(f.platform.transcodes.size(), failing + 1);
        const std::filesystem::path filled = f.platform.transcodes.back().target.parent_path();
        EXPECT_TRUE(tamrik::is_temporary_name(filled.filename())) << filled;
        EXPECT_EQ(listing(f.dir.path()), (std::vector<std::string>{"clip parts", "clip.mp4"}));
        // The failed part's range is given back.
        EXPECT_EQ(progress_range().span, 0.5f);
    }
}

// A join needs two or more paths. With only one, the batch returns that path's notice without
// probing, joining or writing anything.
TEST(VideoJoin, OnePathIsNotEnough) {
    MediaFolder f;
    const fs::path one[] = {f.clip};
    const auto results = run_batch(Action::VideoJoin{}, one, f.platform);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].input, f.clip);
    EXPECT_EQ(notice(results[0].outcome), "Drop two or more videos to join them");
    EXPECT_TRUE(f.platform.probed.empty());
    EXPECT_TRUE(f.platform.joins.empty());
    EXPECT_EQ(listing(f.dir.path()), std::vector<std::string>{"clip.mp4"});
}

// A join yields one result, keyed by the first path. Only the first file is probed, and its to-mp4
// plan is used for every source. The output takes the first free name after clip-joined.mp4, whose
// contents stay untouched.
TEST(VideoJoin, JoinsUnderTheNextFreeName) {
    MediaFolder f;
    const fs::path other = f.dir.write("b.mov", "second");
    f.dir.write("clip-joined.mp4", "earlier");
    const fs::path paths[] = {f.clip, other};

    const auto results = run_batch(Action::VideoJoin{}, paths, f.platform);
    ASSERT_EQ(results.size(), 1u);  // one output from all paths
    EXPECT_EQ(results[0].input, f.clip);
    const auto& out = results[0].outcome;
    ASSERT_TRUE(out) << out.error().display_text();
    EXPECT_EQ(*out, f.dir / "clip-joined (2).mp4");
    EXPECT_EQ(read_all(f.dir / "clip-joined.mp4"), "earlier");
    EXPECT_EQ(f.platform.probed, std::vector<fs::path>{f.clip});  // the first decides the plan
    ASSERT_EQ(f.platform.joins.size(), 1u);
    EXPECT_EQ(f.platform.joins[0].sources, (std::vector<fs::path>{f.clip, other}));
    EXPECT_EQ(f.platform.joins[0].plan, media_plan(video(VideoOp::ToMp4{}), f.platform.media));
    EXPECT_EQ(listing(f.dir.path()), (std::vector<std::string>{"b.mov", "clip-joined (2).mp4",
                                                               "clip-joined.mp4", "clip.mp4"}));
}

// A join failure removes its temporary output. The next two cases fail at the first file's plan or
// probe, so no second join call is made; the count stays at the one from the first case.
TEST(VideoJoin, FailuresLeaveNoTemporaryFile) {
    MediaFolder f;
    const fs::path other = f.dir.write("b.mov", "second");
    const fs::path paths[] = {f.clip, other};

    f.platform.join_error = "Windows couldn't join these";
    EXPECT_EQ(notice(join_videos_to_file(paths, f.platform)), "Windows couldn't join these");
    EXPECT_EQ(listing(f.dir.path()), (std::vector<std::string>{"b.mov", "clip.mp4"}));

    f.platform.media.has_video = false;
    EXPECT_EQ(notice(join_videos_to_file(paths, f.platform)), "There's no picture in this file");

    f.platform.probe_error = "not a video";
    const auto read = join_videos_to_file(paths, f.platform);
    EXPECT_EQ(read, std::unexpected(OpError(OpError::Read{f.clip, "not a video"})));
    EXPECT_EQ(f.platform.joins.size(), 1u);
}

// The stem drops only the last extension and keeps non-ASCII names; an empty path gets video.
TEST(MediaStem, FallsBackToVideo) {
    EXPECT_EQ(media_stem(u8path("folder/клип.final.mp4")), "клип.final");
    EXPECT_EQ(media_stem(fs::path()), "video");
}

}  // namespace
