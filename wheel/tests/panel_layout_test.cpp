/*
 * Pins layout_panel's geometry to exact pixel values and checks that panel_hit and slider_value
 * agree with it. The helpers build chip, field and slider rows and wrap them in a PanelSpec; each
 * test lays the spec out at a scale and compares the returned rectangles. The numbers encode the
 * spacing: 22 s side margins, a 66 s header, 70 s per row whether empty or not, 48 s under the
 * last row or the preview, and a 66 s footer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tamrik/wheel/panel.hpp"

namespace tamrik {
namespace {

// Tolerance for geometry that goes through division, such as 544 / 3.
constexpr float EPS = 1e-3f;

void expect_rect(const Rect& got, float x, float y, float w, float h) {
    EXPECT_NEAR(got.x, x, EPS);
    EXPECT_NEAR(got.y, y, EPS);
    EXPECT_NEAR(got.w, w, EPS);
    EXPECT_NEAR(got.h, h, EPS);
}

ChipRow chips(std::size_t n) {
    ChipRow row{"Chips", {}, std::nullopt};
    for (std::size_t i = 0; i < n; ++i) row.options.push_back("c" + std::to_string(i));
    return row;
}

FieldRow fields(std::size_t n, bool affixes, bool toggle) {
    FieldRow row{"Fields", {}, std::nullopt};
    for (std::size_t i = 0; i < n; ++i) {
        row.fields.push_back(affixes ? FieldSpec{"W", "px"} : FieldSpec{});
    }
    if (toggle) row.toggle = Toggle{"Keep ratio", true};
    return row;
}

SliderRow slider(FieldSpec field = {"", "%"}) { return {"Slider", std::move(field), 1, 100, 50}; }

PanelSpec spec_with(std::vector<PanelRow> rows, float preview_height = 0) {
    PanelSpec spec;
    spec.rows = std::move(rows);
    spec.preview_height = preview_height;
    return spec;
}

TEST(LayoutPanel, OneRowWithoutPreviewAtScaleOne) {
    const PanelLayout l = layout_panel(spec_with({chips(2)}), 1);
    // Height 250 = 66 header + 70 row + 48 + 66 footer; content_width 556 = 600 − 2 × 22.
    EXPECT_EQ(l.width, 600u);
    EXPECT_EQ(l.height, 250u);
    EXPECT_FLOAT_EQ(l.content_x, 22);
    EXPECT_FLOAT_EQ(l.content_width, 556);
    EXPECT_FLOAT_EQ(l.header_height, 66);
    EXPECT_FLOAT_EQ(l.preview_height, 0);
    ASSERT_EQ(l.rows.size(), 1u);
    // The label sits 18 + 8 under the header and the chips 18 + 20 under it, 36 high; a second
    // row's label comes 70 further down, at 162.
    EXPECT_FLOAT_EQ(l.rows[0].label_y, 92);
    expect_rect(l.rows[0].chips[0], 22, 104, 275, 36);
    EXPECT_FLOAT_EQ(l.status_y, 165);
    EXPECT_FLOAT_EQ(l.footer_y, 184);
    // Apply ends at the content's right edge, 578, and Cancel ends 10 to its left.
    expect_rect(l.apply, 450, 198, 128, 38);
    expect_rect(l.cancel, 340, 198, 100, 38);
    EXPECT_TRUE(l.edits.empty());

    const PanelLayout two = layout_panel(spec_with({chips(2), chips(3)}), 1);
    EXPECT_FLOAT_EQ(two.rows[1].label_y, 162);
}

TEST(LayoutPanel, ScaleIsClampedAndThePreviewPushesTheRowsDown) {
    struct Case {
        float scale;
        std::uint32_t width;
        float s;
    };
    // Scales below 0.5, 0 among them, become 0.5 and scales above 4 become 4; the width is 600 ×
    // the clamped scale.
    for (const Case c :
         {Case{0.3f, 300, 0.5f}, Case{5, 2400, 4}, Case{1.25f, 750, 1.25f}, Case{0, 300, 0.5f}}) {
        SCOPED_TRACE(c.scale);
        const PanelLayout l = layout_panel(spec_with({}, 210), c.scale);
        EXPECT_EQ(l.width, c.width);
        EXPECT_FLOAT_EQ(l.scale, c.s);
        EXPECT_FLOAT_EQ(l.preview_height, 210 * c.s);
        // No rows: the footer is 48 s under the preview.
        EXPECT_NEAR(l.footer_y, (66 + 210 + 48) * c.s, EPS);
        // 66 + 210 + 48 + 66 = 390 s, rounded up to whole pixels.
        EXPECT_EQ(l.height, std::uint32_t(std::ceil((66 + 210 + 48 + 66) * c.s)));
    }
    const PanelLayout l = layout_panel(spec_with({chips(1)}, 200), 2);
    EXPECT_NEAR(l.rows[0].label_y, (66 + 200 + 18 + 8) * 2, EPS);
    EXPECT_NEAR(l.rows[0].chips[0].y, (66 + 200 + 18 + 20) * 2, EPS);
}

TEST(LayoutPanel, ChipsShareTheContentWidth) {
    const PanelLayout l = layout_panel(spec_with({chips(3)}), 1);
    const auto& c = l.rows[0].chips;
    ASSERT_EQ(c.size(), 3u);
    // Three chips with two gaps of 6: (556 − 12) / 3 = 181.333, so the second starts at 22 +
    // 181.333 + 6 = 209.333.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(c[i].w, 181.333f, EPS);
    EXPECT_NEAR(c[0].x, 22, EPS);
    EXPECT_NEAR(c[1].x, 209.333f, EPS);
    EXPECT_NEAR(c[2].x, 396.667f, EPS);
}

TEST(LayoutPanel, FieldBoxesToggleAndEditRectangles) {
    const PanelLayout l = layout_panel(spec_with({fields(2, true, true)}), 1);
    const RowLayout& r = l.rows[0];
    const float d = 104;
    expect_rect(r.fields[0], 22, d, 202, 36);
    expect_rect(r.fields[1], 234, d, 202, 36);
    ASSERT_TRUE(r.toggle);
    // The toggle takes 132 at the right edge, 578 − 132 = 446; the fields share the remaining 414
    // with 10 between them and before the toggle: (414 − 10) / 2 = 202.
    expect_rect(*r.toggle, 446, d, 132, 36);
    ASSERT_EQ(l.edits.size(), 2u);
    // With both affixes the edit is inset 34 on each side, 8 from the top and 20 high: 202 − 68 =
    // 134.
    expect_rect(l.edits[0], 56, d + 8, 134, 20);
    expect_rect(l.edits[1], 268, d + 8, 134, 20);

    // Without affixes the insets are 12 s; without a toggle the fields take the whole width.
    const PanelLayout plain = layout_panel(spec_with({fields(1, false, false)}), 2);
    expect_rect(plain.rows[0].fields[0], 44, 208, 1112, 72);
    expect_rect(plain.edits[0], 68, 224, 1064, 40);

    const PanelLayout five = layout_panel(spec_with({fields(5, true, true)}), 1);
    for (std::size_t i = 0; i < 5; ++i) {
        // (414 − 4 × 10) / 5 = 74.8 per field; 74.8 − 68 would leave 6.8, but the edit stays 10
        // wide.
        EXPECT_NEAR(five.rows[0].fields[i].w, 74.8f, EPS);
        EXPECT_NEAR(five.edits[i].w, 10, EPS);
    }
}

TEST(LayoutPanel, SliderRowAtScaleTwo) {
    const PanelLayout l = layout_panel(spec_with({slider({"Max", "KB"})}), 2);
    const RowLayout& r = l.rows[0];
    const float d = (66 + 18 + 20) * 2;
    ASSERT_EQ(r.fields.size(), 1u);
    // The field takes 116 s at the right edge; the slider box starts 10 s inside the content and
    // stops 24 s short of the field.
    expect_rect(r.fields[0], 924, d, 232, 72);
    ASSERT_TRUE(r.slider);
    expect_rect(*r.slider, 64, d, 812, 72);
    ASSERT_EQ(l.edits.size(), 1u);
    // 34 s on each side: 232 − 136 = 96.
    EXPECT_NEAR(l.edits[0].w, 96, EPS);
    // A suffix alone: the left inset is 12 s.
    const PanelLayout percent = layout_panel(spec_with({slider()}), 2);
    // Left 24, right 34 s = 68: 232 − 92 = 140, starting at 924 + 24.
    expect_rect(percent.edits[0], 948, d + 16, 140, 40);
}

TEST(LayoutPanel, EmptyRowsStillTakeTheirHeight) {
    const PanelLayout l = layout_panel(spec_with({chips(0), fields(0, false, false), chips(1)}), 1);
    EXPECT_TRUE(l.rows[0].chips.empty());
    EXPECT_TRUE(l.rows[1].fields.empty());
    EXPECT_FALSE(l.rows[1].toggle);
    // Empty rows keep their 70 each: 92 + 2 × 70, and the footer at 66 + 3 × 70 + 48.
    EXPECT_FLOAT_EQ(l.rows[2].label_y, 92 + 140);
    EXPECT_FLOAT_EQ(l.footer_y, 84 + 210 + 30);
    EXPECT_TRUE(l.edits.empty());
}

// The panel shapes of the settings windows: every element is hit at its centre, at both scales.
TEST(PanelHitTest, EveryElementAtItsCentre) {
    const std::vector<PanelSpec> specs = {
        spec_with({chips(2), slider()}, 210),
        spec_with({fields(2, true, true), chips(5)}, 210),
        spec_with({chips(8), fields(4, true, false)}, 280),
        spec_with({slider({"", "°"}), chips(5), chips(2)}, 230),
        spec_with({fields(1, false, false), chips(2)}, 0),
    };
    for (float scale : {1.0f, 2.0f}) {
        for (std::size_t k = 0; k < specs.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "spec " << k << " at " << scale);
            const PanelLayout l = layout_panel(specs[k], scale);
            const auto centre = [&](const Rect& r) {
                return panel_hit(l, r.x + r.w / 2, r.y + r.h / 2);
            };
            EXPECT_EQ(centre(l.apply), PanelHit::apply());
            EXPECT_EQ(centre(l.cancel), PanelHit::cancel());
            for (std::size_t r = 0; r < l.rows.size(); ++r) {
                const RowLayout& row = l.rows[r];
                for (std::size_t i = 0; i < row.chips.size(); ++i) {
                    EXPECT_EQ(centre(row.chips[i]), PanelHit::chip(r, i));
                }
                if (row.toggle) {
                    EXPECT_EQ(centre(*row.toggle), PanelHit::toggle(r));
                }
                if (row.slider) {
                    EXPECT_EQ(centre(*row.slider), PanelHit::slider(r));
                }
                if (!row.slider) {
                    // Field boxes in rows without a slider report no hit.
                    for (const Rect& f : row.fields) EXPECT_EQ(centre(f), std::nullopt);
                }
            }
            if (l.preview_height > 0) {
                EXPECT_EQ(centre(l.preview_box()), PanelHit::preview_area());
            }
            EXPECT_EQ(panel_hit(l, 2, 2), std::nullopt);                    // header margin
            EXPECT_EQ(panel_hit(l, 2, float(l.height) - 2), std::nullopt);  // footer margin
        }
    }
}

TEST(PanelHitTest, SliderReachAndHalfOpenEdges) {
    for (float s : {1.0f, 2.0f}) {
        SCOPED_TRACE(s);
        const PanelLayout l = layout_panel(spec_with({slider()}), s);
        const Rect b = *l.rows[0].slider;
        const float cy = b.y + b.h / 2;
        // The slider takes presses up to 12 s beyond each end of its box; 12.1 s to the left is
        // outside.
        EXPECT_EQ(panel_hit(l, b.x - 12 * s, cy), PanelHit::slider(0));
        EXPECT_EQ(panel_hit(l, b.x - 12.1f * s, cy), std::nullopt);
        EXPECT_EQ(panel_hit(l, b.x + b.w + 11.9f * s, cy), PanelHit::slider(0));
        // Box bottoms are excluded, as are Apply's right and bottom edges below, while Apply's
        // top-left corner counts.
        EXPECT_EQ(panel_hit(l, b.x + b.w / 2, b.y + b.h), std::nullopt);

        const Rect a = l.apply;
        EXPECT_EQ(panel_hit(l, a.x, a.y), PanelHit::apply());
        EXPECT_EQ(panel_hit(l, a.x + a.w, a.y + 1), std::nullopt);
        EXPECT_EQ(panel_hit(l, a.x + 1, a.y + a.h), std::nullopt);
        // Between Cancel and Apply lies nothing.
        EXPECT_EQ(panel_hit(l, a.x - 5 * s, a.y + a.h / 2), std::nullopt);
    }
}

TEST(SliderValue, EndsMiddleAndMissingRows) {
    for (float s : {1.0f, 2.0f}) {
        SCOPED_TRACE(s);
        const PanelLayout l = layout_panel(spec_with({chips(2), slider()}), s);
        const Rect b = *l.rows[1].slider;
        // Positions past either end clamp to min and max; the box centre maps to the midpoint, (1
        // + 100) / 2 = 50.5.
        EXPECT_FLOAT_EQ(slider_value(l, 1, b.x - 50, 1, 100), 1);
        EXPECT_FLOAT_EQ(slider_value(l, 1, b.x + b.w + 50, 1, 100), 100);
        EXPECT_FLOAT_EQ(slider_value(l, 1, b.x + b.w / 2, 1, 100), 50.5f);
        EXPECT_FLOAT_EQ(slider_value(l, 1, b.x + b.w / 2, -180, 180), 0);
        // A row without a slider, or an index beyond the rows, yields min.
        EXPECT_FLOAT_EQ(slider_value(l, 0, b.x + b.w, -180, 180), -180);  // chips: no slider
        EXPECT_FLOAT_EQ(slider_value(l, 7, b.x + b.w, 1, 100), 1);        // no such row
    }
}

}  // namespace
}  // namespace tamrik
