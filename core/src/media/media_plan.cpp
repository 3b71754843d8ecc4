/*
 * Turns a probed MediaInfo and a requested Action into a MediaPlan (frame size, frame rate, video
 * and audio bit rates, container and an optional time window), or into a sentence for the user
 * saying why it can't. media_plan sends Audio actions straight to a plan and Video ones to
 * plan_video, which hands Trim to plan_trim and UnderMb to plan_under_mb; plan_trim in turn asks
 * media_plan for a ToMp4 plan and sets its window. Video bit rates start from model_bitrate, an
 * estimate per pixel, and are capped by source_bitrate wherever the file size is known.
 * parse_duration and even_size are public helpers for typed times and for even frame sizes.
 */
#include "tamrik/core/media_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "media/size_text.hpp"
#include "tamrik/core/texts.hpp"
#include "tamrik/core/white_space.hpp"

namespace tamrik {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
__extension__ using u128 = unsigned __int128;  // g++ has it on every target here

// Sound bit rate kept beside a picture; source_bitrate also subtracts it from a file's estimated
// total.
constexpr u32 SOUND_BITRATE = 128'000;
// Used for every plan without a picture, from an Audio action or a sound-only trim.
constexpr u32 AUDIO_ONLY_BITRATE = 192'000;
// plan_under_mb refuses when less than this is left for the picture.
constexpr u32 MIN_VIDEO_BUDGET = 120'000;

constexpr std::string_view NO_PICTURE = "There's no picture in this file";
constexpr std::string_view NO_VIDEO_DURATION = "Windows couldn't tell how long this video is";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal notation only: an optional sign, digits with at most one ".", at least one digit,
// then an optional exponent. Hexadecimal and the like, which the library would read, are not
// numbers a user types.
bool is_decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // Digits are counted over both sides of the ".", so ".5" and "5." pass but "." alone fails.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
        // An "e" needs at least one digit after it, so "1e" and "1e+" fail.
        if (exponent == 0) return false;
    }
    // Anything left over, such as "1x" or a space inside, fails the whole text.
    return i == s.size();
}

std::optional<double> read_number(std::string_view s) {
    s = trim_white_space(s);
    if (!is_decimal(s)) return std::nullopt;
    // std::from_chars does not accept a leading '+', so it is dropped here after is_decimal has
    // allowed it.
    if (s.front() == '+') s.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // An exponent too large reads as out of range: not a finite number.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // Negative values such as "-1" pass is_decimal but are refused here.
    if (!std::isfinite(value) || value < 0.0) return std::nullopt;
    return value;
}

// The frame rate kept when it is a real one no faster than `limit`, else 30/1.
std::pair<u32, u32> plan_frame_rate(const MediaInfo& info, u32 limit) {
    // Compares fps_num / fps_den with limit by cross-multiplying in 64 bits, so no division
    // happens. For example, 30000/1001 with limit 30 is kept (30000 ≤ 30030), while 60/1 becomes
    // 30/1. An unknown rate (0) or a zero denominator also gives 30/1, so callers never get a
    // denominator of 0.
    if (info.fps_num > 0 && u64{info.fps_num} <= u64{limit} * info.fps_den) {
        return {info.fps_num, info.fps_den};
    }
    return {30, 1};
}

