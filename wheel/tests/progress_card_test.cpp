/*
 * Pins down the job-progress card: eta_text's wording for each range of elapsed time and progress,
 * and render_card's canvas size, bar segment, frame, text bands, font faces and row dividers. Each
 * test renders through render_card with a Palette and optional regular and semibold fonts, then
 * reads pixels back with the shared helpers. lit_bar turns a canvas into a measured bar extent,
 * and text_rows turns it into a list of inked rows. Coordinates below are at scale 1 unless a case
 * gives another scale.
 */
#include "tamrik/wheel/progress_card.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tamrik {
namespace {

using testing::near;
using testing::opaque;
using testing::pixel;

TEST(EtaText, EveryRangeOfTheEstimate) {
    // One expectation: elapsed milliseconds, progress as a fraction (nullopt when unknown) and the
    // exact text wanted.
    struct Case {
        std::uint64_t elapsed;
        std::optional<float> progress;
        const char* want;
    };
    // 1999 ms with no progress, or 0 ms at 0.5, is 'Starting'. Progress that is unknown, negative
    // or under 0.02 shows elapsed time, where 3725000 ms reads 62:05 because minutes don't roll
    // into hours. 0.995 and above, even at 1000 ms or 1.2, is 'Finishing', and 0.994 is 'Almost
    // done'. Otherwise remaining is elapsed × (1 − p) / p: 20 s at 0.3 leaves 46.7 s, shown as 50
    // s; 2 s at 0.25 leaves 6 s, shown as 10 s; 100 s at 0.2 leaves 400 s, '7 min'.
    const std::vector<Case> cases = {
        {1999, std::nullopt, "Starting\u2026"},
        {0, 0.5f, "Starting\u2026"},
        {2000, std::nullopt, "Working \u00b7 0:02"},
        {3725000, std::nullopt, "Working \u00b7 62:05"},
        {1000, 0.995f, "Finishing\u2026"},
        {50000, 1.2f, "Finishing\u2026"},
        {5000, 0.994f, "Almost done"},
        {10000, 0.5f, "About 10 s left"},
        {20000, 0.3f, "About 50 s left"},
        {5000, 0.5f, "About 5 s left"},
        {2000, 0.25f, "About 10 s left"},
        {20000, 0.25f, "About 1 min left"},
        {2000, 0.02f, "About 2 min left"},
        {2000, 0.019f, "Working \u00b7 0:02"},
        {100000, 0.2f, "About 7 min left"},
        {3000, -0.5f, "Working \u00b7 0:03"},
    };
    // value_or(-1) prints unknown progress as -1 in failure messages.
    for (const Case& c : cases) {
        EXPECT_EQ(eta_text(c.elapsed, c.progress), c.want)
            << c.elapsed << " ms at " << c.progress.value_or(-1);
    }
}

TEST(RenderCard, SizeFollowsTheRowsDrawn) {
    // Five identical rows, so that each case can take a prefix of 0 to 5 of them.
    std::vector<JobRow> rows(5, JobRow{"Converting", "a.png", 0.5f, 3000});
    struct Case {
        std::size_t rows;
        float scale;
        std::uint32_t width, height;
    };
    // At scale 1 one row gives 368 × 124 and each further row adds 76 px of height, up to four
    // rows (352). Zero rows still give the one-row size, and a fifth row adds nothing. Scale
    // multiplies both sides: 368 × 1.5 = 552 and 124 × 1.5 = 186, while four rows at 1.25 give 460
    // × 440.
    for (const Case c : {Case{0, 1, 368, 124}, Case{1, 1, 368, 124}, Case{2, 1, 368, 200},
                         Case{3, 1, 368, 276}, Case{4, 1, 368, 352}, Case{5, 1, 368, 352},
                         Case{1, 1.5f, 552, 186}, Case{4, 1.25f, 460, 440}}) {
        SCOPED_TRACE(c.rows);
        const Canvas canvas =
            render_card(std::span(rows).first(c.rows), c.scale, Palette::light(), nullptr, nullptr);
        EXPECT_EQ(canvas.width, c.width);
        EXPECT_EQ(canvas.height, c.height);
    }
    // A scale of zero is refused with std::logic_error, even with no rows.
    EXPECT_THROW(render_card({}, 0, Palette::light(), nullptr, nullptr), std::logic_error);
}

// The lit part of row 0's bar at s = 1 (track from x = 30, 308 wide, rows 70 to 76), measured on
// the bar's middle pixel row: where it starts and how long it is, in pixels.
struct Lit {
    // start stays -1 until a pixel is lit; length sums fractional coverage, so a bar edge covering
    // part of a pixel adds only that part.
    double start = -1, length = 0;
};
Lit lit_bar(const JobRow& row, const Palette& palette) {
    // One row at scale 1 with no fonts, so no text mixes into the bar's pixels.
    const Canvas c = render_card(std::span(&row, 1), 1, palette, nullptr, nullptr);
    // Lit fraction is read from the green channel alone, as a position between the track's green
    // and the accent's green; the division requires those two greens to differ.
    const double track = opaque(palette.surface_hover).g, accent = opaque(palette.accent).g;
    Lit lit;
    // Scans a little past both ends of the track (30 to 338) on row 72, the bar's middle.
    for (std::uint32_t x = 20; x < 350; ++x) {
        const double f = std::clamp((c.at(x, 72)[1] - track) / (accent - track), 0.0, 1.0);
        // The first pixel above 2 % coverage marks the start, and the 2 % floor skips faint
        // anti-aliasing. A partly lit pixel counts as lit on its right side, so x = 30 with f =
        // 0.5 gives a start of 30.5.
        if (f > 0.02 && lit.start < 0) lit.start = x + (1 - f);
        lit.length += f;
    }
    return lit;
}

TEST(RenderCard, BarSegmentsDeterminateAndSweeping) {
    struct Case {
        std::optional<float> progress;
        std::uint64_t elapsed;
        double start, length;  // -1: nothing lit
    };
    // Determinate: 0.4 lights 0.4 × 308 = 123.2 px from x = 30, 0.001 still lights the least
    // length of 6 px, 1.2 is held to the full 308, and zero or negative lights nothing. Unknown
    // progress draws a segment 30 % of the track long over a 1400 ms cycle, its head at t / 1400 ×
    // 1.3. At 350 ms the head is at 0.325, so the lit span is 0.025 to 0.325. At 0, 1400 and 2800
    // ms the segment lies wholly before the track.
    const std::vector<Case> cases = {
        {0.4f, 5000, 30, 123.2},
        {0.001f, 5000, 30, 6},
        {1.2f, 5000, 30, 308},
        {-0.5f, 5000, -1, 0},
        {0.0f, 5000, -1, 0},
        {std::nullopt, 0, -1, 0},
        {std::nullopt, 1400, -1, 0},
        {std::nullopt, 2800, -1, 0},
        {std::nullopt, 350, 30 + 0.025 * 308, 0.3 * 308},
        {std::nullopt, 1050, 30 + 0.675 * 308, 0.3 * 308},
        // Leaving at the right end: shorter than 30 %, and never past the track's end even where
        // the least length (6) would reach further.
        {std::nullopt, 1300, 30 + (1300 / 1400.0 * 1.3 - 0.3) * 308,
         (1 - (1300 / 1400.0 * 1.3 - 0.3)) * 308},
        {std::nullopt, 1390, 30 + (1390 / 1400.0 * 1.3 - 0.3) * 308,
         (1 - (1390 / 1400.0 * 1.3 - 0.3)) * 308},
    };
    // Both palettes run the same cases, so the green-channel reading must hold on light and dark
    // backgrounds.
    for (const Palette& palette : {Palette::light(), Palette::dark()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.progress.value_or(-9) << " at " << c.elapsed << " ms");
            const Lit lit = lit_bar({"Working", "file", c.progress, c.elapsed}, palette);
            // Unlit cases accept under a tenth of a pixel of summed coverage. Lit ones allow 0.35
            // px on the start and 0.6 px on the length for rounding in the edge pixels.
            if (c.start < 0) {
                EXPECT_LT(lit.length, 0.1);
                continue;
            }
            EXPECT_NEAR(lit.start, c.start, 0.35);
            EXPECT_NEAR(lit.length, c.length, 0.6);
        }
    }
}

