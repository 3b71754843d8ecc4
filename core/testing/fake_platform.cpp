/*
 * Implements the test Platform by recording each request in a public vector and answering from the
 * configured fields. render_pdf and extract_frames feed the caller's sink and stop at the first
 * failure it returns. transcode and join_videos share the private encode, which counts their calls
 * together, reports progress and writes a file of the configured size into a target that must
 * already exist.
 */
#include "tamrik/testing/fake_platform.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "tamrik/core/progress.hpp"

namespace tamrik::testing {

namespace fs = std::filesystem;

RgbaPicture solid_picture(std::uint32_t width, std::uint32_t height,
                          std::array<std::uint8_t, 4> rgba) {
    RgbaPicture picture{width, height, {}};
    // Widening to size_t keeps width times height from overflowing 32 bits; a 4 by 3 picture takes
    // 48 bytes.
    picture.pixels.reserve(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        picture.pixels.insert(picture.pixels.end(), rgba.begin(), rgba.end());
    }
    return picture;
}

bool FakePlatform::can_decode(std::string_view tag) {
    decode_checks.emplace_back(tag);
    // The transparent comparator lets contains look up the string_view without building a string.
    return decodable.contains(tag);
}

PlatformResult<RgbaPicture> FakePlatform::decode_picture(const fs::path& path) {
    decoded.push_back(path);
    return picture;
}

PlatformResult<void> FakePlatform::render_pdf(const fs::path& path, float dpi,
                                              const PageSink& sink) {
    renders.push_back({path, dpi});
    const auto count = static_cast<std::uint32_t>(pdf_pages.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        // The check comes before the sink, so with two pages and unrenderable_page 1, only page 0
        // reaches the sink.
        if (unrenderable_page == i) return std::unexpected(render_error);
        if (auto delivered = sink(i, count, pdf_pages[i]); !delivered) return delivered;
    }
    return {};
}

PlatformResult<MediaInfo> FakePlatform::probe_media(const fs::path& path) {
    probed.push_back(path);
    if (probe_error) return std::unexpected(*probe_error);
    return media;
}

PlatformResult<void> FakePlatform::encode(const fs::path& target,
                                          const std::optional<std::string>& error) {
    // The call count picks the size, clamped to the last entry: with sizes {10, 20}, calls 0, 1
    // and 2 write 10, 20 and 20 bytes; with no sizes, the file is left empty.
    const std::uint64_t size =
        output_sizes.empty() ? 0 : output_sizes[std::min(encodes_, output_sizes.size() - 1)];
    // The counter advances even on calls that then fail, so failed calls count toward
    // first_failing_encode and the size index.
    const std::size_t call = encodes_++;
    // Half progress is reported before any failure; full progress is reported only on success.
    report_progress(0.5f);
    // With first_failing_encode 2 and an error set, calls 0 and 1 succeed and every later call
    // fails.
    if (error && call >= first_failing_encode) return std::unexpected(*error);
    // The system opens the file the core made; it does not make one itself.
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) {
        return std::unexpected(std::string("the target file wasn't made first"));
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    const std::string block(4096, 'v');
    // Writes in 4096-byte blocks and stops early once the stream fails.
    for (std::uint64_t left = size; left > 0 && out;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out.close();
    // Checking after close catches a failure in either the writes or the close.
    if (!out) return std::unexpected(std::string("couldn't write the target file"));
    report_progress(1.0f);
    return {};
}

PlatformResult<void> FakePlatform::transcode(const fs::path& source, const fs::path& target,
                                             const MediaPlan& plan) {
    // transcode records its single source as a one-element list.
    transcodes.push_back({{source}, target, plan});
    return encode(target, transcode_error);
}

PlatformResult<void> FakePlatform::join_videos(std::span<const fs::path> inputs,
                                               const fs::path& target, const MediaPlan& plan) {
    joins.push_back({{inputs.begin(), inputs.end()}, target, plan});
    return encode(target, join_error);
}

PlatformResult<void> FakePlatform::extract_frames(const fs::path& path, std::uint32_t interval_ms,
                                                  std::uint64_t limit_ms,
                                                  std::uint32_t largest_side,
                                                  const FrameSink& sink) {
    frame_requests.push_back({path, interval_ms, limit_ms, largest_side});
    if (frames_error) return std::unexpected(*frames_error);

    // A zero width or height counts as 1.
    const std::uint64_t w = std::max<std::uint32_t>(media.width, 1);
    const std::uint64_t h = std::max<std::uint32_t>(media.height, 1);
    const std::uint64_t longer = std::max(w, h);
    std::uint64_t frame_w = w, frame_h = h;
    // Scales to fit largest_side, keeping the proportions and rounding down: 640 by 360 with
    // largest_side 320 gives 320 by 180.
    if (largest_side != 0 && largest_side < longer) {
        frame_w = std::max<std::uint64_t>(1, w * largest_side / longer);
        frame_h = std::max<std::uint64_t>(1, h * largest_side / longer);
    }

    const std::uint64_t end = std::min(limit_ms, media.duration_ms);
    // An interval of 0 is taken as 1 ms.
    const std::uint64_t step = std::max<std::uint32_t>(interval_ms, 1);
    std::size_t index = 0;
    // The t == 0 term yields at least one frame even when end is 0; with a 1000 ms interval and
    // end 10000, frames come at 0, 1000, ..., 9000, ten in all, unless frames_available is lower.
    for (std::uint64_t t = 0; (t == 0 || t < end) && index < frames_available.value_or(SIZE_MAX);
         t += step, ++index) {
        auto frame =
            solid_picture(static_cast<std::uint32_t>(frame_w), static_cast<std::uint32_t>(frame_h));
        // Halving the pixels leaves fewer than width times height times 4 bytes.
        if (broken_frame == index) frame.pixels.resize(frame.pixels.size() / 2);
        if (auto delivered = sink(t, std::move(frame)); !delivered) return delivered;
    }
    return {};
}

PlatformResult<std::string> FakePlatform::recognise_text(const RgbaPicture& picture) {
    recognised.push_back(picture);
    return text;
}

}  // namespace tamrik::testing
