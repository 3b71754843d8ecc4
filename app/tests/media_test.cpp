// Probing, transcoding and joining through Windows' media classes, with media classes of the
// tests' own behind the factory lookup.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_media.hpp"
#include "services/media_probe.hpp"
#include "services/transcode.hpp"
#include "services/windows_platform.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using namespace fakes;

// Registers the tests' own classes with the Runtime under their Windows class names. Each test
// steers them through the fields below and reads back what WindowsPlatform asked of them. The
// transcoder and composition factories build a new object on every activation, and each writes
// into the fixture's `transcoding` or `compositions` record. Tests reset those records with `= {}`
// between cases.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = new StorageFiles;
        runtime.add(L"Windows.Storage.StorageFile", files);
        profiles = new Profiles(log);
        runtime.add(L"Windows.Media.MediaProperties.MediaEncodingProfile",
                    static_cast<IMediaEncodingProfileStatics*>(profiles));
        clips = new Clips(log);
        runtime.add(L"Windows.Media.Editing.MediaClip", clips);
        runtime.add(L"Windows.Media.Transcoding.MediaTranscoder", new ActivationFactory([this] {
                        return static_cast<IMediaTranscoder*>(new Transcoder(transcoding));
                    }));
        runtime.add(L"Windows.Media.Editing.MediaComposition", new ActivationFactory([this] {
                        return static_cast<IMediaComposition*>(new Composition(compositions));
                    }));
        // One ContentProperties object serves both sides. The fixture keeps `content` to set
        // durations and failures and to read `asked`. The storage files hand the same object out
        // as the files' content properties.
        content = ComPtr<ContentProperties>::adopt(new ContentProperties);
        files->properties = ComPtr<IStorageItemContentProperties>::adopt(
            hand_out(static_cast<IStorageItemContentProperties*>(content.get())));
    }

    // The fractions reported while `work` runs.
    template <class Work>
    std::vector<float> reports(Work&& work) {
        // Installs a progress handler for the run of `work` and collects every fraction it
        // receives, in order.
        std::vector<float> seen;
        auto guard = ProgressGuard::install([&](float f) { seen.push_back(f); });
        work();
        return seen;
    }

    Runtime runtime;
    Log log;
    StorageFiles* files = nullptr;  // the runtime owns the factories
    Profiles* profiles = nullptr;
    Clips* clips = nullptr;
    ComPtr<ContentProperties> content;
    Transcoding transcoding;
    Compositions compositions;
    testing::TempDir dir;
    WindowsPlatform platform;
};

// The default plan has no time window, 30/1 frames per second at 1280×720 and 2,000,000 bit/s, and
// 128,000 bit/s sound. Passing std::nullopt gives a muted plan.
MediaPlan mp4(std::optional<std::uint32_t> audio = 128000) {
    return MediaPlan{std::nullopt, VideoSettings{30, 1, 1280, 720, 2000000}, audio, Container::Mp4};
}

TEST_F(MediaTest, AVideoTellsItsPictureRateSoundDurationAndSize) {
    // The fields are width, height, frame-rate numerator, frame-rate denominator, and whether
    // there is sound.
    profiles->file = {1920, 1080, 30000, 1001, true};
    // Durations are in 100-nanosecond ticks, so 50,000,000 ticks give the 5,000 ms expected below.
    // The 1234 there is the file's size in bytes.
    content->video = 50'000'000;
    auto path = dir.write("clip.mp4", std::string(1234, 'x'));
    auto info = platform.probe_media(path);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, (MediaInfo{5000, 30000, 1001, 1234, 1920, 1080, true, true}));
    EXPECT_EQ(content->asked, std::vector<std::string>{"video"});
    EXPECT_TRUE(clips->opened.empty()) << "the clip is asked only when the properties cannot tell";
}

TEST_F(MediaTest, SoundHasNoPictureAndItsDurationFromTheMusicProperties) {
    profiles->file = {0, 0, 0, 0, true};
    // 12,345,678 ticks are 1,234.5678 ms, cut down to 1,234. Zero width and height make has_video
    // false, and the size is the 3 bytes of "ID3".
    content->music = 12'345'678;
    auto info = platform.probe_media(dir.write("song.mp3", "ID3"));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, (MediaInfo{1234, 0, 0, 3, 0, 0, false, true}));
    EXPECT_EQ(content->asked, std::vector<std::string>{"music"});
}