// What the picture needs at this size and frame rate for a good result.
u32 model_bitrate(FrameSize size, u32 fps_num, u32 fps_den) {
    const u64 px = u64{size.width} * size.height;
    // Pixels per second, counted at no more than 30 frames per second: a 60 fps source is costed
    // as 30.
    const u64 per_second = std::min<u64>(30 * px, u64{fps_num} * px / fps_den);
    // Uses 0.09 bits per pixel. For example, 1280×720 at 30 fps is 27,648,000 pixels per second,
    // which gives 2,488,320 bits per second, inside the 300 k..12 M clamp.
    return static_cast<u32>(std::clamp<u64>(9 * per_second / 100, 300'000, 12'000'000));
}

// The source's own picture bit rate, estimated from its size; `size` and `duration_ms` are not 0.
u64 source_bitrate(const MediaInfo& info) {
    // Bytes × 8 × 1000 / milliseconds gives bits per second. For example, 30,000,000 bytes over
    // 60,000 ms is 4,000,000, or 3,872,000 once the sound is taken off.
    u64 r = info.size * 8000 / info.duration_ms;
    if (info.has_sound) r = r >= SOUND_BITRATE ? r - SOUND_BITRATE : 0;
    return std::clamp<u64>(r, 200'000, 100'000'000);
}

// Every caller passes a bit rate at most model_bitrate's 12 M or a budget already capped at 2^32 −
// 1, so the narrowing to 32 bits keeps the value.
MediaPlan video_plan(FrameSize size, std::pair<u32, u32> rate, u64 bitrate,
                     std::optional<u32> audio) {
    return MediaPlan{
        .window = std::nullopt,
        .video = VideoSettings{.fps_num = rate.first,
                               .fps_den = rate.second,
                               .width = size.width,
                               .height = size.height,
                               .bitrate = static_cast<u32>(bitrate)},
        .audio = audio,
        .container = Container::Mp4,
    };
}

PlanResult refuse(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

PlanResult plan_video(const VideoOp& op, const MediaInfo& info) {
    // Trim is routed before the picture checks, so files with only sound can still be trimmed.
    if (const auto* trim_op = op.get_if<VideoOp::Trim>()) {
        return plan_trim(info, trim_op->start_ms, trim_op->end_ms);
    }
    if (!info.has_video || info.width == 0 || info.height == 0) return refuse(NO_PICTURE);
    if (info.duration_ms == 0) return refuse(NO_VIDEO_DURATION);
    // Used as the requested short side for UnderMb, Mute and ToMp4; even_size never scales up, so
    // the size stays as it is.
    const u32 short_side = std::min(info.width, info.height);

    return op.visit(Overloaded{
        [&](const VideoOp::UnderMb& o) { return plan_under_mb(o.mb, info, short_side); },
        [&](const VideoOp::Shrink& o) -> PlanResult {
            const FrameSize size = even_size(info.width, info.height, o.short_side);
            const auto rate = plan_frame_rate(info, 60);
            // A shrink never asks for more than 90 % of the source's own picture rate; with an
            // unknown file size the ceiling is a fixed 10.8 M.
            const u64 ceiling = info.size != 0 ? 9 * source_bitrate(info) / 10 : 10'800'000;
            const u64 bitrate =
                std::min<u64>(model_bitrate(size, rate.first, rate.second), ceiling);
            return video_plan(size, rate, bitrate,
                              info.has_sound ? std::optional<u32>(SOUND_BITRATE) : std::nullopt);
        },
        [&](const auto& o) -> PlanResult {
            using Op = std::remove_cvref_t<decltype(o)>;
            if constexpr (std::is_same_v<Op, VideoOp::Mute> || std::is_same_v<Op, VideoOp::ToMp4>) {
                const FrameSize size = even_size(info.width, info.height, short_side);
                const auto rate = plan_frame_rate(info, 60);
                u64 bitrate = model_bitrate(size, rate.first, rate.second);
                if (info.size != 0) {
                    const u64 r = source_bitrate(info);
                    // Re-encoding may use up to 1.5 times the source's rate, but never caps below
                    // 1 M. For example, a 2 M source is capped at 3 M.
                    bitrate = std::min<u64>(bitrate, std::max<u64>(1'000'000, r + r / 2));
                }
                // Mute always drops the sound, and ToMp4 keeps it when there is some.
                const bool keep_sound = std::is_same_v<Op, VideoOp::ToMp4> && info.has_sound;
                return video_plan(size, rate, bitrate,
                                  keep_sound ? std::optional<u32>(SOUND_BITRATE) : std::nullopt);
            } else if constexpr (std::is_same_v<Op, VideoOp::Split>) {
                // run_media sends Split to its own writer before any plan is asked for; here it is
                // only refused.
                return refuse("Split and trim are planned per part");
            } else {
                // Every other operation lands here, including Gif and Frames, which run_media also
                // sends elsewhere.
                return refuse("Frames are saved one by one");
            }
        },
    });
}

}  // namespace

std::optional<std::uint64_t> parse_duration(std::string_view text) {
    text = trim_white_space(text);
    if (text.empty()) return std::nullopt;
    std::string s(text);
    // Lets a decimal comma be typed, so "1,5" reads as 1.5 seconds.
    std::replace(s.begin(), s.end(), ',', '.');

    std::vector<std::string_view> parts;
    std::string_view rest = s;
    // Splits at every colon and keeps empty parts, so "1:" gives a second, empty part that
    // read_number then refuses.
    for (;;) {
        const auto colon = rest.find(':');
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    // Accepts seconds, minutes:seconds or hours:minutes:seconds, and no more parts.
    if (parts.size() > 3) return std::nullopt;

    double seconds = 0.0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto value = read_number(parts[i]);
        if (!value) return std::nullopt;
        // Only the last part may have a fraction, so "1.5:30" is refused.
        if (i + 1 < parts.size() && *value != std::floor(*value)) return std::nullopt;
        // Parts after the first must be below 60, while the first is unbounded: "90:00" is 5400
        // seconds.
        if (i > 0 && *value >= 60.0) return std::nullopt;
        // For example, "1:02:03.5" becomes (1×60 + 2)×60 + 3.5 = 3723.5 seconds, which is
        // 3,723,500 ms.
        seconds = seconds * 60.0 + *value;
    }
    const double ms = std::round(seconds * 1000.0);
    // A first part too large for 64 bits of milliseconds saturates rather than wraps.
    if (ms >= 18446744073709551616.0) return std::numeric_limits<u64>::max();
    return static_cast<u64>(ms);
}

// Scales both sides so that the shorter one becomes short_side, rounding to the nearest pixel. It
// never enlarges the picture, and it makes each side even and at least 2.
FrameSize even_size(std::uint32_t width, std::uint32_t height, std::uint32_t short_side) {
    const u32 shorter = std::min(width, height);
    // A zero side would divide by zero below, so 1 stands in for it as the divisor.
    const u64 d = shorter == 0 ? 1 : shorter;
    const u32 cap = shorter < 3 ? 2 : shorter;
    // The target short side is kept between 2 and the picture's own shorter side.
    const u64 t = std::max<u32>(std::min(short_side, cap), 2);
    const auto even = [](u64 side) { return side < 3 ? u32{2} : static_cast<u32>(side & ~u64{1}); };
    // With no scaling needed, the sides are only made even: 1921×1081 gives 1920×1080.
    if (t >= d) return {even(width), even(height)};
    // Adding d / 2 rounds to the nearest pixel. For example, 1920×1080 to 720: (1920×720 + 540) /
    // 1080 = 1280, and the height becomes 720.
    return {even((u64{width} * t + d / 2) / d), even((u64{height} * t + d / 2) / d)};
}

PlanResult media_plan(const Action& action, const MediaInfo& info) {
    if (const auto* video = action.get_if<Action::Video>()) return plan_video(video->op, info);
    if (const auto* audio = action.get_if<Action::Audio>()) {
        if (!info.has_sound) return refuse("There's no sound in this file");
        return MediaPlan{
            .window = std::nullopt,
            .video = std::nullopt,
            .audio = AUDIO_ONLY_BITRATE,
            .container = static_cast<Container>(static_cast<int>(audio->format) + 1),
        };
    }
    return refuse("Not a video or audio action");
}

PlanResult plan_under_mb(std::uint32_t megabytes, const MediaInfo& info, std::uint32_t short_side) {
    // A target of 0 MB is treated as 1 MB.
    const u64 mb = std::max<u32>(megabytes, 1);
    // Only a known file size can be found already small enough.
    if (info.size > 0 && info.size <= mb * 1'000'000) {
        return refuse(fmt::format("It's already {}, under {} MB",
                                  media::decimal_size_text(info.size), megabytes));
    }
    // Every caller has a duration by now; without one there is nothing to divide by.
    if (info.duration_ms == 0) return refuse(NO_VIDEO_DURATION);

    // The target's bits per second at 96 %. The product exceeds 64 bits only for targets of
    // some two million megabytes and more, which then simply have every bit rate they want.
    const u128 uncut = u128{mb} * 7'680'000'000u / info.duration_ms;
    const u64 total = static_cast<u64>(std::min<u128>(uncut, 4'294'967'295u));
    // The sound gets less on small budgets: 64 k up to 300 k in total, 96 k up to 1 M, else 128 k.
    // For example, 1,280,000 gets 128 k.
    const u32 audio = uncut <= 300'000 ? 64'000 : uncut <= 1'000'000 ? 96'000 : SOUND_BITRATE;
    // In the example, with sound 1,152,000 is left for the picture; an audio bit rate above the
    // total leaves 0.
    const u64 budget = !info.has_sound ? total : total > audio ? total - audio : 0;
    if (budget < MIN_VIDEO_BUDGET) {
        return refuse(
            fmt::format("{} is too long to fit in {} MB. Try a bigger size, or trim it "
                        "first",
                        format_duration(info.duration_ms), megabytes));
    }

    // The budget picks a short side. In the example, 1,152,000 is above 999,999, so the short side
    // is 540.
    const u32 tier = budget > 4'499'999   ? 1080
                     : budget > 2'199'999 ? 720
                     : budget > 999'999   ? 540
                     : budget > 599'999   ? 480
                     : budget >= 300'000  ? 360
                                          : 240;
    // The tier only ever lowers the requested side, and even_size then keeps the result within the
    // source.
    const FrameSize size = even_size(info.width, info.height, std::min(short_side, tier));
    const auto rate = plan_frame_rate(info, 30);
    // The bit rate is never more than twice the model's. In the example, 960×540 at 30 fps models
    // about 1.4 M, so the budget of 1,152,000 is used.
    const u64 bitrate =
        std::min<u64>(budget, 2 * u64{model_bitrate(size, rate.first, rate.second)});
    return video_plan(size, rate, bitrate,
                      info.has_sound ? std::optional<u32>(audio) : std::nullopt);
}

PlanResult plan_trim(const MediaInfo& info, std::uint32_t start_ms, std::uint32_t end_ms) {
    if (info.duration_ms == 0) return refuse("Windows couldn't tell how long this file is");
    // A start at or past the end is refused even when the end lies within the file.
    if (start_ms >= info.duration_ms) {
        return refuse(fmt::format("The start is past the end of the file ({})",
                                  format_duration(info.duration_ms)));
    }
    // An end past the file is cut to the file's end.
    const u64 end = std::min<u64>(end_ms, info.duration_ms);
    // A window must be at least 200 ms long.
    if (end < u64{start_ms} + 200) return refuse("The end must be after the start");
    const TimeWindow window{start_ms, end};

    if (info.has_video && info.width != 0 && info.height != 0) {
        // A file with a picture is re-encoded as a ToMp4 plan over the window; a refusal from that
        // plan is returned as it is.
        auto plan = media_plan(Action::Video{VideoOp::ToMp4{}}, info);
        if (plan) plan->window = window;
        return plan;
    }
    // Sound-only trims default to M4a; run_media may swap the container for the source's own kind.
    if (info.has_sound) {
        return MediaPlan{.window = window,
                         .video = std::nullopt,
                         .audio = AUDIO_ONLY_BITRATE,
                         .container = Container::M4a};
    }
    return refuse("There's nothing to trim in this file");
}

}  // namespace tamrik
