// Video(Gif): frames of the first 15 seconds, one every 100 ms, encoded into a looping GIF as
// they arrive. The temporary file exists before the first frame; the encoder starts with the
// first frame, whose size sets the GIF's logical screen.

#include <algorithm>
#include <optional>
#include <string>

#include "media/frame_scale.hpp"
#include "media/gif_encoder.hpp"
#include "media/operations.hpp"
#include "ops/codec.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik::media {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t INTERVAL_MS = 100;
constexpr std::uint64_t LIMIT_MS = 15'000;
constexpr std::uint32_t LARGEST_SIDE = 480;
constexpr std::uint16_t DELAY_CS = 10;
// On the 1 (best) to 30 (fastest) scale: quick enough for 150 frames, still good colours.
constexpr int QUANTISATION_SCALE = 20;

constexpr std::string_view SINK_FAILED = "couldn't write the GIF";

struct GifWriter {
    std::optional<GifEncoder> encoder;  // none until the first frame
    TempFile& file;
    float total = 1.0f;  // milliseconds, for progress
    std::uint32_t frames = 0;
    std::optional<OpError> failure;      // the sink's last failure
    std::optional<OpError> write_error;  // the file's first failure

    std::expected<void, std::string> add(RgbaPicture rgba) {
        auto picture = picture_from_rgba(std::move(rgba));
        if (!picture) return std::unexpected(std::string("the frame's pixels don't match its size"));
        Picture frame = std::move(*picture);
        const auto [w, h] = fit_largest_side(frame.width, frame.height, LARGEST_SIDE);
        if (w != frame.width || h != frame.height) frame = resize(frame, w, h, Filter::Triangle);
        if (!encoder) {
            auto started = GifEncoder::start(
                w, h, true,
                [this](std::span<const std::uint8_t> b) -> std::expected<void, std::string> {
                    if (auto written = file.writer().write(b); !written) {
                        if (!write_error) write_error = written.error();
                        return std::unexpected(written.error().display_text());
                    }
                    return {};
                });
            if (!started) return std::unexpected(std::move(started.error()));
            encoder.emplace(std::move(*started));
        }
        if (auto added =
                encoder->add_frame(frame, DELAY_CS, codec::palette_speed(QUANTISATION_SCALE));
            !added) {
            return added;
        }
        ++frames;
        return {};
    }
};

// The frame sink of the GIF: a failure is kept for the caller (the file's own error when the
// file failed, so that a full disk stays a full disk), and the platform gets only a short text
// that stops the extraction.
FrameSink gif_frame_sink(GifWriter& writer) {
    return [&writer](std::uint64_t time_ms, RgbaPicture frame) -> PlatformResult<void> {
        report_progress(static_cast<float>(time_ms) / writer.total);
        if (auto added = writer.add(std::move(frame)); !added) {
            writer.failure = writer.write_error
                                 ? *writer.write_error
                                 : OpError(OpError::Notice{std::move(added.error())});
            return std::unexpected(std::string(SINK_FAILED));
        }
        return {};
    };
}

}  // namespace

OpResult<fs::path> make_gif(const MediaJob& job) {
    if (!job.info.has_video) {
        return std::unexpected(OpError::Notice{"There's no picture in this file"});
    }
    // Every failure below deletes the temporary file with `temp`.
    auto temp = TempFile::create(job.folder);
    if (!temp) return std::unexpected(std::move(temp.error()));
    GifWriter writer{.encoder = std::nullopt, .file = *temp};
    writer.total = job.info.duration_ms == 0
                       ? 1.0f
                       : static_cast<float>(std::min(job.info.duration_ms, LIMIT_MS));

    auto extracted = job.platform.extract_frames(job.input, INTERVAL_MS, LIMIT_MS, LARGEST_SIDE,
                                                 gif_frame_sink(writer));
    if (!extracted) {
        if (writer.failure) return std::unexpected(std::move(*writer.failure));
        return std::unexpected(OpError::Notice{std::move(extracted.error())});
    }
    if (writer.frames == 0) {
        return std::unexpected(OpError::Notice{"Windows couldn't read any frames from it"});
    }
    // The writer drops what it couldn't hand to the file, so a trailer that didn't reach the
    // file would not show as a failure of the flush below: report the file's failure here.
    if (auto finished = writer.encoder->finish(); !finished && writer.write_error) {
        return std::unexpected(std::move(*writer.write_error));
    }
    return temp->finish(job.stem, "gif");
}

}  // namespace tamrik::media
