/*
 * Builds the starting state of a tool's settings window and updates it when the preview arrives.
 * make_custom_window takes the tool's initial option, moves the inputs into a CustomWindow and
 * lays out its panel at once, so the edit rectangles exist before place_edits moves the controls
 * onto them. take_preview stores the preview first and then derives option values from it. It ends
 * with fill_edits so that the controls show those values.
 */
#include "custom/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "custom/settings_internal.hpp"
#include "tamrik/core/texts.hpp"

namespace tamrik::custom {

using namespace detail;

std::optional<CustomOption> initial_option(CustomTool tool) {
    switch (tool) {
        case CustomTool::Compress:
            return QualityOption{};
        case CustomTool::Resize:
            return SizeOption{};
        case CustomTool::Crop:
            return SelectionOption{};
        case CustomTool::Rotate:
            return AngleOption{};
        case CustomTool::PdfSplit:
            return PagesOption{};
        case CustomTool::VideoCompress:
            return TargetSizeOption{};
        case CustomTool::Trim:
            return SpanOption{};
        case CustomTool::PdfCompress:
        case CustomTool::PdfRotate:
        case CustomTool::VideoSplit:
            // Falling out of the switch gives nullopt, as any value not listed here would.
            break;
    }
    return std::nullopt;
}

std::optional<float> locked_ratio(std::size_t aspect, float pw, float ph) {
    // An index past the table gives none instead of reading beyond it.
    if (aspect >= ASPECT_CHOICES.size()) return std::nullopt;
    const AspectChoice& choice = ASPECT_CHOICES[aspect];
    if (choice.ratio) return choice.ratio->w / choice.ratio->h;
    // "Original" has no ratio of its own, so it is matched by its label; a 1200 × 800 picture
    // gives 1.5.
    if (choice.label == "Original") return pw / ph;
    return std::nullopt;
}

std::optional<CustomWindow> make_custom_window(CustomTool tool,
                                               std::vector<std::filesystem::path> files,
                                               float scale, const Palette& palette,
                                               std::uint64_t request_id) {
    std::optional<CustomOption> option = initial_option(tool);
    if (!option) return std::nullopt;
    CustomWindow state;
    state.tool = tool;
    state.files = std::move(files);
    state.option = std::move(*option);
    state.palette = palette;
    state.request_id = request_id;
    state.scale = scale;
    // build_panel reads the option and the other fields set above, so the layout has to come last.
    state.layout = layout_panel(build_panel(state), scale);
    return state;
}

namespace {

// Rounded half away from zero and saturated into the i32 range; NaN gives 0.
int placed(float v) { return to_i32(std::round(v)); }

}  // namespace

void place_edits(const CustomWindow& state, EditControls& edits) {
    // Taking the smaller count keeps both the control index and the rectangle index in range.
    const std::size_t n = std::min(edits.count(), state.layout.edits.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& r = state.layout.edits[i];
        edits.move(i, placed(r.x), placed(r.y), placed(r.w), placed(r.h));
    }
}

void take_preview(CustomWindow& state, EditControls& edits, Preview preview) {
    state.preview = std::move(preview);
    // p refers into state.preview, which is not replaced while the visitor runs.
    const Preview& p = *state.preview;
    std::visit(
        Overloaded{
            [&](SelectionOption& o) { o.x0 = 0, o.y0 = 0, o.x1 = pw_of(p), o.y1 = ph_of(p); },
            [&](SizeOption& o) {
                o.width = p.size[0];
                o.height = p.size[1];
            },
            [&](QualityOption& o) {
                // Half the file's size in KB, at least 20, in steps of 50 above 100.
                std::uint64_t kb = std::max<std::uint64_t>(p.file_size / 2048, 20);
                if (kb > 100) kb -= kb % 50;
                o.kb = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(kb, std::numeric_limits<std::uint32_t>::max()));
            },
            [&](PagesOption& o) { o.page_count = p.size[0]; },
            [&](TargetSizeOption& o) { o.media = p.media; },
            [&](SpanOption& o) {
                o.media = p.media;
                // Without probed media, end keeps the text it had.
                if (p.media) o.end = format_duration(p.media->duration_ms);
            },
            [](AngleOption&) {},
        },
        state.option);
    // No skip, so every control is rewritten from the new values.
    fill_edits(state, edits);
}

}  // namespace tamrik::custom
