/*
 * Renders panels through layout_panel and render_panel under the light and dark palettes and
 * compares single pixels with palette colours. The preview tests place a known two-tone picture in
 * the inner preview box and check how PlainView, CropView and RotateView fit, shade and frame it.
 * The other tests cover the slider's track, fill, zero tick and knob, colour changes for
 * selection, hover and press, text drawn only when a font is given, and a canvas of the layout's
 * size at every scale.
 */
#include <gtest/gtest.h>

#include "tamrik/wheel/panel.hpp"
#include "test_support.hpp"

namespace tamrik {
namespace {

using testing::near;
using testing::opaque;
using testing::over;
using testing::pixel;
using testing::Px;

// An opaque picture: the top half `top`, the bottom half `bottom`.
Canvas two_tone(std::uint32_t w, std::uint32_t h, Px top, Px bottom) {
    // Pixels are RGBA rows of 4 bytes, top row first; with alpha 255 the premultiplied and plain
    // values are the same.
    Canvas c{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        // For an odd h the middle row takes `bottom`.
        const Px p = y < h / 2 ? top : bottom;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* q = c.pixels.data() + (std::size_t{y} * w + x) * 4;
            q[0] = std::uint8_t(p.r), q[1] = std::uint8_t(p.g), q[2] = std::uint8_t(p.b),
            q[3] = 255;
        }
    }
    return c;
}

constexpr Px RED{200, 30, 30, 255};
constexpr Px BLUE{30, 30, 200, 255};
const Rgba RED_RGBA = Rgba::bytes(200, 30, 30, 255);
const Rgba BLUE_RGBA = Rgba::bytes(30, 30, 200, 255);

struct Theme {
    const char* name;
    Palette palette;
};
const std::vector<Theme> THEMES = {{"light", Palette::light()}, {"dark", Palette::dark()}};

// A panel with a 200-high preview box at s = 1: the inner box is (36, 80, 528, 172).
PanelSpec preview_spec(const Canvas* picture, PreviewMode mode) {
    // The inner box is the 200-high preview inset by 14 on each side: x = 22 + 14, y = 66 + 14,
    // width 556 − 28, height 200 − 28.
    PanelSpec spec;
    spec.preview = picture;
    spec.preview_mode = mode;
    spec.preview_height = 200;
    spec.apply_label = "Apply";
    return spec;
}

Canvas draw(const PanelSpec& spec, const Palette& palette, float scale = 1,
            const Font* regular = nullptr, const Font* semibold = nullptr) {
    return render_panel(spec, layout_panel(spec, scale), palette, regular, semibold);
}

TEST(RenderPanel, PlainPreviewIsFittedAndCentred) {
    const Canvas wide = two_tone(400, 300, RED, RED);
    const Canvas small = two_tone(100, 50, RED, RED);
    for (const Theme& t : THEMES) {
        SCOPED_TRACE(t.name);
        const Px back = opaque(t.palette.preview_back);
        // 400 × 300 at k = 0.5733: x from 185.33 to 414.67.
        const Canvas a = draw(preview_spec(&wide, PlainView{}), t.palette);
        // 380 = header 66 + preview 200 + 48 + footer 66.
        EXPECT_EQ(a.width, 600u);
        EXPECT_EQ(a.height, 380u);
        // k = min(528 / 400, 172 / 300): the height limits, so the picture fills the box from y =
        // 80 to 252 and 166 is its middle.
        EXPECT_TRUE(near(pixel(a, 300, 166), RED));
        EXPECT_TRUE(near(pixel(a, 187, 100), RED));
        EXPECT_TRUE(near(pixel(a, 183, 100), back));
        EXPECT_TRUE(near(pixel(a, 416, 100), back));
        EXPECT_TRUE(near(pixel(a, 5, 5), opaque(t.palette.background)));
        // 100 × 50 is enlarged (k = 3.44) to 344 wide from x = 128.
        const Canvas b = draw(preview_spec(&small, PlainView{}), t.palette);
        // k = min(528 / 100, 172 / 50) = 3.44; 344 wide centred on 300 runs from 128 to 472, so
        // 468 is inside and 474 outside.
        EXPECT_TRUE(near(pixel(b, 130, 166), RED));
        EXPECT_TRUE(near(pixel(b, 125, 166), back));
        EXPECT_TRUE(near(pixel(b, 468, 166), RED));
        EXPECT_TRUE(near(pixel(b, 474, 166), back));
    }
}

TEST(RenderPanel, CropViewShadesOutsideTheSelection) {
    const Canvas picture = two_tone(200, 150, RED, RED);  // a reduced copy of a 400 × 300 one
    for (const Theme& t : THEMES) {
        SCOPED_TRACE(t.name);
        const Px shaded = over(t.palette.shade, t.palette.shade.a, RED_RGBA);
        const Px back = opaque(t.palette.preview_back);
        const Px white{255, 255, 255, 255};  // frame and handle over each other
        // Crop values refer to the 400 × 300 size named in the view, so k = 0.5733 and the
        // selection spans 185.33 + 40k to 185.33 + 360k across and 80 + 60k to 80 + 240k down.
        CropView view{40, 60, 360, 240, 400, 300, false};
        // The selection spans (208.27, 114.4) to (391.73, 217.6).
        const Canvas c = draw(preview_spec(&picture, view), t.palette);
        EXPECT_TRUE(near(pixel(c, 300, 166), RED));
        EXPECT_TRUE(near(pixel(c, 240, 130), RED));
        EXPECT_TRUE(near(pixel(c, 195, 90), shaded));
        EXPECT_TRUE(near(pixel(c, 400, 230), shaded));
        EXPECT_TRUE(near(pixel(c, 150, 166), back));      // outside the picture: no shade
        EXPECT_TRUE(near(pixel(c, 212, 114), white, 2));  // top-left corner arm
        EXPECT_TRUE(near(pixel(c, 300, 114), white, 2));  // tick on the top edge
        EXPECT_TRUE(near(pixel(c, 208, 200), white, 2));  // corner arm down the left edge
        EXPECT_TRUE(near(pixel(c, 269, 180), RED));       // no thirds

        view.thirds = true;
        // The first third line lies at 208.27 + (391.73 − 208.27) / 3 ≈ 269.4, so pixel 269 now
        // shows white at alpha 110 over red.
        const Canvas thirds = draw(preview_spec(&picture, view), t.palette);
        EXPECT_TRUE(
            near(pixel(thirds, 269, 180), over(Rgba{1, 1, 1, 1}, 110 / 255.0f, RED_RGBA), 3));

        // The same crop of a picture twice as large is half as large on the screen.
        view = {40, 60, 360, 240, 800, 600, false};
        // k = min(528 / 800, 172 / 600) = 0.2867, so the selection spans x ≈ 196.8 to 288.5 and y
        // ≈ 97.2 to 148.8, leaving (330, 166) shaded.
        const Canvas half = draw(preview_spec(&picture, view), t.palette);
        EXPECT_TRUE(near(pixel(half, 240, 130), RED));
        EXPECT_TRUE(near(pixel(half, 330, 166), shaded));
    }
}

TEST(RenderPanel, CropSelectionThinOrBackwards) {
    const Canvas picture = two_tone(400, 300, RED, RED);
    const Palette palette = Palette::light();
    // right < left: drawn 1 pixel wide at x = 185.33 + 200 × 0.5733 = 300, nothing unshaded
    // beside it.
    const Canvas c =
        draw(preview_spec(&picture, CropView{200, 60, 100, 240, 400, 300, false}), palette);
    EXPECT_FALSE(near(pixel(c, 310, 166), RED, 10));
    EXPECT_FALSE(near(pixel(c, 290, 166), RED, 10));
    // Values the window never passes show the picture plain.
    const Canvas bad = draw(preview_spec(&picture, CropView{0, 0, 1, 1, 0, 300, false}), palette);
    EXPECT_TRUE(near(pixel(bad, 195, 90), RED));
}

TEST(RenderPanel, RotateViewTurnsClockwiseAndShadesTheFill) {
    const Canvas picture = two_tone(400, 300, RED, BLUE);
    for (const Theme& t : THEMES) {
        SCOPED_TRACE(t.name);
        const Px back = opaque(t.palette.preview_back);
        // Clockwise: the top half turns to the right.
        const Canvas right = draw(preview_spec(&picture, RotateView{90, 1, false}), t.palette);
        EXPECT_TRUE(near(pixel(right, 320, 150), RED));
        EXPECT_TRUE(near(pixel(right, 280, 150), BLUE));
        EXPECT_TRUE(near(pixel(right, 230, 150), back));  // 129 wide around x = 300
        // A negative angle turns the other way, so red lands left of the centre.
        const Canvas left = draw(preview_spec(&picture, RotateView{-90, 1, false}), t.palette);
        EXPECT_TRUE(near(pixel(left, 280, 150), RED));
        EXPECT_TRUE(near(pixel(left, 320, 150), BLUE));

        // The guide grid is drawn, the box's corners stay empty at 30°.
        const Canvas turned = draw(preview_spec(&picture, RotateView{30, 1, false}), t.palette);
        EXPECT_TRUE(near(pixel(turned, 40, 84), back));
        EXPECT_TRUE(near(pixel(turned, 40, 100), back));
        EXPECT_FALSE(near(pixel(turned, 40, 123), back, 0));  // line at y = 123 (half pixels)

        // Fill at 0.7: the kept rectangle 104.74 × 78.56 around (300, 166).
        const Canvas fill = draw(preview_spec(&picture, RotateView{30, 0.7f, true}), t.palette);
        // Outside the kept rectangle the shade also covers the empty box, so a corner shows shade
        // over preview_back.
        const Px shade_back = over(t.palette.shade, t.palette.shade.a, t.palette.preview_back);
        EXPECT_TRUE(near(pixel(fill, 40, 84), shade_back));
        EXPECT_TRUE(near(pixel(fill, 300, 150), RED));
        EXPECT_TRUE(near(pixel(fill, 300, 190), BLUE));
        EXPECT_TRUE(
            near(pixel(fill, 240, 150), over(t.palette.shade, t.palette.shade.a, BLUE_RGBA), 3));
    }
}

PanelSpec slider_spec(float min, float max, float value) {
    PanelSpec spec;
    spec.apply_label = "Rotate";
    spec.rows = {SliderRow{"Angle", {"", "\u00b0"}, min, max, value}};
    return spec;
}

// Row 0 at s = 1 without a preview: the slider box is (32, 104, 406, 36), its centre line 122.
TEST(RenderPanel, SliderTrackFillZeroTickAndKnob) {
    for (const Theme& t : THEMES) {
        SCOPED_TRACE(t.name);
        const Palette& p = t.palette;
        // Value 10 on −45..45 with the track spanning the box's 406: zero sits at 32 + 203 = 235
        // and the value at 235 + 406 × 10 / 90 = 280.11.
        const Canvas c = draw(slider_spec(-45, 45, 10), p);
        EXPECT_TRUE(near(pixel(c, 100, 122), opaque(p.track)));
        EXPECT_TRUE(near(pixel(c, 255, 122), opaque(p.accent)));  // fill 235 .. 280.11
        EXPECT_TRUE(near(pixel(c, 232, 122), opaque(p.track)));
        EXPECT_TRUE(near(pixel(c, 235, 116), opaque(p.text_dim), 2));  // zero tick, off the track
        EXPECT_TRUE(near(pixel(c, 280, 122), opaque(p.surface)));      // knob
        EXPECT_TRUE(near(pixel(c, 300, 122), opaque(p.track)));
        EXPECT_TRUE(near(pixel(c, 280, 111), opaque(p.background)));  // radius 9: not this far up

        for (const auto& hit : {&PanelSpec::hover, &PanelSpec::pressed}) {
            PanelSpec spec = slider_spec(-45, 45, 10);
            // Hover and press each enlarge the knob in the same way.
            spec.*hit = PanelHit::slider(0);
            const Canvas big = draw(spec, p);
            EXPECT_FALSE(near(pixel(big, 280, 111), opaque(p.background), 20));  // radius 10
        }

        // The range 1..100 holds no zero, so the fill runs from the left end and no zero tick is
        // drawn.
        const Canvas plain = draw(slider_spec(1, 100, 90), p);
        EXPECT_TRUE(near(pixel(plain, 34, 122), opaque(p.accent)));  // the fill starts at the left
        EXPECT_TRUE(near(pixel(plain, 235, 116), opaque(p.background)));  // no zero tick
    }
}

TEST(RenderPanel, ChipsTogglesFieldsAndButtons) {
    for (const Theme& t : THEMES) {
        SCOPED_TRACE(t.name);
        const Palette& p = t.palette;
        PanelSpec spec;
        spec.apply_label = "Resize";
        spec.rows = {ChipRow{"Quick", {"a", "b", "c"}, 1},
                     FieldRow{"Size", {{"W", "px"}}, Toggle{"Keep", true}},
                     FieldRow{"Size", {{}}, Toggle{"Keep", false}}};
        // The row selects chip 1 and the spec hovers chip 2: selected is accent, plain is
        // surface_hover, hovered is track.
        spec.hover = PanelHit::chip(0, 2);
        PanelLayout l = layout_panel(spec, 1);
        const auto at = [](const Canvas& c, const Rect& r) {
            return pixel(c, r.x + 4, r.y + r.h / 2);
        };
        Canvas c = render_panel(spec, l, p, nullptr, nullptr);
        EXPECT_TRUE(near(at(c, l.rows[0].chips[0]), opaque(p.surface_hover)));
        EXPECT_TRUE(near(at(c, l.rows[0].chips[1]), opaque(p.accent)));
        EXPECT_TRUE(near(at(c, l.rows[0].chips[2]), opaque(p.track)));  // hovered
        EXPECT_TRUE(near(at(c, l.rows[1].fields[0]), opaque(p.surface)));
        // An on toggle is accent and an off one surface_hover, matching selected and plain chips.
        EXPECT_TRUE(near(at(c, *l.rows[1].toggle), opaque(p.accent)));
        EXPECT_TRUE(near(at(c, *l.rows[2].toggle), opaque(p.surface_hover)));
        EXPECT_TRUE(near(at(c, l.cancel), opaque(p.surface)));
        EXPECT_TRUE(near(at(c, l.apply), opaque(p.accent)));
        // The footer line, 1 pixel of border over the background.
        EXPECT_TRUE(near(pixel(c, 300, l.footer_y), over(p.border, p.border.a, p.background)));

        spec.hover = PanelHit::toggle(2);
        c = render_panel(spec, l, p, nullptr, nullptr);
        EXPECT_TRUE(near(at(c, *l.rows[2].toggle), opaque(p.track)));

        // Hovered Apply darkens by 18, pressed by 40, both by 40 only.
        const Px apply = opaque(p.accent);
        const auto darker = [&](float a) { return over(Rgba{0, 0, 0, 1}, a / 255, p.accent); };
        spec.hover = PanelHit::apply();
        EXPECT_TRUE(near(at(render_panel(spec, l, p, nullptr, nullptr), l.apply), darker(18)));
        spec.pressed = PanelHit::apply();
        EXPECT_TRUE(near(at(render_panel(spec, l, p, nullptr, nullptr), l.apply), darker(40)));
        spec.hover.reset();
        // With the press still set, clearing hover keeps the darkening at 40.
        EXPECT_TRUE(near(at(render_panel(spec, l, p, nullptr, nullptr), l.apply), darker(40)));
        spec.pressed = PanelHit::chip(0, 2);  // a pressed chip looks as it did
        const Canvas pressed = render_panel(spec, l, p, nullptr, nullptr);
        EXPECT_TRUE(near(at(pressed, l.rows[0].chips[2]), opaque(p.surface_hover)));
        EXPECT_TRUE(near(at(pressed, l.apply), apply));
    }
}

// Any pixel in the band around a centre line within `tolerance` of `colour`.
bool band_has(const Canvas& c, float cy, Px colour, int tolerance) {
    // Scans the 16 rows from cy − 8 across the full width.
    for (std::uint32_t y = std::uint32_t(cy - 8); y < std::uint32_t(cy + 8); ++y) {
        for (std::uint32_t x = 0; x < c.width; ++x) {
            if (near(pixel(c, x, y), colour, tolerance)) return true;
        }
    }
    return false;
}

PanelSpec text_spec() {
    PanelSpec spec;
    spec.title = "Resize holiday.jpg";
    spec.subtitle = "4000 \u00d7 3000 px \u00b7 2.1 MB";
    spec.placeholder = "Loading preview\u2026";
    spec.preview_height = 100;
    spec.rows = {ChipRow{"Quick sizes", {"25%", "50%"}, 0}};
    spec.status = "Width and height must be between 1 and 30000 px";
    spec.status_is_error = true;
    spec.apply_label = "Resize";
    return spec;
}

TEST(RenderPanel, TextsAndTheirFonts) {
    const Font& regular = testing::regular_font();
    const Font& bold = testing::bold_font();
    for (const Theme& t : THEMES) {
        SCOPED_TRACE(t.name);
        const Palette& p = t.palette;
        PanelSpec spec = text_spec();
        const PanelLayout l = layout_panel(spec, 1);
        const Canvas with = render_panel(spec, l, p, &regular, &bold);
        // The status line is error-coloured only while status_is_error is set; y = 27 lies in the
        // 66-high header, and 66 + 50 is the middle of the 100-high preview.
        EXPECT_TRUE(band_has(with, l.status_y, opaque(p.error), 12));
        EXPECT_TRUE(band_has(with, 27, opaque(p.text), 12));           // title
        EXPECT_TRUE(band_has(with, 66 + 50, opaque(p.text_dim), 12));  // placeholder
        spec.status_is_error = false;
        const Canvas normal = render_panel(spec, l, p, &regular, &bold);
        EXPECT_FALSE(band_has(normal, l.status_y, opaque(p.error), 12));
        EXPECT_TRUE(band_has(normal, l.status_y, opaque(p.text), 12));

        // No fonts: shapes only, so the header and the status line are plain background.
        const Canvas none = render_panel(spec, l, p, nullptr, nullptr);
        EXPECT_FALSE(band_has(none, 27, opaque(p.text), 60));
        EXPECT_FALSE(band_has(none, l.status_y, opaque(p.text), 60));
        // The fonts do change the canvas, so the text is drawn somewhere when they are given.
        EXPECT_NE(none.pixels, normal.pixels);

        // One face serves both roles.
        EXPECT_EQ(render_panel(spec, l, p, &regular, nullptr).pixels,
                  render_panel(spec, l, p, &regular, &regular).pixels);
        // A null face is filled by the other one, in either role.
        EXPECT_EQ(render_panel(spec, l, p, nullptr, &bold).pixels,
                  render_panel(spec, l, p, &bold, &bold).pixels);
    }
}

TEST(RenderPanel, EveryScaleGivesTheLayoutsSize) {
    const Canvas picture = two_tone(64, 48, RED, BLUE);
    for (float scale : {0.3f, 1.0f, 1.5f, 2.0f, 4.0f}) {
        SCOPED_TRACE(scale);
        PanelSpec spec = text_spec();
        spec.preview = &picture;
        // A slider row and a field row with a toggle join the chips, so each kind of element is
        // drawn at every scale, 0.3 among them, which is clamped to 0.5.
        spec.rows.push_back(SliderRow{"Angle", {"", "\u00b0"}, -180, 180, 12});
        spec.rows.push_back(
            FieldRow{"Size", {{"W", "px"}, {"H", "px"}}, Toggle{"Keep ratio", true}});
        const PanelLayout l = layout_panel(spec, scale);
        const Canvas c = render_panel(spec, l, Palette::dark(), &testing::regular_font(), nullptr);
        EXPECT_EQ(c.width, l.width);
        EXPECT_EQ(c.height, l.height);
        EXPECT_TRUE(testing::premultiplied(c));
    }
    PanelLayout zero = layout_panel(text_spec(), 1);
    // A zero-width layout makes render_panel throw logic_error.
    zero.width = 0;
    EXPECT_THROW(render_panel(text_spec(), zero, Palette::light(), nullptr, nullptr),
                 std::logic_error);
}

}  // namespace
}  // namespace tamrik