TEST_F(MediaTest, DurationsThePropertiesCannotTell) {
    struct Case {
        std::int64_t properties;
        HRESULT failure;
        std::int64_t clip;
        std::uint64_t ms;
        bool clip_asked;
    };
    // 70,000,000 ticks from the clip give 7,000 ms. 5,000 ticks are half a millisecond and
    // truncate to 0, yet being positive they still keep the clip from being asked. A failing
    // property read also leaves the clip unasked.
    const Case cases[] = {
        {0, S_OK, 70'000'000, 7000, true},    // nothing from the properties: the clip's
        {-5, S_OK, 0, 0, true},               // the clip cannot tell either
        {5'000, S_OK, 70'000'000, 0, false},  // half a millisecond is 0, and the clip is not asked
        {0, E_ACCESSDENIED, 70'000'000, 0, false},  // failing properties leave it 0
    };
    profiles->file = {640, 480, 25, 1, false};
    for (const auto& c : cases) {
        content->video = c.properties;
        content->failure = c.failure;
        clips->ticks = c.clip;
        // The clip fake keeps its record across cases, so it is cleared to tell whether this case
        // opened a clip.
        clips->opened.clear();
        auto info = platform.probe_media(dir.write("v.mp4", "v"));
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info->duration_ms, c.ms) << c.properties;
        EXPECT_EQ(!clips->opened.empty(), c.clip_asked) << c.properties;
        // The profile set above says there is no sound.
        EXPECT_FALSE(info->has_sound);
    }
}

TEST_F(MediaTest, WhatTheProbeCannotLearnLeavesNoErrorObjectBehind) {
    // Each ignored failure leaves an error object on the thread, where the next failure of the
    // job would take it as its own description.
    profiles->file = {640, 480, 25, 1, true};
    // Failing profile getters and a failing duration read must still give a result, with no video,
    // no sound and no duration.
    profiles->file.getters = E_FAIL;
    content->duration_failure = E_FAIL;
    auto info = platform.probe_media(dir.write("v.mp4", "v"));
    ASSERT_TRUE(info) << info.error();
    EXPECT_FALSE(info->has_video);
    EXPECT_FALSE(info->has_sound);
    EXPECT_EQ(info->duration_ms, 0u);
    EXPECT_FALSE(thread_holds_error_object());

    // With the getters working again the picture is found while the duration still fails, and
    // again no error object may remain.
    profiles->file.getters = S_OK;
    info = platform.probe_media(dir.write("v.mp4", "v"));
    ASSERT_TRUE(info) << info.error();
    EXPECT_TRUE(info->has_video);
    EXPECT_EQ(info->duration_ms, 0u);
    EXPECT_FALSE(thread_holds_error_object());
}

TEST_F(MediaTest, FilesThatAreNoMediaFailWithTheSentenceForTheirCode) {
    // A failure of the profile lookup turns the whole probe into an error, unlike the ignored
    // failures above.
    profiles->file.failure = static_cast<HRESULT>(0xC00D36C4);
    auto info = platform.probe_media(dir.write("notes.mp4", "text"));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), UNREADABLE_VIDEO_KIND);
}

