#pragma once
// The settings panel of the custom settings window: what it holds (PanelSpec), where each of
// its elements lies at a scale (PanelLayout, including the rectangles the window puts its EDIT
// controls on), which element a pointer hits, and its drawing.
//
// Lengths are design units times the scale s, clamped to 0.5..4, in client-area pixels.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamrik/wheel/canvas.hpp"
#include "tamrik/wheel/text.hpp"

namespace tamrik {

// A half-open rectangle: x <= px < x + w and y <= py < y + h lie inside.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;

    bool contains(float px, float py) const {
        return x <= px && px < x + w && y <= py && py < y + h;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The element under a pointer. Two hits are equal when their kinds are, and, for a chip, its
// row and option, for a toggle or a slider, its row.
struct PanelHit {
    enum class Kind : std::uint8_t {
        Chip = 0,
        Toggle = 1,
        Slider = 2,
        PreviewArea = 3,
        Apply = 4,
        Cancel = 5
    };
    Kind kind = Kind::PreviewArea;
    std::size_t row = 0;
    std::size_t option = 0;

    static PanelHit chip(std::size_t row, std::size_t option) { return {Kind::Chip, row, option}; }
    static PanelHit toggle(std::size_t row) { return {Kind::Toggle, row, 0}; }
    static PanelHit slider(std::size_t row) { return {Kind::Slider, row, 0}; }
    static PanelHit preview_area() { return {Kind::PreviewArea, 0, 0}; }
    static PanelHit apply() { return {Kind::Apply, 0, 0}; }
    static PanelHit cancel() { return {Kind::Cancel, 0, 0}; }

    friend bool operator==(const PanelHit& a, const PanelHit& b) {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case Kind::Chip:
                return a.row == b.row && a.option == b.option;
            case Kind::Toggle:
            case Kind::Slider:
                return a.row == b.row;
            default:
                return true;
        }
    }
};

// Texts drawn inside an edit field's box, at its left and right ends; empty when absent.
struct FieldSpec {
    std::string prefix;
    std::string suffix;
};

struct ChipRow {
    std::string label;
    std::vector<std::string> options;  // one equally wide chip each
    std::optional<std::size_t> selected;
};

struct Toggle {
    std::string label;
    bool on = false;
};

// Edit fields side by side, with an optional toggle at the row's right end.
struct FieldRow {
    std::string label;
    std::vector<FieldSpec> fields;
    std::optional<Toggle> toggle;
};

// A slider with its value field at the right.
struct SliderRow {
    std::string label;
    FieldSpec field;
    float min = 0, max = 1, value = 0;
};

using PanelRow = std::variant<ChipRow, FieldRow, SliderRow>;

// The picture alone, fitted into the preview box.
struct PlainView {};

// The picture with a crop selection; `crop` (left, top, right, bottom) is in pixels of a
// picture of `picture_w` × `picture_h`, which may be larger than the preview canvas.
struct CropView {
    float left = 0, top = 0, right = 0, bottom = 0;
    float picture_w = 0, picture_h = 0;
    bool thirds = false;  // the rule-of-thirds lines inside the selection
};

// The picture turned by `angle` degrees clockwise; with `show_fill`, what a crop to fill would
// cut away (a kept rectangle `fill_scale` of the turned picture's fitted size) is shaded.
struct RotateView {
    float angle = 0;
    float fill_scale = 1;
    bool show_fill = false;
};

using PreviewMode = std::variant<PlainView, CropView, RotateView>;

// What the panel holds. It borrows its preview picture and lives for one paint or layout.
struct PanelSpec {
    std::optional<PanelHit> hover;    // the element under the pointer
    std::optional<PanelHit> pressed;  // the element being pressed or dragged
    std::string title, subtitle;
    std::string placeholder;  // in the preview box while there is no picture
    std::vector<PanelRow> rows;
    std::string status;
    std::string apply_label;
    const Canvas* preview = nullptr;
    PreviewMode preview_mode;
    float preview_height = 0;  // design units; 0 gives a box of no height
    bool status_is_error = false;
};

struct RowLayout {
    std::vector<Rect> chips;
    std::vector<Rect> fields;  // edit field boxes, or a slider row's value box
    std::optional<Rect> toggle;
    std::optional<Rect> slider;  // the track runs along its middle
    float label_y = 0;           // centre line of the row's label
};

struct PanelLayout {
    std::vector<Rect> edits;  // where the EDIT controls go, one per field, in row order
    std::vector<RowLayout> rows;
    // The preview box is (content_x, header_height, content_width, preview_height).
    float content_x = 0, header_height = 0, content_width = 0, preview_height = 0;
    Rect apply, cancel;
    std::uint32_t width = 0, height = 0;  // the client area
    float scale = 1;
    float status_y = 0;  // centre line of the status text
    float footer_y = 0;  // top of the footer's separating line

    Rect preview_box() const { return {content_x, header_height, content_width, preview_height}; }
};

// Only the row kinds, their counts of options and fields, the toggles, the fields' affixes and
// the preview height shape the layout.
PanelLayout layout_panel(const PanelSpec& spec, float scale);

// Buttons first, then each row's chips, toggle and slider (widened by 12 s on both sides), then
// the preview box. Field boxes are never hit: the EDIT controls over them take the pointer.
std::optional<PanelHit> panel_hit(const PanelLayout& layout, float x, float y);

// The value at pointer x on row `row`'s slider, from lo at its left end to hi at its right; lo
// for a row without a slider.
float slider_value(const PanelLayout& layout, std::size_t row, float x, float lo, float hi);

// The whole client area. Titles, labels, selected chips, toggles that are on and button labels
// take the semibold face, every other text the regular one, each falling back on the other;
// with neither, only the shapes are drawn.
Canvas render_panel(const PanelSpec& spec, const PanelLayout& layout, const Palette& palette,
                    const Font* regular, const Font* semibold);

// One button: selected (accent) or plain, darkened while `own` is pressed or hovered.
void draw_chip(Painter& painter, const Rect& rect, std::string_view label, bool selected,
               const PanelSpec& spec, const PanelHit& own, const Palette& palette, const Font* font,
               float s);

// The box of one edit field with its prefix and suffix.
void draw_field_box(Painter& painter, const Rect& rect, const FieldSpec& field,
                    const Palette& palette, const Font* font, float s);

}  // namespace tamrik
