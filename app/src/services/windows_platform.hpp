#pragma once
// The Windows implementation of the core's platform interface. It holds no state: the shell
// hands the same value to the core with every request and card query, from any thread.

#include <filesystem>
#include <string>

#include "services/windows_error.hpp"
#include "tamrik/core/platform.hpp"

namespace tamrik::app {

class WindowsPlatform final : public Platform {
public:
    bool can_decode(std::string_view tag) override;
    PlatformResult<RgbaPicture> decode_picture(const std::filesystem::path& path) override;
    PlatformResult<void> render_pdf(const std::filesystem::path& path, float dpi,
                                    const PageSink& sink) override;
    PlatformResult<MediaInfo> probe_media(const std::filesystem::path& path) override;
    PlatformResult<void> transcode(const std::filesystem::path& source,
                                   const std::filesystem::path& target,
                                   const MediaPlan& plan) override;
    PlatformResult<void> extract_frames(const std::filesystem::path& path,
                                        std::uint32_t interval_ms, std::uint64_t limit_ms,
                                        std::uint32_t largest_side, const FrameSink& sink) override;
    PlatformResult<void> join_videos(std::span<const std::filesystem::path> inputs,
                                     const std::filesystem::path& target,
                                     const MediaPlan& plan) override;
    PlatformResult<std::string> recognise_text(const RgbaPicture& picture) override;
};

// The process's one platform object.
WindowsPlatform& windows_platform();

// The picture through the Windows Imaging Component: first frame, 32-bit RGBA.
WinResult<RgbaPicture> decode_with_wic(const std::filesystem::path& path);

// The message for a failed decoding: the Store-extension sentence when Windows has no decoder
// for the file, else the error's text.
std::string decode_failure_text(const std::filesystem::path& path, WindowsError error);

inline constexpr HRESULT WINCODEC_COMPONENT_NOT_FOUND = static_cast<HRESULT>(0x88982F50);
inline constexpr std::string_view HEIC_SENTENCE =
    "Windows can't read HEIC yet. Install the free HEIF Image Extensions and HEVC Video "
    "Extensions from the Microsoft Store.";
inline constexpr std::string_view AVIF_SENTENCE =
    "Windows can't read AVIF yet. Install the free AV1 Video Extension from the Microsoft Store.";

}  // namespace tamrik::app
