/*
 * Tests the panel model behind each custom tool window without a real window, using the
 * testing::Window fixture. That fixture holds a tool's state: arrive hands it a preview, press and
 * type act as the user would, option<T> reaches the tool's current option, and status gives the
 * status line. The tests read the result through size_text, build_panel, panel_hit and
 * slider_value, and check that fit_to_monitor shrinks the layout. build_panel is called again
 * after every change because each PanelSpec is rebuilt from the state, and a spec's preview
 * pointer refers into that state.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "custom/settings.hpp"
#include "custom_fixture.hpp"
#include "tamrik/core/media_plan.hpp"
#include "tamrik/core/page_ranges.hpp"

namespace tamrik::custom {
namespace {

using testing::media_preview;
using testing::pdf_preview;
using testing::picture_preview;
using testing::video_info;
using testing::Window;

// The tools that open a panel window, each checked at two scales by LayoutHitsAndControls. A tool
// missing from this list gets no layout or hit test.
constexpr std::array<CustomTool, 7> WINDOW_TOOLS = {
    CustomTool::Compress, CustomTool::Resize,        CustomTool::Crop, CustomTool::Rotate,
    CustomTool::PdfSplit, CustomTool::VideoCompress, CustomTool::Trim};

// Byte counts stay in bytes below 1024. Kilobytes round to the nearest whole number, with halves
// going up: 1535 is 1.499 KB and shows 1 KB, while 1536 is 1.5 KB and shows 2 KB. From 1048576
// upward the value shows in megabytes with one decimal, and there is no unit above that, so 1 GiB
// reads "1024.0 MB".
TEST(SizeText, EveryUnitAndItsRounding) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},      {1023, "1023 bytes"},     {1024, "1 KB"},      {1535, "1 KB"},
        {1536, "2 KB"},      {1048575, "1024 KB"},     {1048576, "1.0 MB"}, {3145728, "3.0 MB"},
        {1572864, "1.5 MB"}, {1073741824, "1024.0 MB"}};
    // The streamed byte count names the failing case, since every case runs in the same loop.
    for (const auto& [bytes, want] : cases) EXPECT_EQ(size_text(bytes), want) << bytes;
}

TEST(BuildPanel, TitlesAndTheInfoLine) {
    // Before any preview arrives, the spec shows loading texts, the status line is not an error,
    // and there is no picture to draw.
    Window crop(CustomTool::Crop);
    PanelSpec spec = build_panel(crop.state);
    EXPECT_EQ(spec.title, "Crop holiday.jpg");
    EXPECT_EQ(spec.apply_label, "Crop");
    EXPECT_EQ(spec.subtitle, "Reading the image\u2026");
    EXPECT_EQ(spec.placeholder, "Loading preview\u2026");
    EXPECT_EQ(spec.status, "Loading the preview\u2026");
    EXPECT_FALSE(spec.status_is_error);
    EXPECT_EQ(spec.preview, nullptr);

    // 2202009 bytes divided by 1048576 is 2.1 MB. The preview pointer then refers to the picture
    // held in the state, not to a copy.
    crop.arrive(picture_preview(4000, 3000, 2202009));
    spec = build_panel(crop.state);
    EXPECT_EQ(spec.subtitle, "4000 \u00d7 3000 px \u00b7 2.1 MB");
    EXPECT_EQ(spec.preview, &crop.state.preview->picture);

    // The second argument is the number of files. With several files the title gives the count,
    // and the subtitle says which file is shown and that the settings apply to all of them.
    Window resize(CustomTool::Resize, 3);
    EXPECT_EQ(build_panel(resize.state).title, "Resize 3 images");
    EXPECT_EQ(build_panel(resize.state).subtitle,
              "Reading the image\u2026 \u00b7 showing holiday.jpg, settings apply to all");

    Window video(CustomTool::VideoCompress);
    EXPECT_EQ(build_panel(video.state).title, "Fit size clip.mp4");
    Window pages(CustomTool::PdfSplit);
    EXPECT_EQ(build_panel(pages.state).title, "Split report.pdf");
}

// The status line is chosen in this order: a set state.status wins over preview_error, which wins
// over the tool's own hint. A preview error also fills the placeholder of the empty preview box.
TEST(BuildPanel, StatusRulesInOrder) {
    Window w(CustomTool::Rotate);
    w.state.preview_error = "couldn't read holiday.jpg: it is damaged";
    PanelSpec spec = build_panel(w.state);
    EXPECT_EQ(spec.status, "couldn't read holiday.jpg: it is damaged");
    EXPECT_TRUE(spec.status_is_error);
    EXPECT_EQ(spec.placeholder, "couldn't read holiday.jpg: it is damaged");
    // preview_error is still set here, so this line proves that an explicit status takes
    // precedence over it.
    w.state.status = "Choose an angle other than 0\u00b0";
    EXPECT_EQ(build_panel(w.state).status, "Choose an angle other than 0\u00b0");
    w.state.status.reset();
    w.state.preview_error.reset();
    w.arrive(picture_preview(400, 300, 1000));
    spec = build_panel(w.state);
    EXPECT_EQ(spec.status, "Drag the slider or type an angle");
    EXPECT_FALSE(spec.status_is_error);
}

// The expected panel for one tool: its row labels in order, its number of EDIT controls, and its
// preview height before any override.
struct RowsCase {
    CustomTool tool;
    std::vector<std::string> labels;
    std::size_t edits;
    float preview_height;
};

// Every PanelRow alternative has a label member, so one generic visitor reads it from any row
// kind.
std::string label_of(const PanelRow& row) {
    return std::visit([](const auto& r) { return r.label; }, row);
}

// Each tool's rows and default preview height are checked, and so is the rule that
// preview_height_override can only lower the height. Taking Crop as an example, an override of 150
// is used, while 900 is above the 280 default and leaves 280.
TEST(BuildPanel, RowsEditsAndPreviewHeightPerTool) {
    const std::vector<RowsCase> cases = {
        {CustomTool::Compress, {"Compress by", "JPG quality"}, 1, 210},
        {CustomTool::Resize, {"New size", "Quick sizes"}, 2, 210},
        {CustomTool::Crop,
         {"Aspect ratio", "Selection \u00b7 drag on the picture, or type"},
         4,
         280},
        {CustomTool::Rotate, {"Angle, clockwise", "Adjust", "Corners"}, 1, 230},
        {CustomTool::PdfSplit, {"Pages \u00b7 for example 1-3, 5, 8-", "Save as"}, 1, 260},
        {CustomTool::VideoCompress, {"Largest file size", "Common limits"}, 1, 240},
        {CustomTool::Trim,
         {"Keep from, to (seconds, or minutes:seconds like 1:30)", "Quick"},
         2,
         260},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(log_form(c.tool));
        Window w(c.tool);
        const PanelSpec spec = build_panel(w.state);
        std::vector<std::string> labels;
        for (const PanelRow& row : spec.rows) labels.push_back(label_of(row));
        EXPECT_EQ(labels, c.labels);
        // layout.edits has one rectangle for each EDIT control the tool needs, for example the
        // four crop selection fields.
        EXPECT_EQ(w.state.layout.edits.size(), c.edits);
        EXPECT_FLOAT_EQ(spec.preview_height, c.preview_height);
        w.state.preview_height_override = 150;
        EXPECT_FLOAT_EQ(build_panel(w.state).preview_height, 150);
        w.state.preview_height_override = 900;
        EXPECT_FLOAT_EQ(build_panel(w.state).preview_height, c.preview_height);
    }
}

// Checks the chip options, the default selections and the field affixes of the rows.
TEST(BuildPanel, ChipsFieldsAndSelections) {
    Window crop(CustomTool::Crop);
    const PanelSpec c = build_panel(crop.state);
    const auto& aspect = std::get<ChipRow>(c.rows[0]);
    EXPECT_EQ(aspect.options, (std::vector<std::string>{"Free", "Original", "1:1", "4:3", "3:2",
                                                        "16:9", "9:16", "4:5"}));
    // Crop starts on its first aspect chip, "Free". Resize's quick sizes below start with no chip
    // selected (nullopt).
    EXPECT_EQ(aspect.selected, 0u);
    const auto& sel = std::get<FieldRow>(c.rows[1]);
    ASSERT_EQ(sel.fields.size(), 4u);
    EXPECT_EQ(sel.fields[2].prefix, "W");
    EXPECT_EQ(sel.fields[2].suffix, "px");
    // The crop selection row has no toggle, whereas Resize's size row carries "Keep ratio",
    // switched on by default.
    EXPECT_FALSE(sel.toggle);

    Window resize(CustomTool::Resize);
    const PanelSpec r = build_panel(resize.state);
    EXPECT_EQ(std::get<FieldRow>(r.rows[0]).toggle->label, "Keep ratio");
    EXPECT_TRUE(std::get<FieldRow>(r.rows[0]).toggle->on);
    EXPECT_EQ(std::get<ChipRow>(r.rows[1]).options,
              (std::vector<std::string>{"25%", "50%", "75%", "150%", "200%"}));
    EXPECT_EQ(std::get<ChipRow>(r.rows[1]).selected, std::nullopt);

    Window rotate(CustomTool::Rotate);
    const PanelSpec rs = build_panel(rotate.state);
    EXPECT_EQ(std::get<ChipRow>(rs.rows[1]).options[1], "\u22121\u00b0");
    EXPECT_EQ(std::get<SliderRow>(rs.rows[0]).field.suffix, "\u00b0");
    EXPECT_FLOAT_EQ(std::get<SliderRow>(rs.rows[0]).min, -180);

    Window video(CustomTool::VideoCompress);
    EXPECT_EQ(
        std::get<ChipRow>(build_panel(video.state).rows[1]).options,
        (std::vector<std::string>{"Discord 10", "Email 25", "100 MB", "1 GB", "WhatsApp 2 GB"}));
    Window trim(CustomTool::Trim);
    const PanelSpec t = build_panel(trim.state);
    const auto& span = std::get<FieldRow>(t.rows[0]);
    EXPECT_EQ(span.fields[0].prefix, "Start");
    EXPECT_EQ(span.fields[1].prefix, "End");
    EXPECT_EQ(span.fields[1].suffix, "");
}

// The preview mode follows the tool and the state. Before a picture arrives, Crop shows a
// PlainView. With a picture it shows a CropView spanning the whole picture. Thirds lines appear
// only while the selection is being dragged from inside.
TEST(BuildPanel, PreviewModesAndPressedElements) {
    Window crop(CustomTool::Crop);
    EXPECT_TRUE(std::holds_alternative<PlainView>(build_panel(crop.state).preview_mode));
    crop.arrive(picture_preview(3000, 2000, 1000));
    auto view = std::get<CropView>(build_panel(crop.state).preview_mode);
    EXPECT_FLOAT_EQ(view.right, 3000);
    EXPECT_FLOAT_EQ(view.picture_h, 2000);
    EXPECT_FALSE(view.thirds);
    crop.state.drag = CropDrag{CropHandle::Inside, 1, 1, {}};
    EXPECT_TRUE(std::get<CropView>(build_panel(crop.state).preview_mode).thirds);

    Window rotate(CustomTool::Rotate);
    auto turn = std::get<RotateView>(build_panel(rotate.state).preview_mode);
    EXPECT_FLOAT_EQ(turn.fill_scale, 1);
    rotate.arrive(picture_preview(400, 300, 1000));
    // AngleOption is {tenths of a degree, fill}, so 300 is 30°. The fill scale is then 300 /
    // (400·sin 30° + 300·cos 30°), which is 300 / 459.8 or about 0.652.
    rotate.option<AngleOption>() = {300, true};
    turn = std::get<RotateView>(build_panel(rotate.state).preview_mode);
    EXPECT_FLOAT_EQ(turn.angle, 30);
    EXPECT_TRUE(turn.show_fill);
    EXPECT_NEAR(turn.fill_scale, 300 / (400 * 0.5f + 300 * 0.8660254f), 1e-4);

    // pressed comes from the drag in progress: a slider drag reports that slider, and a Press
    // reports its hit. hover is passed through on its own.
    rotate.state.drag = SliderDrag{0};
    EXPECT_EQ(build_panel(rotate.state).pressed, PanelHit::slider(0));
    rotate.state.drag = Press{PanelHit::apply()};
    rotate.state.hover = PanelHit::cancel();
    EXPECT_EQ(build_panel(rotate.state).pressed, PanelHit::apply());
    EXPECT_EQ(build_panel(rotate.state).hover, PanelHit::cancel());
}

// Result lines for Resize, Compress and Crop, and the cases where the status line is flagged as an
// error.
TEST(ResultLine, ResizeCompressAndCrop) {
    Window resize(CustomTool::Resize, 2);
    resize.arrive(picture_preview(1000, 600, 1000));
    EXPECT_EQ(resize.status(),
              "Result: 1000 \u00d7 600 px \u00b7 each image fits inside this size");
    // chip(1, 4) is row 1, chip 4, the 200% quick size, which doubles 1000 × 600 to 2000 × 1200.
    resize.press(PanelHit::chip(1, 4));  // 200%
    EXPECT_EQ(resize.status(), "Result: 2000 \u00d7 1200 px \u00b7 enlarged, so it may look soft");
    // SizeOption fields as used here: an unset first field, then width 800, height 600, and
    // keep-ratio off. With keep-ratio off, every image is stretched to exactly this size.
    resize.option<SizeOption>() = {std::nullopt, 800, 600, false};
    EXPECT_EQ(resize.status(),
              "Result: 800 \u00d7 600 px \u00b7 every image is stretched to this size");
    resize.option<SizeOption>().width = 0;
    EXPECT_EQ(resize.status(), "Width and height must be between 1 and 30000 px");
    EXPECT_TRUE(build_panel(resize.state).status_is_error);

    Window compress(CustomTool::Compress);
    compress.arrive(picture_preview(4000, 3000, 307200));
    // The expected text is built from the same estimator, using quality 70, the Compress default,
    // so the test doesn't depend on the estimator's exact numbers. 307200 bytes is 300 KB.
    const std::string estimate =
        size_text(estimate_jpeg_size(*compress.state.preview->samples, 70));
    EXPECT_EQ(compress.status(), "About " + estimate + " as JPG \u00b7 now 300 KB");
    // chip(0, 1) switches Compress to its target-size mode, whose kb value is compared with the
    // current 300 KB.
    compress.press(PanelHit::chip(0, 1));
    compress.option<QualityOption>().kb = 500;
    EXPECT_EQ(compress.status(),
              "Already 300 KB \u00b7 saved as JPG at the best quality under 500 KB");
    compress.option<QualityOption>().kb = 200;
    EXPECT_EQ(compress.status(),
              "Best JPG quality under 200 KB \u00b7 shrinks the picture only if it has to \u00b7 "
              "now 300 KB");
    compress.option<QualityOption>().kb = 0;
    EXPECT_EQ(compress.status(), "Enter a size in KB");
    compress.option<QualityOption>().kb = 3;
    EXPECT_FALSE(build_panel(compress.state).status_is_error);  // Apply refuses it, the line not

    Window crop(CustomTool::Crop, 2);
    crop.arrive(picture_preview(1920, 1080, 1000));
    // Each selection edge is rounded to the nearest pixel: x runs 10.4→10 to 810.5→811, giving
    // 801, and y runs 20.6→21 to 620, giving 599.
    crop.option<SelectionOption>() = {10.4f, 20.6f, 810.5f, 620, 0};
    EXPECT_EQ(crop.status(), "Result: 801 \u00d7 599 px here \u00b7 the same area from each image");
}

TEST(ResultLine, RotateAndPages) {
    Window rotate(CustomTool::Rotate);
    rotate.arrive(picture_preview(400, 300, 1000));
    // 900 tenths is 90°, which swaps the sides to 300 × 400. At 45°, each side is 700·cos 45°,
    // about 494.97, which gives 495 × 495.
    rotate.option<AngleOption>() = {900, false};
    EXPECT_EQ(rotate.status(), "Result: 300 \u00d7 400 px");
    rotate.option<AngleOption>() = {450, false};
    EXPECT_EQ(rotate.status(),
              "Result: 495 \u00d7 495 px \u00b7 new corners are transparent (white in a JPG)");
    rotate.option<AngleOption>() = {300, true};
    EXPECT_EQ(rotate.status(), "Result: 260 \u00d7 195 px \u00b7 empty corners cropped away");

    Window pages(CustomTool::PdfSplit);
    // 199680 bytes is exactly 195 KB.
    pages.arrive(pdf_preview(10, 199'680));
    EXPECT_EQ(build_panel(pages.state).subtitle, "10 pages \u00b7 195 KB \u00b7 first page shown");
    EXPECT_EQ(pages.status(), "Type the pages to keep. Ranges can run backwards, like 9-7");
    EXPECT_FALSE(build_panel(pages.state).status_is_error);
    // Each case is the typed pages, then one_file, then the expected line. On 10 pages, "1-3, 5,
    // 8-" keeps 3 + 1 + 3 = 7 pages in one file, or makes one PDF per range, 3 in all, when
    // one_file is off. Page 12 is past the count and is refused.
    const std::vector<std::tuple<std::string, bool, std::string>> cases = {
        {"9-7", true, "Result: one PDF with 3 pages"},
        {"4", true, "Result: one PDF with 1 page"},
        {"1-3, 5, 8-", true, "Result: one PDF with 7 pages"},
        {"2-4", false, "Result: 1 PDFs in a new folder"},
        {"1-3, 5, 8-", false, "Result: 3 PDFs in a new folder"},
        {"12", true, "This PDF has 10 pages, so page 12 doesn't exist"},
    };
    // The same Window is reused, so each case also proves that the status line follows the latest
    // text and choice.
    for (const auto& [text, one, want] : cases) {
        pages.type(0, text);
        pages.option<PagesOption>().one_file = one;
        EXPECT_EQ(pages.status(), want) << text;
    }
    Window one(CustomTool::PdfSplit);
    one.arrive(pdf_preview(1, 900));
    EXPECT_EQ(build_panel(one.state).subtitle, "1 page \u00b7 900 bytes \u00b7 first page shown");
}

// Where Windows counts no page for the picture (under Wine, or a file its renderer refuses), the
// pages counted are still given: the preview box says why nothing is shown, the status line is
// the pages' as always, and the split runs.
TEST(ResultLine, PagesWithoutAPictureOfTheFirst) {
    Window pages(CustomTool::PdfSplit);
    // A PDF preview whose picture was cleared and given a picture_error, as happens when the page
    // could not be drawn.
    Preview preview = pdf_preview(10, 199'680);
    preview.picture = {};
    preview.picture_error = "Windows couldn't do it (0x80040154)";
    pages.arrive(std::move(preview));
    const PanelSpec spec = build_panel(pages.state);
    EXPECT_EQ(spec.subtitle, "10 pages \u00b7 195 KB");
    EXPECT_EQ(spec.preview, nullptr);
    EXPECT_EQ(spec.placeholder, "Windows couldn't do it (0x80040154)");
    EXPECT_EQ(spec.status, "Type the pages to keep. Ranges can run backwards, like 9-7");
    EXPECT_FALSE(spec.status_is_error);
    pages.type(0, "2-4");
    pages.option<PagesOption>().one_file = false;
    // The Apply action must carry the same ranges that parse_page_ranges yields for the typed
    // text. The streamed status explains a mismatch.
    EXPECT_EQ(testing::run_action(apply_settings(pages.state)),
              Action(Action::PdfPages{*parse_page_ranges("2-4", false)}))
        << pages.status();
}

TEST(ResultLine, VideoAndTrim) {
    Window video(CustomTool::VideoCompress);
    // A picture preview has no media facts, so the video line keeps waiting.
    video.arrive(picture_preview(10, 10, 10));  // a preview without media facts
    EXPECT_EQ(video.status(), "Reading the video\u2026");
    const MediaInfo info = video_info(120'000);
    video.arrive(media_preview(info));
    // The expected numbers come from media_plan with the default 25 MB target, and the bitrate is
    // printed in Mbit/s to one decimal.
    const auto plan = media_plan(Action::Video{VideoOp::UnderMb{25}}, info);
    ASSERT_TRUE(plan);
    EXPECT_EQ(video.status(),
              fmt::format("Result: about {} \u00d7 {} at {:.1f} Mbit/s \u00b7 under 25 MB",
                          plan->video->width, plan->video->height, plan->video->bitrate / 1e6));
    MediaInfo silent = info;
    silent.has_sound = false;
    video.arrive(media_preview(silent));
    EXPECT_TRUE(video.status().ends_with(" \u00b7 no sound track"));
    // 0 MB asks for a size without being an error. A target above the file's own size is reported
    // as an error.
    video.option<TargetSizeOption>().mb = 0;
    EXPECT_EQ(video.status(), "Enter a size in MB");
    video.option<TargetSizeOption>().mb = 500;
    EXPECT_EQ(video.status(), "It's already 300.0 MB, under 500 MB");
    EXPECT_TRUE(build_panel(video.state).status_is_error);

    Window trim(CustomTool::Trim);
    // 90000 ms is 1:30. Starting at 0:30 keeps 1:00.
    trim.arrive(media_preview(video_info(90'000)));
    trim.type(0, "0:30");
    EXPECT_EQ(trim.status(), "Result: 1:00 long, from 0:30 to 1:30 of 1:30");
    trim.type(1, "later");
    EXPECT_EQ(trim.status(), "Type the end like 1:30 or 90");
    EXPECT_TRUE(build_panel(trim.state).status_is_error);
}

// The panel of every window at scales 1 and 2: each element is hit at its centre, the
// controls sit on the edit rectangles, and a slider gives its ends and middle.
TEST(ToolPanels, LayoutHitsAndControls) {
    // Layout invariants at scales 1 and 2: the width is 600 times the scale, the centre of each
    // rectangle hits the element it belongs to, and the fake EDIT controls sit on the rounded edit
    // rectangles.
    for (CustomTool tool : WINDOW_TOOLS) {
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(::testing::Message() << log_form(tool) << " at " << scale);
            Window w(tool, 1, scale);
            const PanelLayout& l = w.state.layout;
            EXPECT_EQ(l.width, std::uint32_t(600 * scale));
            const auto centre = [&](const Rect& r) {
                return panel_hit(l, r.x + r.w / 2, r.y + r.h / 2);
            };
            EXPECT_EQ(centre(l.apply), PanelHit::apply());
            EXPECT_EQ(centre(l.cancel), PanelHit::cancel());
            EXPECT_EQ(centre(l.preview_box()), PanelHit::preview_area());
            for (std::size_t r = 0; r < l.rows.size(); ++r) {
                for (std::size_t i = 0; i < l.rows[r].chips.size(); ++i) {
                    EXPECT_EQ(centre(l.rows[r].chips[i]), PanelHit::chip(r, i));
                }
                if (l.rows[r].toggle) {
                    EXPECT_EQ(centre(*l.rows[r].toggle), PanelHit::toggle(r));
                }
                if (const auto& b = l.rows[r].slider) {
                    EXPECT_EQ(centre(*b), PanelHit::slider(r));
                    // slider_value clamps positions past either end to the range. At the centre it
                    // gives the midpoint, (1 + 100) / 2 = 50.5.
                    EXPECT_FLOAT_EQ(slider_value(l, r, b->x - 40, 1, 100), 1);
                    EXPECT_FLOAT_EQ(slider_value(l, r, b->x + b->w / 2, 1, 100), 50.5f);
                    EXPECT_FLOAT_EQ(slider_value(l, r, b->x + b->w + 40, 1, 100), 100);
                }
            }
            for (std::size_t i = 0; i < l.edits.size(); ++i) {
                const Rect& e = l.edits[i];
                EXPECT_EQ(w.edits.places[i],
                          (testing::FakeEdits::Place{int(std::round(e.x)), int(std::round(e.y)),
                                                     int(std::round(e.w)), int(std::round(e.h))}));
            }
        }
    }
}

// Compress keeps one EDIT control for both modes and only moves it and swaps its text: 70 for
// quality, 500 for kilobytes. Going back to the first mode restores the original rectangle.
TEST(ToolPanels, CompressKeepsOneControlAcrossModes) {
    Window w(CustomTool::Compress);
    const Rect slider_edit = w.state.layout.edits.at(0);
    EXPECT_EQ(w.edits.texts[0], "70");
    w.press(PanelHit::chip(0, 1));
    ASSERT_EQ(w.state.layout.edits.size(), 1u);
    EXPECT_EQ(w.edits.texts[0], "500");
    EXPECT_NE(w.state.layout.edits[0], slider_edit);  // the field has other affixes
    EXPECT_EQ(w.edits.places[0].x, int(std::round(w.state.layout.edits[0].x)));
    w.press(PanelHit::chip(0, 0));
    EXPECT_EQ(w.state.layout.edits[0], slider_edit);
    EXPECT_EQ(w.edits.texts[0], "70");
}

// fit_to_monitor is given the state, the EDIT controls, the work area's top and bottom, the DPI,
// the outer size, and a function that turns a client size into an outer size.
TEST(FitToMonitor, ShrinksThePreviewThenCutsTheHeight) {
    // The caption and borders of the fake: 16 wider and 39 higher.
    const OuterSize outer = [](std::uint32_t w, std::uint32_t h, std::uint32_t) {
        return std::pair<int, int>(int(w) + 16, int(h) + 39);
    };
    // Crop at scale 1 has a 600 × 600 client with a 280 preview, so its outer size is 616 × 639.
    Window w(CustomTool::Crop);  // 600 × 600 at s = 1
    ASSERT_EQ(w.state.layout.height, 600u);
    // 639 fits within a work area 1040 high, so the size is kept and no override is set.
    EXPECT_EQ(fit_to_monitor(w.state, w.edits, 0, 1040, 96, 616, 639, outer),
              (std::pair<int, int>(616, 639)));
    EXPECT_FALSE(w.state.preview_height_override);

    // 139 too high: the preview loses 139 + 4 DIPs.
    EXPECT_EQ(fit_to_monitor(w.state, w.edits, 40, 540, 96, 616, 639, outer),
              (std::pair<int, int>(616, 496)));
    // 280 − 143 = 137. The layout also loses 143, going from 600 to 457, and 457 + 39 is the
    // returned 496. The EDIT control moves with it.
    EXPECT_FLOAT_EQ(*w.state.preview_height_override, 137);
    EXPECT_EQ(w.state.layout.height, 457u);
    EXPECT_EQ(w.edits.places[0].y, int(std::round(w.state.layout.edits[0].y)));

    // A 300-high work area would need more than the preview can lose. The preview stops at 110,
    // and the returned height is cut to the work area's 300.
    Window low(CustomTool::Crop);
    EXPECT_EQ(fit_to_monitor(low.state, low.edits, 0, 300, 96, 616, 639, outer),
              (std::pair<int, int>(616, 300)));
    // 110 is the lowest preview height reached here, even though the excess asks for more.
    EXPECT_FLOAT_EQ(*low.state.preview_height_override, 110);

    Window big(CustomTool::Crop, 1, 2);  // 1200 × 1200; the excess counts in DIPs
    // At 192 DPI the 139 pixels of excess are 69.5 DIPs. Losing 73.5 DIPs, which is 147 pixels,
    // gives 1200 − 147 + 39 = 1092.
    EXPECT_EQ(fit_to_monitor(big.state, big.edits, 0, 1100, 192, 1216, 1239, outer).second, 1092);
    EXPECT_FLOAT_EQ(*big.state.preview_height_override, 280 - 139.0f / 2 - 4);
}

}  // namespace
}  // namespace tamrik::custom
