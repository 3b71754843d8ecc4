/*
 * Serves the core's Platform requests on Windows. Picture decoding is done here through the
 * Windows Imaging Component. PDF pages, media probing, transcoding, frame extraction, joining and
 * text recognition are handed to their own service functions, whose results pass back unchanged.
 * decode_with_wic produces a WindowsError, and decode_picture turns it into the sentence the user
 * reads. The one object lives in a function-local static, so it is created on the first call to
 * windows_platform.
 */
#include "services/windows_platform.hpp"

#include <wincodec.h>

#include "services/frames.hpp"
#include "services/media_probe.hpp"
#include "services/pdf_render.hpp"
#include "services/text_recognition.hpp"
#include "services/transcode.hpp"
#include "services/winrt.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik::app {
namespace {

// CLSID_WICImagingFactory1 and GUID_WICPixelFormat32bppRGBA, as Windows publishes them.
constexpr GUID IMAGING_FACTORY_1 = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID PIXEL_FORMAT_32BPP_RGBA = {
    0xf5c7ad2d, 0x6a8d, 0x43dd, {0xa7, 0xa8, 0xa2, 0x99, 0x35, 0x26, 0x1a, 0xe9}};
// Upper bound on each side of a decoded picture. At 30000 by 30000 the RGBA buffer is
// 3,600,000,000 bytes, which still fits the UINT size that CopyPixels takes (at most
// 4,294,967,295).
constexpr std::uint32_t LARGEST_SIDE = 30000;

}  // namespace

WinResult<RgbaPicture> decode_with_wic(const std::filesystem::path& path) {
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(IMAGING_FACTORY_1, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IWICImagingFactory), factory.put_void());
    // call_failure covers a failed HRESULT and also a success that left the pointer null; the same
    // check follows every creating call below.
    if (auto e = call_failure(hr, factory)) return std::unexpected(std::move(*e));

    ComPtr<IWICBitmapDecoder> decoder;
    // Metadata is read on demand, because only pixels are wanted.
    hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                            WICDecodeMetadataCacheOnDemand, decoder.put());
    if (auto e = call_failure(hr, decoder)) return std::unexpected(std::move(*e));

    ComPtr<IWICBitmapFrameDecode> frame;
    // Only frame 0 is decoded, so later frames of multi-frame files are ignored.
    hr = decoder->GetFrame(0, frame.put());
    if (auto e = call_failure(hr, frame)) return std::unexpected(std::move(*e));

    ComPtr<IWICBitmapSource> converted;
    // Whatever the file's own pixel layout, the converted source yields 8-bit R, G, B, A per
    // pixel, which is why the stride below is width * 4.
    hr = WICConvertBitmapSource(PIXEL_FORMAT_32BPP_RGBA, frame.get(), converted.put());
    if (auto e = call_failure(hr, converted)) return std::unexpected(std::move(*e));
    UINT width = 0, height = 0;
    if (hr = converted->GetSize(&width, &height); FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    // A zero or oversized side fails with E_FAIL and with whatever error object the thread already
    // held.
    if (width < 1 || width > LARGEST_SIDE || height < 1 || height > LARGEST_SIDE)
        return std::unexpected(WindowsError::from(E_FAIL));

    RgbaPicture picture{width, height, {}};
    // The buffer is sized in std::size_t before multiplying, e.g. 4000 × 3000 gives 48,000,000
    // bytes, and is zero-filled so CopyPixels writes into existing storage.
    picture.pixels.assign(std::size_t{width} * height * 4, 0);
    if (hr = converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.pixels.size()),
                                   picture.pixels.data());
        FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    return picture;
}

std::string decode_failure_text(const std::filesystem::path& path, WindowsError error) {
    // Only the missing-decoder code gets a Store sentence; every other failure keeps Windows' own
    // text or its code.
    if (error.code != WINCODEC_COMPONENT_NOT_FOUND) return error_text_or_code(std::move(error));
    const auto ext = tamrik::extension_of(path);
    // The extension is compared in upper case, so "avif" and "Avif" both count. A file without an
    // extension, or with any other extension, gets the HEIC sentence.
    const bool avif = ext && tamrik::ascii_upper(*ext) == "AVIF";
    return std::string(avif ? AVIF_SENTENCE : HEIC_SENTENCE);
}

// The tag must match exactly; lower-case "heic" is not accepted.
bool WindowsPlatform::can_decode(std::string_view tag) { return tag == "HEIC" || tag == "AVIF"; }

// Pictures succeed as decoded; failures reach the core only as text.
PlatformResult<RgbaPicture> WindowsPlatform::decode_picture(const std::filesystem::path& path) {
    auto picture = decode_with_wic(path);
    if (!picture) return std::unexpected(decode_failure_text(path, std::move(picture.error())));
    return std::move(*picture);
}

PlatformResult<void> WindowsPlatform::render_pdf(const std::filesystem::path& path, float dpi,
                                                 const PageSink& sink) {
    return render_pdf_file(path, dpi, sink);
}

PlatformResult<MediaInfo> WindowsPlatform::probe_media(const std::filesystem::path& path) {
    return probe_media_file(path);
}

PlatformResult<void> WindowsPlatform::transcode(const std::filesystem::path& source,
                                                const std::filesystem::path& target,
                                                const MediaPlan& plan) {
    return app::transcode(source, target, plan);
}

PlatformResult<void> WindowsPlatform::extract_frames(const std::filesystem::path& path,
                                                     std::uint32_t interval_ms,
                                                     std::uint64_t limit_ms,
                                                     std::uint32_t largest_side,
                                                     const FrameSink& sink) {
    return extract_video_frames(path, interval_ms, limit_ms, largest_side, sink);
}

PlatformResult<void> WindowsPlatform::join_videos(std::span<const std::filesystem::path> inputs,
                                                  const std::filesystem::path& target,
                                                  const MediaPlan& plan) {
    return app::join_videos(inputs, target, plan);
}

PlatformResult<std::string> WindowsPlatform::recognise_text(const RgbaPicture& picture) {
    return recognise_picture_text(picture);
}

// Initialised once, on first use; every caller gets the same object.
WindowsPlatform& windows_platform() {
    static WindowsPlatform platform;
    return platform;
}

}  // namespace tamrik::app
