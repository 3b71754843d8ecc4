// The Video and Audio operations on one input: probe, then either plan one transcode or go to
// the GIF, frames or split writers.

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "media/operations.hpp"
#include "tamrik/core/media.hpp"
#include "tamrik/core/media_plan.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// With at most 10 parts, every part of a file this long spans at least 200 ms, the shortest window
// plan_trim accepts.
constexpr std::uint64_t MIN_SPLIT_MS = 2000;

// A sound file trimmed keeps its own kind where Windows can write it.
Container trimmed_sound_container(const fs::path& input) {
    const auto ext = extension_of(input);
    // Compared lower-cased, so "MP3" and "mp3" both keep their kind; a file without an extension
    // becomes M4a.
    const std::string lower = ext ? ascii_lower(*ext) : std::string();
    if (lower == "mp3") return Container::Mp3;
    if (lower == "wav") return Container::Wav;
    return Container::M4a;
}

// The text added to the output stem, and the byte target that lets transcode_to_file retry a
// result that came out too large.
struct Naming {
    std::string suffix;
    std::optional<std::uint64_t> size_target;
};

Naming naming_of(const Action& action) {
    const auto* video = action.get_if<Action::Video>();
    if (!video) return {};  // Audio: the stem alone, the format's extension
    return video->op.visit(Overloaded{
        [](const VideoOp::UnderMb& o) {
            // Decimal megabytes: "-8mb" with a target of 8,000,000 bytes.
            return Naming{fmt::format("-{}mb", o.mb), std::uint64_t{o.mb} * 1'000'000};
        },
        [](const VideoOp::Shrink& o) {
            // Named by the requested short side, as in "-720p", not the size it actually gets.
            return Naming{fmt::format("-{}p", o.short_side), {}};
        },
        [](const VideoOp::Mute&) {
            return Naming{"-muted", {}};
        },
        [](const VideoOp::Trim&) {
            return Naming{"-trimmed", {}};
        },
        [](const auto&) { return Naming{}; },
    });
}

// Keeps trim times in the 32-bit range that plan_trim takes, instead of letting them wrap.
std::uint32_t saturate_u32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
}

}  // namespace

std::string media_stem(const fs::path& input) { return output_stem(input, "video"); }

OpResult<fs::path> run_media(const Action& action, const fs::path& input, Platform& platform) {
    const auto* video = action.get_if<Action::Video>();
    // Checked before probing, so a wrong action never touches the file.
    if (!video && !action.is<Action::Audio>()) {
        return std::unexpected(OpError::Notice{"Not a video or audio action"});
    }
    auto info = platform.probe_media(input);
    if (!info) return std::unexpected(OpError::Read{input, std::move(info.error())});
    const std::string stem = media_stem(input);
    const fs::path folder = output_folder(input);

    if (video) {
        const media::MediaJob job{input, *info, stem, folder, platform};
        // Gif, Frames and Split write their own outputs and never reach media_plan.
        if (video->op.is<VideoOp::Gif>()) return media::make_gif(job);
        if (video->op.is<VideoOp::Frames>()) return media::save_frames(job);
        if (const auto* split = video->op.get_if<VideoOp::Split>()) {
            return media::split_video(job, split->parts);
        }
    }

    auto plan = media_plan(action, *info);
    if (!plan) return std::unexpected(OpError::Notice{std::move(plan.error())});
    // A trim without a picture gets M4a from plan_trim; here it takes the source's kind where
    // possible.
    if (video && video->op.is<VideoOp::Trim>() && !plan->video) {
        plan->container = trimmed_sound_container(input);
    }
    const Naming naming = naming_of(action);
    return transcode_to_file(input, folder, stem + naming.suffix, std::move(*plan),
                             naming.size_target, platform);
}

namespace media {

OpResult<fs::path> split_video(const MediaJob& job, std::uint8_t requested) {
    // Requests outside 2..10 are pulled to the nearest end.
    const std::uint64_t n = std::clamp<std::uint8_t>(requested, 2, 10);
    const std::uint64_t d = job.info.duration_ms;
    // Also what a duration Windows couldn't tell (0) gives.
    if (d < MIN_SPLIT_MS) return std::unexpected(OpError::Notice{"It's too short to split"});

    // Filled hidden, under a temporary name, and named only once the last part is in it.
    auto parts = TempFolder::create(job.folder);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // Read once before the loop, so each part's share is taken from the same whole range.
    const ProgressRange whole = progress_range();

    for (std::uint64_t i = 0; i < n; ++i) {
        auto result = [&]() -> OpResult<fs::path> {
            // Parts meet without a gap: each ends where the next starts.
            auto plan = plan_trim(job.info, saturate_u32(i * d / n), saturate_u32((i + 1) * d / n));
            if (!plan) return std::unexpected(OpError::Notice{std::move(plan.error())});
            const float fi = static_cast<float>(i);
            const float fn = static_cast<float>(n);
            // Part i reports within its own 1/n slice. For example, part 2 of 4 over 0..1 reports
            // in 0.25..0.5.
            const ScopedProgressRange range(whole.base + (fi / fn) * whole.span, whole.span / fn);
            return transcode_to_file(job.input, parts->path(),
                                     fmt::format("{}-part-{}", job.stem, i + 1), std::move(*plan),
                                     std::nullopt, job.platform);
        }();
        // The first part that fails stops the split, and no further parts are made.
        if (!result) return std::unexpected(std::move(result.error()));
    }
    // The folder gets its visible name only here, after every part is written.
    return parts->claim(job.stem + " parts");
}

}  // namespace media

}  // namespace tamrik
