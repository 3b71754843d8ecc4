/*
 * Describes the settings panel from the window state: title, subtitle, rows of controls, preview
 * mode and status line. rows_of gives each option's rows in the order the press and edit handlers
 * number them. status_line picks a stored error, the preview error, a loading note or a result
 * line for the active option, in that order. relayout turns the description into a layout and
 * places the edit controls. fit_to_monitor shrinks the preview when the window is taller than the
 * work area.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "custom/settings.hpp"
#include "custom/settings_internal.hpp"
#include "tamrik/core/media_plan.hpp"
#include "tamrik/core/page_ranges.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/texts.hpp"

namespace tamrik::custom {

using namespace detail;

// Bytes under 1024 show exactly, kilobytes round to the nearest whole one, and larger sizes show
// megabytes to one decimal: 1536 gives (1536 + 512) / 1024 = 2 KB.
std::string size_text(std::uint64_t n) {
    if (n < 1024) return fmt::format("{} bytes", n);
    if (n < 1048576) return fmt::format("{} KB", (n + 512) / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576.0);
}

namespace {

// A line of the status: its text and whether it reports an error.
struct Line {
    std::string text;
    bool error = false;
};

std::string file_name(const std::filesystem::path& path) { return display_text(path.filename()); }

// Heights are in unscaled units; fit_to_monitor may lower them through preview_height_override.
float tool_preview_height(CustomTool tool) {
    switch (tool) {
        case CustomTool::Crop:
            return 280;
        case CustomTool::PdfSplit:
        case CustomTool::Trim:
            return 260;
        case CustomTool::VideoCompress:
            return 240;
        case CustomTool::Rotate:
            return 230;
        default:
            return 210;
    }
}

std::vector<std::string> labels(auto const& table) {
    std::vector<std::string> out;
    for (const auto& entry : table) out.emplace_back(entry.label);
    return out;
}

// Row and chip order must match the numbers chip, toggle and edit_texts use. For example, the
// quality row 0 chips are "Quality" then "File size", and chip sets by_size for option 1.
std::vector<PanelRow> rows_of(const CustomWindow& state) {
    return std::visit(
        Overloaded{
            [](const QualityOption& o) -> std::vector<PanelRow> {
                // The second row is a slider or a KB field, which is why switching modes calls
                // relayout.
                PanelRow second =
                    o.by_size
                        ? PanelRow{FieldRow{"Largest file size", {{"Max", "KB"}}, {}}}
                        : PanelRow{SliderRow{"JPG quality", {"", "%"}, 1, 100, float(o.quality)}};
                return {ChipRow{"Compress by", {"Quality", "File size"}, o.by_size ? 1u : 0u},
                        std::move(second)};
            },
            [](const SizeOption& o) -> std::vector<PanelRow> {
                std::vector<std::string> quick;
                std::optional<std::size_t> selected;
                for (std::size_t i = 0; i < QUICK_PERCENTS.size(); ++i) {
                    quick.push_back(fmt::format("{}%", QUICK_PERCENTS[i]));
                    // A quick chip shows as selected only while its percent is still stored;
                    // typing a size clears it.
                    if (o.percent == QUICK_PERCENTS[i]) selected = i;
                }
                return {
                    FieldRow{
                        "New size", {{"W", "px"}, {"H", "px"}}, Toggle{"Keep ratio", o.keep_ratio}},
                    ChipRow{"Quick sizes", std::move(quick), selected}};
            },
            [](const SelectionOption& o) -> std::vector<PanelRow> {
                return {ChipRow{"Aspect ratio", labels(ASPECT_CHOICES), o.aspect},
                        FieldRow{"Selection \u00b7 drag on the picture, or type",
                                 {{"X", "px"}, {"Y", "px"}, {"W", "px"}, {"H", "px"}},
                                 {}}};
            },
            [](const AngleOption& o) -> std::vector<PanelRow> {
                std::vector<std::string> adjust(ADJUST_CHIPS.begin(), ADJUST_CHIPS.end());
                return {
                    SliderRow{"Angle, clockwise", {"", "\u00b0"}, -180, 180, float(o.tenths) / 10},
                    ChipRow{"Adjust", std::move(adjust), std::nullopt},
                    ChipRow{"Corners", {"Keep whole picture", "Crop to fill"}, o.fill ? 1u : 0u}};
            },
            [](const PagesOption& o) -> std::vector<PanelRow> {
                return {FieldRow{"Pages \u00b7 for example 1-3, 5, 8-", {{}}, {}},
                        ChipRow{"Save as", {"One PDF", "One PDF per range"}, o.one_file ? 0u : 1u}};
            },
            [](const TargetSizeOption&) -> std::vector<PanelRow> {
                return {FieldRow{"Largest file size", {{"Max", "MB"}}, {}},
                        ChipRow{"Common limits", labels(SIZE_LIMITS), std::nullopt}};
            },
            [](const SpanOption&) -> std::vector<PanelRow> {
                return {FieldRow{"Keep from, to (seconds, or minutes:seconds like 1:30)",
                                 {{"Start", ""}, {"End", ""}},
                                 {}},
                        ChipRow{"Quick", labels(TRIM_QUICK), std::nullopt}};
            },
        },
        state.option);
}

// The part of the turned picture that a crop to fill keeps, as a fraction of each side.
float fill_scale(const AngleOption& o, float pw, float ph) {
    // The turned picture's bounding box is pw·c + ph·s by pw·s + ph·c, and the smaller side ratio,
    // capped at 1, is kept. A 100 × 100 picture at 45° has a box about 141.4 wide, giving about
    // 0.707.
    const float theta = (float(o.tenths) / 10) * 0.017453292f;
    const float c = std::abs(std::cos(theta)), s = std::abs(std::sin(theta));
    return std::min({pw / (pw * c + ph * s), ph / (pw * s + ph * c), 1.0f});
}

Line crop_line(const CustomWindow& state, const SelectionOption& o) {
    const PixelSelection sel = pixel_selection(o);
    // With several files, the pixel size is that of the previewed image; the same relative area is
    // cut from each.
    if (state.files.size() > 1) {
        return {fmt::format("Result: {} \u00d7 {} px here \u00b7 the same area from each image",
                            sel.w, sel.h)};
    }
    return {fmt::format("Result: {} \u00d7 {} px", sel.w, sel.h)};
}

Line resize_line(const CustomWindow& state, const SizeOption& o, float pw, float ph) {
    // Same bounds as action_of, so the refusal shows before apply.
    if (o.width < 1 || o.width > 30000 || o.height < 1 || o.height > 30000) {
        return {"Width and height must be between 1 and 30000 px", true};
    }
    std::uint32_t w = o.width, h = o.height;
    // A quick percent is recomputed from the preview size the same way chip sets it.
    if (o.percent) {
        w = to_u32(std::max(pw * float(*o.percent) / 100, 1.0f));
        h = to_u32(std::max(ph * float(*o.percent) / 100, 1.0f));
    }
    std::string text = fmt::format("Result: {} \u00d7 {} px", w, h);
    if (float(w) > pw || float(h) > ph) text += " \u00b7 enlarged, so it may look soft";
    if (state.files.size() > 1 && !o.percent) {
        text += o.keep_ratio ? " \u00b7 each image fits inside this size"
                             : " \u00b7 every image is stretched to this size";
    }
    return {text};
}

Line compress_line(const Preview& p, const QualityOption& o) {
    if (!o.by_size) {
        // Without samples, the estimate shows as 0 bytes.
        const std::uint64_t estimate = p.samples ? estimate_jpeg_size(*p.samples, o.quality) : 0;
        return {fmt::format("About {} as JPG \u00b7 now {}", size_text(estimate),
                            size_text(p.file_size))};
    }
    if (o.kb == 0) return {"Enter a size in KB", true};
    // A non-empty file already within the limit gets its own note; a file_size of 0 falls through
    // to the general text.
    if (p.file_size >= 1 && p.file_size <= std::uint64_t{o.kb} * 1024) {
        return {fmt::format("Already {} \u00b7 saved as JPG at the best quality under {} KB",
                            size_text(p.file_size), o.kb)};
    }
    return {fmt::format(
        "Best JPG quality under {} KB \u00b7 shrinks the picture only if it has to \u00b7 now {}",
        o.kb, size_text(p.file_size))};
}

// With fill, the size is the picture scaled by fill_scale and truncated. Otherwise it is the
// rounded bounding box, so 90° on 800 × 600 gives 600 × 800.
Line rotate_line(const AngleOption& o, float pw, float ph) {
    if (o.tenths == 0) return {"Drag the slider or type an angle"};
    const float theta = (float(o.tenths) / 10) * 0.017453292f;
    const float c = std::abs(std::cos(theta)), s = std::abs(std::sin(theta));
    if (o.fill) {
        const float k = fill_scale(o, pw, ph);
        return {fmt::format("Result: {} \u00d7 {} px \u00b7 empty corners cropped away",
                            to_u32(pw * k), to_u32(ph * k))};
    }
    const std::uint32_t w = std::max(round_u32(c * pw + s * ph), 1u);
    const std::uint32_t h = std::max(round_u32(s * pw + c * ph), 1u);
    return {fmt::format(
        "Result: {} \u00d7 {} px{}", w, h,
        o.tenths % 900 == 0 ? "" : " \u00b7 new corners are transparent (white in a JPG)")};
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

Line pages_line(const PagesOption& o) {
    if (trimmed(o.text).empty()) {
        return {"Type the pages to keep. Ranges can run backwards, like 9-7"};
    }
    const auto ranges = parse_page_ranges(o.text, o.one_file);
    if (!ranges) return {ranges.error(), true};
    const auto lists = resolve_page_ranges(*ranges, o.page_count);
    if (!lists) return {lists.error(), true};
    // One PDF counts the pages across all lists; otherwise each list becomes its own PDF.
    if (o.one_file) {
        std::size_t total = 0;
        for (const auto& list : *lists) total += list.size();
        return {fmt::format("Result: one PDF with {} page{}", total, total == 1 ? "" : "s")};
    }
    return {fmt::format("Result: {} PDFs in a new folder", lists->size())};
}

Line video_line(const TargetSizeOption& o) {
    if (!o.media) return {"Reading the video\u2026"};
    if (o.mb == 0) return {"Enter a size in MB", true};
    // Runs the same plan apply checks, to show the expected size and bitrate; a plan without video
    // settings shows default values.
    const auto plan = media_plan(Action::Video{VideoOp::UnderMb{o.mb}}, *o.media);
    if (!plan) return {plan.error(), true};
    const VideoSettings v = plan->video.value_or(VideoSettings{});
    return {fmt::format("Result: about {} \u00d7 {} at {:.1f} Mbit/s \u00b7 under {} MB{}", v.width,
                        v.height, static_cast<double>(v.bitrate) / 1000000.0, o.mb,
                        plan->audio ? "" : " \u00b7 no sound track")};
}

Line trim_line(const CustomWindow& state) {
    const auto span = parse_trim(state);
    if (!span) return {span.error(), true};
    return {fmt::format("Result: {} long, from {} to {} of {}",
                        format_duration(span->end_ms - span->start_ms),
                        format_duration(span->start_ms), format_duration(span->end_ms),
                        format_duration(span->duration_ms))};
}

// Requires a preview; status_line calls this only once one exists.
Line result_line(const CustomWindow& state) {
    const Preview& p = *state.preview;
    const float pw = pw_of(p), ph = ph_of(p);
    return std::visit(Overloaded{
                          [&](const SelectionOption& o) { return crop_line(state, o); },
                          [&](const SizeOption& o) { return resize_line(state, o, pw, ph); },
                          [&](const QualityOption& o) { return compress_line(p, o); },
                          [&](const AngleOption& o) { return rotate_line(o, pw, ph); },
                          [&](const PagesOption& o) { return pages_line(o); },
                          [&](const TargetSizeOption& o) { return video_line(o); },
                          [&](const SpanOption&) { return trim_line(state); },
                      },
                      state.option);
}

Line status_line(const CustomWindow& state) {
    if (state.status) return {*state.status, true};
    if (state.preview_error) return {*state.preview_error, true};
    if (!state.preview) return {"Loading the preview\u2026"};
    return result_line(state);
}

}  // namespace

PanelSpec build_panel(const CustomWindow& state) {
    // The verb heads both the title and the apply button. With several files, the title counts
    // them and the subtitle names the first, whose preview is shown.
    const std::string_view verb = TOOL_TITLES[static_cast<std::size_t>(state.tool)];
    const std::string first = state.files.empty() ? std::string() : file_name(state.files[0]);
    PanelSpec spec;
    spec.title = state.files.size() > 1 ? fmt::format("{} {} images", verb, state.files.size())
                                        : fmt::format("{} {}", verb, first);

    const Preview* p = state.preview ? &*state.preview : nullptr;
    std::string info = p ? fmt::format("{} \u00d7 {} px \u00b7 {}", p->size[0], p->size[1],
                                       size_text(p->file_size))
                         : std::string("Reading the image\u2026");
    if (state.files.size() > 1) {
        info += fmt::format(" \u00b7 showing {}, settings apply to all", first);
    }
    spec.subtitle = std::move(info);
    // For a PDF with a known page count, the subtitle shows pages and file size instead, noting
    // the first page when its picture loaded.
    if (const auto* pages = std::get_if<PagesOption>(&state.option);
        pages && pages->page_count > 0) {
        const bool shown = p && p->picture_error.empty();
        spec.subtitle = fmt::format("{} page{} \u00b7 {}{}", pages->page_count,
                                    pages->page_count == 1 ? "" : "s",
                                    size_text(p ? p->file_size : 0),
                                    shown ? " \u00b7 first page shown" : "");
    }
    spec.placeholder = state.preview_error.value_or(
        p && !p->picture_error.empty() ? p->picture_error : "Loading preview\u2026");
    spec.rows = rows_of(state);

    // spec.preview points into state.preview, so the spec must not be used after the preview
    // changes.
    if (p && p->picture_error.empty()) spec.preview = &p->picture;
    if (const auto* sel = std::get_if<SelectionOption>(&state.option); sel && p) {
        spec.preview_mode = CropView{sel->x0,
                                     sel->y0,
                                     sel->x1,
                                     sel->y1,
                                     pw_of(*p),
                                     ph_of(*p),
                                     std::holds_alternative<CropDrag>(state.drag)};
    } else if (const auto* angle = std::get_if<AngleOption>(&state.option)) {
        // Without a preview, the rotate view uses a fill scale of 1.
        spec.preview_mode =
            RotateView{float(angle->tenths) / 10,
                       p ? fill_scale(*angle, pw_of(*p), ph_of(*p)) : 1.0f, angle->fill};
    }
    spec.preview_height = tool_preview_height(state.tool);
    if (state.preview_height_override) {
        spec.preview_height = std::min(spec.preview_height, *state.preview_height_override);
    }

    spec.hover = state.hover;
    // The pressed control is the held button or the slider of the row being dragged.
    if (const auto* press = std::get_if<Press>(&state.drag)) {
        spec.pressed = press->hit;
    } else if (const auto* slider = std::get_if<SliderDrag>(&state.drag)) {
        spec.pressed = PanelHit::slider(slider->row);
    }
    spec.apply_label = std::string(verb);
    Line status = status_line(state);
    spec.status = std::move(status.text);
    spec.status_is_error = status.error;
    return spec;
}

// Needed whenever the rows change, so the layout and the edit controls match the new description.
void relayout(CustomWindow& state, EditControls& edits) {
    state.layout = layout_panel(build_panel(state), state.scale);
    place_edits(state, edits);
}

// Example: a work area 900 high and a window 1000 high give an excess of 100. At scale 2 with a
// preview height of 280, the override is 280 − 50 − 4 = 226, never below 110. The returned height
// is still capped at the work area.
std::pair<int, int> fit_to_monitor(CustomWindow& state, EditControls& edits, int work_top,
                                   int work_bottom, std::uint32_t dpi, int width, int height,
                                   const OuterSize& outer_size) {
    const long long available = static_cast<long long>(work_bottom) - work_top;
    const long long excess = static_cast<long long>(height) - available;
    // A window that fits keeps its size and sets no override.
    if (excess <= 0) return {width, height};
    const float p = build_panel(state).preview_height;
    state.preview_height_override = std::max(p - float(excess) / state.scale - 4, 110.0f);
    relayout(state, edits);
    const auto [w, h] = outer_size(state.layout.width, state.layout.height, dpi);
    return {w, static_cast<int>(std::min<long long>(h, available))};
}

}  // namespace tamrik::custom
