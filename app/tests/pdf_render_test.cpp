// PDF pages drawn through Windows' renderer, with a renderer of the tests' own behind the
// factory lookup.
#include "services/pdf_render.hpp"

#include <gtest/gtest.h>

#include "fake_winrt.hpp"
#include "services/windows_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using namespace fakes;

constexpr GUID PNG_ENCODER = {
    0x27949969, 0x876a, 0x41d7, {0x94, 0x47, 0x56, 0x8f, 0x6a, 0x35, 0xa4, 0xdc}};

class RenderOptions final : public IPdfPageRenderOptions {
public:
    RenderOptions() {
        core_.faces.push_back(
            {__uuidof(IPdfPageRenderOptions), static_cast<IPdfPageRenderOptions*>(this)});
    }
    TAMRIK_FAKE_COM(IPdfPageRenderOptions)
    HRESULT STDMETHODCALLTYPE put_DestinationWidth(UINT32 v) override {
        width = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DestinationHeight(UINT32 v) override {
        height = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_BackgroundColor(WinColor c) override {
        background = c;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_BitmapEncoderId(GUID id) override {
        encoder = id;
        return S_OK;
    }
    UINT32 width = 0, height = 0;
    WinColor background{};
    GUID encoder{};
};

struct Drawing {
    std::vector<UINT32> pages_asked;
    std::vector<RenderOptions*> options;  // kept alive by `kept`
    std::vector<ComPtr<IPdfPageRenderOptions>> kept;
    std::vector<std::uint8_t> garbage_for_page;  // pages (from 0) whose drawing is undecodable
    UINT32 failing_page = UINT32_MAX;
    bool small_drawings = false;  // draw 2 × 2 whatever the size asked
};

class Page final : public IPdfPage {
public:
    Page(UINT32 index, WinSize size, Drawing& drawing)
        : index_(index), size_(size), drawing_(drawing) {}
    TAMRIK_FAKE_COM(IPdfPage)
    HRESULT STDMETHODCALLTYPE RenderWithOptionsToStreamAsync(IRandomAccessStream* out,
                                                             IPdfPageRenderOptions* options,
                                                             IAsyncAction** action) override {
        auto* o = dynamic_cast<RenderOptions*>(options);
        auto* stream = dynamic_cast<Stream*>(out);
        if (!o || !stream) return E_INVALIDARG;
        drawing_.options.push_back(o);
        drawing_.kept.push_back(ComPtr<IPdfPageRenderOptions>::adopt(hand_out(options)));
        const bool garbage =
            std::find(drawing_.garbage_for_page.begin(), drawing_.garbage_for_page.end(), index_) !=
            drawing_.garbage_for_page.end();
        *stream->bytes_ = garbage ? std::vector<std::uint8_t>{1, 2, 3, 4, 5}
                          : drawing_.small_drawings
                              ? png(2, 2, static_cast<std::uint8_t>(index_ * 10))
                              : png(o->width, o->height, static_cast<std::uint8_t>(index_ * 10));
        *action = new Action;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(WinSize* size) override {
        *size = size_;
        return S_OK;
    }

private:
    UINT32 index_;
    WinSize size_;
    Drawing& drawing_;
};

class Document final : public IPdfDocument {
public:
    Document(std::vector<WinSize> pages, Drawing& drawing)
        : pages_(std::move(pages)), drawing_(drawing) {}
    TAMRIK_FAKE_COM(IPdfDocument)
    HRESULT STDMETHODCALLTYPE GetPage(UINT32 index, IPdfPage** page) override {
        drawing_.pages_asked.push_back(index);
        if (index == drawing_.failing_page) return E_ACCESSDENIED;
        if (index >= pages_.size()) return E_INVALIDARG;
        *page = new Page(index, pages_[index], drawing_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* count) override {
        *count = static_cast<UINT32>(pages_.size());
        return S_OK;
    }

private:
    std::vector<WinSize> pages_;
    Drawing& drawing_;
};

class Documents final : public IPdfDocumentStatics {
public:
    Documents(std::vector<WinSize> pages, Drawing& drawing, HRESULT load = S_OK)
        : pages_(std::move(pages)), drawing_(drawing), load_(load) {
        core_.faces.push_back(
            {__uuidof(IPdfDocumentStatics), static_cast<IPdfDocumentStatics*>(this)});
    }
    TAMRIK_FAKE_COM(IPdfDocumentStatics)
    HRESULT STDMETHODCALLTYPE LoadFromFileAsync(IStorageFile* file,
                                                IAsyncOperation<IPdfDocument*>** op) override {
        if (!file) return E_POINTER;
        if (FAILED(load_)) return fail(op, load_);
        return give(op, ComPtr<IPdfDocument>::adopt(new Document(pages_, drawing_)));
    }

private:
    std::vector<WinSize> pages_;
    Drawing& drawing_;
    HRESULT load_;
};

class Encoders final : public IBitmapEncoderStatics {
public:
    Encoders() {
        core_.faces.push_back(
            {__uuidof(IBitmapEncoderStatics), static_cast<IBitmapEncoderStatics*>(this)});
    }
    TAMRIK_FAKE_COM(IBitmapEncoderStatics)
    HRESULT STDMETHODCALLTYPE get_PngEncoderId(GUID* id) override {
        *id = PNG_ENCODER;
        return S_OK;
    }
};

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
    ASSERT_EQ(files->paths.size(), 1u);
    EXPECT_EQ(files->paths[0], (dir / "ten.pdf").wstring());
}

TEST_F(PdfRenderTest, APageIsDrawnAtItsSizeInPixelsWithinTheCap) {
    struct Case {
        float w, h, dpi;
        std::uint32_t width, height;
    };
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
    runtime.remove(L"Windows.Data.Pdf.PdfDocument");
    auto opened = open_pdf(dir / "a.pdf");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Windows couldn't open it as a PDF");
}

TEST_F(PdfRenderTest, PathsAndStorageFilesThatFail) {
    install({WinSize{10, 10}});
    auto empty = open_pdf("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "cannot make an empty path absolute");
    files->failing[(dir / "gone.pdf").wstring()] = hresult_from_win32(ERROR_FILE_NOT_FOUND);
    auto gone = open_pdf(dir / "gone.pdf");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), error_text(WindowsError{hresult_from_win32(ERROR_FILE_NOT_FOUND), {}}));
}

TEST_F(PdfRenderTest, AFailedPageIsNamedByItsNumber) {
    install(std::vector<WinSize>(3, WinSize{8, 8}));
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
    drawing.garbage_for_page = {0};
    result = platform.render_pdf(dir / "a.pdf", 96, ok);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "page 1: couldn't read the drawn page");
}

TEST_F(PdfRenderTest, ADocumentWithoutPagesSucceedsWithoutTheSink) {
    install({});
    auto result = platform.render_pdf(dir / "empty.pdf", 96, [](auto&&...) -> PlatformResult<void> {
        ADD_FAILURE() << "no page";
        return {};
    });
    EXPECT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tamrik::app
