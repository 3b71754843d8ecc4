#pragma once
// What the core asks of the operating system's own services: decoding HEIC and AVIF, rendering
// PDF pages, audio and video work, and text recognition. The shell hands an implementation to
// every core entry point that needs one; tests hand a fake.
//
// Every failure that crosses this interface is one message for the user, never an error code.
// Every operation runs on the calling thread, and callbacks and progress reports come on that
// same thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrik/core/model.hpp"
#include "tamrik/core/picture.hpp"

namespace tamrik {

template <class T>
using PlatformResult = std::expected<T, std::string>;

// A picture crossing the interface: straight (not premultiplied) RGBA, 8 bits per sample, rows
// top-down, width × height × 4 bytes; each side at least 1.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Samples pixels;
    friend bool operator==(const RgbaPicture&, const RgbaPicture&) = default;
};

// Called with the page index (from 0), the document's page count and the page. A message stops
// the rendering, which then fails with that message.
using PageSink =
    std::function<PlatformResult<void>(std::uint32_t index, std::uint32_t count, RgbaPicture page)>;
// Called with the frame's time in milliseconds and the frame. A message stops the extraction,
// which then fails with that message.
using FrameSink = std::function<PlatformResult<void>(std::uint64_t time_ms, RgbaPicture frame)>;

// The facts of a media file. A value the system cannot tell is 0.
struct MediaInfo {
    std::uint64_t duration_ms = 0;
    std::uint32_t fps_num = 0;
    std::uint32_t fps_den = 0;
    std::uint64_t size = 0;   // bytes
    std::uint32_t width = 0;  // 0 when there is no picture
    std::uint32_t height = 0;
    bool has_video = false;
    bool has_sound = false;
    friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

// Mp3, M4a and Wav have the codes of AudioFormat plus 1.
enum class Container : std::uint8_t {
    Mp4 = 0,
    Mp3 = 1,
    M4a = 2,
    Wav = 3,
};
static_assert(static_cast<int>(Container::Mp3) == static_cast<int>(AudioFormat::Mp3) + 1);
static_assert(static_cast<int>(Container::M4a) == static_cast<int>(AudioFormat::M4a) + 1);
static_assert(static_cast<int>(Container::Wav) == static_cast<int>(AudioFormat::Wav) + 1);

// The part of the source to keep, in milliseconds from its start.
struct TimeWindow {
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

struct VideoSettings {
    std::uint32_t fps_num = 0;
    std::uint32_t fps_den = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitrate = 0;  // bits per second
    friend bool operator==(const VideoSettings&, const VideoSettings&) = default;
};

// How `transcode` and `join_videos` encode their output.
struct MediaPlan {
    std::optional<TimeWindow> window;    // none: all of the source
    std::optional<VideoSettings> video;  // none: no picture in the output
    std::optional<std::uint32_t> audio;  // bit rate in bits per second; none: no sound
    Container container = Container::Mp4;
    friend bool operator==(const MediaPlan&, const MediaPlan&) = default;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Whether pictures of the kind "HEIC" or "AVIF" can be decoded. Answers from the tag alone,
    // at once: it is asked on the UI thread while a drag is over the wheel.
    virtual bool can_decode(std::string_view tag) = 0;

    // A HEIC, HEIF, HIF or AVIF file; a missing system codec is reported here.
    virtual PlatformResult<RgbaPicture> decode_picture(const std::filesystem::path& path) = 0;

    // Hands every page to the sink in page order before it returns.
    virtual PlatformResult<void> render_pdf(const std::filesystem::path& path, float dpi,
                                            const PageSink& sink) = 0;

    virtual PlatformResult<MediaInfo> probe_media(const std::filesystem::path& path) = 0;

    // Replaces the content of `target`, an empty file the caller has made, with the encoded
    // result, reporting the fraction done through report_progress.
    virtual PlatformResult<void> transcode(const std::filesystem::path& source,
                                           const std::filesystem::path& target,
                                           const MediaPlan& plan) = 0;

    // A frame at 0 ms, then one every interval while the time is below the smaller of the limit
    // and the file's duration (only the frame at 0 when the duration is unknown). With a
    // largest side other than 0, larger frames are scaled down to it.
    virtual PlatformResult<void> extract_frames(const std::filesystem::path& path,
                                                std::uint32_t interval_ms, std::uint64_t limit_ms,
                                                std::uint32_t largest_side,
                                                const FrameSink& sink) = 0;

    // The inputs appended in order into `target`, under the same rules as `transcode`.
    virtual PlatformResult<void> join_videos(std::span<const std::filesystem::path> inputs,
                                             const std::filesystem::path& target,
                                             const MediaPlan& plan) = 0;

    // The text found in the picture, line by line; possibly empty.
    virtual PlatformResult<std::string> recognise_text(const RgbaPicture& picture) = 0;
};

}  // namespace tamrik
