// Video(Frames): a PNG of every second of the first two minutes, saved one by one as the frames
// arrive into a new folder "{stem} frames", each named by its time.

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "media/operations.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik::media {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t INTERVAL_MS = 1000;
constexpr std::uint64_t LIMIT_MS = 120'000;

struct FramesWriter {
    float total = 1.0f;  // milliseconds, for progress
    const std::string& stem;
    const fs::path& folder;
    std::uint32_t frames = 0;
    std::optional<OpError> failure;  // the sink's last failure

    OpResult<void> save(std::uint64_t time_ms, RgbaPicture frame) {
        const auto picture = picture_from_rgba(std::move(frame));
        if (!picture) {
            return std::unexpected(OpError::Notice{"the frame's pixels don't match its size"});
        }
        // Minutes are not wrapped at 60: a frame at 65 minutes is "65m00s".
        const std::string base =
            fmt::format("{}-{:02}m{:02}s", stem, time_ms / 60'000, time_ms / 1000 % 60);
        // The quality is JPEG's; PNG has none.
        auto saved = save_through_temp(folder, base, "png", [&picture](Writer& out) {
            return encode_picture(*picture, ImageFormat::Png, 0, out);
        });
        if (!saved) return std::unexpected(std::move(saved.error()));
        return {};
    }
};

// The frame sink of Frames: a failure is kept for the caller, and the platform gets its text,
// which stops the extraction.
FrameSink png_frame_sink(FramesWriter& writer) {
    return [&writer](std::uint64_t time_ms, RgbaPicture frame) -> PlatformResult<void> {
        report_progress(static_cast<float>(time_ms) / writer.total);
        if (auto saved = writer.save(time_ms, std::move(frame)); !saved) {
            std::string text = saved.error().display_text();
            writer.failure = std::move(saved.error());
            return std::unexpected(std::move(text));
        }
        ++writer.frames;
        return {};
    };
}

}  // namespace

OpResult<fs::path> save_frames(const MediaJob& job) {
    if (!job.info.has_video) {
        return std::unexpected(OpError::Notice{"There's no picture in this file"});
    }
    // Filled hidden, under a temporary name, and named only once every frame is in it.
    auto folder = TempFolder::create(job.folder);
    if (!folder) return std::unexpected(std::move(folder.error()));

    FramesWriter writer{.stem = job.stem, .folder = folder->path()};
    writer.total = job.info.duration_ms == 0
                       ? 1.0f
                       : static_cast<float>(std::min(job.info.duration_ms, LIMIT_MS));
    auto extracted =
        job.platform.extract_frames(job.input, INTERVAL_MS, LIMIT_MS, 0, png_frame_sink(writer));

    std::optional<OpError> failure = std::move(writer.failure);
    if (!failure && !extracted) failure = OpError::Notice{std::move(extracted.error())};
    if (!failure && writer.frames == 0) {
        failure = OpError::Notice{"Windows couldn't read any frames from it"};
    }
    if (failure) return std::unexpected(std::move(*failure));
    return folder->claim(job.stem + " frames");
}

}  // namespace tamrik::media
