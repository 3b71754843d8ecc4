/*
 * Places every part of an editing panel that is 600 units wide and scaled by a clamped factor s.
 * layout_panel stacks a 66-unit header, the preview, then one 70-unit band for each row (chips,
 * fields with an optional toggle, or a slider with its value field), and below them the status
 * line, a footer rule and the Cancel and Apply buttons. It also collects one edit-control
 * rectangle for each field, in row order. panel_hit tests a point against the same rectangles,
 * where the first match wins, and slider_value turns an x inside a slider's track into a value.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "tamrik/core/model.hpp"
#include "tamrik/wheel/panel.hpp"

namespace tamrik {

namespace {

// NaN, zero and negative values give 0, and anything at or above the 32-bit maximum is held at
// that maximum; for s = 1.25, 600 s gives 750.
std::uint32_t saturated_ceil(float v) {
    const double c = std::ceil(double(v));
    if (!(c > 0)) return 0;
    if (c >= double(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(c);
}

// Where the window's EDIT control goes inside a field box: clear of the affixes, 20 s high.
Rect edit_rect(const Rect& box, const FieldSpec& field, float s) {
    // Room of 34 s is left on a side that shows a prefix or suffix, and 12 s otherwise.
    const float left = field.prefix.empty() ? 12 * s : 34 * s;
    const float right = field.suffix.empty() ? 12 * s : 34 * s;
    return {box.x + left, box.y + 8 * s, std::max(box.w - left - right, 10 * s), 20 * s};
}

// Equal boxes of `count` side by side across `total`, `gap` apart, from x0.
std::vector<Rect> share(float x0, float y, float total, std::size_t count, float gap, float h) {
    // Treating a count of 0 as 1 avoids dividing by zero; the loop then adds no boxes. For three
    // boxes over 556 with a gap of 6, each box is (556 − 12) / 3 ≈ 181.3 wide.
    const std::size_t n = std::max<std::size_t>(count, 1);
    const float w = (total - float(n - 1) * gap) / float(n);
    std::vector<Rect> boxes;
    for (std::size_t i = 0; i < count; ++i) boxes.push_back({x0 + float(i) * (w + gap), y, w, h});
    return boxes;
}

}  // namespace

PanelLayout layout_panel(const PanelSpec& spec, float scale) {
    const float s = std::clamp(scale, 0.5f, 4.0f);
    PanelLayout out;
    out.scale = s;
    out.width = saturated_ceil(600 * s);
    out.content_x = 22 * s;
    out.content_width = 556 * s;
    out.header_height = 66 * s;
    out.preview_height = spec.preview_height * s;

    const float x0 = 22 * s, cw = 556 * s, h = 36 * s;
    // The first row starts 18 s below the header plus the preview.
    float cursor = 66 * s + out.preview_height + 18 * s;
    for (const PanelRow& row : spec.rows) {
        RowLayout r;
        r.label_y = cursor + 8 * s;
        // Within each 70 s band the label sits 8 s down and the controls 20 s down, 36 s high.
        const float d = cursor + 20 * s;
        std::visit(
            Overloaded{
                [&](const ChipRow& c) { r.chips = share(x0, d, cw, c.options.size(), 6 * s, h); },
                [&](const FieldRow& f) {
                    float shared = cw;
                    if (f.toggle) {
                        // The toggle takes the rightmost 132 s; the fields share what is left,
                        // minus a 10 s gap.
                        r.toggle = Rect{x0 + cw - 132 * s, d, 132 * s, h};
                        shared = cw - 142 * s;
                    }
                    r.fields = share(x0, d, shared, f.fields.size(), 10 * s, h);
                    for (std::size_t i = 0; i < f.fields.size(); ++i) {
                        // One edit rectangle is pushed for each field, so `edits` lists all
                        // fields, row by row, in order.
                        out.edits.push_back(edit_rect(r.fields[i], f.fields[i], s));
                    }
                },
                [&](const SliderRow& sl) {
                    r.fields = {Rect{x0 + cw - 116 * s, d, 116 * s, h}};
                    // The track ends at x0 + cw − 140 s, which leaves 24 s before the value field
                    // at x0 + cw − 116 s.
                    r.slider = Rect{x0 + 10 * s, d, cw - 116 * s - 34 * s, h};
                    out.edits.push_back(edit_rect(r.fields[0], sl.field, s));
                },
            },
            row);
        out.rows.push_back(std::move(r));
        cursor += 70 * s;
    }
    out.status_y = cursor + 11 * s;
    out.footer_y = cursor + 30 * s;
    const float buttons_y = out.footer_y + 14 * s;
    out.apply = {600 * s - 22 * s - 128 * s, buttons_y, 128 * s, 38 * s};
    // Cancel sits 10 s to the left of Apply, whose right edge is 22 s in from the panel's right
    // side.
    out.cancel = {out.apply.x - 10 * s - 100 * s, buttons_y, 100 * s, 38 * s};
    // The panel ends 66 s below the footer rule: 14 s above the buttons, 38 s of button and 14 s
    // below.
    out.height = saturated_ceil(out.footer_y + 66 * s);
    return out;
}

std::optional<PanelHit> panel_hit(const PanelLayout& layout, float x, float y) {
    if (layout.apply.contains(x, y)) return PanelHit::apply();
    if (layout.cancel.contains(x, y)) return PanelHit::cancel();
    // A slider's hit area reaches 12 s past each end of the track, so a knob sitting at either end
    // can still be grabbed.
    const float reach = 12 * layout.scale;
    for (std::size_t r = 0; r < layout.rows.size(); ++r) {
        const RowLayout& row = layout.rows[r];
        for (std::size_t i = 0; i < row.chips.size(); ++i) {
            if (row.chips[i].contains(x, y)) return PanelHit::chip(r, i);
        }
        if (row.toggle && row.toggle->contains(x, y)) return PanelHit::toggle(r);
        if (row.slider) {
            const Rect& b = *row.slider;
            if (x >= b.x - reach && x < b.x + b.w + reach && y >= b.y && y < b.y + b.h) {
                return PanelHit::slider(r);
            }
        }
    }
    if (layout.preview_box().contains(x, y)) return PanelHit::preview_area();
    return std::nullopt;
}

float slider_value(const PanelLayout& layout, std::size_t row, float x, float lo, float hi) {
    if (row >= layout.rows.size() || !layout.rows[row].slider) return lo;
    const Rect& b = *layout.rows[row].slider;
    // The fraction across the track is clamped to 0–1. With lo = −45 and hi = 45, a point a
    // quarter of the way along gives −22.5; a missing row or slider gives lo.
    return lo + (hi - lo) * std::clamp((x - b.x) / b.w, 0.0f, 1.0f);
}

}  // namespace tamrik
