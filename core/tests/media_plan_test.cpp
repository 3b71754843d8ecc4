/*
 * Checks the pure planning functions in media_plan: reading typed durations, even frame sizing,
 * and the choice of picture size, frame rate, bit rates, container and time window for each video
 * or audio action. Each test builds MediaInfo values from the helpers below and varies one field.
 * It then compares whole plans or exact refusal texts, so the tables also record every tier, floor
 * and ceiling. PlanResult works like an expected: true holds a MediaPlan, and false holds the
 * message a user sees. Nothing here touches files or the platform.
 */
#include "tamrik/core/media_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tamrik/testing/print.hpp"

using namespace tamrik;

namespace {

// Builds a 10-second source with picture and sound at the given size and frame rate. Its size of 0
// leaves the file size unknown, so the plans fall back on the pixel model instead of the source's
// bit rate.
MediaInfo video_info(std::uint32_t w, std::uint32_t h, std::uint32_t num = 30,
                     std::uint32_t den = 1) {
    return MediaInfo{.duration_ms = 10'000,
                     .fps_num = num,
                     .fps_den = den,
                     .size = 0,
                     .width = w,
                     .height = h,
                     .has_video = true,
                     .has_sound = true};
}

// A source with no picture: width, height and frame rate stay zero. 160,000 bytes over 10 s makes
// it a 128,000 bit-per-second source.
MediaInfo sound_info() {
    return MediaInfo{.duration_ms = 10'000, .size = 160'000, .has_sound = true};
}

// Wraps a VideoOp in an Action so table rows stay short.
Action video(VideoOp op) { return Action::Video{op}; }

// Turns a result into text: the error when planning refused, and a fixed marker otherwise. A plan
// that should have been refused then shows up as a readable mismatch in EXPECT_EQ.
std::string refusal(const PlanResult& r) { return r ? std::string("(a plan)") : r.error(); }

// The rows pin the grammar. A duration has one to three colon-separated parts. Minutes and seconds
// after a colon must be below 60, while the first part may be any size. Only a lone number or the
// last part takes a fraction, written with a dot or a comma. Exponents and a leading plus are
// read, but hex, inf, nan, a minus sign and an exponent that overflows are refused.
TEST(ParseDuration, ReadsTypedDurations) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> ms;
    } cases[] = {
        {"90", 90'000},
        {"1:30", 90'000},
        {"1:30,5", 90'500},
        {"0:05", 5'000},
        {"1:2:3", 3'723'000},
        {"90:00", 5'400'000},
        {"  1 : 30  ", 90'000},
        {".5", 500},
        {"1e2", 100'000},
        {"+7", 7'000},
        {"0:59.999", 59'999},
        {"0.0625", 63},  // 62.5 ms: halves go away from zero
        {"1:60", std::nullopt},
        {"1:2:60", std::nullopt},
        {"1.5:30", std::nullopt},
        {"1:30.5:10", std::nullopt},
        {"-1", std::nullopt},
        {"1:", std::nullopt},
        {":30", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"1 2", std::nullopt},
        {"1e", std::nullopt},
        {".", std::nullopt},
        // Unicode white space, as typed or pasted, trims like ASCII white space.
        {"90\u00A0", 90'000},
        {"1:\u200930", 90'000},
        {"\u30001:30\u2003", 90'000},
        {"\u202F", std::nullopt},
        {"1\u00A02", std::nullopt},
    };
    // The text is quoted in the failure message so stray white space stays visible.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_duration(c.text), c.ms) << '"' << c.text << '"';
    }
}

// A finite but enormous value is clamped to UINT64_MAX, whereas 1e999 in the table above is
// refused outright.
TEST(ParseDuration, HugeFirstPartSaturates) { EXPECT_EQ(parse_duration("1e300"), UINT64_MAX); }

// even_size scales w × h so its short side becomes s, never beyond the source's own short side. It
// then makes both sides even and at least 2. The rows pin the rounding: 1921 × 1080 / 1081 ≈
// 1919.2 comes out as 1918, while 640 × 2 / 360 ≈ 3.6 comes out as 4.
TEST(EvenSize, NeverLargerAlwaysEvenAtLeastTwo) {
    const struct {
        std::uint32_t w, h, s;
        FrameSize expected;
    } cases[] = {
        {1920, 1080, 720, {1280, 720}},
        {1920, 1080, 2000, {1920, 1080}},
        {1921, 1081, 1080, {1918, 1080}},
        {1921, 1081, 2000, {1920, 1080}},
        {1080, 1920, 720, {720, 1280}},
        {3, 3, 720, {2, 2}},
        {0, 0, 720, {2, 2}},
        {1, 500, 720, {2, 500}},
        {640, 360, 0, {4, 2}},  // a short side below 2 asks for 2
        {640, 360, 1, {4, 2}},
        {5, 1000, 4, {4, 800}},
        // 64-bit products: 100000 × 99999 does not fit 32 bits.
        {100'000, 100'000, 99'999, {99'998, 99'998}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(even_size(c.w, c.h, c.s), c.expected) << c.w << "x" << c.h << " to " << c.s;
    }
}

// The model rate is 0.09 bits per pixel per frame: 1920 × 1080 × 30 × 9 / 100 = 5,598,720. With a
// known size the source rate is size × 8 / seconds, less 128,000 when there is sound. Shrink takes
// 9/10 of that, and to-mp4 or mute takes 1.5 ×, so 1,472,000 gives 1,324,800 and 2,208,000. Mute
// subtracts the sound even though it drops it.
TEST(MediaPlan, VideoPlansPictureAndBitRates) {
    MediaInfo sized = video_info(1920, 1080);
    sized.size = 2'000'000;  // source rate 1,600,000, less the sound: 1,472,000
    MediaInfo silent = sized;
    silent.has_sound = false;  // source rate 1,600,000
    MediaInfo tiny_source = sized;
    tiny_source.size = 100'000;  // 80,000 less the sound is 0, raised to 200,000

    // Frame rates: 120 becomes 30/1, and a zero numerator or denominator also gives 30/1, while 50
    // is kept. The 50 fps row still gets 622,080, which is 640 × 360 × 30 × 0.09, so the model
    // counts no more than 30 frames per second.
    const struct {
        const char* name;
        Action action;
        MediaInfo info;
        VideoSettings video;
        std::optional<std::uint32_t> audio;
    } cases[] = {
        // 9 × 30000 × 921600 / 1001 / 100, below the 10,800,000 ceiling of an unknown size
        {"shrink, size unknown",
         video(VideoOp::Shrink{720}),
         video_info(1920, 1080, 30000, 1001),
         {30000, 1001, 1280, 720, 9ull * 30000 * 921600 / 1001 / 100},
         128'000},
        {"shrink under 9/10 of the source",
         video(VideoOp::Shrink{720}),
         sized,
         {30, 1, 1280, 720, 1'324'800},
         128'000},
        {"shrink keeps no sound it hasn't",
         video(VideoOp::Shrink{720}),
         silent,
         {30, 1, 1280, 720, 1'440'000},
         std::nullopt},
        {"to mp4, size unknown: the model",
         video(VideoOp::ToMp4{}),
         video_info(1920, 1080),
         {30, 1, 1920, 1080, 5'598'720},
         128'000},
        {"to mp4 at 1.5 × the source",
         video(VideoOp::ToMp4{}),
         sized,
         {30, 1, 1920, 1080, 2'208'000},
         128'000},
        {"to mp4 at no less than 1,000,000",
         video(VideoOp::ToMp4{}),
         tiny_source,
         {30, 1, 1920, 1080, 1'000'000},
         128'000},
        {"mute drops the sound",
         video(VideoOp::Mute{}),
         sized,
         {30, 1, 1920, 1080, 2'208'000},
         std::nullopt},
        {"odd source made even",
         video(VideoOp::Mute{}),
         video_info(1921, 1081),
         {30, 1, 1920, 1080, 5'598'720},
         std::nullopt},
        {"model raised to 300,000",
         video(VideoOp::ToMp4{}),
         video_info(100, 100),
         {30, 1, 100, 100, 300'000},
         128'000},
        // 60000 × 7680 × 4320 needs 64 bits; the model is cut to 12,000,000.
        {"model cut to 12,000,000",
         video(VideoOp::ToMp4{}),
         video_info(7680, 4320, 60000, 1001),
         {60000, 1001, 7680, 4320, 12'000'000},
         128'000},
        {"120 fps becomes 30",
         video(VideoOp::ToMp4{}),
         video_info(640, 360, 120, 1),
         {30, 1, 640, 360, 622'080},
         128'000},
        {"50 fps stays",
         video(VideoOp::ToMp4{}),
         video_info(640, 360, 50, 1),
         {50, 1, 640, 360, 622'080},
         128'000},
        {"no frame rate",
         video(VideoOp::ToMp4{}),
         video_info(640, 360, 0, 1),
         {30, 1, 640, 360, 622'080},
         128'000},
        {"no frame-rate denominator",
         video(VideoOp::ToMp4{}),
         video_info(640, 360, 25, 0),
         {30, 1, 640, 360, 622'080},
         128'000},
    };
    // Every video action here plans an MP4 with no time window; only the picture settings and the
    // sound rate differ between rows.
    for (const auto& c : cases) {
        const auto plan = media_plan(c.action, c.info);
        // ASSERT ends the test on a refusal, before plan-> would be read from an error.
        ASSERT_TRUE(plan) << c.name << ": " << plan.error();
        EXPECT_EQ(plan->video, c.video) << c.name;
        EXPECT_EQ(plan->audio, c.audio) << c.name;
        EXPECT_EQ(plan->window, std::nullopt) << c.name;
        EXPECT_EQ(plan->container, Container::Mp4) << c.name;
    }
}

// Each audio format plans sound only, at 192,000 bits per second, in the container of the same
// name, even when the source has a picture.
TEST(MediaPlan, AudioPlansSoundOnly) {
    const struct {
        AudioFormat format;
        Container container;
    } cases[] = {
        {AudioFormat::Mp3, Container::Mp3},
        {AudioFormat::M4a, Container::M4a},
        {AudioFormat::Wav, Container::Wav},
    };
    for (const auto& c : cases) {
        const auto plan = media_plan(Action::Audio{c.format}, video_info(640, 360));
        ASSERT_TRUE(plan);
        EXPECT_EQ(*plan, (MediaPlan{std::nullopt, std::nullopt, 192'000, c.container}));
    }
}

// A source with zero height counts as having no picture. GIF on a sound-only file gets the
// no-picture text, so that check comes before the one that sends GIF and frames elsewhere. Split
// is refused here because it is planned per part.
TEST(MediaPlan, Refusals) {
    MediaInfo no_size = video_info(640, 0);
    MediaInfo no_duration = video_info(640, 360);
    no_duration.duration_ms = 0;
    MediaInfo silent = video_info(640, 360);
    silent.has_sound = false;

    const struct {
        Action action;
        MediaInfo info;
        const char* message;
    } cases[] = {
        {video(VideoOp::Gif{}), sound_info(), "There's no picture in this file"},
        {video(VideoOp::Mute{}), no_size, "There's no picture in this file"},
        {video(VideoOp::UnderMb{8}), no_duration, "Windows couldn't tell how long this video is"},
        {video(VideoOp::Gif{}), video_info(640, 360), "Frames are saved one by one"},
        {video(VideoOp::Frames{}), video_info(640, 360), "Frames are saved one by one"},
        {video(VideoOp::Split{3}), video_info(640, 360), "Split and trim are planned per part"},
        {Action::Audio{AudioFormat::Mp3}, silent, "There's no sound in this file"},
        {Action::Convert{ImageFormat::Png}, video_info(640, 360), "Not a video or audio action"},
        {Action::VideoJoin{}, video_info(640, 360), "Not a video or audio action"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(media_plan(c.action, c.info)), c.message) << log_form(c.action);
    }
}

// The target counts in decimal megabytes of 1,000,000 bytes, and a file exactly at the target is
// refused as already under it. Sizes below 1,000,000 are written in kilobytes rounded to nearest,
// so 999,999 reads 1000 KB, not 1.0 MB. A 0 MB target compares as 1 MB, but the message keeps the
// 0.
TEST(PlanUnderMb, RefusesFilesAlreadyUnderTheTarget) {
    const struct {
        std::uint32_t mb;
        std::uint64_t size;
        const char* message;
    } cases[] = {
        {25, 20'000'000, "It's already 20.0 MB, under 25 MB"},
        {25, 25'000'000, "It's already 25.0 MB, under 25 MB"},
        {25, 500'000, "It's already 500 KB, under 25 MB"},
        {25, 999'499, "It's already 999 KB, under 25 MB"},
        {25, 999'999, "It's already 1000 KB, under 25 MB"},
        {25, 1'000'000, "It's already 1.0 MB, under 25 MB"},
        {0, 700'000, "It's already 700 KB, under 0 MB"},  // 0 MB is taken as 1
    };
    for (const auto& c : cases) {
        MediaInfo info = video_info(1920, 1080);
        info.size = c.size;
        EXPECT_EQ(refusal(media_plan(video(VideoOp::UnderMb{c.mb}), info)), c.message);
    }
    // One byte over the target is enough for a plan.
    MediaInfo over = video_info(1920, 1080);
    over.size = 25'000'001;
    EXPECT_TRUE(media_plan(video(VideoOp::UnderMb{25}), over));
}

// 1 MB over 3,600,000 ms gives 7,680,000,000 / 3,600,000 = 2133 bits per second. That is under the
// 120,000 the smallest tier needs, even once the sound is dropped. So both calls refuse, writing
// the hour as 1:00:00.
TEST(PlanUnderMb, TooLongForTheTarget) {
    MediaInfo hour = video_info(1920, 1080);
    hour.duration_ms = 3'600'000;
    hour.size = 900'000'000;
    // total 2133 bits per second, less 64000 for the sound: nothing left for the picture
    EXPECT_EQ(refusal(media_plan(video(VideoOp::UnderMb{1}), hour)),
              "1:00:00 is too long to fit in 1 MB. Try a bigger size, or trim it first");
    hour.has_sound = false;
    EXPECT_EQ(refusal(plan_under_mb(1, hour, 1080)),
              "1:00:00 is too long to fit in 1 MB. Try a bigger size, or trim it first");
}

// Each row picks a target and a duration whose total (megabytes × 7,680,000,000 / duration) sits
// on a boundary; the source is 1920 × 1080 at 30 frames per second, its size unknown.
TEST(PlanUnderMb, TiersByBudget) {
    // Read in pairs, the rows show where each tier starts: 4,500,000 for 1920 × 1080, 2,200,000
    // for 1280 × 720, 1,000,000 for 960 × 540, 600,000 for 852 × 480, 300,000 for 640 × 360 and
    // 120,000 for 426 × 240. One bit less drops to the next tier. Without sound the picture gets
    // the whole total; for example, 880 MB in 1,501,867 ms is 4,499,999. The factor 7,680,000,000
    // is 96% of 8,000,000 bits times 1000 ms.
    const struct {
        std::uint32_t mb;
        std::uint64_t duration_ms;
        bool sound;
        std::optional<std::uint32_t> audio;
        VideoSettings video;
    } cases[] = {
        {3, 5'120, false, std::nullopt, {30, 1, 1920, 1080, 4'500'000}},
        {880, 1'501'867, false, std::nullopt, {30, 1, 1280, 720, 4'499'999}},
        {11, 38'400, false, std::nullopt, {30, 1, 1280, 720, 2'200'000}},
        {67, 233'891, false, std::nullopt, {30, 1, 960, 540, 2'199'999}},
        {1, 7'680, false, std::nullopt, {30, 1, 960, 540, 1'000'000}},
        {131, 1'006'081, false, std::nullopt, {30, 1, 852, 480, 999'999}},
        {1, 12'800, false, std::nullopt, {30, 1, 852, 480, 600'000}},
        {47, 601'601, false, std::nullopt, {30, 1, 640, 360, 599'999}},
        {1, 25'600, false, std::nullopt, {30, 1, 640, 360, 300'000}},
        {12, 307'201, false, std::nullopt, {30, 1, 426, 240, 299'999}},
        {1, 64'000, false, std::nullopt, {30, 1, 426, 240, 120'000}},
        // With sound, its tier comes off the total first.
        {1, 41'739, true, 64'000, {30, 1, 426, 240, 120'000}},
        {1, 7'680, true, 96'000, {30, 1, 852, 480, 904'000}},
        {66, 506'879, true, 128'000, {30, 1, 852, 480, 872'001}},
        // A large budget is held to twice the model rate.
        {100, 10'000, true, 128'000, {30, 1, 1920, 1080, 2 * 5'598'720}},
    };
    // Sound is 64,000 at a total of 184,000, 96,000 at exactly 1,000,000 and 128,000 at 1,000,001.
    // The tier is then chosen from what is left: 1,000,000 less 96,000 is 904,000, which lands in
    // 852 × 480. In the last row, 76,800,000 less 128,000 is cut to 11,197,440.
    for (const auto& c : cases) {
        MediaInfo info = video_info(1920, 1080);
        info.duration_ms = c.duration_ms;
        info.has_sound = c.sound;
        const auto plan = media_plan(video(VideoOp::UnderMb{c.mb}), info);
        ASSERT_TRUE(plan) << c.mb << " MB in " << c.duration_ms << " ms: " << plan.error();
        EXPECT_EQ(plan->video, c.video) << c.mb << " MB in " << c.duration_ms << " ms";
        EXPECT_EQ(plan->audio, c.audio) << c.mb << " MB in " << c.duration_ms << " ms";
        EXPECT_EQ(plan->window, std::nullopt);
        EXPECT_EQ(plan->container, Container::Mp4);
    }

    // Just below the lowest tier, with or without sound, the plan is refused. The refusal writes
    // 125,218 ms as 2:05.
    MediaInfo too_long = video_info(1920, 1080);
    too_long.duration_ms = 64'001;  // 119,998
    too_long.has_sound = false;
    EXPECT_FALSE(media_plan(video(VideoOp::UnderMb{1}), too_long));
    too_long.duration_ms = 125'218;  // 183,999 less 64,000 of sound
    too_long.has_sound = true;
    EXPECT_EQ(refusal(media_plan(video(VideoOp::UnderMb{3}), too_long)),
              "2:05 is too long to fit in 3 MB. Try a bigger size, or trim it first");
}

// A budget big enough for 1080 lines still leaves a 640 × 360 source at its own size. The frame
// rate is held to 30 here, so 50 becomes 30/1, unlike the plain to-mp4 plan above, which keeps 50.
// 30000/1001 passes unchanged.
TEST(PlanUnderMb, NeverEnlargesAndLimitsTheFrameRate) {
    const struct {
        std::uint32_t num, den;
        std::uint32_t out_num, out_den;
    } rates[] = {{120, 1, 30, 1}, {50, 1, 30, 1}, {30, 1, 30, 1}, {30000, 1001, 30000, 1001}};
    for (const auto& r : rates) {
        MediaInfo info = video_info(640, 360, r.num, r.den);
        info.duration_ms = 5'120;  // a budget for 1080 lines; the source has 360
        const auto plan = plan_under_mb(3, info, 360);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->video->fps_num, r.out_num) << r.num << "/" << r.den;
        EXPECT_EQ(plan->video->fps_den, r.out_den) << r.num << "/" << r.den;
        EXPECT_EQ(plan->video->width, 640u);
        EXPECT_EQ(plan->video->height, 360u);
    }
}

// A trim plan is the to-mp4 plan of the same source with a window added, whether it comes from
// plan_trim or from media_plan with a Trim op. The end is clipped to the duration, and a window
// must keep at least 200 ms: 1000..1200 plans, while 1000..1199 is refused.
TEST(PlanTrim, WindowsAndRefusals) {
    const MediaInfo clip = video_info(640, 360);
    const auto to_mp4 = media_plan(video(VideoOp::ToMp4{}), clip);
    ASSERT_TRUE(to_mp4);

    // Copies the base plan and changes only the window, so any other difference in the trim plan
    // fails the comparison.
    auto windowed = *to_mp4;
    windowed.window = TimeWindow{1000, 4000};
    EXPECT_EQ(plan_trim(clip, 1000, 4000), windowed);
    EXPECT_EQ(media_plan(video(VideoOp::Trim{1000, 4000}), clip), windowed);

    windowed.window = TimeWindow{9800, 10'000};  // the end cut to the duration
    EXPECT_EQ(plan_trim(clip, 9800, 60'000), windowed);

    windowed.window = TimeWindow{1000, 1200};  // the shortest part kept
    EXPECT_EQ(plan_trim(clip, 1000, 1200), windowed);

    // A song: sound only, in M4A, whatever the operation writes it as later.
    EXPECT_EQ(media_plan(video(VideoOp::Trim{0, 5000}), sound_info()),
              (MediaPlan{TimeWindow{0, 5000}, std::nullopt, 192'000, Container::M4a}));
    // A source flagged as video but with zero width and height is planned as sound only, just like
    // the song.
    MediaInfo sizeless_video = sound_info();
    sizeless_video.has_video = true;
    EXPECT_EQ(plan_trim(sizeless_video, 0, 5000),
              (MediaPlan{TimeWindow{0, 5000}, std::nullopt, 192'000, Container::M4a}));

    // A start at or past the duration is refused, naming the duration as m:ss. 9801..20000 is
    // clipped to 9801..10000, which is 199 ms, so it gets the end-after-start text. The start near
    // UINT32_MAX is past the end of a 10 s file.
    MediaInfo unknown = clip;
    unknown.duration_ms = 0;
    MediaInfo empty = sound_info();
    empty.has_sound = false;
    const struct {
        MediaInfo info;
        std::uint32_t start, end;
        const char* message;
    } refusals[] = {
        {unknown, 0, 1000, "Windows couldn't tell how long this file is"},
        {clip, 10'000, 12'000, "The start is past the end of the file (0:10)"},
        {clip, 1000, 1100, "The end must be after the start"},
        {clip, 1000, 1199, "The end must be after the start"},
        {clip, 5000, 1000, "The end must be after the start"},
        {clip, 9801, 20'000, "The end must be after the start"},
        {clip, UINT32_MAX - 100, UINT32_MAX, "The start is past the end of the file (0:10)"},
        {empty, 0, 5000, "There's nothing to trim in this file"},
    };
    for (const auto& c : refusals) {
        EXPECT_EQ(refusal(plan_trim(c.info, c.start, c.end)), c.message)
            << c.start << ".." << c.end;
    }

    // With a duration beyond 32 bits, the start near UINT32_MAX lies inside the file. Only the 200
    // ms minimum can then refuse this 100 ms window.
    MediaInfo long_clip = clip;
    long_clip.duration_ms = 5'000'000'000;  // past 32 bits of milliseconds
    const auto late = plan_trim(long_clip, UINT32_MAX - 100, UINT32_MAX);
    EXPECT_EQ(refusal(late), "The end must be after the start");  // start + 200 does not wrap
}

}  // namespace
