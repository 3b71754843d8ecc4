#pragma once
// The media operations that are not one transcode, each on a probed input.

#include <filesystem>
#include <string>

#include "tamrik/core/model.hpp"
#include "tamrik/core/platform.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik::media {

// What every operation on one input knows before it starts.
struct MediaJob {
    const std::filesystem::path& input;
    const MediaInfo& info;
    const std::string& stem;
    const std::filesystem::path& folder;  // the output folder
    Platform& platform;
};

// An animated GIF of the first 15 seconds, a frame every 100 ms: "{stem}.gif".
OpResult<std::filesystem::path> make_gif(const MediaJob& job);

// A PNG of every second of the first two minutes, in the new folder "{stem} frames".
OpResult<std::filesystem::path> save_frames(const MediaJob& job);

// `parts` (made 2..10) equal parts, in the new folder "{stem} parts".
OpResult<std::filesystem::path> split_video(const MediaJob& job, std::uint8_t parts);

}  // namespace tamrik::media
