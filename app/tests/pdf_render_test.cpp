// PDF pages drawn through Windows' renderer, with a renderer of the tests' own behind the
// factory lookup.
#include "services/pdf_render.hpp"

#include <gtest/gtest.h>

#include "fake_pdf.hpp"
#include "services/windows_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using namespace fakes;

// install registers a storage-file fake, a document class with the given page sizes and load
// result, render options and an encoder. Tests that need another document call it again with new
// values.
class PdfRenderTest : public ::testing::Test {
protected:
    // A PDF renderer for documents with these page sizes (device-independent pixels).
    void install(std::vector<WinSize> pages, HRESULT load = S_OK) {
        files = new StorageFiles;
        runtime.add(L"Windows.Storage.StorageFile", files);
        runtime.add(L"Windows.Data.Pdf.PdfDocument",
                    new Documents(std::move(pages), drawing, load));
        runtime.add(L"Windows.Data.Pdf.PdfPageRenderOptions", new ActivationFactory([] {
                        return static_cast<IPdfPageRenderOptions*>(new RenderOptions);
                    }));
        runtime.add(L"Windows.Graphics.Imaging.BitmapEncoder", new Encoders);
    }

    Runtime runtime;
    Drawing drawing;
    StorageFiles* files = nullptr;  // owned by the runtime
    testing::TempDir dir;
    WindowsPlatform platform;
};

TEST_F(PdfRenderTest, PagesComeInOrderAndTheSinksMessageStopsAtTheThird) {
    // Ten pages of 8×10. The sink fails on its third call, and that text must come back unchanged.
    install(std::vector<WinSize>(10, WinSize{8, 10}));
    struct Seen {
        std::uint32_t index, count, width, height;
        std::uint8_t red;
    };
    std::vector<Seen> seen;
    auto result = platform.render_pdf(
        dir / "ten.pdf", 96,
        [&](std::uint32_t i, std::uint32_t n, RgbaPicture p) -> PlatformResult<void> {
            seen.push_back({i, n, p.width, p.height, p.pixels.at(0)});
            if (seen.size() == 3) return std::unexpected(std::string("the disk is full"));
            return {};
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the disk is full");
    ASSERT_EQ(seen.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].index, i);
        EXPECT_EQ(seen[i].count, 10u);
        EXPECT_EQ(seen[i].width, 8u);
        EXPECT_EQ(seen[i].height, 10u);
        EXPECT_EQ(seen[i].red, i * 10) << "page " << i << " is that page's drawing";
    }
    EXPECT_EQ(drawing.pages_asked, (std::vector<UINT32>{0, 1, 2}))
        << "no page is drawn after the sink stops";
    // The document is opened through a single storage file at the absolute path.
    ASSERT_EQ(files->paths.size(), 1u);
    EXPECT_EQ(files->paths[0], (dir / "ten.pdf").wstring());
}

TEST_F(PdfRenderTest, APageIsDrawnAtItsSizeInPixelsWithinTheCap) {
    struct Case {
        float w, h, dpi;
        std::uint32_t width, height;
    };
    // A page's pixel size is its device-independent size × dpi / 96, rounded, so 800 × 150 / 96 =
    // 1250. At 96 dpi a 10000 × 10000 page is 100,000,000 pixels, over the cap, so both sides
    // shrink by sqrt(0.4): 10000 × 0.6325 ≈ 6325. A side never rounds below 1 pixel, and 612 × 72
    // / 96 = 459.
    const Case cases[] = {
        {800, 1000, 150, 1250, 1563},    // 1562.5 rounds up
        {10000, 10000, 96, 6325, 6325},  // 100,000,000 pixels scaled by sqrt(0.4)
        {0.1f, 1000, 96, 1, 1000},       // too thin to round to a pixel
        {612, 792, 72, 459, 594},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawn_page_size(c.w, c.h, c.dpi), (PageSize{c.width, c.height}))
            << c.w << " x " << c.h;

    drawing.small_drawings = true;
    install({WinSize{10000, 10000}});
    auto opened = open_pdf(dir / "big.pdf");
    ASSERT_TRUE(opened) << opened.error();
    auto page = render_pdf_page(opened->get(), 0, 96);
    ASSERT_TRUE(page) << error_text(std::move(page.error()));
    // One drawing was made, with options at the capped size, an opaque white background and the
    // PNG encoder.
    ASSERT_EQ(drawing.options.size(), 1u);
    const RenderOptions& o = *drawing.options[0];
    EXPECT_EQ(o.width, 6325u);
    EXPECT_EQ(o.height, 6325u);
    EXPECT_EQ(o.background.a, 255);
    EXPECT_EQ(o.background.r, 255);
    EXPECT_EQ(o.background.g, 255);
    EXPECT_EQ(o.background.b, 255);
    EXPECT_EQ(o.encoder, PNG_ENCODER);
}

