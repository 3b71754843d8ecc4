// Video frames drawn as thumbnails of a one-clip composition, with media classes of the tests'
// own behind the factory lookup.
#include "services/frames.hpp"

#include <gtest/gtest.h>

#include "fake_media.hpp"
#include "services/media_probe.hpp"
#include "services/windows_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using namespace fakes;

// Fixture for one fake clip: the factories registered in SetUp stand in for the media runtime, and
// each test sets failures or durations on `clips` and `compositions` before calling `extract`.
class FramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime.add(L"Windows.Storage.StorageFile", new StorageFiles);
        clips = new Clips(log);
        runtime.add(L"Windows.Media.Editing.MediaClip", clips);
        // Each composition the platform activates shares the one `compositions` record, so its
        // requests can be inspected and its failures set from the test.
        runtime.add(L"Windows.Media.Editing.MediaComposition", new ActivationFactory([this] {
                        return static_cast<IMediaComposition*>(new Composition(compositions));
                    }));
    }

    // Keeps only each frame's time and size; the pixels are not checked.
    struct Frame {
        std::uint64_t ms;
        std::uint32_t width, height;
    };
    // Every frame the extraction hands over, or the failure; the sink fails at frame `stop_at`.
    PlatformResult<void> extract(std::uint32_t interval, std::uint64_t limit, std::uint32_t side,
                                 std::size_t stop_at = SIZE_MAX) {
        // Cleared on every call, so tests that extract again in a loop see only the latest run.
        frames.clear();
        return platform.extract_frames(
            dir / "clip.mp4", interval, limit, side,
            [&](std::uint64_t ms, RgbaPicture p) -> PlatformResult<void> {
                frames.push_back({ms, p.width, p.height});
                // With the default `SIZE_MAX` this count is never reached; with `stop_at` 3 the
                // third frame is the last one stored.
                if (frames.size() == stop_at) return std::unexpected(std::string("no room"));
                return {};
            });
    }

    Runtime runtime;
    Log log;
    Clips* clips = nullptr;
    Compositions compositions;
    std::vector<Frame> frames;
    testing::TempDir dir;
    WindowsPlatform platform;
};

TEST_F(FramesTest, AGifsFramesComeInSixBatchesAtTheirFinalSize) {
    // 200,000,000 ticks of 100 ns each.
    clips->ticks = 200'000'000;  // 20 s
    // A 100 ms interval up to 15000 ms gives times 0 to 14900: 150 frames, all within the 20 s of
    // video.
    ASSERT_TRUE(extract(100, 15000, 480));
    ASSERT_EQ(frames.size(), 150u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].ms, i * 100);
        EXPECT_EQ(frames[i].width, 480u);
        EXPECT_EQ(frames[i].height, 270u);
    }
    // The 150 times are asked for 25 at a time, in 6 requests.
    ASSERT_EQ(compositions.requests.size(), 6u);
    for (std::size_t b = 0; b < 6; ++b) {
        const auto& r = compositions.requests[b];
        ASSERT_EQ(r.ticks.size(), 25u);
        // Batch b starts at b × 25 frames × 100 ms × 10,000 ticks per ms; batch 1 starts at
        // 25,000,000 ticks, which is 2.5 s.
        EXPECT_EQ(r.ticks.front(), static_cast<std::int64_t>(b * 25 * 100 * 10000));
        EXPECT_EQ(r.width, 480);
        EXPECT_EQ(r.height, 270);
        EXPECT_EQ(r.precision, VIDEO_FRAME_PRECISION_NEAREST_FRAME);
    }
}