TEST(RenderCard, FrameAndTrackAtScaleOne) {
    const Palette palette = Palette::light();
    // Unknown progress at 0 ms puts the sweep wholly off the track, so the track colour shows
    // unmixed at (100, 72).
    const JobRow row{"Converting", "a.png", std::nullopt, 0};
    const Canvas c = render_card(std::span(&row, 1), 1, palette, nullptr, nullptr);
    EXPECT_TRUE(near(pixel(c, 20, 60), opaque(palette.background)));
    EXPECT_TRUE(near(pixel(c, 340, 100), opaque(palette.background)));
    // The track covers rows 70 to 75: row 72 holds the track colour, and rows 69 and 76 the card
    // background.
    EXPECT_TRUE(near(pixel(c, 100, 72), opaque(palette.surface_hover)));
    EXPECT_TRUE(near(pixel(c, 100, 69), opaque(palette.background)));
    EXPECT_TRUE(near(pixel(c, 100, 76), opaque(palette.background)));
    // The border ring lies just outside the card, the soft shadow further out and below.
    EXPECT_GT(pixel(c, 13, 60).a, pixel(c, 8, 60).a);
    // Below the card (y = 118) the shadow is denser than at y = 6 above it. Some shadow still
    // reaches y = 6, but none reaches y = 3 or the corner.
    EXPECT_GT(pixel(c, 184, 118).a, pixel(c, 184, 6).a);
    EXPECT_GT(pixel(c, 184, 6).a, 0);
    EXPECT_EQ(pixel(c, 184, 3).a, 0);
    EXPECT_EQ(pixel(c, 0, 0).a, 0);
    EXPECT_TRUE(testing::premultiplied(c));
}

