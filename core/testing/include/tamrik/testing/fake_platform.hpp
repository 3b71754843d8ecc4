#pragma once
// A Platform for tests that keeps the interface's promises with configured answers and records
// what the core asked. Every answer is a public field: set what a test needs, read the records
// afterwards.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tamrik/core/platform.hpp"

namespace tamrik::testing {

// A picture of one straight-alpha colour.
RgbaPicture solid_picture(std::uint32_t width, std::uint32_t height,
                          std::array<std::uint8_t, 4> rgba = {200, 40, 30, 255});

class FakePlatform : public Platform {
public:
    // can_decode says yes for these tags.
    std::set<std::string, std::less<>> decodable{"HEIC", "AVIF"};

    // decode_picture gives this for every path.
    PlatformResult<RgbaPicture> picture = solid_picture(4, 3);

    // render_pdf hands these pages to the sink in order. At `unrenderable_page` (an index) it
    // stops and fails with `render_error`, as when the system cannot draw a page.
    std::vector<RgbaPicture> pdf_pages = {solid_picture(8, 11), solid_picture(8, 11)};
    std::optional<std::uint32_t> unrenderable_page;
    std::string render_error = "Windows couldn't draw this page";

    // probe_media gives `media`, or fails with `probe_error`. extract_frames reads its frames
    // from the same video: its duration and picture size.
    MediaInfo media{.duration_ms = 10'000,
                    .fps_num = 30,
                    .fps_den = 1,
                    .size = 5'000'000,
                    .width = 640,
                    .height = 360,
                    .has_video = true,
                    .has_sound = true};
    std::optional<std::string> probe_error;

    // transcode and join_videos write output_sizes[n] bytes for their n-th call (counted
    // together; the last size repeats), or fail with their error.
    std::vector<std::uint64_t> output_sizes{1000};
    std::optional<std::string> transcode_error;
    std::optional<std::string> join_error;
    // The calls (counted together, from 0) before this one succeed despite the error above.
    std::size_t first_failing_encode = 0;

    // extract_frames fails with this before its first frame.
    std::optional<std::string> frames_error;
    // extract_frames delivers this frame (counted from 0) with its pixels cut short, as a broken
    // decoder might, so that a sink fails on it.
    std::optional<std::size_t> broken_frame;
    // extract_frames delivers at most this many frames and then succeeds, as when Windows can
    // decode no further into a damaged video.
    std::optional<std::size_t> frames_available;

    // recognise_text gives this.
    PlatformResult<std::string> text = std::string("recognised text");

    // What the core asked, in call order.
    struct RenderCall {
        std::filesystem::path path;
        float dpi;
    };
    struct EncodeCall {
        std::vector<std::filesystem::path> sources;  // one for transcode
        std::filesystem::path target;
        MediaPlan plan;
    };
    struct FramesCall {
        std::filesystem::path path;
        std::uint32_t interval_ms;
        std::uint64_t limit_ms;
        std::uint32_t largest_side;
    };
    std::vector<std::string> decode_checks;
    std::vector<std::filesystem::path> decoded;
    std::vector<RenderCall> renders;
    std::vector<std::filesystem::path> probed;
    std::vector<EncodeCall> transcodes;
    std::vector<EncodeCall> joins;
    std::vector<FramesCall> frame_requests;
    std::vector<RgbaPicture> recognised;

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

private:
    PlatformResult<void> encode(const std::filesystem::path& target,
                                const std::optional<std::string>& error);
    std::size_t encodes_ = 0;
};

}  // namespace tamrik::testing