TEST_F(PdfRenderTest, DocumentsThatCannotBeOpenedSayWhy) {
    struct Case {
        HRESULT load;
        std::string_view message;
    };
    // One load code means a password. The other failures share the plain PDF message.
    for (auto c : {Case{static_cast<HRESULT>(0x8007052B), "it's password-protected"},
                   Case{E_FAIL, "Windows couldn't open it as a PDF"},
                   Case{static_cast<HRESULT>(0x80004005), "Windows couldn't open it as a PDF"}}) {
        install({WinSize{10, 10}}, c.load);
        auto result = platform.render_pdf(dir / "locked.pdf", 150,
                                          [](auto&&...) -> PlatformResult<void> { return {}; });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST_F(PdfRenderTest, WithoutThePdfClassTheDocumentCannotBeOpened) {
    install({WinSize{10, 10}});
    // Removing the class after install makes the factory lookup fail, which reads as the same open
    // failure.
    runtime.remove(L"Windows.Data.Pdf.PdfDocument");
    auto opened = open_pdf(dir / "a.pdf");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Windows couldn't open it as a PDF");
}

TEST_F(PdfRenderTest, PathsAndStorageFilesThatFail) {
    install({WinSize{10, 10}});
    // An empty path fails while it is being made absolute.
    auto empty = open_pdf("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "cannot make an empty path absolute");
    // A file-not-found code keeps the general Windows text, and a code with no sentence shows its
    // hexadecimal value.
    files->failing[(dir / "gone.pdf").wstring()] = hresult_from_win32(ERROR_FILE_NOT_FOUND);
    auto gone = open_pdf(dir / "gone.pdf");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), error_text(WindowsError{hresult_from_win32(ERROR_FILE_NOT_FOUND), {}}));
    files->failing[(dir / "odd.pdf").wstring()] = static_cast<HRESULT>(0xA0DE0001);
    auto odd = open_pdf(dir / "odd.pdf");
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "Windows couldn't do it (0xA0DE0001)");
}

TEST_F(PdfRenderTest, AFailedPageIsNamedByItsNumber) {
    install(std::vector<WinSize>(3, WinSize{8, 8}));
    // Messages count pages from 1, so failing index 1 reads as page 2. The sink saw only the page
    // before it.
    drawing.failing_page = 1;
    int handed = 0;
    auto ok = [&](auto&&...) -> PlatformResult<void> {
        ++handed;
        return {};
    };
    auto result = platform.render_pdf(dir / "a.pdf", 96, ok);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "page 2: " + error_text(WindowsError{E_ACCESSDENIED, {}}));
    EXPECT_EQ(handed, 1);

    drawing = {};
    // Page 0 is drawn as bytes that cannot be read back as a picture.
    drawing.garbage_for_page = {0};
    result = platform.render_pdf(dir / "a.pdf", 96, ok);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "page 1: couldn't read the drawn page");

    // A failure Windows gives no words for still names its cause.
    drawing = {};
    drawing.failing_page = 1;
    drawing.failing_code = static_cast<HRESULT>(0xA0DE0001);
    result = platform.render_pdf(dir / "a.pdf", 96, ok);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "page 2: Windows couldn't do it (0xA0DE0001)");
}

TEST_F(PdfRenderTest, ADocumentWithoutPagesSucceedsWithoutTheSink) {
    // A document with no pages calls no sink and still succeeds.
    install({});
    auto result = platform.render_pdf(dir / "empty.pdf", 96, [](auto&&...) -> PlatformResult<void> {
        ADD_FAILURE() << "no page";
        return {};
    });
    EXPECT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tamrik::app