TEST_F(MediaTest, MediaErrorsBecomeSentences) {
    struct Case {
        std::uint32_t code;
        std::string text;
    };
    // Three codes share one sentence and one gets the missing-media-classes sentence. Access
    // denied keeps the general Windows text, and a code with no sentence falls back to its
    // hexadecimal value.
    const Case cases[] = {
        {0xC00D36B2, std::string(UNREADABLE_VIDEO_KIND)},
        {0xC00D36B4, std::string(UNREADABLE_VIDEO_KIND)},
        {0xC00D36C4, std::string(UNREADABLE_VIDEO_KIND)},
        {0x80040154, std::string(NO_MEDIA_FEATURES)},
        {0x80070005, error_text(WindowsError{E_ACCESSDENIED, {}})},
        {0xA0DE0001, "Windows couldn't do it (0xA0DE0001)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media_error_text(WindowsError{static_cast<HRESULT>(c.code), {}}), c.text)
            << std::hex << c.code;
}

TEST_F(MediaTest, ProfilesFollowThePlan) {
    struct Case {
        MediaPlan plan;
        Log expected;
    };
    // Each expected Log lists the calls the fake profile saw, in order. First comes the Create
    // call for the container, then the video fields and the sound bitrate. A plan without video or
    // sound gives "Video=null" or "Audio=null" instead.
    const Case cases[] = {
        {mp4(),
         {"CreateMp4(2)", "Video.Width=1280", "Video.Height=720", "Video.Bitrate=2000000",
          "FrameRate.Numerator=30", "FrameRate.Denominator=1", "Audio.Bitrate=128000"}},
        // muted: no sound; a frame rate of 0/0 becomes 1/1
        {MediaPlan{std::nullopt, VideoSettings{0, 0, 640, 360, 900000}, std::nullopt,
                   Container::Mp4},
         {"CreateMp4(2)", "Video.Width=640", "Video.Height=360", "Video.Bitrate=900000",
          "FrameRate.Numerator=1", "FrameRate.Denominator=1", "Audio=null"}},
        {MediaPlan{std::nullopt, std::nullopt, 192000, Container::Mp3},
         {"CreateMp3(1)", "Audio.Bitrate=192000"}},
        {MediaPlan{std::nullopt, std::nullopt, 128000, Container::M4a},
         {"CreateM4a(1)", "Audio.Bitrate=128000"}},
        // WAV keeps its own bit rate
        {MediaPlan{std::nullopt, std::nullopt, 128000, Container::Wav}, {"CreateWav(1)"}},
        // MP4 without video settings has no picture
        {MediaPlan{std::nullopt, std::nullopt, 128000, Container::Mp4},
         {"CreateMp4(2)", "Video=null", "Audio.Bitrate=128000"}},
    };
    for (const auto& c : cases) {
        // The Log is shared with the Profiles fake, so it is emptied before each case.
        log.clear();
        auto profile = encoding_profile(c.plan);
        ASSERT_TRUE(profile) << error_text(std::move(profile.error()));
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(MediaTest, ATrimSetsItsTimesInTicksAndReencodes) {
    auto source = dir.write("in.mp4", "v"), target = dir.write("out.mp4", "");
    MediaPlan plan = mp4();
    // The window is in milliseconds, while the trim times are ticks: 1,000 ms × 10,000 =
    // 10,000,000.
    plan.window = TimeWindow{1000, 5000};
    ASSERT_TRUE(platform.transcode(source, target, plan));
    EXPECT_EQ(transcoding.settings,
              (Log{"TrimStartTime=10000000", "TrimStopTime=50000000", "AlwaysReencode=true"}));
    // A single attempt was made, with hardware allowed.
    EXPECT_EQ(transcoding.hardware, std::vector<bool>{true});
    EXPECT_EQ(transcoding.sources, std::vector<std::wstring>{source.wstring()});
    EXPECT_EQ(transcoding.targets, std::vector<std::wstring>{target.wstring()});
    // Resetting the record drops the first run's settings, so the second run's empty settings are
    // its own.
    transcoding = {};
    ASSERT_TRUE(platform.transcode(source, target, mp4()));
    EXPECT_TRUE(transcoding.settings.empty()) << "no window, no trim";
}

TEST_F(MediaTest, AFailedHardwareAttemptIsRetriedInSoftware) {
    // The first attempt fails at the call itself, and the second, made without hardware, succeeds.
    transcoding.attempts = {Attempt{E_FAIL}, Attempt{}};
    auto done = platform.transcode(dir.write("in.mp4", "v"), dir.write("out.mp4", ""), mp4());
    EXPECT_TRUE(done) << done.error();
    EXPECT_EQ(transcoding.hardware, (std::vector<bool>{true, false}));
}

TEST_F(MediaTest, WhenBothAttemptsFailTheSecondOneSaysWhy) {
    struct Case {
        Attempt second;
        std::string message;
    };
    // In every case the first attempt fails with an Unknown reason, so each message can only come
    // from the second attempt. A failure reason maps to its own sentence, and a failing HRESULT
    // maps to the media or general error text.
    const Case cases[] = {
        {{S_OK, false, TranscodeFailureReason::InvalidProfile}, std::string(INVALID_PROFILE)},
        {{S_OK, false, TranscodeFailureReason::CodecNotFound}, std::string(CODEC_NOT_FOUND)},
        {{S_OK, false, TranscodeFailureReason::Unknown}, std::string(CANNOT_CONVERT)},
        {{static_cast<HRESULT>(0xC00D36B4)}, std::string(UNREADABLE_VIDEO_KIND)},
        {{E_ACCESSDENIED}, error_text(WindowsError{E_ACCESSDENIED, {}})},
    };
    for (const auto& c : cases) {
        transcoding = {};
        transcoding.attempts = {Attempt{S_OK, false, TranscodeFailureReason::Unknown}, c.second};
        auto done = platform.transcode(dir.write("in.mp4", "v"), dir.write("out.mp4", ""), mp4());
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.message);
        EXPECT_EQ(transcoding.hardware, (std::vector<bool>{true, false}));
    }
}

TEST_F(MediaTest, MissingMediaClassesEndTheFirstAttemptWithoutARetry) {
    // Without the transcoder class no attempt can start, and the single lookup shows that no
    // software retry followed.
    runtime.remove(L"Windows.Media.Transcoding.MediaTranscoder");
    auto done = platform.transcode(dir.write("in.mp4", "v"), dir.write("out.mp4", ""), mp4());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), NO_MEDIA_FEATURES);
    EXPECT_EQ(std::count(runtime.looked_up.begin(), runtime.looked_up.end(),
                         L"Windows.Media.Transcoding.MediaTranscoder"),
              1);
}

TEST_F(MediaTest, ProgressIsReportedOnEveryPollAndACancelledTranscodeFails) {
    // Work{3, 30} gives three polls at 30% each, reported as 0.3, 0.6 and 0.9.
    transcoding.attempts = {Attempt{S_OK, true, {}, Work{3, 30}}};
    std::vector<float> seen = reports([&] {
        EXPECT_TRUE(platform.transcode(dir.write("in.mp4", "v"), dir.write("out.mp4", ""), mp4()));
    });
    EXPECT_EQ(seen, (std::vector<float>{0.3f, 0.6f, 0.9f}));

    const HRESULT cancelled = hresult_from_win32(ERROR_CANCELLED);
    // Two polls of 50% are followed by a cancelled status. Both attempts run, so a cancel is
    // retried like any other failure and the fractions restart at 0.5.
    const Work stopped{2, 50, AsyncStatus::Canceled, cancelled};
    transcoding = {};
    transcoding.attempts = {Attempt{S_OK, true, {}, stopped}, Attempt{S_OK, true, {}, stopped}};
    seen = reports([&] {
        auto done = platform.transcode(dir.write("in.mp4", "v"), dir.write("out.mp4", ""), mp4());
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), error_text(WindowsError{cancelled, {}}));
    });
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f, 0.5f, 1.0f})) << "each attempt reports";
}

