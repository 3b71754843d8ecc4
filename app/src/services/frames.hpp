#pragma once
// Frames of a video drawn by Windows: a one-clip media composition gives them as thumbnails,
// asked for in batches of 25 times.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "services/winrt.hpp"
#include "services/winrt_media_abi.hpp"
#include "tamrik/core/platform.hpp"

namespace tamrik::app {

struct ClipComposition {
    ComPtr<IMediaComposition> composition;
    std::uint32_t width = 1;  // the clip's video size, each at least 1
    std::uint32_t height = 1;
};

WinResult<ClipComposition> open_media_clip(const std::filesystem::path& path);

// A picture stream from Windows, read whole and decoded.
WinResult<RgbaPicture> read_image_stream(IUnknown* stream);

PlatformResult<void> extract_video_frames(const std::filesystem::path& path,
                                          std::uint32_t interval_ms, std::uint64_t limit_ms,
                                          std::uint32_t largest_side, const FrameSink& sink);

// The size frames are asked for: the video's own, or scaled down so that its longer side is
// `largest_side` (0: as is), each side at least 1.
struct FrameSize {
    std::uint32_t width, height;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
FrameSize frame_size(std::uint32_t w, std::uint32_t h, std::uint32_t largest_side);

// 0, then every `interval_ms` (0 counts as 1) while below `end_ms`; 0 always.
std::vector<std::uint64_t> frame_times(std::uint32_t interval_ms, std::uint64_t end_ms);

inline constexpr std::size_t FRAME_BATCH = 25;

// A Windows Runtime collection of time spans over its own copy of the ticks: IIterable<TimeSpan>
// whose First gives an IIterator<TimeSpan>.
ComPtr<IIterable<WinTimeSpan>> time_span_collection(std::vector<WinTimeSpan> ticks);

}  // namespace tamrik::app
