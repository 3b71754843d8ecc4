#pragma once
// What a media file holds, as Windows tells it, and the two helpers every media operation shares:
// opening a path as a storage file, and the sentence for a failed media call.

#include <filesystem>
#include <string>

#include "services/winrt.hpp"
#include "services/winrt_media_abi.hpp"
#include "tamrik/core/platform.hpp"

namespace tamrik::app {

// The path made absolute against the current folder, or the I/O error's text ("cannot make an
// empty path absolute" for an empty path).
std::expected<std::filesystem::path, std::string> absolute_path(const std::filesystem::path& path);

// StorageFile.GetFileFromPathAsync of an absolute path, awaited.
WinResult<ComPtr<IStorageFile>> storage_file_at(const std::filesystem::path& absolute);

// The file at `path` (made absolute; a path that cannot be is E_INVALIDARG).
WinResult<ComPtr<IStorageFile>> storage_file(const std::filesystem::path& path);

// Picture size, frame rate, sound, duration and size of the file; what Windows cannot tell is 0.
PlatformResult<MediaInfo> probe_media_file(const std::filesystem::path& path);

// The sentence for a failed media call: the media features or codec sentences for their codes,
// else the error's text, else "Windows couldn't do it (0x…)".
std::string media_error_text(WindowsError error);

inline constexpr HRESULT CLASS_NOT_REGISTERED = static_cast<HRESULT>(0x80040154);
inline constexpr std::string_view NO_MEDIA_FEATURES =
    "This copy of Windows has no media features. On an N edition, add “Media Feature Pack” in "
    "Settings › Apps › Optional features";
inline constexpr std::string_view UNREADABLE_VIDEO_KIND =
    "Windows can't read this kind of video. For iPhone (HEVC) videos, install “HEVC Video "
    "Extensions” from the Microsoft Store";

// Milliseconds of a positive duration in 100-ns ticks, else 0.
inline std::uint64_t duration_ms(WinTimeSpan span) {
    return span.ticks > 0 ? static_cast<std::uint64_t>(span.ticks) / 10000 : 0;
}

}  // namespace tamrik::app