// Work that is still running when the program first asks: Windows calls the progress handler on
// a thread of its own, and a failure's own description reaches the user.
TEST_F(MediaTest, WorkRunningOnWindowsThreadsReportsAndEndsWithItsOwnFailure) {
    std::vector<double> steps;
    // Forty steps of 2.5%, ending at 100%.
    for (int i = 1; i <= 40; ++i) steps.push_back(i * 2.5);
    const auto in = dir.write("in.mp4", "v"), out = dir.write("out.mp4", "");
    // The progress handler runs on a thread of Windows' own. So the check asks only for a
    // non-empty, non-decreasing series whose last value lies in (0, 1], not for every step.
    auto rises = [](const std::vector<float>& seen) {
        return !seen.empty() && std::is_sorted(seen.begin(), seen.end()) && seen.back() > 0 &&
               seen.back() <= 1;
    };

    Attempt converted;
    // The ending arrives late, after the program first asks for the status.
    converted.late = Ending{AsyncStatus::Completed, S_OK, L"", steps};
    transcoding.attempts = {converted};
    auto seen = reports([&] {
        auto done = platform.transcode(in, out, mp4());
        EXPECT_TRUE(done) << done.error();
    });
    EXPECT_TRUE(rises(seen)) << seen.size();

    Attempt failed;
    // The user sees the description attached to the failure, not the general text for
    // E_OUTOFMEMORY.
    failed.late =
        Ending{AsyncStatus::Error, E_OUTOFMEMORY, L"The encoder ran out of memory", steps};
    transcoding = {};
    transcoding.attempts = {failed, failed};
    seen = reports([&] {
        auto done = platform.transcode(in, out, mp4());
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), "The encoder ran out of memory");
    });
    EXPECT_EQ(transcoding.hardware, (std::vector<bool>{true, false}));

    const std::vector<std::filesystem::path> inputs{dir.write("a.mp4", "1"),
                                                    dir.write("b.mp4", "2")};
    // The join takes the same late path through the composition fake.
    compositions.late_join = Ending{AsyncStatus::Completed, S_OK, L"", steps};
    seen = reports([&] {
        auto done = platform.join_videos(inputs, dir / "joined.mp4", mp4());
        EXPECT_TRUE(done) << done.error();
    });
    EXPECT_TRUE(rises(seen)) << seen.size();

    compositions = {};
    // No progress steps are given here, and only the failure's own description is checked.
    compositions.late_join = Ending{AsyncStatus::Error,
                                    static_cast<HRESULT>(0x80070070),
                                    L"There is not enough space on the disk",
                                    {}};
    auto done = platform.join_videos(inputs, dir / "joined.mp4", mp4());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "There is not enough space on the disk");
}

