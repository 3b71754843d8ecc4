/*
 * Tests how the settings windows turn typed text, slider drags, chip presses and crop pointer
 * moves into option values, control texts, status lines and Apply outcomes. Each test builds a
 * fixture Window, which opens a CustomWindow with fake EDIT controls and may hand it a picture,
 * PDF or media preview. It then drives on_edit_change through type, act_on_press through press,
 * and also on_edit_leave, fill_edits, drag_slider, parse_trim, apply_settings and the crop drag
 * functions. Results are read back from the option variant, the control texts and build_panel.
 * Most tests are table driven, with a fresh window per case so no state carries over between
 * cases.
 */
#include <gtest/gtest.h>

#include <functional>

#include "custom/settings.hpp"
#include "custom_fixture.hpp"
#include "tamrik/core/page_ranges.hpp"

namespace tamrik::custom {
namespace {

using testing::media_preview;
using testing::pdf_preview;
using testing::picture_preview;
using testing::repaints;
using testing::run_action;
using testing::video_info;
using testing::Window;

// What typing `text` into a control leaves in the option: a number read back from it.
struct Typed {
    std::string text;
    // Held as int64 so options whose fields differ in width or signedness can share one table and
    // one value reader.
    std::int64_t want;
};

// Texts that are no number leave the value as it was (`was`).
void check_typing(CustomTool tool, std::size_t control, const std::function<void(Window&)>& setup,
                  const std::function<std::int64_t(Window&)>& value,
                  const std::vector<Typed>& cases) {
    // Each case opens its own window, so a value typed in an earlier case cannot become the next
    // case's starting value; setup then puts the window into the mode the table is about.
    for (const Typed& c : cases) {
        SCOPED_TRACE(::testing::Message() << log_form(tool) << " typed \"" << c.text << "\"");
        Window w(tool);
        setup(w);
        // A status is planted before typing, as if Apply had refused earlier; whatever the text,
        // typing must still answer with a repaint.
        w.state.status = "an earlier refusal";
        EXPECT_TRUE(repaints(w.type(control, c.text)));
        EXPECT_EQ(value(w), c.want);
        EXPECT_EQ(w.edits.texts[control], c.text);  // the control being typed in keeps its text
    }
}

// Setup for cases that test a window just as it opened, with no preview and no presses.
const auto NOTHING = [](Window&) {};

TEST(TypingNeverRefuses, CompressQualityAndSize) {
    const auto quality = [](Window& w) { return std::int64_t{w.option<QualityOption>().quality}; };
    // Quality starts at 70 and is held to 1..100. Traced from the table: letters and spaces are
    // dropped ("1e9" reads 19, " 8 5 " reads 85), a comma is a decimal point, and decimals round
    // (55.5 gives 56, 7,4 gives 7). Texts with no digits, two points or two minus signs leave 70.
    check_typing(CustomTool::Compress, 0, NOTHING, quality,
                 {{"", 70},
                  {"-", 70},
                  {"abc", 70},
                  {"1e9", 19},
                  {"0", 1},
                  {"250", 100},
                  {" 8 5 ", 85},
                  {"-5", 1},
                  {"55.5", 56},
                  {"7,4", 7},
                  {"1.2.3", 70},
                  {"--5", 70}});
    // Row 0 chip 1 switches Compress to size mode, so control 0 then edits kb instead of quality.
    const auto by_size = [](Window& w) { w.press(PanelHit::chip(0, 1)); };
    const auto kb = [](Window& w) { return std::int64_t{w.option<QualityOption>().kb}; };
    // In size mode kb starts at 500 and stops at 10,000,000. Zero and negatives read 0 rather than
    // being refused; the 5 KB floor is reported by Apply instead.
    check_typing(CustomTool::Compress, 0, by_size, kb,
                 {{"", 500},
                  {"x", 500},
                  {"1e9", 19},
                  {"0", 0},
                  {"99999999", 10'000'000},
                  {"-3", 0},
                  {"1 500", 1500},
                  {"12.5", 13}});
}

TEST(TypingNeverRefuses, RotateAngle) {
    const auto tenths = [](Window& w) { return std::int64_t{w.option<AngleOption>().tenths}; };
    // Angles are kept in tenths of a degree within -1800..1800. A typographic minus and a degree
    // sign are accepted, "1,5" is 1.5° or 15 tenths, and 400° clamps to 1800. Rounding is to the
    // nearest tenth: -0.04 gives 0 and 0.05 gives 1.
    check_typing(CustomTool::Rotate, 0, NOTHING, tenths,
                 {{"1,5", 15},
                  {"\u221212", -120},
                  {"12\u00b0", 120},
                  {"abc", 0},
                  {"-", 0},
                  {"", 0},
                  {"400", 1800},
                  {"-400", -1800},
                  {"1e9", 190},
                  {"0", 0},
                  {" 4 5 ", 450},
                  {"-0.04", 0},
                  {"0.05", 1}});
}

TEST(TypingNeverRefuses, VideoSize) {
    const auto mb = [](Window& w) { return std::int64_t{w.option<TargetSizeOption>().mb}; };
    // The target size starts at 25 MB, reads 0 for zero or negative input and stops at 100,000;
    // unit letters alone leave 25.
    check_typing(CustomTool::VideoCompress, 0, NOTHING, mb,
                 {{"", 25},
                  {"-", 25},
                  {"MB", 25},
                  {"1e9", 19},
                  {"0", 0},
                  {"200000", 100'000},
                  {" 5 0 ", 50},
                  {"-7", 0}});
}

TEST(TypingNeverRefuses, ResizeFollowsTheRatio) {
    // The ratio comes from the 4000 × 3000 preview, so sizes are taken only once a preview has
    // arrived.
    const auto with_preview = [](Window& w) { w.arrive(picture_preview(4000, 3000, 1000)); };
    const auto width = [](Window& w) { return std::int64_t{w.option<SizeOption>().width}; };
    const auto height = [](Window& w) { return std::int64_t{w.option<SizeOption>().height}; };
    // The width caps at 99,999 and may itself read 0, while the height it drives never drops below
    // 1.
    const std::vector<Typed> widths = {{"", 4000},        {"-", 4000},   {"px", 4000},
                                       {"1e9", 19},       {"0", 0},      {"123456", 99'999},
                                       {" 1 920 ", 1920}, {"1000", 1000}};
    check_typing(CustomTool::Resize, 0, with_preview, width, widths);
    // The height follows the width at 3000/4000 and is rounded: 19 gives 14.25, so 14; 123456 caps
    // to 99,999, giving 74,999.25, so 74,999; a width of 0 still leaves a height of 1.
    check_typing(CustomTool::Resize, 0, with_preview, height,
                 {{"", 3000}, {"1e9", 14}, {"0", 1}, {"123456", 74'999}, {"1000", 750}});
    // Typing in the height control drives the width the other way: 300 × 4000/3000 = 400, and 0
    // gives a width of 1.
    check_typing(CustomTool::Resize, 1, with_preview, width, {{"300", 400}, {"0", 1}});

    // The other control follows; the quick size is cleared; without the ratio it stays.
    Window w(CustomTool::Resize);
    w.arrive(picture_preview(4000, 3000, 1000));
    // Row 1 chip 1 sets percent to 50 and also writes the matching 2000 and 1500 into the
    // controls.
    w.press(PanelHit::chip(1, 1));
    EXPECT_EQ(w.option<SizeOption>().percent, 50);
    EXPECT_EQ(w.edits.texts, (std::vector<std::string>{"2000", "1500"}));
    w.type(0, "1000");
    EXPECT_EQ(w.option<SizeOption>().percent, std::nullopt);
    EXPECT_EQ(w.edits.texts, (std::vector<std::string>{"1000", "750"}));
    // Toggle 0 turns the ratio lock off, so the 99 typed next in the height leaves the width at
    // 1000.
    w.press(PanelHit::toggle(0));
    w.type(1, "99");
    EXPECT_EQ(w.option<SizeOption>().width, 1000u);
    EXPECT_EQ(w.option<SizeOption>().height, 99u);
    w.press(PanelHit::toggle(0));  // back on: the height follows the width
    EXPECT_EQ(w.option<SizeOption>().height, 750u);

    // Before the preview nothing is taken and the controls stay empty.
    Window early(CustomTool::Resize);
    // Without a preview the opening writes empty texts; typing is then answered with Handled
    // rather than Repaint, and the width stays 0.
    EXPECT_EQ(early.edits.texts, (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(std::holds_alternative<outcome::Handled>(early.type(0, "1000")));
    EXPECT_EQ(early.option<SizeOption>().width, 0u);
}

TEST(TypingNeverRefuses, CropFieldsStayInsideThePicture) {
    struct Case {
        std::size_t aspect;
        std::vector<std::pair<std::size_t, std::string>> typed;
        std::vector<std::string> want;  // X, Y, W, H
    };
    // Each case sets an aspect index and types into controls 0..3 (X, Y, W, H) in order on a 1920
    // × 1080 picture. Traced: W 3000 clamps to 1920; with aspect 5 a width of 960 brings a height
    // of 540; with aspect 6 a height of 800 brings a width of 450; X 5000 with W 1000 stops at
    // 1920 − 1000 = 920; W 0 becomes 2.
    const std::vector<Case> cases = {
        {0, {{2, "3000"}}, {"0", "0", "1920", "1080"}},
        {5, {{2, "3000"}}, {"0", "0", "1920", "1080"}},
        {5, {{2, "960"}}, {"0", "0", "960", "540"}},
        {5, {{3, "2000"}}, {"0", "0", "1920", "1080"}},
        {6, {{3, "800"}}, {"0", "0", "450", "800"}},
        {0, {{2, "1000"}, {0, "5000"}}, {"920", "0", "1000", "1080"}},
        {0, {{3, "100"}, {1, "abc"}}, {"0", "0", "1920", "100"}},
        {0, {{2, "0"}}, {"0", "0", "2", "1080"}},
        {0, {{2, "-"}, {3, ""}}, {"0", "0", "1920", "1080"}},
        {0, {{2, "1e9"}, {0, "1 9 0 0"}}, {"1900", "0", "19", "1080"}},
        {1, {{2, "960"}}, {"0", "0", "960", "540"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "aspect " << c.aspect << ", " << c.typed.back().second);
        Window w(CustomTool::Crop);
        w.arrive(picture_preview(1920, 1080, 1000));
        w.option<SelectionOption>().aspect = c.aspect;
        for (const auto& [control, text] : c.typed) w.type(control, text);
        // Leaving rewrites every control from the option, which is why refused texts such as "abc"
        // or "-" come back as numbers.
        on_edit_leave(w.state, w.edits);
        EXPECT_EQ(w.edits.texts, c.want);
    }
}

TEST(TypingNeverRefuses, PagesAndTrimTakeTheirText) {
    Window pages(CustomTool::PdfSplit);
    pages.state.status = "refused";
    // The pages text is stored exactly as typed, even when it cannot be parsed; checking it is
    // left to Apply, and the earlier refusal is gone afterwards.
    for (const std::string text : {"1-3, 5", "", "what", "-"}) {
        EXPECT_TRUE(repaints(pages.type(0, text)));
        EXPECT_EQ(pages.option<PagesOption>().text, text);
    }
    EXPECT_FALSE(pages.state.status);
    Window trim(CustomTool::Trim);
    // Trim keeps start and end as raw text too, parsed later by parse_trim, so "abc" is stored
    // unchanged and no control text is rewritten.
    trim.type(0, "0:15");
    trim.type(1, "abc");
    EXPECT_EQ(trim.option<SpanOption>().start, "0:15");
    EXPECT_EQ(trim.option<SpanOption>().end, "abc");
    EXPECT_EQ(trim.edits.writes, 2);  // only the opening's empty texts were written
}

TEST(Editing, LeavingShowsTheValueInForce) {
    Window w(CustomTool::Rotate);
    // While typing, 400 stays in the control so the user's text is not overwritten; leaving
    // replaces it with the clamped 180.
    w.type(0, "400");
    EXPECT_EQ(w.edits.texts[0], "400");
    EXPECT_TRUE(repaints(on_edit_leave(w.state, w.edits)));
    EXPECT_EQ(w.edits.texts[0], "180");
    w.type(0, "-1,5");
    on_edit_leave(w.state, w.edits);
    EXPECT_EQ(w.edits.texts[0], "-1.5");
    // On leave, a refused text is replaced by the last value taken, -1.5, not by a default.
    w.type(0, "junk");
    on_edit_leave(w.state, w.edits);
    EXPECT_EQ(w.edits.texts[0], "-1.5");
    // An unknown control id is not ours.
    EXPECT_TRUE(std::holds_alternative<outcome::Handled>(on_edit_change(w.state, w.edits, 101)));
    EXPECT_TRUE(std::holds_alternative<outcome::Handled>(on_edit_change(w.state, w.edits, 7)));
}

TEST(Editing, FillEditsSkipsOneAndLeavesSurplusAlone) {
    Window w(CustomTool::Crop);
    // Arrival of the preview fills the four controls from the full-picture selection.
    w.arrive(picture_preview(300, 200, 10));
    EXPECT_EQ(w.edits.texts, (std::vector<std::string>{"0", "0", "300", "200"}));
    w.option<SelectionOption>() = {10, 20, 110, 120, 0};
    w.edits.texts[2] = "typed";
    // The third argument names a control to skip, so the text being typed in is kept; H is derived
    // as y1 − y0 = 120 − 20 = 100.
    fill_edits(w.state, w.edits, 2);
    EXPECT_EQ(w.edits.texts, (std::vector<std::string>{"10", "20", "typed", "100"}));
    // A shorter control set gets only its own controls, and a longer one has its surplus left as
    // it was.
    testing::FakeEdits two(2);
    fill_edits(w.state, two);
    EXPECT_EQ(two.texts, (std::vector<std::string>{"10", "20"}));
    testing::FakeEdits six(6);
    fill_edits(w.state, six);
    EXPECT_EQ(six.texts[4], "");
}

TEST(DragSlider, EndsMiddleAndHalfDegrees) {
    Window c(CustomTool::Compress);
    // Row 1 holds the Compress quality slider; its rectangle maps x onto 1..100, and positions
    // past either end clamp.
    const Rect b = *c.state.layout.rows[1].slider;
    const auto quality_at = [&](float x) {
        drag_slider(c.state, c.edits, 1, x);
        return int{c.option<QualityOption>().quality};
    };
    EXPECT_EQ(quality_at(b.x - 100), 1);
    EXPECT_EQ(quality_at(b.x + b.w + 100), 100);
    // Halfway gives 1 + 99 × 0.5 = 50.5, rounded to 51, and the control text follows the slider.
    EXPECT_EQ(quality_at(b.x + b.w / 2), 51);
    EXPECT_EQ(c.edits.texts[0], "51");
    c.state.status = "x";
    EXPECT_EQ(quality_at(b.x), 1);
    // A drag counts as an accepted change, so it clears the status.
    EXPECT_FALSE(c.state.status);
    EXPECT_EQ(quality_at(b.x + b.w / 2), 51);
    drag_slider(c.state, c.edits, 0, b.x + b.w);  // the chip row has no slider: the minimum
    EXPECT_EQ(c.option<QualityOption>().quality, 1);

    Window r(CustomTool::Rotate);
    const Rect t = *r.state.layout.rows[0].slider;
    const auto tenths_at = [&](float degrees) {
        // Maps degrees to x linearly, -180° at the left end and 180° at the right, so each case
        // can be written in degrees.
        drag_slider(r.state, r.edits, 0, t.x + (degrees + 180) / 360 * t.w);
        return r.option<AngleOption>().tenths;
    };
    EXPECT_EQ(tenths_at(-500), -1800);
    EXPECT_EQ(tenths_at(500), 1800);
    EXPECT_EQ(tenths_at(0), 0);
    EXPECT_EQ(tenths_at(0.7f), 0);  // within 1° of 0 snaps to 0
    EXPECT_EQ(tenths_at(-0.7f), 0);
    // -0.9 rounds to the half-degree step -1.0, which is -10 tenths, and is kept.
    EXPECT_EQ(tenths_at(-0.9f), -10);
    EXPECT_EQ(tenths_at(1.3f), 15);  // half-degree steps
    EXPECT_EQ(tenths_at(-12.2f), -120);
    // Whole degrees are shown with no decimal, half degrees with one.
    EXPECT_EQ(r.edits.texts[0], "-12");
    EXPECT_EQ(tenths_at(45.3f), 455);
    EXPECT_EQ(r.edits.texts[0], "45.5");
}

TEST(ParseTrim, FormsAndErrors) {
    struct Case {
        std::string start, end;
        std::expected<TrimSpan, std::string> want;
    };
    using U = std::unexpected<std::string>;
    // The media lasts 90,000 ms. Traced: an end past the duration is cut to 90,000; a bare number
    // is seconds and a comma is a decimal point; h:m:s works; a start at the full duration is past
    // the end; the end must exceed the start by more than 200 ms (10.2 is refused, 10.201 taken);
    // a seconds field of 75 is not a time.
    const std::vector<Case> cases = {
        {"1:00", "2:00", TrimSpan{60'000, 90'000, 90'000}},
        {"0:00", "1:30", TrimSpan{0, 90'000, 90'000}},
        {"15", "45,5", TrimSpan{15'000, 45'500, 90'000}},
        {"0:0:10", "0:01:20", TrimSpan{10'000, 80'000, 90'000}},
        {"1:30", "2:00", U("The start is past the end (1:30)")},
        {"89.9", "90", U("The end must be after the start")},
        {"10", "10.2", U("The end must be after the start")},
        {"10", "10.201", TrimSpan{10'000, 10'201, 90'000}},
        {"30", "20", U("The end must be after the start")},
        {"abc", "20", U("Type the start like 0:15 or 15")},
        {"", "20", U("Type the start like 0:15 or 15")},
        {"0:15", "", U("Type the end like 1:30 or 90")},
        {"0:15", "1:75", U("Type the end like 1:30 or 90")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + " to " + c.end);
        Window w(CustomTool::Trim);
        w.arrive(media_preview(video_info(90'000)));
        w.type(0, c.start);
        w.type(1, c.end);
        EXPECT_EQ(parse_trim(w.state), c.want);
    }
    // Without a media preview there is no duration, so parse_trim answers with the loading text.
    Window unread(CustomTool::Trim);
    EXPECT_EQ(parse_trim(unread.state), U("Reading the file\u2026"));
}

TEST(TakePreview, DefaultsFromWhatArrived) {
    Window trim(CustomTool::Trim);
    EXPECT_EQ(trim.edits.texts, (std::vector<std::string>{"", ""}));
    trim.arrive(media_preview(video_info(3'725'000)));
    // 3,725,000 ms is 3725 s, shown as 1:02:05, and the end defaults to the whole length.
    EXPECT_EQ(trim.edits.texts, (std::vector<std::string>{"0:00", "1:02:05"}));
    EXPECT_EQ(trim.status(), "Result: 1:02:05 long, from 0:00 to 1:02:05 of 1:02:05");

    struct Case {
        std::uint64_t file_size;
        std::uint32_t kb;
    };
    // The default kb is derived from the picture's file size: for these sizes it is 1500, 200 or
    // 100, and both tiny and zero-byte files get 20. Quality mode stays chosen, so the control
    // still shows 70.
    for (const Case c : {Case{3 * 1048576, 1500}, Case{30 * 1024, 20}, Case{0, 20},
                         Case{500'000, 200}, Case{204'800, 100}, Case{210'000, 100}}) {
        Window w(CustomTool::Compress);
        w.arrive(picture_preview(100, 100, c.file_size));
        EXPECT_EQ(w.option<QualityOption>().kb, c.kb) << c.file_size;
        EXPECT_EQ(w.edits.texts[0], "70");  // still in quality mode
    }

    Window crop(CustomTool::Crop);
    crop.arrive(picture_preview(300, 200, 1));
    // The crop selection starts as the whole picture, from 0,0 to its width and height.
    EXPECT_FLOAT_EQ(crop.option<SelectionOption>().x1, 300);
    EXPECT_FLOAT_EQ(crop.option<SelectionOption>().y1, 200);
    Window pages(CustomTool::PdfSplit);
    pages.arrive(pdf_preview(12));
    // The page count is taken from the preview size's first value, which pdf_preview sets to the
    // number of pages.
    EXPECT_EQ(pages.option<PagesOption>().page_count, 12u);
    Window video(CustomTool::VideoCompress);
    video.arrive(media_preview(video_info(5000)));
    // The media info is kept in the option, and the control shows the 25 MB default.
    EXPECT_EQ(video.option<TargetSizeOption>().media, video_info(5000));
    EXPECT_EQ(video.edits.texts[0], "25");
}

TEST(ApplySettings, RefusalsAreTheStatusText) {
    struct Case {
        CustomTool tool;
        std::function<void(Window&)> setup;
        std::string want;
    };
    // A picture preview brings no media info, which is what produces the reading refusals of Trim
    // and VideoCompress below.
    const auto picture = [](Window& w) { w.arrive(picture_preview(1920, 1080, 400'000)); };
    const std::vector<Case> cases = {
        {CustomTool::Resize, NOTHING, "Still loading the preview"},
        {CustomTool::Trim,
         [](Window& w) { w.state.preview_error = "This PC can't work with video files"; },
         "This PC can't work with video files"},
        {CustomTool::Crop, picture, "Drag on the picture or pick a ratio to choose an area"},
        {CustomTool::Resize,
         [&](Window& w) {
             picture(w);
             w.type(0, "0");
         },
         "Width and height must be between 1 and 30000 px"},
        {CustomTool::Resize,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::toggle(0));
             w.type(1, "30001");
         },
         "Width and height must be between 1 and 30000 px"},
        {CustomTool::Compress,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::chip(0, 1));
             w.type(0, "4");
         },
         "Use at least 5 KB"},
        {CustomTool::Compress,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::chip(0, 1));
             w.type(0, "0");
         },
         "Use at least 5 KB"},
        {CustomTool::Rotate, picture, "Choose an angle other than 0\u00b0"},
        {CustomTool::PdfSplit, [](Window& w) { w.arrive(pdf_preview(10)); },
         "Type the pages you want, for example 1-3, 5"},
        {CustomTool::PdfSplit,
         [](Window& w) {
             w.arrive(pdf_preview(10));
             w.type(0, "2-12");
         },
         "This PDF has 10 pages, so page 12 doesn't exist"},
        {CustomTool::VideoCompress, picture, "Still reading the video"},
        {CustomTool::VideoCompress,
         [](Window& w) { w.arrive(media_preview(video_info(60'000, 10'000'000))); },
         "It's already 10.0 MB, under 25 MB"},
        {CustomTool::VideoCompress,
         [](Window& w) {
             w.arrive(media_preview(video_info(10'000)));
             w.type(0, "0");
         },
         "Enter a size in MB"},
        {CustomTool::Trim, picture, "Reading the file\u2026"},
        {CustomTool::Trim,
         [](Window& w) {
             w.arrive(media_preview(video_info(90'000)));
             w.type(0, "1:30");
         },
         "The start is past the end (1:30)"},
    };
    // The planted status shows that Apply replaces an older refusal with the new one; build_panel
    // must then show that same text, flagged as an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        Window w(c.tool);
        c.setup(w);
        w.state.status = "an older refusal";
        EXPECT_TRUE(repaints(apply_settings(w.state)));
        EXPECT_EQ(w.state.status, c.want);
        const PanelSpec spec = build_panel(w.state);
        EXPECT_EQ(spec.status, c.want);
        EXPECT_TRUE(spec.status_is_error);
    }
}

// Whatever the status line shows as an error, Apply refuses: no job starts while the panel says
// the settings cannot work.
TEST(ApplySettings, AnErrorInTheStatusLineIsARefusal) {
    struct Case {
        CustomTool tool;
        std::function<void(Window&)> setup;
        std::vector<std::string> texts;
    };
    // Values on and around each range's edges (1, 5, 30000, 30001) plus junk, negatives and a
    // comma decimal are tried in every control.
    const std::vector<std::string> numbers = {"0",      "1",    "4",     "5",     "17",
                                              "100",    "1920", "30000", "30001", "99999",
                                              "123456", "abc",  "-3",    "2,5"};
    const auto picture = [](Window& w) { w.arrive(picture_preview(1920, 1080, 400'000)); };
    const auto video = [](Window& w) { w.arrive(media_preview(video_info(90'000))); };
    const std::vector<Case> cases = {
        {CustomTool::Compress, picture, numbers},
        {CustomTool::Compress,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::chip(0, 1));
         },
         numbers},
        {CustomTool::Resize, picture, numbers},
        {CustomTool::Resize,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::toggle(0));
         },
         numbers},
        {CustomTool::Crop, picture, numbers},
        {CustomTool::Rotate, picture, numbers},
        {CustomTool::VideoCompress, video, numbers},
        {CustomTool::VideoCompress, [](Window& w) { w.arrive(media_preview(video_info(10'000))); },
         numbers},
        {CustomTool::VideoCompress,
         [](Window& w) { w.arrive(media_preview(video_info(60'000, 10'000'000))); }, numbers},
        {CustomTool::PdfSplit,
         [](Window& w) { w.arrive(pdf_preview(10)); },
         {"", " ", "1-3", "9-7", "12", "0", "x", "5-", "1,,2"}},
        {CustomTool::Trim, video, {"", "0:00", "0:15", "1:30", "2:00", "89.9", "90", "abc"}},
    };
    for (const Case& c : cases) {
        for (const std::string& text : c.texts) {
            // first only supplies the control count; each control gets a fresh window, so texts
            // typed earlier do not mix in.
            Window first(c.tool);
            for (std::size_t i = 0; i < first.edits.count(); ++i) {
                SCOPED_TRACE(::testing::Message() << log_form(c.tool) << " control " << i
                                                  << " typed \"" << text << "\"");
                Window w(c.tool);
                c.setup(w);
                w.type(i, text);
                const PanelSpec spec = build_panel(w.state);
                // Panels without an error are not checked here; the rule tested is that a shown
                // error means Apply gives no Run.
                if (!spec.status_is_error) continue;
                EXPECT_FALSE(run_action(apply_settings(w.state))) << spec.status;
            }
        }
    }
}

TEST(ApplySettings, RefusalStaysUntilTheNextAcceptedChange) {
    Window w(CustomTool::Rotate);
    w.arrive(picture_preview(400, 300, 1));
    // Apply with the default 0° sets the refusal as the status.
    apply_settings(w.state);
    w.type(0, "abc");  // not taken: the refusal stays
    EXPECT_EQ(w.state.status, "Choose an angle other than 0\u00b0");
    w.type(0, "5");
    // 5 is taken, so the refusal is cleared.
    EXPECT_FALSE(w.state.status);
}

// The wheel's preset rings hold these same actions ("Balanced", "< 500 KB", "50%", "25%",
// "25 MB", "10 MB").
TEST(ApplySettings, AcceptedSettingsAndTheMatchingPresets) {
    struct Case {
        CustomTool tool;
        std::function<void(Window&)> setup;
        Action want;
    };
    // Every case opens two files (checked below), with a 4000 × 3000 picture of a 2 MB file.
    const auto picture = [](Window& w) { w.arrive(picture_preview(4000, 3000, 2'000'000)); };
    const std::vector<Case> cases = {
        {CustomTool::Compress, picture, Action::Compress{CompressQuality{70}}},
        {CustomTool::Compress,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::chip(0, 1));
             w.type(0, "500");
         },
         Action::Compress{CompressUnderKb{500}}},
        {CustomTool::Resize,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::chip(1, 1));
         },
         Action::Resize{ResizePercent{50}}},
        {CustomTool::Resize,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::chip(1, 0));
         },
         Action::Resize{ResizePercent{25}}},
        {CustomTool::Resize,
         [&](Window& w) {
             picture(w);
             // With the ratio on, a typed width gives ResizeFit with the derived height 1920 ×
             // 3000/4000 = 1440.
             w.type(0, "1920");
         },
         Action::Resize{ResizeFit{1920, 1440}}},
        {CustomTool::Resize,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::toggle(0));
             w.type(0, "1920");
             // With the ratio off, both sizes are sent as typed, as ResizeExact.
             w.type(1, "1080");
         },
         Action::Resize{ResizeExact{1920, 1080}}},
        {CustomTool::VideoCompress,
         [](Window& w) {
             w.arrive(media_preview(video_info(120'000)));
             w.press(PanelHit::chip(1, 1));
         },
         Action::Video{VideoUnderMb{25}}},
        {CustomTool::VideoCompress,
         [](Window& w) {
             w.arrive(media_preview(video_info(120'000)));
             w.press(PanelHit::chip(1, 0));
         },
         Action::Video{VideoUnderMb{10}}},
        {CustomTool::Rotate,
         [&](Window& w) {
             picture(w);
             w.type(0, "-1,5");
         },
         Action::Rotate{RotateTenths{-15}}},
        {CustomTool::Rotate,
         [&](Window& w) {
             picture(w);
             w.type(0, "12");
             // After the typed 12°, row 2 chip 1 yields RotateFill of 120 tenths rather than
             // RotateTenths.
             w.press(PanelHit::chip(2, 1));
         },
         Action::Rotate{RotateFill{120}}},
        {CustomTool::Crop,
         [&](Window& w) {
             picture(w);
             w.press(PanelHit::chip(0, 2));  // 1:1 in the middle: 500..3500
         },
         Action::CropRegion{Region{125'000, 0, 875'000, 1'000'000}}},
        {CustomTool::Crop,
         [&](Window& w) {
             picture(w);
             // Size is typed before position because X and Y are held inside the picture minus the
             // selection size; with the default full width, X 400 would be pulled back to 0.
             // Result in millionths: 400/4000 and 300/3000 are 100,000, while 1400/4000 and
             // 1050/3000 are 350,000.
             w.type(2, "1000");
             w.type(3, "750");
             w.type(0, "400");
             w.type(1, "300");
         },
         Action::CropRegion{Region{100'000, 100'000, 350'000, 350'000}}},
        {CustomTool::Trim,
         [](Window& w) {
             w.arrive(media_preview(video_info(90'000)));
             // The end 2:00 lies past the 90 s media, so the action ends at 90,000 ms.
             w.type(0, "1:00");
             w.type(1, "2:00");
         },
         Action::Video{VideoTrim{60'000, 90'000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(log_form(c.want));
        Window w(c.tool, 2);
        c.setup(w);
        const Outcome o = apply_settings(w.state);
        EXPECT_EQ(run_action(o), c.want);
        // The run request carries the window's files, here both of them.
        if (const auto* run = std::get_if<outcome::Run>(&o)) {
            EXPECT_EQ(run->request.files, w.state.files);
        }
    }

    Window pages(CustomTool::PdfSplit);
    pages.arrive(pdf_preview(10));
    // Row 1 chip 1 clears one_file; the action holds the ranges as parse_page_ranges reads them
    // with false, keeping the written order 9-7.
    pages.type(0, "9-7, 2");
    pages.press(PanelHit::chip(1, 1));
    EXPECT_EQ(run_action(apply_settings(pages.state)),
              Action(Action::PdfPages{*parse_page_ranges("9-7, 2", false)}));
    EXPECT_EQ(apply_settings(pages.state).index(), std::size_t{4});
}

TEST(PressActions, AdjustChipsWrapByWholeTurns) {
    struct Case {
        std::int32_t from;
        std::size_t chip;
        std::int32_t want;
    };
    // Traced from the cases: chip 0 subtracts 900, chip 1 subtracts 10, chip 2 resets to 0, chip 3
    // adds 10 and chip 4 adds 900. A result beyond ±1800 moves by 3600 (1810 becomes -1790, -2700
    // becomes 900), while exactly 1800 and -1800 are kept.
    for (const Case c : {Case{0, 0, -900}, Case{-900, 1, -910}, Case{1800, 3, -1790},
                         Case{-1795, 1, 1795}, Case{900, 4, 1800}, Case{1800, 4, -900},
                         Case{455, 2, 0}, Case{-1800, 0, 900}, Case{-900, 0, -1800}}) {
        EXPECT_EQ(adjust_tenths(c.from, c.chip), c.want) << c.from << " chip " << c.chip;
    }
    Window w(CustomTool::Rotate);
    w.press(PanelHit::chip(1, 0));
    w.press(PanelHit::chip(1, 1));
    EXPECT_EQ(w.option<AngleOption>().tenths, -910);
    // -910 tenths is a whole -91°, so it is shown without a decimal.
    EXPECT_EQ(w.edits.texts[0], "-91");
}

TEST(PressActions, ChipsOfEachWindow) {
    Window crop(CustomTool::Crop);
    crop.press(PanelHit::chip(0, 1));  // no preview yet: only the choice
    EXPECT_EQ(crop.option<SelectionOption>().aspect, 1u);
    crop.arrive(picture_preview(3000, 2000, 1));
    crop.option<SelectionOption>() = {10, 10, 20, 20, 0};
    // With aspect 1 the selection widens to the whole 3000 × 2000 picture.
    crop.press(PanelHit::chip(0, 1));
    EXPECT_EQ(crop.edits.texts, (std::vector<std::string>{"0", "0", "3000", "2000"}));
    // A square of side 2000 is centred: x = (3000 − 2000)/2 = 500.
    crop.press(PanelHit::chip(0, 2));
    EXPECT_EQ(crop.edits.texts, (std::vector<std::string>{"500", "0", "2000", "2000"}));
    crop.press(PanelHit::chip(0, 0));  // Free keeps the selection
    EXPECT_EQ(crop.edits.texts, (std::vector<std::string>{"500", "0", "2000", "2000"}));

    Window pages(CustomTool::PdfSplit);
    pages.press(PanelHit::chip(1, 1));
    EXPECT_FALSE(pages.option<PagesOption>().one_file);
    pages.press(PanelHit::chip(1, 0));
    EXPECT_TRUE(pages.option<PagesOption>().one_file);

    Window trim(CustomTool::Trim);
    trim.press(PanelHit::chip(1, 0));  // no media yet: nothing
    EXPECT_EQ(trim.option<SpanOption>().end, "");
    trim.arrive(media_preview(video_info(40'000)));
    // For 40 s of media: the first 15 s, the whole, the last 15 s from 0:25, then the whole again.
    const std::vector<std::pair<std::string, std::string>> quick = {
        {"0:00", "0:15"}, {"0:00", "0:40"}, {"0:25", "0:40"}, {"0:00", "0:40"}};
    for (std::size_t i = 0; i < quick.size(); ++i) {
        trim.press(PanelHit::chip(1, i));
        EXPECT_EQ(trim.edits.texts, (std::vector<std::string>{quick[i].first, quick[i].second}));
    }

    Window video(CustomTool::VideoCompress);
    video.arrive(media_preview(video_info(60'000)));
    // Row 1 chip 4 sets 2000 MB and writes it back into the control.
    video.press(PanelHit::chip(1, 4));
    EXPECT_EQ(video.option<TargetSizeOption>().mb, 2000u);
    EXPECT_EQ(video.edits.texts[0], "2000");

    // Cancel closes the window; a press on the preview area repaints and clears the status.
    EXPECT_TRUE(std::holds_alternative<outcome::Close>(video.press(PanelHit::cancel())));
    video.state.status = "x";
    EXPECT_TRUE(repaints(video.press(PanelHit::preview_area())));
    EXPECT_FALSE(video.state.status);
}

TEST(CropPointer, HandlesWithinTheToleranceAndNewSelections) {
    Window w(CustomTool::Crop);
    w.arrive(picture_preview(3000, 2000, 1));
    w.option<SelectionOption>() = {1000, 500, 2000, 1500, 0};
    // The mapping converts between window and picture coordinates and exists only once a preview
    // has arrived.
    const CropMapping m = *crop_mapping(w.state);
    // Inner box (36, 80, 528, 252); the picture is drawn 378 × 252 from x = 111.
    EXPECT_NEAR(m.origin_x, 111, 1e-3);
    EXPECT_NEAR(m.drawn_w, 378, 1e-3);
    // The 252-high box limits the 3:2 picture to 378 wide, centred at 36 + (528 − 378)/2 = 111;
    // the handle tolerance is 12 window pixels expressed in picture pixels, 12 × 3000/378 ≈ 95.2.
    EXPECT_NEAR(m.tolerance, 12 * 3000 / 378.0f, 1e-3);
    // Inverse of the mapping, from picture pixel to window point, so the cases below can be
    // written in picture pixels.
    const auto screen = [&](float px, float py) {
        return std::pair<float, float>(m.origin_x + px * m.drawn_w / 3000,
                                       m.origin_y + py * m.drawn_h / 2000);
    };
    struct Case {
        float px, py;
        CropHandle want;
    };
    const float t = m.tolerance;
    // Points at 0.9 and 0.5 of the tolerance still hit corners and edges; at 1.5 times it is
    // Outside, which still returns a drag, one that starts a new selection.
    for (const Case c :
         {Case{1000 - t * 0.9f, 500 - t * 0.9f, CropHandle::TopLeftCorner},
          Case{2000 + t * 0.5f, 1500 + t * 0.5f, CropHandle::BottomRightCorner},
          Case{2000, 500, CropHandle::TopRightCorner},
          Case{1000, 1500, CropHandle::BottomLeftCorner}, Case{1500, 500, CropHandle::TopEdge},
          Case{1500, 1500 + t * 0.5f, CropHandle::BottomEdge},
          Case{1000, 1000, CropHandle::LeftEdge},
          Case{2000 - t * 0.5f, 1000, CropHandle::RightEdge}, Case{1500, 1000, CropHandle::Inside},
          Case{1000 - t * 1.5f, 500, CropHandle::Outside}, Case{200, 200, CropHandle::Outside}}) {
        const auto [x, y] = screen(c.px, c.py);
        const auto drag = start_crop_drag(w.state, x, y);
        ASSERT_TRUE(drag);
        EXPECT_EQ(drag->handle, c.want) << c.px << ", " << c.py;
    }
    // A thin selection: the top wins over the bottom, the left over the right.
    EXPECT_EQ(handle_at({100, 100, 101, 101, 0}, 100.5f, 100.5f, 5), CropHandle::TopLeftCorner);

    // Dragging the bottom right corner, then a new selection from outside.
    auto [x0, y0] = screen(2000, 1500);
    const CropDrag corner = *start_crop_drag(w.state, x0, y0);
    auto [x1, y1] = screen(2500, 1800);
    w.state.status = "x";
    // Moving the bottom right corner from 2000,1500 to 2500,1800 leaves the top left at 1000,500,
    // so W = 1500 and H = 1300; the move also clears the status.
    drag_crop(w.state, w.edits, corner, x1, y1);
    EXPECT_FALSE(w.state.status);
    EXPECT_EQ(w.edits.texts[2], "1500");
    EXPECT_EQ(w.edits.texts[3], "1300");
    Window none(CustomTool::Crop);
    // With no preview there is no mapping, so no drag starts.
    EXPECT_FALSE(start_crop_drag(none.state, 300, 200));
}

}  // namespace
}  // namespace tamrik::custom
