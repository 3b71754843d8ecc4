#pragma once
// Audio and video encoded by Windows' media pipeline: one file converted by a plan, or several
// videos appended into one. Both poll the work every 120 ms and report its progress.

#include <atomic>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "services/winrt.hpp"
#include "services/winrt_media_abi.hpp"
#include "tamrik/core/platform.hpp"

namespace tamrik::app {

// Why one attempt failed: a Windows error, or a sentence for a reason Windows gave.
using TranscodeFailure = std::variant<WindowsError, std::string>;

// Hardware encoding first; when that fails for any reason but missing media classes, once more in
// software.
PlatformResult<void> transcode(const std::filesystem::path& source,
                               const std::filesystem::path& target, const MediaPlan& plan);

// One attempt.
std::expected<void, TranscodeFailure> transcode_file(const std::filesystem::path& source,
                                                     const std::filesystem::path& target,
                                                     const MediaPlan& plan, bool hardware);

WinResult<ComPtr<IMediaEncodingProfile>> encoding_profile(const MediaPlan& plan);

PlatformResult<void> join_videos(std::span<const std::filesystem::path> inputs,
                                 const std::filesystem::path& target, const MediaPlan& plan);

// The progress handler's work: the percentage, clamped to 0..100, into the shared value.
void store_transcode_progress(std::atomic<float>& value, double percentage);

inline constexpr std::string_view INVALID_PROFILE = "Windows can't encode with these settings";
inline constexpr std::string_view CODEC_NOT_FOUND =
    "Windows can't read this video's format. For iPhone (HEVC) videos, install “HEVC Video "
    "Extensions” from the Microsoft Store";
inline constexpr std::string_view CANNOT_CONVERT = "Windows couldn't convert this file";
inline constexpr std::string_view JOIN_CODEC_NOT_FOUND =
    "Windows can't read one of these videos. For iPhone (HEVC) videos, install “HEVC Video "
    "Extensions” from the Microsoft Store";
inline constexpr std::string_view CANNOT_JOIN = "Windows couldn't join these videos";

}  // namespace tamrik::app