TEST_F(MediaTest, ThreeVideosAreJoinedInTheirOrder) {
    // The inputs are not in name order, so the appended list shows that the join keeps the given
    // order.
    std::vector<std::filesystem::path> inputs{dir.write("b.mp4", "1"), dir.write("a.mp4", "2"),
                                              dir.write("c.mp4", "3")};
    auto target = dir.write("joined.mp4", "");
    // Two polls of 50% give 0.5 and 1.0.
    compositions.join = Work{2, 50};
    std::vector<float> seen = reports([&] {
        auto done = platform.join_videos(inputs, target, mp4());
        EXPECT_TRUE(done) << done.error();
    });
    EXPECT_EQ(
        compositions.appended,
        (std::vector<std::wstring>{inputs[0].wstring(), inputs[1].wstring(), inputs[2].wstring()}));
    EXPECT_EQ(compositions.rendered_to, target.wstring());
    // Joins ask for precise trimming.
    EXPECT_EQ(compositions.trimming, MEDIA_TRIMMING_PREFERENCE_PRECISE);
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f}));
}

TEST_F(MediaTest, AJoinThatWindowsCannotDoSaysWhy) {
    std::vector<std::filesystem::path> inputs{dir.write("a.mp4", "1"), dir.write("b.mov", "2")};
    struct Case {
        TranscodeFailureReason reason;
        std::string_view message;
    };
    for (auto c : {Case{TranscodeFailureReason::CodecNotFound, JOIN_CODEC_NOT_FOUND},
                   Case{TranscodeFailureReason::Unknown, CANNOT_JOIN},
                   Case{TranscodeFailureReason::InvalidProfile, CANNOT_JOIN}}) {
        // The join completes with S_OK but carries a failure reason. Only CodecNotFound has its
        // own sentence; the other reasons share CANNOT_JOIN.
        compositions.join = Work{0, 0, AsyncStatus::Completed, S_OK, c.reason};
        auto done = platform.join_videos(inputs, dir / "joined.mp4", mp4());
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.message);
    }
    // A clip that cannot be opened ends the join with the media error text for its code.
    clips->failing_name = L"b.mov";
    clips->failure = static_cast<HRESULT>(0xC00D36C4);
    auto done = platform.join_videos(inputs, dir / "joined.mp4", mp4());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), UNREADABLE_VIDEO_KIND);
}

}  // namespace
}  // namespace tamrik::app