TEST_F(FramesTest, TimesStopAtTheShorterOfTheLimitAndTheDuration) {
    struct Case {
        std::int64_t duration_ticks;
        std::uint32_t interval;
        std::uint64_t limit;
        std::vector<std::uint64_t> times;
    };
    // For the 2.5 s case, times 0, 1000 and 2000 fit, and 3000 is past the end. A zero or negative
    // duration still yields the frame at 0.
    const Case cases[] = {
        {25'000'000, 1000, 120000, {0, 1000, 2000}},  // a 2.5 s video
        {0, 1000, 120000, {0}},                       // a duration Windows cannot tell
        {-1'000, 100, 15000, {0}},
        {100'000'000, 1000, 500, {0}},  // a limit below the interval
        {40'000, 0, 10, {0, 1, 2, 3}},  // interval 0 is 1 ms; 4 ms of video
    };
    for (const auto& c : cases) {
        // Reset so that one case's duration and requests don't carry into the next.
        compositions = {};
        compositions.duration_ticks = c.duration_ticks;
        ASSERT_TRUE(extract(c.interval, c.limit, 0));
        std::vector<std::uint64_t> times;
        for (const auto& f : frames) times.push_back(f.ms);
        EXPECT_EQ(times, c.times) << c.duration_ticks;
    }
}

TEST_F(FramesTest, FramesAreScaledDownNeverUp) {
    struct Case {
        std::uint32_t w, h, side;
        FrameSize size;
    };
    // The longer side is capped at `side`, keeping the aspect ratio. A `side` of 0 leaves the size
    // alone, and a smaller frame is never enlarged: 300x200 stays 300x200 under 480.
    const Case cases[] = {
        {1920, 1080, 480, {480, 270}}, {300, 200, 480, {300, 200}}, {1, 1000, 10, {1, 10}},
        {1920, 1080, 0, {1920, 1080}}, {1000, 1, 10, {10, 1}},      {640, 480, 640, {640, 480}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_size(c.w, c.h, c.side), c.size) << c.w << "x" << c.h;
}

TEST_F(FramesTest, TheSinksMessageStopsEverything) {
    clips->ticks = 100'000'000;
    // The sink's error after frame 3 ends the whole extraction, so no second batch is asked for.
    auto done = extract(100, 15000, 480, 3);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "no room");
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(compositions.requests.size(), 1u) << "no further batch is asked for";
}

TEST_F(FramesTest, AShortOrBrokenListEndsOnlyItsBatch) {
    clips->ticks = 100'000'000;
    // Each request yields 20 of its 25 frames. A 5000 ms limit gives 50 times in 2 batches, so 40
    // frames in all.
    compositions.streams_per_request = 20;
    ASSERT_TRUE(extract(100, 5000, 480));
    EXPECT_EQ(frames.size(), 40u) << "20 of each batch of 25";
    EXPECT_EQ(frames[20].ms, 2500u) << "the next batch keeps its own times";

    compositions = {};
    // Each batch breaks after 2 frames, giving 2 from each of the 2 batches. Frame 2 is the second
    // batch's first frame, at 2500 ms.
    compositions.current_fails_at = 2;
    ASSERT_TRUE(extract(100, 5000, 480));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].ms, 2500u);
    EXPECT_FALSE(thread_holds_error_object()) << "an ended batch leaves no error object behind";
}

TEST_F(FramesTest, FailuresOfWindowsBecomeSentences) {
    clips->ticks = 100'000'000;
    // A frame that can't be decoded surfaces as a sentence, not as an error code.
    compositions.undecodable = true;
    auto done = extract(100, 5000, 480);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "couldn't read a frame");

    compositions = {};
    compositions.thumbnails_failure = static_cast<HRESULT>(0xC00D36B4);
    done = extract(100, 5000, 480);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), UNREADABLE_VIDEO_KIND);

    // Creating the clip for this file fails. `compositions` still has the thumbnail failure set
    // from above, yet the expected message is the clip's own.
    clips->failing_name = L"clip.mp4";
    clips->failure = static_cast<HRESULT>(0x80040154);
    done = extract(100, 5000, 480);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), NO_MEDIA_FEATURES);
}

TEST(TimeSpanCollectionTest, IteratesItsOwnCopyAsOftenAsAsked) {
    // The collection copies the three spans, so it can be walked any number of times.
    auto collection = time_span_collection({{0}, {10'000}, {20'000}});
    std::vector<std::int64_t> expected{0, 10'000, 20'000};
    EXPECT_EQ(walk(collection.get()), expected);
    EXPECT_EQ(walk(collection.get()), expected) << "a second walk starts again";

    ComPtr<IIterator<WinTimeSpan>> it;
    ASSERT_EQ(collection->First(it.put()), S_OK);
    WinTimeSpan items[5];
    UINT32 got = 0;
    // A request for 5 items yields only the 3 there are, and the iterator is then past its end.
    ASSERT_EQ(it->GetMany(5, items, &got), S_OK);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(items[2].ticks, 20'000);
    boolean has = true;
    it->get_HasCurrent(&has);
    EXPECT_FALSE(has);

    ComPtr<IUnknown> same;
    // The iterable IID is derived from the parameterized interface signature for time spans; the
    // collection answers to it and to `IAgileObject`, and to nothing unrelated.
    const GUID iterable = parameterized_iid(pinterface(ITERABLE, {TIME_SPAN_SIGNATURE}));
    EXPECT_EQ(collection->QueryInterface(iterable, same.put_void()), S_OK);
    EXPECT_EQ(collection->QueryInterface(__uuidof(IAgileObject), same.put_void()), S_OK);
    EXPECT_EQ(collection->QueryInterface(__uuidof(IRandomAccessStream), same.put_void()),
              E_NOINTERFACE);
}

}  // namespace
}  // namespace tamrik::app
