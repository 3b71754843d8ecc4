/*
 * Paints a whole editing panel from its spec and a layout into a Painter of the layout's size and
 * hands back the finished RGBA canvas. The order is background, title and subtitle, the preview
 * box (a placeholder text, or the picture shown plain, with a crop overlay, or rotated), then each
 * row's label and controls, then the status, the footer rule, the key hint and the Cancel and
 * Apply chips. The hover and pressed hits in the spec are compared with each control's own
 * PanelHit to choose highlight colours. Rows are drawn only up to the shorter of the spec's rows
 * and the layout's rows.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "tamrik/core/model.hpp"
#include "tamrik/wheel/panel.hpp"

namespace tamrik {

namespace {

// The alpha is given on a 0–255 byte scale.
constexpr Rgba white(int alpha) { return Rgba::bytes(255, 255, 255, alpha); }
constexpr Rgba black(int alpha) { return Rgba::bytes(0, 0, 0, alpha); }

struct Fonts {
    // Each role falls back to the other font; when both are null, the text helpers draw nothing.
    const Font* strong;  // semibold role: semibold, else regular
    const Font* plain;   // regular role: regular, else semibold
};

// A text whose left edge is x0 (centred at x0 + min(width, max) / 2).
void draw_left(Painter& p, const Font* font, std::string_view text, float size, float x0, float cy,
               float max_width, Rgba colour) {
    if (!font || text.empty()) return;
    const float w = text_width(*font, text, size);
    // The centre passed is x0 plus half the width shown, capped at max_width; text 80 wide with x0
    // = 22 gets a centre of 62.
    draw_text(p, *font, text, size, x0 + std::min(w, max_width) / 2, cy, max_width, colour);
}

void draw_centred(Painter& p, const Font* font, std::string_view text, float size, const Rect& r,
                  float max_width, Rgba colour) {
    if (!font) return;
    draw_text(p, *font, text, size, r.x + r.w / 2, r.y + r.h / 2, max_width, colour);
}

Path circle(float cx, float cy, float r) { return Path().circle(cx, cy, std::max(r, 0.5f)); }

// The preview box inset by 14 s, at least one pixel each way.
Rect inner_box(const PanelLayout& l) {
    const float s = l.scale;
    const Rect box = l.preview_box();
    return {box.x + 14 * s, box.y + 14 * s, std::max(box.w - 28 * s, 1.0f),
            std::max(box.h - 28 * s, 1.0f)};
}

// `w` × `h` fitted into the box with one factor, centred.
Rect fitted(float w, float h, const Rect& box) {
    // The single factor is the smaller of the two ratios. A 400 × 200 picture in a 300 × 300 box
    // gets k = 0.75, giving 300 × 150 placed 75 down.
    const float k = std::min(box.w / w, box.h / h);
    return {box.x + (box.w - w * k) / 2, box.y + (box.h - h * k) / 2, w * k, h * k};
}

void draw_plain(Painter& p, const Canvas& picture, const Rect& inner) {
    const Rect r = fitted(float(picture.width), float(picture.height), inner);
    // One factor, taken from the width, scales both axes and keeps the aspect ratio.
    p.draw_canvas(picture, r.w / float(picture.width), 0, r.x, r.y);
}

bool usable(const CropView& v) {
    // Crop drawing needs a positive, finite picture size and finite crop edges.
    return v.picture_w > 0 && v.picture_h > 0 && std::isfinite(v.picture_w) &&
           std::isfinite(v.picture_h) && std::isfinite(v.left) && std::isfinite(v.top) &&
           std::isfinite(v.right) && std::isfinite(v.bottom);
}

// L-shaped corners and a tick on the middle of each edge, each arm `a` long.
Path crop_handles(const Rect& s, float a) {
    const float l = s.x, t = s.y, r = s.x + s.w, b = s.y + s.h;
    const float mx = s.x + s.w / 2, my = s.y + s.h / 2;
    Path path;
    path.move_to(l + a, t).line_to(l, t).line_to(l, t + a);
    path.move_to(r - a, t).line_to(r, t).line_to(r, t + a);
    path.move_to(r, b - a).line_to(r, b).line_to(r - a, b);
    path.move_to(l + a, b).line_to(l, b).line_to(l, b - a);
    path.move_to(mx - a / 2, t).line_to(mx + a / 2, t);
    path.move_to(mx - a / 2, b).line_to(mx + a / 2, b);
    path.move_to(l, my - a / 2).line_to(l, my + a / 2);
    path.move_to(r, my - a / 2).line_to(r, my + a / 2);
    return path;
}

void draw_crop(Painter& p, const Canvas& picture, const CropView& v, const Rect& inner, float s,
               const Palette& palette) {
    // The window never passes a size or a crop like these; the picture is then shown plain.
    if (!usable(v)) {
        draw_plain(p, picture, inner);
        return;
    }
    // The picture's size in crop units may differ from the canvas's pixel size, so the canvas is
    // scaled on each axis to fill the fitted rectangle, and k maps crop units to pixels.
    const Rect r = fitted(v.picture_w, v.picture_h, inner);
    const float k = r.w / v.picture_w;
    p.draw_canvas(picture, r.w / float(picture.width), r.h / float(picture.height), 0, r.x, r.y);
    // The selection is kept at least one pixel in each direction.
    const Rect sel{r.x + v.left * k, r.y + v.top * k, std::max((v.right - v.left) * k, 1.0f),
                   std::max((v.bottom - v.top) * k, 1.0f)};
    // Under the even-odd rule the inner rectangle is a hole, so only the area outside the
    // selection is shaded.
    p.fill(Path().rect(r.x, r.y, r.w, r.h).rect(sel.x, sel.y, sel.w, sel.h), palette.shade,
           FillRule::EvenOdd);
    p.stroke(Path().rect(sel.x, sel.y, sel.w, sel.h), white(240), {1.25f * s});
    if (v.thirds) {
        Path lines;
        for (float f : {1.0f / 3, 2.0f / 3}) {
            lines.move_to(sel.x + sel.w * f, sel.y).line_to(sel.x + sel.w * f, sel.y + sel.h);
            lines.move_to(sel.x, sel.y + sel.h * f).line_to(sel.x + sel.w, sel.y + sel.h * f);
        }
        p.stroke(lines, white(110), {1.25f * s});
    }
    // The arm length is capped at half of each side so that the arms on a small selection do not
    // cross.
    const float a = std::min({16 * s, sel.w / 2, sel.h / 2});
    p.stroke(crop_handles(sel, a), white(240), {4 * s, LineCap::Round});
}

void draw_rotate(Painter& p, const Canvas& picture, const RotateView& v, const Rect& inner, float s,
                 const Palette& palette) {
    Path grid;
    // Five vertical and three horizontal lines divide the box into a 6 × 4 grid behind the
    // picture.
    for (int i = 1; i <= 5; ++i) {
        const float x = inner.x + inner.w * float(i) / 6;
        grid.move_to(x, inner.y).line_to(x, inner.y + inner.h);
    }
    for (int i = 1; i <= 3; ++i) {
        const float y = inner.y + inner.h * float(i) / 4;
        grid.move_to(inner.x, y).line_to(inner.x + inner.w, y);
    }
    p.stroke(grid, palette.border, {std::max(s, 1.0f)});

    const float w = float(picture.width), h = float(picture.height);
    const float theta = v.angle * std::numbers::pi_v<float> / 180;
    const float c = std::abs(std::cos(theta)), sn = std::abs(std::sin(theta));
    // A w × h picture turned by θ takes up w|cos θ| + h|sin θ| across and w|sin θ| + h|cos θ|
    // down; k makes that fit. At 90°, k = min(inner.w / h, inner.h / w).
    const float k = std::min(inner.w / (w * c + h * sn), inner.h / (w * sn + h * c));
    const float cx = inner.x + inner.w / 2, cy = inner.y + inner.h / 2;
    // The picture's centre lands on the box's centre: t = centre - k R (w/2, h/2).
    const float ct = std::cos(theta), st = std::sin(theta);
    const float hx = k * w / 2, hy = k * h / 2;
    p.draw_canvas(picture, k, theta, cx - (hx * ct - hy * st), cy - (hx * st + hy * ct));
    if (v.show_fill) {
        // The kept area is an upright rectangle of the picture's scaled size times fill_scale,
        // centred on the box; everything outside it is shaded.
        const float kw = w * k * v.fill_scale, kh = h * k * v.fill_scale;
        const Rect kept{cx - kw / 2, cy - kh / 2, kw, kh};
        p.fill(Path().rect(inner.x, inner.y, inner.w, inner.h).rect(kept.x, kept.y, kept.w, kept.h),
               palette.shade, FillRule::EvenOdd);
        p.stroke(Path().rect(kept.x, kept.y, kept.w, kept.h), white(240), {1.25f * s});
    }
}

void draw_preview(Painter& p, const PanelSpec& spec, const PanelLayout& l, const Palette& palette,
                  const Fonts& fonts) {
    const float s = l.scale;
    const Rect box = l.preview_box();
    p.fill(rounded_rect(box.x, box.y, box.w, box.h, 12 * s), palette.preview_back);
    const Rect inner = inner_box(l);
    if (!spec.preview) {
        draw_centred(p, fonts.plain, spec.placeholder, 13 * s, box, box.w - 40 * s,
                     palette.text_dim);
        return;
    }
    const Canvas& picture = *spec.preview;
    std::visit(Overloaded{
                   [&](const PlainView&) { draw_plain(p, picture, inner); },
                   [&](const CropView& v) { draw_crop(p, picture, v, inner, s, palette); },
                   [&](const RotateView& v) { draw_rotate(p, picture, v, inner, s, palette); },
               },
               spec.preview_mode);
}

void draw_chip_row(Painter& p, const ChipRow& row, const RowLayout& rl, std::size_t index,
                   const PanelSpec& spec, const Palette& palette, const Fonts& fonts, float s) {
    // Drawing stops at whichever runs out first, the layout's chips or the row's options.
    for (std::size_t i = 0; i < rl.chips.size() && i < row.options.size(); ++i) {
        const Rect& c = rl.chips[i];
        const bool selected = row.selected == i;
        const bool hovered = spec.hover == PanelHit::chip(index, i);
        p.fill(rounded_rect(c.x, c.y, c.w, c.h, 9 * s), selected  ? palette.accent
                                                        : hovered ? palette.track
                                                                  : palette.surface_hover);
        draw_centred(p, selected ? fonts.strong : fonts.plain, row.options[i], 13 * s, c,
                     c.w - 10 * s, selected ? palette.accent_text : palette.track_text);
    }
}

void draw_field_row(Painter& p, const FieldRow& row, const RowLayout& rl, std::size_t index,
                    const PanelSpec& spec, const Palette& palette, const Fonts& fonts, float s) {
    for (std::size_t i = 0; i < rl.fields.size() && i < row.fields.size(); ++i) {
        draw_field_box(p, rl.fields[i], row.fields[i], palette, fonts.plain, s);
    }
    // The toggle is drawn only when both the row and its layout have one.
    if (!row.toggle || !rl.toggle) return;
    const Rect& t = *rl.toggle;
    const bool on = row.toggle->on;
    const bool hovered = spec.hover == PanelHit::toggle(index);
    p.fill(rounded_rect(t.x, t.y, t.w, t.h, 9 * s), on        ? palette.accent
                                                    : hovered ? palette.track
                                                              : palette.surface_hover);
    if (on) {
        // A toggle that is on is drawn with the strong font and a check mark before its label.
        draw_centred(p, fonts.strong, "\u2713 " + row.toggle->label, 13 * s, t, t.w - 10 * s,
                     palette.accent_text);
    } else {
        draw_centred(p, fonts.plain, row.toggle->label, 13 * s, t, t.w - 10 * s,
                     palette.track_text);
    }
}

void draw_slider_row(Painter& p, const SliderRow& row, const RowLayout& rl, std::size_t index,
                     const PanelSpec& spec, const Palette& palette, const Fonts& fonts, float s) {
    if (!rl.fields.empty()) draw_field_box(p, rl.fields[0], row.field, palette, fonts.plain, s);
    if (!rl.slider) return;
    const Rect& b = *rl.slider;
    const float cy = b.y + b.h / 2;
    p.fill(rounded_rect(b.x, cy - 2 * s, b.w, 4 * s, 2 * s), palette.track);
    const auto at = [&](float v) {
        return b.x + std::clamp((v - row.min) / (row.max - row.min), 0.0f, 1.0f) * b.w;
    };
    // When the range crosses zero, the accent fill runs from zero to the value and a tick marks
    // zero; otherwise it runs from the minimum. With −45..45 and a value of 20, it runs from the
    // centre to the right.
    const bool straddles = row.min < 0 && 0 < row.max;
    const float xk = at(row.value), xz = at(straddles ? 0 : row.min);
    const float from = std::min(xk, xz), to = std::max(xk, xz);
    // A fill under half a pixel wide is skipped.
    if (to - from > 0.5f) {
        p.fill(rounded_rect(from, cy - 2 * s, to - from, 4 * s, 2 * s), palette.accent);
    }
    if (straddles)
        p.fill(rounded_rect(xz - 1 * s, cy - 7 * s, 2 * s, 14 * s, 1 * s), palette.text_dim);
    const PanelHit own = PanelHit::slider(index);
    // The knob grows from 9 s to 10 s while hovered or pressed, and a faint copy 1 s lower acts as
    // its shadow.
    const float r = (spec.hover == own || spec.pressed == own) ? 10 * s : 9 * s;
    p.fill(circle(xk, cy + 1 * s, r), black(40));
    p.fill(circle(xk, cy, r), palette.surface);
    p.stroke(circle(xk, cy, r), palette.accent, {1.5f * s});
}

}  // namespace

void draw_chip(Painter& painter, const Rect& rect, std::string_view label, bool selected,
               const PanelSpec& spec, const PanelHit& own, const Palette& palette, const Font* font,
               float s) {
    const Path shape = rounded_rect(rect.x, rect.y, rect.w, rect.h, 10 * s);
    if (selected) {
        painter.fill(shape, palette.accent);
    } else {
        painter.fill(shape, palette.surface);
        painter.stroke(shape, palette.border, {std::max(s, 1.0f)});
    }
    // A pressed chip is darkened more than a hovered one, on top of its base fill.
    if (spec.pressed == own) {
        painter.fill(shape, black(40));
    } else if (spec.hover == own) {
        painter.fill(shape, black(18));
    }
    draw_centred(painter, font, label, 13.5f * s, rect, rect.w - 16 * s,
                 selected ? palette.accent_text : palette.text);
}

void draw_field_box(Painter& painter, const Rect& rect, const FieldSpec& field,
                    const Palette& palette, const Font* font, float s) {
    const Path shape = rounded_rect(rect.x, rect.y, rect.w, rect.h, 9 * s);
    painter.fill(shape, palette.surface);
    painter.stroke(shape, palette.border, {std::max(s, 1.0f)});
    if (!font) return;
    const float cy = rect.y + rect.h / 2;
    if (!field.prefix.empty()) {
        // The prefix is centred 18 s in from the left and held to 26 s; the suffix is centred 18 s
        // in from the right and held to 30 s.
        draw_text(painter, *font, field.prefix, 12.5f * s, rect.x + 18 * s, cy, 26 * s,
                  palette.text_dim);
    }
    if (!field.suffix.empty()) {
        draw_text(painter, *font, field.suffix, 12.5f * s, rect.x + rect.w - 18 * s, cy, 30 * s,
                  palette.text_dim);
    }
}

Canvas render_panel(const PanelSpec& spec, const PanelLayout& l, const Palette& palette,
                    const Font* regular, const Font* semibold) {
    // Bad sizes are refused here, before a Painter is made.
    if (l.width == 0 || l.height == 0 || l.width >= MAX_CANVAS_WIDTH) {
        throw std::logic_error("panel size is never zero");
    }
    const Fonts fonts{semibold ? semibold : regular, regular ? regular : semibold};
    const float s = l.scale;
    const float w = float(l.width);
    Painter p(l.width, l.height);
    p.fill_all(palette.background);

    draw_left(p, fonts.strong, spec.title, 17 * s, 22 * s, 27 * s, w - 44 * s, palette.text);
    draw_left(p, fonts.plain, spec.subtitle, 12.5f * s, 22 * s, 49 * s, w - 44 * s,
              palette.text_dim);
    draw_preview(p, spec, l, palette, fonts);

    for (std::size_t i = 0; i < spec.rows.size() && i < l.rows.size(); ++i) {
        const RowLayout& rl = l.rows[i];
        std::visit(
            [&](const auto& row) {
                draw_left(p, fonts.strong, row.label, 12 * s, l.content_x, rl.label_y,
                          l.content_width, palette.text_dim);
            },
            spec.rows[i]);
        std::visit(
            Overloaded{
                [&](const ChipRow& r) { draw_chip_row(p, r, rl, i, spec, palette, fonts, s); },
                [&](const FieldRow& r) { draw_field_row(p, r, rl, i, spec, palette, fonts, s); },
                [&](const SliderRow& r) { draw_slider_row(p, r, rl, i, spec, palette, fonts, s); },
            },
            spec.rows[i]);
    }

    draw_left(p, fonts.plain, spec.status, 13 * s, 22 * s, l.status_y, w - 44 * s,
              spec.status_is_error ? palette.error : palette.text);
    // The footer rule is s thick, but at least one pixel.
    p.fill(Path().rect(0, l.footer_y, w, std::max(s, 1.0f)), palette.border);
    // The hint may use only the space to the left of Cancel.
    draw_left(p, fonts.plain, "Enter applies \u00b7 Esc cancels", 12 * s, 22 * s,
              l.apply.y + l.apply.h / 2, l.cancel.x - 44 * s, palette.text_dim);
    draw_chip(p, l.cancel, "Cancel", false, spec, PanelHit::cancel(), palette, fonts.strong, s);
    draw_chip(p, l.apply, spec.apply_label, true, spec, PanelHit::apply(), palette, fonts.strong,
              s);
    // finish converts cairo's native ARGB words into RGBA bytes.
    return std::move(p).finish();
}

}  // namespace tamrik
