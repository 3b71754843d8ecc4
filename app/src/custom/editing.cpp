/*
 * Turns text typed into the panel's edit controls into settings, keeps those controls showing the
 * settings, and builds the job to run on apply. on_edit_change keeps raw text for the page and
 * trim options. For the other options it parses a number, which take_number clamps or caps into
 * the option's range before fill_edits rewrites the other controls. on_edit_leave then rewrites
 * the control that was left. apply_settings requires a loaded preview, action_of checks the option
 * and builds an Action, and any refusal becomes the status text.
 */
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "custom/settings.hpp"
#include "custom/settings_internal.hpp"
#include "tamrik/core/media_plan.hpp"
#include "tamrik/core/page_ranges.hpp"
#include "tamrik/core/texts.hpp"

namespace tamrik::custom {

using namespace detail;

namespace {

// A typed number: white space trimmed, the typographic minus and the decimal comma read as "-"
// and ".", every other character but digits, "-" and "." dropped, then an optional sign, digits
// and an optional fraction. None when what is left is not such a number or not finite.
std::optional<float> typed_number(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The typographic minus takes three bytes in UTF-8; adding 2 here plus the loop's 1 steps
        // past all of them.
        if (text.substr(i, 3) == "\u2212") {
            kept += '-';
            i += 2;
        } else if (c == ',' || c == '.') {
            kept += '.';
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            kept += c;
        }
    }
    std::string_view rest = kept;
    bool negative = false;
    // The sign comes off before the digit check, so "−2,5" is checked as "2.5" and returned as
    // -2.5. A second "-" or "." stays among the digits and refuses the text, as with "1.2.3" or
    // "--2".
    if (!rest.empty() && (rest[0] == '-')) {
        negative = true;
        rest.remove_prefix(1);
    }
    const std::size_t point = rest.find('.');
    const std::string_view whole = rest.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
    const auto digits = [](std::string_view s) {
        return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
    };
    // Empty numbers such as "", "." or a lone "-" are refused here.
    if (whole.size() + fraction.size() == 0 || !digits(whole) || !digits(fraction)) {
        return std::nullopt;
    }
    float v = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// The control texts of the option, in id order.
std::vector<std::string> edit_texts(const CustomWindow& state) {
    // Options that need the picture size show empty controls until the preview arrives. Quality
    // and angle always show their values.
    const bool preview = state.preview.has_value();
    return std::visit(
        Overloaded{
            [](const QualityOption& o) -> std::vector<std::string> {
                return {fmt::format("{}", o.by_size ? o.kb : std::uint32_t{o.quality})};
            },
            [](const AngleOption& o) -> std::vector<std::string> {
                // Whole degrees show no decimal: 450 tenths shows "45", 455 shows "45.5" and -35
                // shows "-3.5".
                if (o.tenths % 10 == 0) return {fmt::format("{}", o.tenths / 10)};
                return {fmt::format("{:.1f}", float(o.tenths) / 10)};
            },
            [&](const SizeOption& o) -> std::vector<std::string> {
                if (!preview) return {"", ""};
                return {fmt::format("{}", o.width), fmt::format("{}", o.height)};
            },
            [&](const SelectionOption& o) -> std::vector<std::string> {
                if (!preview) return {"", "", "", ""};
                const PixelSelection s = pixel_selection(o);
                return {fmt::format("{}", s.x), fmt::format("{}", s.y), fmt::format("{}", s.w),
                        fmt::format("{}", s.h)};
            },
            [&](const PagesOption& o) -> std::vector<std::string> {
                if (!preview) return {""};
                return {o.text};
            },
            [&](const TargetSizeOption& o) -> std::vector<std::string> {
                if (!preview) return {""};
                return {fmt::format("{}", o.mb)};
            },
            [&](const SpanOption& o) -> std::vector<std::string> {
                if (!preview) return {"", ""};
                return {o.start, o.end};
            },
        },
        state.option);
}

// Control i of the Crop window typed as n, with the picture pw × ph.
void crop_field(SelectionOption& o, std::size_t i, std::uint32_t n, float pw, float ph) {
    const std::uint32_t PW = to_u32(pw), PH = to_u32(ph);
    PixelSelection s = pixel_selection(o);
    const std::optional<float> r = locked_ratio(o.aspect, pw, ph);
    if (i == 0) s.x = n;
    if (i == 1) s.y = n;
    // A typed width stays within the picture, and with a locked ratio r (width over height) the
    // height follows. If that height is too tall, the height becomes the picture height and the
    // width follows instead. On a 1000 × 500 picture with r = 1, typing 800 gives 800 × 800, then
    // 500 × 500.
    if (i == 2) {
        s.w = std::clamp(n, 1u, std::max(PW, 1u));
        if (r) {
            s.h = std::max(round_u32(float(s.w) / *r), 1u);
            if (s.h > PH) {
                s.w = std::max(round_u32(*r * float(PH)), 1u);
                s.h = PH;
            }
        }
    }
    if (i == 3) {
        s.h = std::clamp(n, 1u, std::max(PH, 1u));
        if (r) {
            s.w = std::max(round_u32(float(s.h) * *r), 1u);
            if (s.w > PW) {
                s.h = std::max(round_u32(float(PW) / *r), 1u);
                s.w = PW;
            }
        }
    }
    s.w = std::clamp(s.w, 1u, std::max(PW, 1u));
    s.h = std::clamp(s.h, 1u, std::max(PH, 1u));
    // X and Y are pulled back so the area ends inside the picture: with PW 1000 and a width of
    // 500, an X of 700 becomes 500.
    s.x = std::min(s.x, PW - std::min(s.w, PW));
    s.y = std::min(s.y, PH - std::min(s.h, PH));
    const SelectionRect c = clamp_selection(s.x, s.y, s.w, s.h, pw, ph);
    o.x0 = c.x0, o.y0 = c.y0, o.x1 = c.x1, o.y1 = c.y1;
}

// A number typed into control i; false when the window takes no number without a preview.
bool take_number(CustomWindow& state, std::size_t i, float v) {
    const Preview* p = state.preview ? &*state.preview : nullptr;
    return std::visit(
        Overloaded{
            [&](QualityOption& o) {
                if (o.by_size) {
                    // A size of 0 KB is stored here and refused later by the status line and by
                    // apply.
                    o.kb = std::min(round_u32(std::max(v, 0.0f)), 10'000'000u);
                } else {
                    o.quality = static_cast<std::uint8_t>(std::clamp(std::round(v), 1.0f, 100.0f));
                }
                return true;
            },
            [&](AngleOption& o) {
                // Degrees are stored as tenths within ±180°, so typing 12.34 stores 123.
                o.tenths = to_i32(std::clamp(std::round(10 * v), -1800.0f, 1800.0f));
                return true;
            },
            [&](TargetSizeOption& o) {
                o.mb = std::min(round_u32(std::max(v, 0.0f)), 100'000u);
                return true;
            },
            [&](SizeOption& o) {
                if (!p) return false;
                // Sizes are capped at 99,999 but may be 0; resize_line and action_of refuse
                // anything outside 1..30000.
                const std::uint32_t n = std::min(round_u32(std::max(v, 0.0f)), 99'999u);
                const float pw = pw_of(*p), ph = ph_of(*p);
                // A typed size is no longer a quick percent, so the job resizes to the typed width
                // and height instead.
                o.percent.reset();
                if (i == 0) {
                    o.width = n;
                    if (o.keep_ratio) o.height = std::max(round_u32(float(n) * ph / pw), 1u);
                } else {
                    o.height = n;
                    if (o.keep_ratio) o.width = std::max(round_u32(float(n) * pw / ph), 1u);
                }
                return true;
            },
            [&](SelectionOption& o) {
                if (!p) return false;
                crop_field(o, i, std::min(round_u32(std::max(v, 0.0f)), 1'000'000u), pw_of(*p),
                           ph_of(*p));
                return true;
            },
            [](PagesOption&) { return false; },
            [](SpanOption&) { return false; },
        },
        state.option);
}

}  // namespace

// Rewrites each control from the option, touching only as many as both the window and the option
// have. The skipped control is the one being typed in, so partial text such as "1," is not
// replaced by its parsed value mid-typing.
void fill_edits(const CustomWindow& state, EditControls& edits, std::optional<std::size_t> skip) {
    const std::vector<std::string> texts = edit_texts(state);
    const std::size_t n = std::min(edits.count(), texts.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (skip != i) edits.set_text(i, texts[i]);
    }
}

Outcome on_edit_change(CustomWindow& state, EditControls& edits, std::uint16_t id) {
    // Edit control ids start at 100, one per control in the order edit_texts uses; any other id is
    // ignored.
    if (id < 100 || std::size_t(id - 100) >= edits.count()) return outcome::Handled{};
    const std::size_t i = id - 100u;
    const std::string text = edits.text(i);
    // Page lists and trim times are kept as typed and parsed only by the status line and apply.
    if (auto* pages = std::get_if<PagesOption>(&state.option)) {
        pages->text = text;
        state.status.reset();
        return outcome::Repaint{};
    }
    if (auto* span = std::get_if<SpanOption>(&state.option)) {
        (i == 0 ? span->start : span->end) = text;
        state.status.reset();
        return outcome::Repaint{};
    }
    const std::optional<float> v = typed_number(text);
    // Text that is not a number yet leaves the option and status unchanged but still repaints.
    if (!v) return outcome::Repaint{};
    state.status.reset();
    if (!take_number(state, i, *v)) return outcome::Handled{};
    // The other controls are refreshed, such as a height that follows a typed width, while the
    // typed control keeps its text.
    fill_edits(state, edits, i);
    return outcome::Repaint{};
}

// Rewriting every control on leave shows the stored value: a quality typed as "7.6" becomes "8".
Outcome on_edit_leave(CustomWindow& state, EditControls& edits) {
    fill_edits(state, edits);
    return outcome::Repaint{};
}

// Maps x along the row's track to 1..100 for quality or -180..180 degrees for the angle, clamped
// to the track ends. A row without a slider gives the low end.
void drag_slider(CustomWindow& state, EditControls& edits, std::size_t row, float x) {
    const bool rotate = std::holds_alternative<AngleOption>(state.option);
    const float base = rotate ? -180.0f : 1.0f, span = rotate ? 360.0f : 99.0f;
    float v = base;
    if (row < state.layout.rows.size() && state.layout.rows[row].slider) {
        const Rect& track = *state.layout.rows[row].slider;
        v = base + std::clamp((x - track.x) / track.w, 0.0f, 1.0f) * span;
    }
    if (auto* q = std::get_if<QualityOption>(&state.option)) {
        q->quality = static_cast<std::uint8_t>(std::clamp(std::round(v), 1.0f, 100.0f));
    } else if (auto* a = std::get_if<AngleOption>(&state.option)) {
        // The angle snaps to half degrees and anything under 1° becomes 0. At 0.6 of the track, v
        // = 36, giving 360 tenths; v = 0.7 rounds to 0.5 and becomes 0.
        const float half = std::round(2 * v) / 2;
        a->tenths = std::abs(half) < 1 ? 0 : to_i32(std::round(10 * half));
    }
    state.status.reset();
    fill_edits(state, edits);
}

// Times are in milliseconds. The end is cut back to the clip length, and the kept part must be
// longer than 200 ms. With a 60,000 ms clip, start 59,900 and end 90,000 give a cut at 60,000,
// which is refused.
std::expected<TrimSpan, std::string> parse_trim(const CustomWindow& state) {
    const auto* span = std::get_if<SpanOption>(&state.option);
    if (!span || !span->media) return std::unexpected(std::string("Reading the file\u2026"));
    const auto start = parse_duration(span->start);
    if (!start) return std::unexpected(std::string("Type the start like 0:15 or 15"));
    const auto end = parse_duration(span->end);
    if (!end) return std::unexpected(std::string("Type the end like 1:30 or 90"));
    const std::uint64_t d = span->media->duration_ms;
    if (*start >= d) {
        return std::unexpected(fmt::format("The start is past the end ({})", format_duration(d)));
    }
    const std::uint64_t cut = std::min(*end, d);
    if (cut <= *start + 200) return std::unexpected(std::string("The end must be after the start"));
    return TrimSpan{*start, cut, d};
}

namespace {

using Refusal = std::unexpected<std::string>;

// Turns a fraction of a side into millionths within 0..1,000,000; 0.25 gives 250,000.
std::uint32_t millionths(float v) {
    v = std::max(v, 0.0f);
    if (v > 1) return 1'000'000;
    return round_u32(v * 1'000'000.0f);
}

// Requires a preview, which apply_settings checks before calling.
std::expected<Action, std::string> action_of(const CustomWindow& state) {
    const Preview& p = *state.preview;
    const float pw = pw_of(p), ph = ph_of(p);
    return std::visit(
        Overloaded{
            [&](const SelectionOption& o) -> std::expected<Action, std::string> {
                const PixelSelection s = pixel_selection(o);
                // A selection covering the whole picture would crop nothing, so it is refused.
                if (float(s.w) >= pw && float(s.h) >= ph) {
                    return Refusal("Drag on the picture or pick a ratio to choose an area");
                }
                // min and max order the corners, so a rectangle dragged past itself still gives
                // left-top before right-bottom.
                return Action::CropRegion{Region{
                    millionths(std::min(o.x0, o.x1) / pw), millionths(std::min(o.y0, o.y1) / ph),
                    millionths(std::max(o.x0, o.x1) / pw), millionths(std::max(o.y0, o.y1) / ph)}};
            },
            [&](const SizeOption& o) -> std::expected<Action, std::string> {
                if (o.width < 1 || o.width > 30000 || o.height < 1 || o.height > 30000) {
                    return Refusal("Width and height must be between 1 and 30000 px");
                }
                // A quick percent comes first, then keep ratio fits inside the size, else the
                // exact size is used.
                if (o.percent) return Action::Resize{ResizeMode::Percent{*o.percent}};
                if (o.keep_ratio) return Action::Resize{ResizeMode::Fit{o.width, o.height}};
                return Action::Resize{ResizeMode::Exact{o.width, o.height}};
            },
            [&](const QualityOption& o) -> std::expected<Action, std::string> {
                if (!o.by_size) return Action::Compress{CompressTarget::Quality{o.quality}};
                if (o.kb <= 4) return Refusal("Use at least 5 KB");
                return Action::Compress{CompressTarget::UnderKb{o.kb}};
            },
            [&](const AngleOption& o) -> std::expected<Action, std::string> {
                if (o.tenths == 0) return Refusal("Choose an angle other than 0\u00b0");
                if (o.fill) return Action::Rotate{RotateMode::Fill{o.tenths}};
                return Action::Rotate{RotateMode::Tenths{o.tenths}};
            },
            [&](const PagesOption& o) -> std::expected<Action, std::string> {
                auto ranges = parse_page_ranges(o.text, o.one_file);
                if (!ranges) return Refusal(std::move(ranges.error()));
                // The resolved lists only check the ranges against the page count; the action
                // carries the parsed ranges.
                if (auto lists = resolve_page_ranges(*ranges, o.page_count); !lists) {
                    return Refusal(std::move(lists.error()));
                }
                return Action::PdfPages{*ranges};
            },
            [&](const TargetSizeOption& o) -> std::expected<Action, std::string> {
                if (!o.media) return Refusal("Still reading the video");
                // The planner would read 0 as 1 MB; the status line already refuses it.
                if (o.mb == 0) return Refusal("Enter a size in MB");
                const Action action = Action::Video{VideoOp::UnderMb{o.mb}};
                // The plan only serves to refuse a target it rejects; its result is discarded.
                if (auto plan = media_plan(action, *o.media); !plan) {
                    return Refusal(std::move(plan.error()));
                }
                return action;
            },
            [&](const SpanOption&) -> std::expected<Action, std::string> {
                auto span = parse_trim(state);
                if (!span) return Refusal(std::move(span.error()));
                // Times are clamped to the largest 32-bit value before narrowing.
                constexpr std::uint64_t MAX = 4294967295u;
                return Action::Video{
                    VideoOp::Trim{static_cast<std::uint32_t>(std::min(span->start_ms, MAX)),
                                  static_cast<std::uint32_t>(std::min(span->end_ms, MAX))}};
            },
        },
        state.option);
}

}  // namespace

// Any refusal, or a missing preview, becomes the status and the window repaints instead of
// running.
Outcome apply_settings(CustomWindow& state) {
    if (!state.preview) {
        state.status = state.preview_error.value_or("Still loading the preview");
        return outcome::Repaint{};
    }
    auto action = action_of(state);
    if (!action) {
        state.status = std::move(action.error());
        return outcome::Repaint{};
    }
    return outcome::Run{JobRequest{state.files, std::make_unique<Action>(std::move(*action))}};
}

}  // namespace tamrik::custom