// Rows of the first row's content, outside its bar, that hold anything but the card's
// background.
std::vector<int> text_rows(const Canvas& c, const Palette& palette) {
    std::vector<int> rows;
    // Keeps a 20-pixel margin at top and bottom. It skips rows 69 to 76, the bar plus one row
    // either side, so the bar's edges don't count as text.
    for (std::uint32_t y = 20; y + 20 < c.height; ++y) {
        if (y >= 69 && y < 77) continue;
        for (std::uint32_t x = 30; x < 338; ++x) {
            // A tolerance of 6 per channel lets background, track and accent pass; anything else,
            // such as text coverage, marks the row.
            if (!near(pixel(c, x, y), opaque(palette.background), 6) &&
                !near(pixel(c, x, y), opaque(palette.surface_hover), 6) &&
                !near(pixel(c, x, y), opaque(palette.accent), 6)) {
                rows.push_back(int(y));
                break;
            }
        }
    }
    return rows;
}

TEST(RenderCard, TextBandsWithEitherFontAndNoneWithout) {
    const Palette palette = Palette::dark();
    const JobRow row{"Converting to PNG", "holiday.heic", 0.4f, 12000};
    const Font* regular = &testing::regular_font();
    const Font* bold = &testing::bold_font();
    struct Case {
        const Font* regular;
        const Font* semibold;
    };
    // Each case gives at least one face: both, regular only, or semibold only. Every case must ink
    // all three bands, so a single face of either kind serves all the text.
    for (const Case f : {Case{regular, bold}, Case{regular, nullptr}, Case{nullptr, bold}}) {
        const Canvas c = render_card(std::span(&row, 1), 1, palette, f.regular, f.semibold);
        const std::vector<int> rows = text_rows(c, palette);
        ASSERT_FALSE(rows.empty());
        bool label = false, subject = false, estimate = false;
        for (int y : rows) {
            // Label centred on 39 (13.5 high), subject on 57 and estimate on 88 (12 high).
            const bool in_label = y >= 32 && y < 46, in_subject = y >= 51 && y < 63,
                       in_estimate = y >= 82 && y < 94;
            EXPECT_TRUE(in_label || in_subject || in_estimate) << "ink on row " << y;
            label |= in_label, subject |= in_subject, estimate |= in_estimate;
        }
        EXPECT_TRUE(label && subject && estimate);
    }
    // With no fonts, only frame and bar are drawn.
    const Canvas plain = render_card(std::span(&row, 1), 1, palette, nullptr, nullptr);
    EXPECT_TRUE(text_rows(plain, palette).empty());
}

