/*
 * Reads the text in an RGBA picture with Windows' OCR engine. recognise_picture_text makes an
 * engine for the user's profile languages and reads the engine's largest image side. It picks a
 * scale with ocr_scale and resizes through scaled_for_ocr only when the size really changes.
 * recognise then flattens the picture onto white as BGRA, copies it into a SoftwareBitmap, awaits
 * recognition and joins the result's lines with line feeds. A missing engine becomes the
 * text-recognition sentence; other failures become the Windows error's text or a fixed fallback.
 */
#include "services/text_recognition.hpp"

#include <algorithm>
#include <cmath>

#include "services/pdf_render.hpp"
#include "services/winrt.hpp"
#include "services/winrt_media_abi.hpp"
#include "tamrik/core/resample.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {
namespace {

// This is the largest side used when the engine does not report its own.
constexpr std::uint32_t DEFAULT_LIMIT = 10000;

// The lines of the bitmap's text, or the Windows error of a step that failed.
WinResult<std::string> recognise(IOcrEngine* engine, const RgbaPicture& picture) {
    // The buffer is built from the flattened copy, 4 bytes a pixel with alpha 255. This layout is
    // what BITMAP_PIXEL_FORMAT_BGRA8 and the width and height passed below describe.
    const auto bgra = flatten_to_bgra(picture);
    auto buffers = activation_factory<ICryptographicBufferStatics>(
        L"Windows.Security.Cryptography.CryptographicBuffer");
    if (!buffers) return std::unexpected(std::move(buffers.error()));
    ComPtr<IBuffer> buffer;
    HRESULT hr = (*buffers)->CreateFromByteArray(static_cast<UINT32>(bgra.size()), bgra.data(),
                                                 buffer.put());
    if (auto e = call_failure(hr, buffer)) return std::unexpected(std::move(*e));
    auto bitmaps =
        activation_factory<ISoftwareBitmapStatics>(L"Windows.Graphics.Imaging.SoftwareBitmap");
    if (!bitmaps) return std::unexpected(std::move(bitmaps.error()));
    ComPtr<ISoftwareBitmap> bitmap;
    hr = (*bitmaps)->CreateCopyFromBuffer(buffer.get(), BITMAP_PIXEL_FORMAT_BGRA8,
                                          static_cast<INT32>(picture.width),
                                          static_cast<INT32>(picture.height), bitmap.put());
    if (auto e = call_failure(hr, bitmap)) return std::unexpected(std::move(*e));

    ComPtr<IAsyncOperation<IOcrResult*>> recognising;
    hr = engine->RecognizeAsync(bitmap.get(), recognising.put());
    auto result = await_object(hr, recognising, OCR_RESULT_SIGNATURE);
    if (!result) return std::unexpected(std::move(result.error()));
    ComPtr<IVectorView<IOcrLine*>> lines;
    hr = (*result)->get_Lines(lines.put());
    if (auto e = call_failure(hr, lines)) return std::unexpected(std::move(*e));
    ComPtr<IIterable<IOcrLine*>> iterable;
    // The lines come as a vector view, which is walked through its IIterable interface, asked for
    // by the parameterized IID of IIterable of OcrLine.
    hr = lines->QueryInterface(parameterized_iid(pinterface(ITERABLE, {OCR_LINE_SIGNATURE})),
                               iterable.put_void());
    if (auto e = call_failure(hr, iterable)) return std::unexpected(std::move(*e));
    ComPtr<IIterator<IOcrLine*>> it;
    hr = iterable->First(it.put());
    if (auto e = call_failure(hr, it)) return std::unexpected(std::move(*e));

    std::string text;
    bool first = true;
    for (;;) {
        boolean has = false;
        // A failed HasCurrent or Current ends the walk and keeps the lines read so far. Only a
        // failed get_Text is returned as an error.
        if (quiet_failure(it->get_HasCurrent(&has)) || !has) break;
        IOcrLine* raw = nullptr;
        if (quiet_failure(it->get_Current(&raw)) || !raw) break;
        // adopt takes over the reference that get_Current handed out without adding another, and
        // HString::adopt does the same for the line's text.
        auto line = ComPtr<IOcrLine>::adopt(raw);
        HSTRING value = nullptr;
        if (hr = line->get_Text(&value); FAILED(hr)) return std::unexpected(WindowsError::from(hr));
        const HString owned = HString::adopt(value);
        // Lines are joined by single line feeds, with none before the first line or after the
        // last.
        if (!first) text += '\n';
        text += to_utf8(owned.view());
        first = false;
        // A failing MoveNext also ends the loop, while a false has ends it at the next HasCurrent
        // check.
        if (quiet_failure(it->MoveNext(&has))) break;
    }
    return text;
}

}  // namespace

