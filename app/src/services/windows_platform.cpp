#include "services/windows_platform.hpp"

#include <fmt/format.h>
#include <wincodec.h>

#include "tamrik/core/path_text.hpp"

namespace tamrik::app {
namespace {

// CLSID_WICImagingFactory1 and GUID_WICPixelFormat32bppRGBA, as Windows publishes them.
constexpr GUID IMAGING_FACTORY_1 = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID PIXEL_FORMAT_32BPP_RGBA = {
    0xf5c7ad2d, 0x6a8d, 0x43dd, {0xa7, 0xa8, 0xa2, 0x99, 0x35, 0x26, 0x1a, 0xe9}};
constexpr std::uint32_t LARGEST_SIDE = 30000;

// The error of a step that failed or gave no object.
template <class T>
std::optional<WindowsError> failure(HRESULT hr, const ComPtr<T>& object) {
    if (FAILED(hr)) return WindowsError::from(hr);
    if (!object) return WindowsError::no_object();
    return std::nullopt;
}

std::string not_yet(std::string_view feature) {
    return fmt::format("{} through Windows isn't available in this version of Tamrik yet.",
                       feature);
}

}  // namespace

WinResult<RgbaPicture> decode_with_wic(const std::filesystem::path& path) {
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(IMAGING_FACTORY_1, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IWICImagingFactory), factory.put_void());
    if (auto e = failure(hr, factory)) return std::unexpected(std::move(*e));

    ComPtr<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                            WICDecodeMetadataCacheOnDemand, decoder.put());
    if (auto e = failure(hr, decoder)) return std::unexpected(std::move(*e));

    ComPtr<IWICBitmapFrameDecode> frame;
    hr = decoder->GetFrame(0, frame.put());
    if (auto e = failure(hr, frame)) return std::unexpected(std::move(*e));

    ComPtr<IWICBitmapSource> converted;
    hr = WICConvertBitmapSource(PIXEL_FORMAT_32BPP_RGBA, frame.get(), converted.put());
    if (auto e = failure(hr, converted)) return std::unexpected(std::move(*e));
    UINT width = 0, height = 0;
    if (hr = converted->GetSize(&width, &height); FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    if (width < 1 || width > LARGEST_SIDE || height < 1 || height > LARGEST_SIDE)
        return std::unexpected(WindowsError::from(E_FAIL));

    RgbaPicture picture{width, height, {}};
    picture.pixels.assign(std::size_t{width} * height * 4, 0);
    if (hr = converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.pixels.size()),
                                   picture.pixels.data());
        FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    return picture;
}

std::string decode_failure_text(const std::filesystem::path& path, WindowsError error) {
    if (error.code != WINCODEC_COMPONENT_NOT_FOUND) return error_text(std::move(error));
    const auto ext = tamrik::extension_of(path);
    const bool avif = ext && tamrik::ascii_upper(*ext) == "AVIF";
    return std::string(avif ? AVIF_SENTENCE : HEIC_SENTENCE);
}

bool WindowsPlatform::can_decode(std::string_view tag) { return tag == "HEIC" || tag == "AVIF"; }

PlatformResult<RgbaPicture> WindowsPlatform::decode_picture(const std::filesystem::path& path) {
    auto picture = decode_with_wic(path);
    if (!picture) return std::unexpected(decode_failure_text(path, std::move(picture.error())));
    return std::move(*picture);
}

PlatformResult<void> WindowsPlatform::render_pdf(const std::filesystem::path&, float,
                                                 const PageSink&) {
    return std::unexpected(not_yet("Rendering PDF pages"));
}

PlatformResult<MediaInfo> WindowsPlatform::probe_media(const std::filesystem::path&) {
    return std::unexpected(not_yet("Reading videos and sound"));
}

PlatformResult<void> WindowsPlatform::transcode(const std::filesystem::path&,
                                                const std::filesystem::path&, const MediaPlan&) {
    return std::unexpected(not_yet("Converting videos and sound"));
}

PlatformResult<void> WindowsPlatform::extract_frames(const std::filesystem::path&, std::uint32_t,
                                                     std::uint64_t, std::uint32_t,
                                                     const FrameSink&) {
    return std::unexpected(not_yet("Saving video frames"));
}

PlatformResult<void> WindowsPlatform::join_videos(std::span<const std::filesystem::path>,
                                                  const std::filesystem::path&, const MediaPlan&) {
    return std::unexpected(not_yet("Joining videos"));
}

PlatformResult<std::string> WindowsPlatform::recognise_text(const RgbaPicture&) {
    return std::unexpected(not_yet("Recognising text"));
}

WindowsPlatform& windows_platform() {
    static WindowsPlatform platform;
    return platform;
}

}  // namespace tamrik::app
