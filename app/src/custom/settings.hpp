#pragma once
// The custom settings window without its window: the options of each tool, what the panel shows
// for them, how typed text and slider drags change them, and how Apply turns them into the
// action of a job. Nothing here touches Windows; the window hands in its EDIT controls through
// `EditControls`, so the same code runs natively in the tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tamrik/core/crop_geometry.hpp"
#include "tamrik/core/edits.hpp"
#include "tamrik/core/model.hpp"
#include "tamrik/core/platform.hpp"
#include "tamrik/wheel/canvas.hpp"
#include "tamrik/wheel/panel.hpp"
#include "tamrik/wheel/text.hpp"

namespace tamrik::custom {

// ---- Options -------------------------------------------------------------------------------

struct QualityOption {          // Compress
    std::uint32_t kb = 500;     // the largest file size in KB ("File size")
    std::uint8_t quality = 70;  // the JPEG quality ("Quality")
    bool by_size = false;       // "File size" chosen
};
struct SizeOption {                        // Resize
    std::optional<std::uint16_t> percent;  // the quick size that set the size
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool keep_ratio = true;
};
struct SelectionOption {  // Crop: edges in picture pixels
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    std::size_t aspect = 0;  // into ASPECT_CHOICES
};
struct AngleOption {          // Rotate
    std::int32_t tenths = 0;  // clockwise
    bool fill = false;        // "Crop to fill" chosen
};
struct PagesOption {               // PdfSplit
    std::string text;              // the typed page ranges
    std::uint32_t page_count = 0;  // of the first PDF
    bool one_file = true;          // "One PDF" chosen
};
struct TargetSizeOption {  // VideoCompress
    std::optional<MediaInfo> media;
    std::uint32_t mb = 25;
};
struct SpanOption {  // Trim
    std::string start = "0:00";
    std::string end;
    std::optional<MediaInfo> media;
};

using CustomOption = std::variant<QualityOption, SizeOption, SelectionOption, AngleOption,
                                  PagesOption, TargetSizeOption, SpanOption>;

// The option of a tool's window at opening; none for the tools without a window (PdfCompress,
// PdfRotate, VideoSplit).
std::optional<CustomOption> initial_option(CustomTool tool);

// ---- Tables --------------------------------------------------------------------------------

// The verb of each tool, by CustomTool code: the window's caption, the panel's title and Apply.
inline constexpr std::array<std::string_view, 10> TOOL_TITLES = {
    "Compress", "Resize", "Crop",     "Rotate", "Compress",
    "Rotate",   "Split",  "Fit size", "Trim",   "Split"};

struct Ratio {
    float w, h;
};
struct AspectChoice {
    std::string_view label;
    std::optional<Ratio> ratio;  // none: free, or the picture's own ratio for "Original"
};
inline constexpr std::array<AspectChoice, 8> ASPECT_CHOICES = {{
    {"Free", std::nullopt},
    {"Original", std::nullopt},
    {"1:1", Ratio{1, 1}},
    {"4:3", Ratio{4, 3}},
    {"3:2", Ratio{3, 2}},
    {"16:9", Ratio{16, 9}},
    {"9:16", Ratio{9, 16}},
    {"4:5", Ratio{4, 5}},
}};

inline constexpr std::array<std::uint16_t, 5> QUICK_PERCENTS = {25, 50, 75, 150, 200};

struct SizeLimit {
    std::string_view label;
    std::uint32_t mb;
};
inline constexpr std::array<SizeLimit, 5> SIZE_LIMITS = {{
    {"Discord 10", 10},
    {"Email 25", 25},
    {"100 MB", 100},
    {"1 GB", 1000},
    {"WhatsApp 2 GB", 2000},
}};

struct TrimQuick {
    std::string_view label;
    std::uint32_t seconds;
};
inline constexpr std::array<TrimQuick, 4> TRIM_QUICK = {{
    {"First 15 s", 15},
    {"First 60 s", 60},
    {"Last 15 s", 15},
    {"Last 60 s", 60},
}};

// The Rotate window's adjust chips and what each adds, in tenths (Reset sets 0).
inline constexpr std::array<std::string_view, 5> ADJUST_CHIPS = {
    "Left 90\u00b0", "\u22121\u00b0", "Reset", "+1\u00b0", "Right 90\u00b0"};
inline constexpr std::array<std::int32_t, 5> ADJUST_TENTHS = {-900, -10, 0, 10, 900};

// The locked ratio of an aspect choice for a pw × ph picture: its own, pw / ph for "Original",
// none for "Free".
std::optional<float> locked_ratio(std::size_t aspect, float pw, float ph);

// ---- The preview ---------------------------------------------------------------------------

// What the preview thread delivers for the first file.
struct Preview {
    Canvas picture;                      // at most 1100 pixels on its long side
    std::optional<SizeSamples> samples;  // pictures only: for JPEG size estimates
    // Pictures: their own size; video and sound: the probed size; PDFs: the page count and 1.
    std::array<std::uint32_t, 2> size{};
    std::optional<MediaInfo> media;  // video and sound
    std::uint64_t file_size = 0;     // 0 when it cannot be read
    // Why no picture could be drawn although the facts above were read (a PDF whose pages were
    // counted but that Windows cannot draw), shown in the preview box; "" when it was drawn.
    std::string picture_error;
};

// ---- State ---------------------------------------------------------------------------------

struct Idle {};
struct SliderDrag {
    std::size_t row;
};
struct CropDrag {
    CropHandle handle;
    float start_x, start_y;  // the press point in picture pixels
    SelectionRect start_rect;
};
struct Press {
    PanelHit hit;
};
using DragState = std::variant<Idle, SliderDrag, CropDrag, Press>;

// Everything the window keeps that is not a window handle.
struct CustomWindow {
    CustomTool tool = CustomTool::Compress;
    std::vector<std::filesystem::path> files;  // in drop order; at least one
    CustomOption option;
    std::optional<PanelHit> hover;
    PanelLayout layout;
    std::optional<Font> font_regular;
    std::optional<Font> font_semibold;
    std::optional<Preview> preview;
    std::optional<std::string> preview_error;
    std::optional<std::string> status;  // the last refusal of Apply; cleared by every edit
    std::optional<float> preview_height_override;  // DIPs
    DragState drag = Idle{};
    Palette palette = Palette::light();
    std::uint64_t request_id = 0;
    float scale = 1;  // the monitor's DPI / 96, not clamped
};

// A window for `tool` on `files`, laid out at `scale`; none for a tool without a window.
std::optional<CustomWindow> make_custom_window(CustomTool tool,
                                               std::vector<std::filesystem::path> files,
                                               float scale, const Palette& palette,
                                               std::uint64_t request_id);

// The EDIT controls over the panel's field boxes, by index (control id - 100). The window puts
// real controls behind this; the tests put a table of texts.
class EditControls {
public:
    virtual ~EditControls() = default;
    virtual std::size_t count() const = 0;
    // The control's text (at most 31 UTF-16 units of it), as UTF-8.
    virtual std::string text(std::size_t index) const = 0;
    virtual void set_text(std::size_t index, const std::string& text) = 0;
    virtual void move(std::size_t index, int x, int y, int w, int h) = 0;
};

// ---- Outcomes ------------------------------------------------------------------------------

// What a job started by Apply runs.
struct JobRequest {
    std::vector<std::filesystem::path> files;
    std::unique_ptr<Action> action;
};

namespace outcome {
struct Handled {};  // the message is dealt with
struct Repaint {};  // the panel changed
struct Close {};    // the window closes
struct Default {};  // Windows' default handling
struct Run {        // the window closes and the job starts
    JobRequest request;
};
}  // namespace outcome
using Outcome = std::variant<outcome::Handled, outcome::Repaint, outcome::Close, outcome::Default,
                             outcome::Run>;

// ---- The panel -----------------------------------------------------------------------------

// "{} bytes", "{} KB" (rounded) or "{:.1} MB".
std::string size_text(std::uint64_t bytes);

// The panel for the state as it is now, with the result line of what Apply would do. It
// borrows the state's preview picture.
PanelSpec build_panel(const CustomWindow& state);

// Lays the panel out again at the state's scale and moves the EDIT controls onto it.
void relayout(CustomWindow& state, EditControls& edits);

// Moves control i onto edit rectangle i, for as many as both have.
void place_edits(const CustomWindow& state, EditControls& edits);

// The outer size of a window whose client area is width × height at dpi.
using OuterSize = std::function<std::pair<int, int>(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t dpi)>;

// The outer window size to use on a work area from work_top to work_bottom: a window taller
// than it gets a lower preview (by the excess plus 4 DIPs, to no less than 110 DIPs) and at most
// the work area's height.
std::pair<int, int> fit_to_monitor(CustomWindow& state, EditControls& edits, int work_top,
                                   int work_bottom, std::uint32_t dpi, int width, int height,
                                   const OuterSize& outer_size);

// ---- Editing and validation ------------------------------------------------------------------

// EN_CHANGE of control `id` (100 and up). Text that is not a usable number changes nothing;
// numbers are clamped into range.
Outcome on_edit_change(CustomWindow& state, EditControls& edits, std::uint16_t id);
// EN_KILLFOCUS: every control shows the value in force again.
Outcome on_edit_leave(CustomWindow& state, EditControls& edits);
// Writes the option's values into the controls, all but `skip`.
void fill_edits(const CustomWindow& state, EditControls& edits,
                std::optional<std::size_t> skip = std::nullopt);
// A press on, or a drag of, row `row`'s slider at x.
void drag_slider(CustomWindow& state, EditControls& edits, std::size_t row, float x);

struct TrimSpan {
    std::uint64_t start_ms, end_ms, duration_ms;
    friend bool operator==(const TrimSpan&, const TrimSpan&) = default;
};
// The Trim window's typed start and end against the file's duration.
std::expected<TrimSpan, std::string> parse_trim(const CustomWindow& state);

// Run with the action of the settings, or Repaint with the refusal in `status`.
Outcome apply_settings(CustomWindow& state);

// ---- Pointer actions -------------------------------------------------------------------------

// A press released on the element it began on: chips, toggles, Apply and Cancel act; the
// status is cleared first.
Outcome act_on_press(CustomWindow& state, EditControls& edits, const PanelHit& hit);

// The Rotate window's adjust chip `option` applied to `tenths`, kept within -1800..1800 by
// whole turns (a half turn to the right stays 1800).
std::int32_t adjust_tenths(std::int32_t tenths, std::size_t option);

// Where the Crop window's preview shows the picture: a pointer position in picture pixels, and
// the grab tolerance (12 DIPs on the screen) in picture pixels.
struct CropMapping {
    float origin_x, origin_y;  // the drawn picture's top left in client pixels
    float drawn_w, drawn_h;    // its drawn size
    float pw, ph;              // the picture's own size
    float tolerance;

    std::pair<float, float> picture_point(float x, float y) const {
        return {(x - origin_x) * pw / drawn_w, (y - origin_y) * ph / drawn_h};
    }
};
// None without a preview.
std::optional<CropMapping> crop_mapping(const CustomWindow& state);

// The part of the selection at picture point (px, py) with tolerance t.
CropHandle handle_at(const SelectionOption& selection, float px, float py, float t);

// A press on the Crop window's preview at client (x, y): the crop drag it starts, if any.
std::optional<CropDrag> start_crop_drag(const CustomWindow& state, float x, float y);

// The pointer at client (x, y) during a crop drag.
void drag_crop(CustomWindow& state, EditControls& edits, const CropDrag& drag, float x, float y);

// The preview thread's result arrived: the tool's values that follow from it are set and the
// controls filled.
void take_preview(CustomWindow& state, EditControls& edits, Preview preview);

}  // namespace tamrik::custom
