/*
 * Tests the Windows platform services end to end. Picture decoding is checked with BMP files built
 * in memory, along with the error texts that undecodable or missing files produce. Every service
 * is also checked for a fixed message when the Windows Runtime media classes are not registered.
 * The helpers that await asynchronous actions and look up activation factories get their own
 * tests. PlatformTest initialises COM multithreaded before each test, balances it only when that
 * succeeded, and gives each test its own TempDir and WindowsPlatform. The activation-factory test
 * swaps the global FACTORY_LOOKUP hook and puts system_factory_lookup back straight after each
 * call.
 */
#include <gtest/gtest.h>
#include <objbase.h>
#include <roapi.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "custom/window/custom_window.hpp"
#include "services/media_probe.hpp"
#include "services/text_recognition.hpp"
#include "services/windows_platform.hpp"
#include "services/winrt.hpp"
#include "tamrik/core/batch.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using testing::TempDir;

// A 24-bit BMP whose pixel (x, y) (top-down) is colour(x, y) as {r, g, b}.
template <class Colour>
std::string bmp(std::int32_t width, std::int32_t height, Colour colour) {
    // Each stored row is 3 bytes per pixel rounded up to a multiple of 4; width 3 gives 9 + 3 = 12
    // & ~3 = 12 bytes, so 3 bytes of padding per row.
    std::uint32_t row = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    // 54 is the 14-byte file header plus the 40-byte info header; the 3 by 2 test picture is 54 +
    // 12 * 2 = 78 bytes.
    std::uint32_t size = 54 + row * static_cast<std::uint32_t>(height);
    std::string out(size, '\0');
    // The fields are copied in host byte order, which is the little-endian order BMP uses on
    // Windows targets.
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&out[at], &v, 2); };
    out[0] = 'B';
    out[1] = 'M';
    // File size at offset 2, pixel data offset at 10, info header size at 14; compression at 30
    // stays zero, meaning uncompressed.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, which the row loop below honours.
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, row * static_cast<std::uint32_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        // Picture row y is stored as row height - 1 - y, so with height 2 the top row y = 0 starts
        // at 54 + 12 = 66.
        std::size_t at = 54 + row * static_cast<std::uint32_t>(height - 1 - y);
        for (std::int32_t x = 0; x < width; ++x) {
            auto [r, g, b] = colour(x, y);
            // BMP keeps each pixel as blue, green, red, the reverse of the {r, g, b} the callback
            // returns.
            out[at + x * 3] = static_cast<char>(b);
            out[at + x * 3 + 1] = static_cast<char>(g);
            out[at + x * 3 + 2] = static_cast<char>(r);
        }
    }
    return out;
}

struct Rgb {
    std::uint8_t r, g, b;
};

