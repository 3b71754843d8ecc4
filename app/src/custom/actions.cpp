/*
 * Turns presses on the settings panel and drags on the preview into changes to the window's active
 * option, a variant that holds one tool's settings. act_on_press sends chip, toggle, apply and
 * cancel hits to their handlers. chip and toggle edit the option and then rewrite every edit
 * control through fill_edits, so the typed fields keep up. Crop drags convert window points to
 * picture pixels through crop_mapping: start_crop_drag records the grabbed handle and the
 * rectangle at press time, and each drag_crop rebuilds the selection from that snapshot.
 */
#include <algorithm>
#include <cmath>

#include "custom/settings.hpp"
#include "custom/settings_internal.hpp"
#include "tamrik/core/texts.hpp"

namespace tamrik::custom {

using namespace detail;

// Adds a chip's step to an angle in tenths of a degree and wraps the sum into -1800..1800, keeping
// +180° as 1800 instead of turning it into -1800. A step of 0 resets the angle. For example, a sum
// of 1850 gives m = 50 and returns -1750, while a sum of exactly 1800 gives m = 0 and returns
// 1800.
std::int32_t adjust_tenths(std::int32_t tenths, std::size_t option) {
    if (option >= ADJUST_TENTHS.size()) return tenths;
    if (ADJUST_TENTHS[option] == 0) return 0;
    const std::int64_t sum = std::int64_t{tenths} + ADJUST_TENTHS[option];
    // The first % can be negative for negative sums, so adding 3600 and taking % again brings m
    // into 0..3599.
    const std::int64_t m = ((sum + 1800) % 3600 + 3600) % 3600;
    if (m == 0 && sum > 0) return 1800;
    return static_cast<std::int32_t>(m - 1800);
}

namespace {

// Applies chip number option of panel row row to whichever option is active. A row the option
// lacks, or an index past its table, changes nothing.
void chip(CustomWindow& state, EditControls& edits, std::size_t row, std::size_t option) {
    const Preview* p = state.preview ? &*state.preview : nullptr;
    std::visit(Overloaded{
                   [&](SelectionOption& o) {
                       // A chosen aspect re-centres the selection only when that ratio locks and a
                       // preview supplies the picture size. A free choice keeps the current
                       // rectangle.
                       if (row != 0 || option >= ASPECT_CHOICES.size()) return;
                       o.aspect = option;
                       if (!p) return;
                       const float pw = pw_of(*p), ph = ph_of(*p);
                       if (const auto r = locked_ratio(option, pw, ph)) {
                           const SelectionRect c = centred_ratio_rect(*r, pw, ph);
                           o.x0 = c.x0, o.y0 = c.y0, o.x1 = c.x1, o.y1 = c.y1;
                       }
                   },
                   [&](SizeOption& o) {
                       if (row != 1 || option >= QUICK_PERCENTS.size() || !p) return;
                       const std::uint16_t percent = QUICK_PERCENTS[option];
                       // Both sides come from the preview size and are never below 1 px. The
                       // percent is kept so the result line and the job use it.
                       o.width = to_u32(std::max(pw_of(*p) * float(percent) / 100, 1.0f));
                       o.height = to_u32(std::max(ph_of(*p) * float(percent) / 100, 1.0f));
                       o.percent = percent;
                       o.keep_ratio = true;
                   },
                   [&](QualityOption& o) {
                       if (row != 0) return;
                       o.by_size = option == 1;
                       // This switch swaps the second row between a slider and a field, so the
                       // layout and edit controls must be rebuilt.
                       relayout(state, edits);
                   },
                   [&](AngleOption& o) {
                       if (row == 1) o.tenths = adjust_tenths(o.tenths, option);
                       if (row == 2) o.fill = option == 1;
                   },
                   [&](PagesOption& o) {
                       if (row == 1) o.one_file = option == 0;
                   },
                   [&](TargetSizeOption& o) {
                       if (row == 1 && option < SIZE_LIMITS.size()) o.mb = SIZE_LIMITS[option].mb;
                   },
                   [&](SpanOption& o) {
                       if (row != 1 || option >= TRIM_QUICK.size() || !o.media) return;
                       const std::uint64_t d = o.media->duration_ms;
                       const std::uint64_t q = std::uint64_t{TRIM_QUICK[option].seconds} * 1000;
                       // The first two quick choices keep that much from the start, cut to the
                       // clip length. The others keep that much from the end, starting at 0 when
                       // the clip is shorter.
                       if (option < 2) {
                           o.start = "0:00";
                           o.end = format_duration(std::min(d, q));
                       } else {
                           o.start = format_duration(q > d ? 0 : d - q);
                           o.end = format_duration(d);
                       }
                   },
               },
               state.option);
    fill_edits(state, edits);
}

// Only the resize keep-ratio toggle exists. Turning it on derives the height from the width: a
// width of 400 on an 800 × 600 preview gives a height of 300.
void toggle(CustomWindow& state, EditControls& edits, std::size_t row) {
    if (auto* o = std::get_if<SizeOption>(&state.option); o && row == 0) {
        o->keep_ratio = !o->keep_ratio;
        if (o->keep_ratio && state.preview) {
            o->height = std::max(
                round_u32(float(o->width) * ph_of(*state.preview) / pw_of(*state.preview)), 1u);
        }
    }
    fill_edits(state, edits);
}

}  // namespace

Outcome act_on_press(CustomWindow& state, EditControls& edits, const PanelHit& hit) {
    // Any press clears the last error so the status line shows the result text again.
    state.status.reset();
    switch (hit.kind) {
        case PanelHit::Kind::Chip:
            chip(state, edits, hit.row, hit.option);
            break;
        case PanelHit::Kind::Toggle:
            toggle(state, edits, hit.row);
            break;
        case PanelHit::Kind::Apply:
            return apply_settings(state);
        case PanelHit::Kind::Cancel:
            return outcome::Close{};
        case PanelHit::Kind::Slider:
        case PanelHit::Kind::PreviewArea:
            break;
    }
    return outcome::Repaint{};
}

// Fits the picture, centred and keeping its aspect, inside the preview box inset by 14 scaled
// pixels. For an inner box of 400 × 300 and an 800 × 400 picture, f = 0.5, so the picture is drawn
// at 400 × 200, 50 px below the inset top.
std::optional<CropMapping> crop_mapping(const CustomWindow& state) {
    if (!state.preview) return std::nullopt;
    const float s = state.layout.scale;
    const Rect box = state.layout.preview_box();
    const float bx = box.x + 14 * s, by = box.y + 14 * s;
    const float bw = std::max(box.w - 28 * s, 1.0f), bh = std::max(box.h - 28 * s, 1.0f);
    const float pw = pw_of(*state.preview), ph = ph_of(*state.preview);
    CropMapping m{bx, by, bw, bh, pw, ph, 0};
    if (pw != 0 && ph != 0) {
        const float f = std::min(bw / pw, bh / ph);
        m.drawn_w = pw * f;
        m.drawn_h = ph * f;
        m.origin_x = bx + (bw - m.drawn_w) / 2;
        m.origin_y = by + (bh - m.drawn_h) / 2;
    }
    // The grab reach is 12 scaled screen pixels in picture pixels: in the example at scale 1, 12 ×
    // 800 / 400 = 24.
    m.tolerance = 12 * s * pw / m.drawn_w;
    return m;
}

// Vertical edges are tested before horizontal ones, and left before right, so on a selection
// narrower than 2t a point near both sides takes the left edge. A corner needs nearness to one
// vertical and one horizontal edge.
CropHandle handle_at(const SelectionOption& sel, float px, float py, float t) {
    const bool in_x = sel.x0 - t <= px && px <= sel.x1 + t;
    const bool in_y = sel.y0 - t <= py && py <= sel.y1 + t;
    const bool left = std::abs(px - sel.x0) <= t, right = std::abs(px - sel.x1) <= t;
    const bool top = std::abs(py - sel.y0) <= t, bottom = std::abs(py - sel.y1) <= t;
    if (left && in_y) {
        if (top && in_x) return CropHandle::TopLeftCorner;
        if (bottom && in_x) return CropHandle::BottomLeftCorner;
        return CropHandle::LeftEdge;
    }
    if (right && in_y) {
        if (top && in_x) return CropHandle::TopRightCorner;
        if (bottom && in_x) return CropHandle::BottomRightCorner;
        return CropHandle::RightEdge;
    }
    if (top && in_x) return CropHandle::TopEdge;
    if (bottom && in_x) return CropHandle::BottomEdge;
    if (sel.x0 < px && px < sel.x1 && sel.y0 < py && py < sel.y1) return CropHandle::Inside;
    return CropHandle::Outside;
}

// Measuring each move from the press point and start rectangle keeps drag errors from adding up
// step by step.
std::optional<CropDrag> start_crop_drag(const CustomWindow& state, float x, float y) {
    const auto* sel = std::get_if<SelectionOption>(&state.option);
    const auto mapping = crop_mapping(state);
    if (!sel || !mapping) return std::nullopt;
    const auto [px, py] = mapping->picture_point(x, y);
    return CropDrag{handle_at(*sel, px, py, mapping->tolerance), px, py,
                    SelectionRect{sel->x0, sel->y0, sel->x1, sel->y1}};
}

void drag_crop(CustomWindow& state, EditControls& edits, const CropDrag& drag, float x, float y) {
    auto* sel = std::get_if<SelectionOption>(&state.option);
    const auto mapping = crop_mapping(state);
    if (!sel || !mapping) return;
    const auto [qx, qy] = mapping->picture_point(x, y);
    const std::optional<float> r = locked_ratio(sel->aspect, mapping->pw, mapping->ph);
    const SelectionRect next =
        drag_selection(drag.start_rect, drag.handle, drag.start_x, drag.start_y, qx, qy,
                       r.has_value(), r.value_or(0), mapping->pw, mapping->ph);
    sel->x0 = next.x0, sel->y0 = next.y0, sel->x1 = next.x1, sel->y1 = next.y1;
    state.status.reset();
    fill_edits(state, edits);
}

}  // namespace tamrik::custom
