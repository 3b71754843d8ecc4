#pragma once
// How a video or sound result is to be encoded, decided from the file's facts before any work
// is handed to Windows: which part to keep, frame rate, picture size, bit rates and container.
// Requests that cannot work are refused with a sentence for the user. The custom settings
// window plans while the user types, so everything here is pure and quick.
//
// All arithmetic is on unsigned integers with truncating divisions, as the encoder settings
// are whole numbers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tamrik/core/model.hpp"
#include "tamrik/core/platform.hpp"

namespace tamrik {

// A plan, or the sentence that refuses it.
using PlanResult = std::expected<MediaPlan, std::string>;

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// A typed duration in milliseconds: "90", "1:30", "1:30,5" (decimal comma), "1:02:03"; hours,
// minutes and seconds from the right, the first part of any size, the others below 60, only the
// last with a fraction. None for anything else.
std::optional<std::uint64_t> parse_duration(std::string_view text);

// The output size for a target short side, never larger than the source, both sides even and
// at least 2 (encoders want even sizes).
FrameSize even_size(std::uint32_t width, std::uint32_t height, std::uint32_t short_side);

// The plan for a Video or Audio action. Gif, Frames and Split are refused: they are not one
// encode (Split plans each part with plan_trim).
PlanResult media_plan(const Action& action, const MediaInfo& info);

// Video(UnderMb(megabytes)): the size, frame rate and bit rates that should land under the
// target; `short_side` is the source's shorter side.
PlanResult plan_under_mb(std::uint32_t megabytes, const MediaInfo& info, std::uint32_t short_side);

// Keeps start_ms..end_ms (end cut to the duration): a video as by ToMp4, a sound-only file as
// M4A sound.
PlanResult plan_trim(const MediaInfo& info, std::uint32_t start_ms, std::uint32_t end_ms);

}  // namespace tamrik