float ocr_scale(std::uint32_t w, std::uint32_t h, std::uint32_t m) {
    // For example, a 600 × 400 picture with limit 10,000 has a short side under 700, so preferred
    // is 2 and fit is about 16.7, giving 2. A 12,000 × 8,000 picture gets preferred 1 and fit
    // about 0.83, so it is shrunk.
    const float preferred = std::min(w, h) < 700 ? 2.0f : 1.0f;
    const float fit = static_cast<float>(m) / static_cast<float>(std::max(w, h));
    // fit can be NaN only for 0/0. recognise_picture_text keeps m at 100 or more, so a zero-sized
    // picture there gives an infinite fit and the preferred scale wins.
    return std::isnan(fit) ? preferred : std::min(preferred, fit);
}

std::optional<RgbaPicture> scaled_for_ocr(const RgbaPicture& picture, float k) {
    // A scale within 1% of 1 skips the resize.
    if (std::fabs(k - 1.0f) <= 0.01f) return std::nullopt;
    // Sides are truncated, not rounded, and kept at least 1; for example, a width of 333 at k = 2
    // gives 666.
    const std::uint32_t w =
        std::max(saturating_u32(std::trunc(static_cast<float>(picture.width) * k)), 1u);
    const std::uint32_t h =
        std::max(saturating_u32(std::trunc(static_cast<float>(picture.height) * k)), 1u);
    // Truncation can leave the size unchanged, and then the picture is used as it comes.
    if (w == picture.width && h == picture.height) return std::nullopt;
    // The size handed to resize is fit_within's result, not w × h itself.
    const Size fitted = fit_within(picture.width, picture.height, w, h);
    Picture source{picture.width, picture.height, ColorType::Rgba8, picture.pixels};
    Picture resized = resize(source, fitted.width, fitted.height, Filter::CatmullRom);
    return RgbaPicture{resized.width, resized.height, std::move(resized.samples)};
}

std::vector<std::uint8_t> flatten_to_bgra(const RgbaPicture& picture) {
    std::vector<std::uint8_t> out(picture.pixels.size());
    // The i + 3 < size test leaves out a trailing partial pixel, whose bytes stay 0 in out.
    for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
        const unsigned a = picture.pixels[i + 3];
        auto over_white = [&](unsigned c) {
            // This composites onto white in integers. For example, colour 100 at alpha 128 gives
            // (12800 + 255 × 127) / 255 = 177; alpha 255 keeps the colour and alpha 0 gives 255.
            return static_cast<std::uint8_t>((c * a + 255 * (255 - a)) / 255);
        };
        // Red and blue swap places to turn RGBA order into BGRA.
        out[i] = over_white(picture.pixels[i + 2]);
        out[i + 1] = over_white(picture.pixels[i + 1]);
        out[i + 2] = over_white(picture.pixels[i]);
        out[i + 3] = 255;
    }
    return out;
}

PlatformResult<std::string> recognise_picture_text(const RgbaPicture& picture) {
    auto statics = activation_factory<IOcrEngineStatics>(L"Windows.Media.Ocr.OcrEngine");
    if (!statics) return std::unexpected(std::string(NO_TEXT_RECOGNITION));
    ComPtr<IOcrEngine> engine;
    HRESULT hr = (*statics)->TryCreateFromUserProfileLanguages(engine.put());
    if (call_failure(hr, engine)) return std::unexpected(std::string(NO_TEXT_RECOGNITION));
    UINT32 limit = 0;
    // A reported limit under 100 is raised to 100, and a failed read falls back to DEFAULT_LIMIT.
    const std::uint32_t m = quiet_failure((*statics)->get_MaxImageDimension(&limit))
                                ? DEFAULT_LIMIT
                                : std::max<std::uint32_t>(limit, 100);

    const auto scaled = scaled_for_ocr(picture, ocr_scale(picture.width, picture.height, m));
    auto text = recognise(engine.get(), scaled ? *scaled : picture);
    if (!text) {
        std::string message = error_text(std::move(text.error()));
        // An error that carries no text gets a generic sentence.
        if (message.empty()) message = "Windows couldn't read the text";
        return std::unexpected(std::move(message));
    }
    return std::move(*text);
}

}  // namespace tamrik::app
