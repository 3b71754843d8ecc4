// Text recognition through Windows' OCR engine, with an engine of the tests' own behind the
// factory lookup.
#include "services/text_recognition.hpp"

#include <gtest/gtest.h>

#include "fake_ocr.hpp"
#include "services/windows_platform.hpp"

namespace tamrik::app {
namespace {

using namespace fakes;

// SetUp registers three runtime classes with runtime, including an engine factory bound to
// reading. The engines pointer is kept so tests can change its limit, whether an engine exists,
// and whether reading the limit fails.
class TextRecognitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        engines = new Engines(reading);
        runtime.add(L"Windows.Media.Ocr.OcrEngine", engines);
        runtime.add(L"Windows.Security.Cryptography.CryptographicBuffer", new Buffers);
        runtime.add(L"Windows.Graphics.Imaging.SoftwareBitmap", new Bitmaps);
    }
    // The last bitmap handed to the engine, as the Bitmap class these tests registered.
    Bitmap& seen() { return *dynamic_cast<Bitmap*>(reading.seen.get()); }

    Runtime runtime;
    Reading reading;
    Engines* engines = nullptr;
    WindowsPlatform platform;
};

RgbaPicture opaque(std::uint32_t w, std::uint32_t h) {
    // The size is computed in std::size_t; every byte is 255, giving an opaque white picture.
    return {w, h, Samples(std::size_t{w} * h * 4, 255)};
}

// Lines are joined with a line feed and no trailing one; with no lines the text is empty and still
// a success.
TEST_F(TextRecognitionTest, LinesAreJoinedByLineFeeds) {
    reading.lines = {ComPtr<IOcrLine>::adopt(new Line(L"Grüße aus Köln")),
                     ComPtr<IOcrLine>::adopt(new Line(L"second line"))};
    auto text = platform.recognise_text(opaque(1000, 800));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "Grüße aus Köln\nsecond line");

    reading.lines.clear();
    text = platform.recognise_text(opaque(1000, 800));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "") << "no lines, no text";
}

TEST_F(TextRecognitionTest, AFailingWalkKeepsTheLinesReadSoFar) {
    reading.lines = {ComPtr<IOcrLine>::adopt(new Line(L"one")),
                     ComPtr<IOcrLine>::adopt(new Line(L"two")),
                     ComPtr<IOcrLine>::adopt(new Line(L"three"))};
    // The walk over the lines fails at the third, so the two read before it are kept and the
    // failure is dropped.
    reading.current_fails_at = 2;
    auto text = platform.recognise_text(opaque(1000, 800));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "one\ntwo");
    EXPECT_FALSE(thread_holds_error_object()) << "the walk's failure is ignored, and so its object";

    // A failure while reading a line's own text fails the whole call with that line's error;
    // SIZE_MAX lets the walk run to the end.
    reading.lines.push_back(ComPtr<IOcrLine>::adopt(new Line(L"", E_ACCESSDENIED)));
    reading.current_fails_at = SIZE_MAX;
    text = platform.recognise_text(opaque(1000, 800));
    ASSERT_FALSE(text) << "a line's text that fails is a failure";
    EXPECT_EQ(text.error(), error_text(WindowsError{E_ACCESSDENIED, {}}));
}

// One factor k scales both sides, with the long side capped by the engine's limit. In the last
// case the limit of 50 counts as 100, so k = 100 / 800 = 0.125 and 800x400 becomes 100x50.
TEST_F(TextRecognitionTest, TheEngineSeesThePictureScaledIntoItsRange) {
    struct Case {
        std::uint32_t w, h, limit;
        INT32 width, height;
    };
    const Case cases[] = {
        {600, 400, 10000, 1200, 800},      // small: enlarged twofold
        {1000, 800, 10000, 1000, 800},     // k = 1
        {20000, 1000, 10000, 10000, 500},  // reduced to the limit
        {690, 700, 10000, 1380, 1400},     // the short side decides
        {700, 700, 10000, 700, 700},
        {800, 400, 50, 100, 50},  // a limit below 100 counts as 100
    };
    for (const auto& c : cases) {
        engines->limit = c.limit;
        ASSERT_TRUE(platform.recognise_text(opaque(c.w, c.h))) << c.w;
        EXPECT_EQ(seen().width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(seen().height, c.height) << c.w << "x" << c.h;
        // The engine always receives BGRA8 with 4 bytes per pixel and no padding.
        EXPECT_EQ(seen().format, BITMAP_PIXEL_FORMAT_BGRA8);
        EXPECT_EQ(seen().bytes.size(), std::size_t(c.width) * c.height * 4);
    }
    engines->limit_failure = E_FAIL;  // 10000 is used
    ASSERT_TRUE(platform.recognise_text(opaque(20000, 1000)));
    EXPECT_EQ(seen().width, 10000);
}

// Each colour becomes c * a / 255 + 255 * (255 - a) / 255, giving white under transparency.
// Half-transparent black at a = 128 becomes 127, and half-transparent blue keeps its blue at 255.
// The output is ordered blue, green, red, with alpha set to 255.
TEST_F(TextRecognitionTest, PixelsAreFlattenedOntoWhiteAsBgra) {
    // red, fully transparent green, half-transparent black, half-transparent blue
    RgbaPicture p{4, 1, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 128, 0, 0, 255, 128}};
    EXPECT_EQ(flatten_to_bgra(p),
              (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 255, 127, 127, 127, 255,
                                         255, 127, 127, 255}));
    EXPECT_FLOAT_EQ(ocr_scale(600, 400, 10000), 2.0f);
    EXPECT_FLOAT_EQ(ocr_scale(20000, 1000, 10000), 0.5f);
    // A factor this close to 1 produces no scaled copy, so the picture is used as it is.
    EXPECT_FALSE(scaled_for_ocr(opaque(1000, 800), 1.005f)) << "within 1 % of 1 it stays";
}

TEST_F(TextRecognitionTest, WithoutAnEngineOrWhenRecognitionFails) {
    // Without an engine the result is the fixed NO_TEXT_RECOGNITION text.
    engines->has_engine = false;
    auto text = platform.recognise_text(opaque(100, 100));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), NO_TEXT_RECOGNITION);

    engines->has_engine = true;
    // For this code the failure gets a fixed sentence, while E_ACCESSDENIED below gets its
    // error_text.
    reading.recognise_failure = static_cast<HRESULT>(0xA0DE0001);
    text = platform.recognise_text(opaque(100, 100));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "Windows couldn't read the text");

    reading.recognise_failure = E_ACCESSDENIED;
    text = platform.recognise_text(opaque(100, 100));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), error_text(WindowsError{E_ACCESSDENIED, {}}));

    // The engine's limit that cannot be read is ignored: its error object does not become the
    // description of the recognition's own failure.
    engines->limit_failure = E_FAIL;
    text = platform.recognise_text(opaque(100, 100));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), error_text(WindowsError{E_ACCESSDENIED, {}}));
}

}  // namespace
}  // namespace tamrik::app
