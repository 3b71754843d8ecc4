/*
 * Opens a PDF by path through Windows' storage and PDF APIs and draws its pages into RGBA
 * pictures. render_pdf_file walks the pages through render_pdf_page, which fetches each page,
 * measures it and passes a pixel size from drawn_page_size to render_page. render_page has Windows
 * encode the page as PNG on white into an in-memory stream, then reads and decodes those bytes.
 * Errors gain the page number at file level, and the sink's failure stops the loop.
 */
#include "services/pdf_render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "services/media_probe.hpp"
#include "services/winrt_streams.hpp"

namespace tamrik::app {
namespace {

// This is the pixel-count ceiling for one drawn page; drawn_page_size scales any larger page down
// to it.
constexpr float PIXEL_CAP = 40000000.0f;

}  // namespace

std::uint32_t saturating_u32(float value) {
    // The test is written as !(value > 0) so that NaN, which fails every comparison, lands here
    // along with zero and negatives.
    if (!(value > 0.0f)) return 0;
    // 4,294,967,040 is the largest float below 2^32. Anything above it cannot convert to uint32
    // without overflow, so it saturates.
    if (value > 4294967040.0f) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

PageSize drawn_page_size(float w, float h, float dpi) {
    // k is pixels per device-independent pixel, so 96 dpi gives 1. For example, a 612 × 792 page
    // at 300 dpi has k = 3.125 and an area of about 4.73 million pixels, which is under the cap,
    // so the page draws at 1913 × 2475.
    float k = dpi / 96.0f;
    const float a = ((w * h) * k) * k;
    // Over the cap, k shrinks by the square root of the ratio, so both sides shrink by the same
    // factor and the area lands near PIXEL_CAP. Rounding each side can move the area a little
    // either way.
    if (a > PIXEL_CAP) k = std::sqrt(PIXEL_CAP / a) * k;
    // Each side is kept at least 1, so a zero, negative or NaN page size still gives a drawable
    // target.
    return {std::max(saturating_u32(std::round(w * k)), 1u),
            std::max(saturating_u32(std::round(k * h)), 1u)};
}

std::expected<ComPtr<IPdfDocument>, std::string> open_pdf(const std::filesystem::path& path) {
    auto absolute = absolute_path(path);
    if (!absolute) return std::unexpected(std::move(absolute.error()));
    auto file = storage_file_at(*absolute);
    if (!file) return std::unexpected(error_text_or_code(std::move(file.error())));

    auto loaded = [&]() -> WinResult<ComPtr<IPdfDocument>> {
        auto statics = activation_factory<IPdfDocumentStatics>(L"Windows.Data.Pdf.PdfDocument");
        if (!statics) return std::unexpected(std::move(statics.error()));
        ComPtr<IAsyncOperation<IPdfDocument*>> operation;
        HRESULT hr = (*statics)->LoadFromFileAsync(file->get(), operation.put());
        return await_object(hr, operation, PDF_DOCUMENT_SIGNATURE);
    }();
    if (!loaded) {
        // Only the wrong-password code gets its own message. Every other load failure shares one
        // sentence and loses its code.
        const bool locked = loaded.error().code == WRONG_PASSWORD;
        return std::unexpected(
            std::string(locked ? "it's password-protected" : "Windows couldn't open it as a PDF"));
    }
    return std::move(*loaded);
}

PlatformResult<void> render_pdf_file(const std::filesystem::path& path, float dpi,
                                     const PageSink& sink) {
    auto document = open_pdf(path);
    if (!document) return std::unexpected(std::move(document.error()));
    UINT32 count = 0;
    if (HRESULT hr = (*document)->get_PageCount(&count); FAILED(hr))
        return std::unexpected(error_text_or_code(WindowsError::from(hr)));
    // The sink gets pages numbered from 0, while error messages number them from 1.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto page = render_pdf_page(document->get(), i, dpi);
        if (!page)
            return std::unexpected(
                fmt::format("page {}: {}", i + 1, error_text_or_code(std::move(page.error()))));
        // A failing sink result is returned as it is, before any later page is drawn.
        if (auto handed = sink(i, count, std::move(*page)); !handed) return handed;
    }
    return {};
}

WinResult<ComPtr<IPdfPage>> pdf_page(IPdfDocument* document, std::uint32_t index) {
    ComPtr<IPdfPage> page;
    HRESULT hr = document->GetPage(index, page.put());
    if (auto e = call_failure(hr, page)) return std::unexpected(std::move(*e));
    return page;
}

WinResult<WinSize> pdf_page_size(IPdfPage* page) {
    WinSize size;
    if (HRESULT hr = page->get_Size(&size); FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    return size;
}

WinResult<RgbaPicture> render_pdf_page(IPdfDocument* document, std::uint32_t index, float dpi) {
    auto page = pdf_page(document, index);
    if (!page) return std::unexpected(std::move(page.error()));
    auto size = pdf_page_size(page->get());
    if (!size) return std::unexpected(std::move(size.error()));
    return render_page(page->get(), drawn_page_size(size->width, size->height, dpi));
}

WinResult<RgbaPicture> render_page(IPdfPage* page, PageSize drawn) {
    auto options =
        activate_instance<IPdfPageRenderOptions>(L"Windows.Data.Pdf.PdfPageRenderOptions");
    if (!options) return std::unexpected(std::move(options.error()));
    auto encoders =
        activation_factory<IBitmapEncoderStatics>(L"Windows.Graphics.Imaging.BitmapEncoder");
    if (!encoders) return std::unexpected(std::move(encoders.error()));
    GUID png{};
    HRESULT hr = (*encoders)->get_PngEncoderId(&png);
    if (FAILED(hr)) return std::unexpected(WindowsError::from(hr));
    IPdfPageRenderOptions* o = options->get();
    // The options fix the exact pixel size, an opaque white background under transparent areas and
    // PNG as the stream's encoding. The first failing setter's code is returned.
    if (FAILED(hr = o->put_DestinationWidth(drawn.width)) ||
        FAILED(hr = o->put_DestinationHeight(drawn.height)) ||
        FAILED(hr = o->put_BackgroundColor(WinColor{255, 255, 255, 255})) ||
        FAILED(hr = o->put_BitmapEncoderId(png)))
        return std::unexpected(WindowsError::from(hr));

    auto stream = activate_instance<IRandomAccessStream>(
        L"Windows.Storage.Streams.InMemoryRandomAccessStream");
    if (!stream) return std::unexpected(std::move(stream.error()));
    ComPtr<IAsyncAction> rendering;
    hr = page->RenderWithOptionsToStreamAsync(stream->get(), options->get(), rendering.put());
    if (auto e = call_failure(hr, rendering)) return std::unexpected(std::move(*e));
    // The asynchronous render is awaited before the stream is read, so the bytes read are those of
    // the finished PNG.
    if (auto done = await_action(rendering.get()); !done)
        return std::unexpected(std::move(done.error()));

    // The stream's whole content is read and then decoded back to RGBA. The string is the message
    // used when the bytes don't decode.
    auto bytes = read_stream(stream->get());
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return decode_stream_picture(*bytes, "couldn't read the drawn page");
}

}  // namespace tamrik::app