// Each test gets a fresh temporary directory and platform object, with COM set up around it.
class PlatformTest : public ::testing::Test {
protected:
    // The result is kept so that TearDown only undoes an initialisation that succeeded; S_FALSE,
    // for a thread already initialised, also counts as success and also needs its CoUninitialize.
    void SetUp() override { com = CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override {
        if (SUCCEEDED(com)) CoUninitialize();
    }
    // E_FAIL until SetUp runs, so TearDown never uninitialises COM it did not start.
    HRESULT com = E_FAIL;
    TempDir dir;
    WindowsPlatform platform;
};

// Only the exact strings "HEIC" and "AVIF" are accepted; lower case, HEIF, a trailing space, an
// empty tag and other formats all answer false.
TEST_F(PlatformTest, CanDecodeAnswersFromTheExactTagOnly) {
    struct Case {
        std::string_view tag;
        bool yes;
    };
    for (auto [tag, yes] :
         {Case{"HEIC", true}, Case{"AVIF", true}, Case{"heic", false}, Case{"HEIF", false},
          Case{"avif", false}, Case{"", false}, Case{"HEIC ", false}, Case{"PNG", false}})
        EXPECT_EQ(platform.can_decode(tag), yes) << tag;
}

TEST_F(PlatformTest, DecodesTheFirstFrameAsStraightRgbaTopDown) {
    // Three columns so the row padding matters; distinct rows to catch a bottom-up copy.
    const Rgb colours[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                               {{10, 20, 30}, {200, 100, 50}, {255, 255, 255}}};
    // The non-ASCII file name exercises the wide path conversion on the way to the decoder.
    auto path = dir.write("ünïcode картинка.bmp", bmp(3, 2, [&](int x, int y) {
                              auto c = colours[y][x];
                              return std::tuple{c.r, c.g, c.b};
                          }));
    auto picture = platform.decode_picture(path);
    ASSERT_TRUE(picture) << picture.error();
    ASSERT_EQ(picture->width, 3u);
    ASSERT_EQ(picture->height, 2u);
    // The result is 4 bytes per pixel with no row padding: 3 * 2 * 4 = 24.
    ASSERT_EQ(picture->pixels.size(), 3u * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows come out top-down, so pixel (x, y) starts at (y * 3 + x) * 4.
            const auto* p = &picture->pixels[(y * 3 + x) * 4];
            auto c = colours[y][x];
            EXPECT_EQ(p[0], c.r) << x << "," << y;
            EXPECT_EQ(p[1], c.g) << x << "," << y;
            EXPECT_EQ(p[2], c.b) << x << "," << y;
            // The source has no alpha channel, so every pixel must come out fully opaque.
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
}

// The sentence is picked by extension without regard to case: heic, HEIF and hif give
// HEIC_SENTENCE, avif gives AVIF_SENTENCE. ".avif" is a dotfile whose std::filesystem extension is
// empty, so it falls back to HEIC_SENTENCE.
TEST_F(PlatformTest, FilesWithoutADecoderGiveTheStoreExtensionSentence) {
    struct Case {
        std::string_view name;
        std::string_view sentence;
    };
    const Case cases[] = {
        {"photo.heic", HEIC_SENTENCE}, {"photo.HEIF", HEIC_SENTENCE}, {"photo.hif", HEIC_SENTENCE},
        {"photo.avif", AVIF_SENTENCE}, {"photo.AvIf", AVIF_SENTENCE}, {".avif", HEIC_SENTENCE},
        {"фото.heic", HEIC_SENTENCE},
    };
    // Bytes that no installed decoder claims: the HEIC box header alone.
    std::string heic_start(
        "\0\0\0\x18"
        "ftypheic\0\0\0\0mif1heic",
        24);
    // All names share the same bytes, so only the name decides which sentence is returned.
    for (const auto& c : cases) {
        auto path = dir.write(c.name, heic_start);
        auto picture = platform.decode_picture(path);
        ASSERT_FALSE(picture) << c.name;
        EXPECT_EQ(picture.error(), c.sentence) << c.name;
    }
}

// A file that does not exist fails before any decoder is tried, so even a .heic name gives the
// system's message, never the store sentence, and that message is trimmed of its trailing line
// feed.
TEST_F(PlatformTest, OtherFailuresGiveTheSystemsMessage) {
    auto missing = platform.decode_picture(dir / "nowhere.heic");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error(), HEIC_SENTENCE);
    EXPECT_FALSE(missing.error().empty());
    EXPECT_NE(missing.error().back(), '\n');
    // With an empty message, decode_failure_text still puts the HRESULT in hexadecimal into its
    // sentence.
    EXPECT_EQ(
        decode_failure_text(dir / "a.heic", WindowsError{static_cast<HRESULT>(0xA0DE0001), {}}),
        "Windows couldn't do it (0xA0DE0001)")
        << "a failure without words still names its code";
}

TEST_F(PlatformTest, PicturesWiderThanThirtyThousandPixelsAreRefused) {
    // 40000 pixels wide at 3 bytes each gives a 120000-byte row, 1,200,054 bytes in all for 10
    // rows.
    auto path = dir.write("wide.bmp", bmp(40000, 10, [](int, int) { return std::tuple{1, 2, 3}; }));
    auto picture = platform.decode_picture(path);
    ASSERT_FALSE(picture);
    // The refusal reads the same as a plain E_FAIL failure.
    EXPECT_EQ(picture.error(), error_text_or_code(WindowsError{E_FAIL, {}}));
}

// A PDF of one empty A4 page; the reader rebuilds its missing cross-reference table.
std::string one_page_pdf() {
    return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n"
           "trailer << /Root 1 0 R >>\n%%EOF\n";
}

// Whether this system lacks the Windows Runtime's media classes, as Wine does.
bool media_classes_missing() {
    // Only CLASS_NOT_REGISTERED counts as missing; success or any other failure counts as present,
    // and the test below is then skipped.
    ComPtr<IUnknown> factory;
    HString name(L"Windows.Storage.StorageFile");
    return RoGetActivationFactory(name.get(), __uuidof(IUnknown), factory.put_void()) ==
           CLASS_NOT_REGISTERED;
}

// Each service must fail with its own fixed text instead of crashing or reporting nothing.
TEST_F(PlatformTest, WithoutTheMediaClassesEveryServiceSaysWhatIsMissing) {
    if (!media_classes_missing()) GTEST_SKIP() << "this system has the Windows media classes";
    const std::string no_media(NO_MEDIA_FEATURES);
    auto video = dir.write("clip.mp4", "not really a video");
    auto pdf = dir.write("doc.pdf", "%PDF-1.4\n");
    // Progress callback for calls that must fail before producing anything; any call to it fails
    // the test.
    auto never = [](auto&&...) -> PlatformResult<void> {
        ADD_FAILURE() << "nothing can come";
        return {};
    };
    // What the user reads for a PDF: a cause after the colon, never nothing.
    const std::string no_class = error_text_or_code(WindowsError{CLASS_NOT_REGISTERED, {}});
    EXPECT_FALSE(no_class.empty());
    // PDF rendering fails with the class-not-registered text, not with NO_MEDIA_FEATURES.
    auto rendered = platform.render_pdf(pdf, 150, never);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error(), no_class);
    const auto document = dir.write("document.pdf", one_page_pdf());
    // The batch runs over a single document, passed as a one-element span over its path.
    auto pictures =
        run_batch(tamrik::Action::PdfToImages{ImageFormat::Png}, std::span(&document, 1), platform);
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_FALSE(pictures[0].outcome);
    const std::string shown = pictures[0].outcome.error().display_text();
    // The batch wraps the cause in its own text, which ends with ": " followed by that cause.
    EXPECT_TRUE(shown.ends_with(": " + no_class)) << shown;
    // A preview still succeeds: only its picture carries the failure, while the page count of 1
    // comes from the file itself.
    auto preview = make_preview(dir.write("first.pdf", one_page_pdf()), platform);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->picture_error, no_class);
    EXPECT_EQ(preview->size[0], 1u) << "the pages are counted without the renderer";
    auto probed = platform.probe_media(video);
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), no_media);
    auto converted = platform.transcode(video, dir / "out.mp4", MediaPlan{});
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error(), no_media);
    auto frames = platform.extract_frames(video, 100, 1000, 0, never);
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error(), no_media);
    // The same video twice is enough input for a join.
    std::filesystem::path inputs[] = {video, video};
    auto joined = platform.join_videos(inputs, dir / "joined.mp4", MediaPlan{});
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error(), no_media);
    // A single opaque black pixel; recognition fails with its own NO_TEXT_RECOGNITION text.
    auto text = platform.recognise_text(RgbaPicture{1, 1, {0, 0, 0, 255}});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), NO_TEXT_RECOGNITION);
}

