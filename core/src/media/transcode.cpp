// Results that Windows encodes: one input transcoded (with further attempts for a size target),
// and several videos joined. The core makes the empty temporary target, Windows fills it, and
// the core gives it its final name.

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "media/size_text.hpp"
#include "tamrik/core/media.hpp"
#include "tamrik/core/media_plan.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// Encodes after the first one when a result comes out too large.
constexpr int FURTHER_ATTEMPTS = 2;
constexpr std::uint64_t MIN_RETRY_BITRATE = 120'000;

std::string_view container_extension(Container c) {
    switch (c) {
        case Container::Mp4:
            return "mp4";
        case Container::Mp3:
            return "mp3";
        case Container::M4a:
            return "m4a";
        case Container::Wav:
            return "wav";
    }
    return "mp4";
}

// The temporary target, closed at once: its empty file only reserves the name for Windows.
OpResult<TempFile> empty_target(const fs::path& folder, std::string_view ext) {
    auto temp = TempFile::create(folder, ext);
    if (!temp) return temp;
    if (auto closed = temp->close(); !closed) return std::unexpected(closed.error());
    return temp;
}

// The video bit rate that should bring a result of `size` bytes under 92 % of the target,
// keeping the sound's bit rate as it is.
std::uint32_t retry_bitrate(const MediaPlan& plan, std::uint64_t target, std::uint64_t size) {
    __extension__ using u128 =
        unsigned __int128;  // (v + a) × target exceeds 64 bits for huge targets
    const std::uint64_t a = plan.audio.value_or(0);
    const std::uint64_t v = plan.video->bitrate;
    const u128 scaled = u128{v + a} * target * 92 / 100 / size;
    const std::uint64_t next = scaled > a ? static_cast<std::uint64_t>(scaled - a) : 0;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(next, MIN_RETRY_BITRATE, UINT32_MAX));
}

}  // namespace

OpResult<fs::path> transcode_to_file(const fs::path& input, const fs::path& folder,
                                     std::string_view base, MediaPlan plan,
                                     std::optional<std::uint64_t> size_target, Platform& platform) {
    const std::string_view ext = container_extension(plan.container);
    for (int further = FURTHER_ATTEMPTS;; --further) {
        // Every early return below deletes the temporary file with `temp`.
        auto temp = empty_target(folder, ext);
        if (!temp) return std::unexpected(std::move(temp.error()));
        if (auto done = platform.transcode(input, temp->path(), plan); !done) {
            return std::unexpected(OpError::Notice{std::move(done.error())});
        }
        std::error_code ec;
        const std::uint64_t size = fs::file_size(temp->path(), ec);
        if (ec) return std::unexpected(OpError::Io{ec});

        if (size_target && plan.video && size > *size_target) {
            if (further == 0) {
                return std::unexpected(OpError::Notice{
                    fmt::format("Windows couldn't get it under {}. Try a bigger size",
                                media::decimal_size_text(*size_target))});
            }
            plan.video->bitrate = retry_bitrate(plan, *size_target, size);
            continue;
        }
        return temp->finish(base, ext);
    }
}

OpResult<fs::path> join_videos_to_file(std::span<const fs::path> paths, Platform& platform) {
    if (paths.size() < 2) {
        return std::unexpected(OpError::Notice{"Drop two or more videos to join them"});
    }
    const fs::path& first = paths.front();
    auto info = platform.probe_media(first);
    if (!info) return std::unexpected(OpError::Read{first, std::move(info.error())});
    // The first file decides the output; the others are not asked about.
    auto plan = media_plan(Action::Video{VideoOp::ToMp4{}}, *info);
    if (!plan) return std::unexpected(OpError::Notice{std::move(plan.error())});

    auto temp = empty_target(output_folder(first), "mp4");
    if (!temp) return std::unexpected(std::move(temp.error()));
    if (auto done = platform.join_videos(paths, temp->path(), *plan); !done) {
        return std::unexpected(OpError::Notice{std::move(done.error())});
    }
    return temp->finish(media_stem(first) + "-joined", "mp4");
}

}  // namespace tamrik