TEST(RenderCard, LabelTakesTheSemiboldFace) {
    const Palette palette = Palette::light();
    // Empty subject, so only the label and the estimate carry text.
    const JobRow row{"Converting", "", std::nullopt, 0};
    const Canvas regular =
        render_card(std::span(&row, 1), 1, palette, &testing::regular_font(), nullptr);
    const Canvas both = render_card(std::span(&row, 1), 1, palette, &testing::regular_font(),
                                    &testing::bold_font());
    const Canvas bold = render_card(std::span(&row, 1), 1, palette, nullptr, &testing::bold_font());
    // Adding the semibold face changes the pixels, so some text switches to it when it is present.
    EXPECT_NE(regular.pixels, both.pixels);
    // Equal sizes let the row-by-row comparison below read the same byte ranges in both canvases.
    EXPECT_EQ(both.pixels.size(), bold.pixels.size());
    // Only the label row differs between "both" and "bold only": the estimate uses the
    // regular face when there is one.
    const auto row_of = [](const Canvas& c, std::uint32_t y) {
        // One full row of RGBA bytes, c.width × 4 long, starting at x = 0.
        return std::vector<std::uint8_t>(c.at(0, y), c.at(0, y) + c.width * 4);
    };
    for (std::uint32_t y = 30; y < 48; ++y) EXPECT_EQ(row_of(both, y), row_of(bold, y)) << y;
    bool estimate_differs = false;
    for (std::uint32_t y = 82; y < 94; ++y) estimate_differs |= row_of(both, y) != row_of(bold, y);
    EXPECT_TRUE(estimate_differs);
}

TEST(RenderCard, FourRowsWithDividersAndPremultipliedPixels) {
    const Palette palette = Palette::light();
    // Five rows are passed, but the card draws four; the fifth leaves no trace, matching the
    // height cap at 352 in the size test.
    std::vector<JobRow> rows = {
        {"Converting", "a.png", 0.5f, 3000},  {"Compressing", "3 files", std::nullopt, 700},
        {"Zipping", "folder", 0.9f, 9000},    {"Extracting", "b.zip", 0.1f, 2000},
        {"Fifth", "never drawn", 0.5f, 1000},
    };
    const Canvas c = render_card(rows, 1, palette, &testing::regular_font(), &testing::bold_font());
    EXPECT_TRUE(testing::premultiplied(c));
    // Dividers at 30 + 70 + 76 i, one pixel high, between rows only.
    const testing::Px divider = testing::over(palette.border, 34 / 255.0f, palette.background);
    for (int i = 0; i < 3; ++i) {
        // The divider is the border colour at 34/255 alpha over the background, one pixel high:
        // row 100 + 76 i holds it, and the row below is background again.
        EXPECT_TRUE(near(pixel(c, 200, 100 + 76 * i), divider)) << i;
        EXPECT_TRUE(near(pixel(c, 200, 101 + 76 * i), opaque(palette.background))) << i;
    }
    // Below the fourth row, at y = 328, there is no divider.
    EXPECT_TRUE(near(pixel(c, 200, 100 + 76 * 3), opaque(palette.background)));
}

}  // namespace
}  // namespace tamrik