// An asynchronous action that a test completes from another thread.
class FakeAction final : public IAsyncAction, public IAsyncInfo {
public:
    explicit FakeAction(AsyncStatus status, HRESULT code = S_OK) : status_(status), code_(code) {}

    // The handler, if one was registered, runs on the calling thread with the new status.
    void finish(AsyncStatus status, HRESULT code = S_OK) {
        status_ = status;
        code_ = code;
        if (handler_) handler_->Invoke(this, status);
    }
    bool handler_registered() const { return registered_.load(); }

    // IAsyncInfo is a separate base with its own vtable, so it gets its own pointer; IUnknown,
    // IInspectable and IAsyncAction all share the IAsyncAction base so the object keeps one
    // identity.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IAsyncInfo)) {
            *out = static_cast<IAsyncInfo*>(this);
        } else if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) ||
                   iid == __uuidof(IAsyncAction)) {
            *out = static_cast<IAsyncAction*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed counts: the object lives on the stack or as a static and is never freed through
    // Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
    // adopt takes the caller's pointer without a reference, so the AddRef gives the stored handler
    // a reference of its own.
    HRESULT STDMETHODCALLTYPE put_Completed(IAsyncActionCompletedHandler* h) override {
        handler_ = ComPtr<IAsyncActionCompletedHandler>::adopt(h);
        h->AddRef();
        // Set last, so the atomic store publishes handler_ to the thread that polls
        // handler_registered before calling finish.
        registered_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(IAsyncActionCompletedHandler**) override {
        return E_NOTIMPL;
    }
    // Lets a Completed action still report failure when its results are read.
    HRESULT STDMETHODCALLTYPE GetResults() override { return results_; }
    HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
        *id = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
        *code = code_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

    HRESULT results_ = S_OK;

private:
    // Atomic because finish writes it on another thread while the waiting thread reads it through
    // get_Status.
    std::atomic<AsyncStatus> status_;
    HRESULT code_;
    ComPtr<IAsyncActionCompletedHandler> handler_;
    std::atomic<bool> registered_{false};
};

// await_action has to register a handler and block. The finisher waits for that registration,
// sleeps 50 ms so the wait is real, and then completes the action through the handler.
TEST(AwaitTest, BlocksUntilTheCompletionHandlerRuns) {
    FakeAction action(AsyncStatus::Started);
    std::thread finisher([&] {
        while (!action.handler_registered())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        action.finish(AsyncStatus::Completed);
    });
    auto done = await_action(&action);
    finisher.join();
    EXPECT_TRUE(done);
}

// An action that has already ended is answered from its status at once, with no handler
// registered. An error uses get_ErrorCode, a cancellation becomes ERROR_CANCELLED as an HRESULT,
// and a completion still fails if GetResults fails.
TEST(AwaitTest, EndedActionsGiveTheirOutcomeWithoutWaiting) {
    struct Case {
        AsyncStatus status;
        HRESULT code;
        HRESULT results;
        HRESULT expected;  // 0: success
    };
    const Case cases[] = {
        {AsyncStatus::Completed, S_OK, S_OK, 0},
        {AsyncStatus::Error, static_cast<HRESULT>(0x80070020), S_OK,
         static_cast<HRESULT>(0x80070020)},
        {AsyncStatus::Canceled, S_OK, S_OK, hresult_from_win32(ERROR_CANCELLED)},
        {AsyncStatus::Completed, S_OK, E_ACCESSDENIED, E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        FakeAction action(c.status, c.code);
        action.results_ = c.results;
        auto done = await_action(&action);
        EXPECT_FALSE(action.handler_registered());
        if (c.expected == 0) {
            EXPECT_TRUE(done);
        } else {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().code, c.expected);
        }
    }
}

// Counts factory lookups; reset before each case.
int LOOKUPS = 0;
// Fails the first lookup as if COM were not initialised and succeeds on any later one; the factory
// is static so the pointer stays valid after returning.
HRESULT uninitialised_once(std::wstring_view, const IID&, void** out) {
    static FakeAction factory(AsyncStatus::Completed);
    if (++LOOKUPS == 1) return CO_E_NOTINITIALIZED;
    *out = static_cast<IAsyncAction*>(&factory);
    return S_OK;
}
// Fails every lookup, to show that no retry happens for this error.
HRESULT never_registered(std::wstring_view, const IID&, void** out) {
    ++LOOKUPS;
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// Exactly one retry follows CO_E_NOTINITIALIZED, giving 2 lookups and a factory;
// REGDB_E_CLASSNOTREG is returned after a single lookup.
TEST(ActivationFactoryTest, RetriesOnceWhenComIsNotInitialised) {
    struct Case {
        FactoryLookup lookup;
        int lookups;
        bool found;
    };
    for (auto c : {Case{uninitialised_once, 2, true}, Case{never_registered, 1, false}}) {
        LOOKUPS = 0;
        // The hook is global, so it is restored right after the call, before the checks, and the
        // system lookup is back for later tests.
        FACTORY_LOOKUP = c.lookup;
        auto factory = activation_factory<IUnknown>(L"Windows.Data.Pdf.PdfDocument");
        FACTORY_LOOKUP = &system_factory_lookup;
        EXPECT_EQ(LOOKUPS, c.lookups);
        EXPECT_EQ(factory.has_value(), c.found);
        if (factory) factory->detach();  // the fake is not reference counted
        if (!factory) {
            EXPECT_EQ(factory.error().code, REGDB_E_CLASSNOTREG);
        }
    }
}

}  // namespace
}  // namespace tamrik::app
