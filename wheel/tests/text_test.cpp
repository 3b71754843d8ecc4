/*
 * Tests the font layer. It covers font_from_bytes accepting and refusing input, glyph lookup
 * through cmap subtables and kerning from kern subtables. It also checks text_width, and how
 * draw_text and draw_text_elided place, shrink, blend and clip text. with_table, TableWriter and
 * kern_table build altered copies of DejaVu Sans, so table rules can be checked against glyph
 * indices taken from the unmodified face. Drawing tests measure output with ink_of or compare raw
 * bytes.
 */
#include "tamrik/wheel/text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "test_support.hpp"

namespace tamrik {
namespace {

using testing::blank;
using testing::ink_of;
using testing::pixel;
using testing::regular_font;

// Dark text colour whose bytes 21, 24, 29 the blending test checks after premultiplication.
const Rgba INK = Rgba::bytes(21, 24, 29, 255);

// DejaVu Sans with one table replaced: the new table goes at the end of the file and the
// table directory points at it (FreeType does not check table sums).
std::vector<std::uint8_t> with_table(const char tag[4], const std::vector<std::uint8_t>& table) {
    std::vector<std::uint8_t> font = testing::font_bytes("DejaVuSans.ttf");
    while (font.size() % 4) font.push_back(0);
    // Big-endian 16-bit read; the sfnt header keeps the table count at offset 4.
    const auto u16 = [&](std::size_t at) { return font[at] << 8 | font[at + 1]; };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) font[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    const int tables = u16(4);
    for (int i = 0; i < tables; ++i) {
        // Table records follow the 12-byte header, 16 bytes each: tag, checksum, offset at +8,
        // length at +12. Only offset and length are rewritten, so the old table's bytes stay in
        // place, unreferenced.
        const std::size_t record = 12 + 16 * std::size_t(i);
        if (std::memcmp(&font[record], tag, 4) != 0) continue;
        put32(record + 8, static_cast<std::uint32_t>(font.size()));
        put32(record + 12, static_cast<std::uint32_t>(table.size()));
        font.insert(font.end(), table.begin(), table.end());
        return font;
    }
    // A tag absent from the directory fails the test and returns the padded font with no table
    // replaced.
    ADD_FAILURE() << "no table " << std::string(tag, 4);
    return font;
}

struct TableWriter {
    std::vector<std::uint8_t> bytes;
    // Writes big-endian, the byte order of TrueType tables, and returns itself so calls chain.
    TableWriter& u16(unsigned v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    TableWriter& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
};

// A kern table of format-0 subtables, each with its coverage and (left, right, value) pairs.
struct KernPair {
    unsigned left, right;
    int value;
};
std::vector<std::uint8_t> kern_table(
    const std::vector<std::pair<unsigned, std::vector<KernPair>>>& subtables) {
    TableWriter w;
    w.u16(0).u16(static_cast<unsigned>(subtables.size()));
    for (const auto& [coverage, pairs] : subtables) {
        // Each subtable starts with version 0, then a length of its 14-byte header plus 6 bytes
        // per pair, then the coverage.
        w.u16(0).u16(static_cast<unsigned>(14 + 6 * pairs.size())).u16(coverage);
        w.u16(static_cast<unsigned>(pairs.size())).u16(6).u16(0).u16(0);
        for (const KernPair& p : pairs) {
            // Negative values go in as 16-bit two's complement, so -500 is stored as 0xFE0C.
            w.u16(p.left).u16(p.right).u16(static_cast<std::uint16_t>(p.value));
        }
    }
    return w.bytes;
}

TEST(Font, RefusesBytesThatAreNoFont) {
    // Empty input, 400 filler bytes and a real font cut to its 12-byte header are all refused.
    EXPECT_FALSE(font_from_bytes({}));
    EXPECT_FALSE(font_from_bytes(std::vector<std::uint8_t>(400, 0x5A)));
    std::vector<std::uint8_t> cut = testing::font_bytes("DejaVuSans.ttf");
    cut.resize(12);
    EXPECT_FALSE(font_from_bytes(cut));
}

TEST(Font, MapsCharactersAndMeasuresThroughKerning) {
    const Font& font = regular_font();
    EXPECT_GT(font.ascender(), 0);
    EXPECT_LT(font.descender(), 0);
    const std::uint16_t a = font.glyph_index(U'A'), v = font.glyph_index(U'V');
    EXPECT_NE(a, 0);
    EXPECT_NE(font.glyph_index(U'\u0416'), 0);  // Cyrillic Zhe
    // U+10FFFD, a private-use code point, maps to glyph 0.
    EXPECT_EQ(font.glyph_index(U'\U0010FFFD'), 0);
    EXPECT_LT(font.kerning(a, v), 0);

    const float size = 20;
    // Size spans ascender to descender, so k turns font units into pixels. 'AV' therefore measures
    // advance(A) + kerning(A, V) + advance(V), scaled by k, and doubling the size doubles the
    // width.
    const float k = size / float(font.ascender() - font.descender());
    EXPECT_EQ(text_width(font, "", size), 0.0f);
    EXPECT_FLOAT_EQ(text_width(font, "A", size), float(font.advance(a)) * k);
    EXPECT_FLOAT_EQ(text_width(font, "AV", size),
                    float(font.advance(a) + font.kerning(a, v) + font.advance(v)) * k);
    EXPECT_NEAR(text_width(font, "Shift", 2 * size), 2 * text_width(font, "Shift", size), 1e-3);
    // An unmapped character measures as glyph 0; broken UTF-8 still measures.
    EXPECT_FLOAT_EQ(text_width(font, "\U0010FFFD", size), float(font.advance(0)) * k);
    // Invalid bytes still add width rather than being dropped.
    EXPECT_GT(text_width(font, "a\xff\xc3z", size), text_width(font, "az", size));
}

TEST(Font, TakesKerningFromTheFirstHorizontalSubtableThatHasThePair) {
    const Font& plain = regular_font();
    const unsigned a = plain.glyph_index(U'A'), v = plain.glyph_index(U'V'),
                   t = plain.glyph_index(U'T');
    // The first subtable has the horizontal coverage bit clear. The second gives A-V 100, and the
    // third repeats A-V as -300 and adds V-A. The first horizontal subtable holding a pair decides
    // its value: A-V is 100, V-A falls through to the third for 50, and T-A, present only in the
    // ignored one, is 0.
    const auto font = font_from_bytes(
        with_table("kern", kern_table({
                               {0x0000, {{a, v, -500}, {t, a, -500}}},  // vertical: ignored
                               {0x0001, {{a, v, 100}}},
                               {0x0001, {{a, v, -300}, {v, a, 50}}},
                           })));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->kerning(a, v), 100);
    EXPECT_EQ(font->kerning(v, a), 50);
    EXPECT_EQ(font->kerning(t, a), 0);
}

TEST(Font, MapsThroughTheUnicodeSubtablesInOrder) {
    const Font& plain = regular_font();
    const unsigned b = plain.glyph_index(U'B'), c = plain.glyph_index(U'C');
    // A Macintosh subtable first (ignored), then a format 12 that maps 'A' to the glyph of 'B',
    // then a format 4 that maps 'A' and 'C'.
    TableWriter w;
    w.u16(0).u16(3);
    // Offsets count from the cmap start: a 4-byte header plus three 8-byte records puts the first
    // subtable at 28. Format 0 takes 262 bytes (6 of header plus 256 glyph bytes), and format 12
    // with one group takes 28.
    const std::uint32_t mac = 4 + 3 * 8, f12 = mac + 262, f4 = f12 + 28;
    // Records: platform 1 encoding 0 (Macintosh), platform 3 encoding 10, platform 0 encoding 3.
    w.u16(1).u16(0).u32(mac).u16(3).u16(10).u32(f12).u16(0).u16(3).u32(f4);
    w.u16(0).u16(262).u16(0);  // format 0: every code maps to glyph c
    for (int i = 0; i < 256; ++i) w.bytes.push_back(static_cast<std::uint8_t>(c));
    // Format 12: length 28, language 0, one group mapping 'A'..'A' to glyph b.
    w.u16(12).u16(0).u32(28).u32(0).u32(1).u32('A').u32('A').u32(b);
    // Format 4 with two segments: 'A'..'C' by delta to the glyph of 'C', and the end segment.
    w.u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0);
    w.u16('C').u16(0xFFFF).u16(0).u16('A').u16(0xFFFF);
    // idDelta c − 'C' modulo 65536 sends 'C' to c. The end segment's delta 1 and the two zero
    // range offsets finish the table.
    w.u16((c - 'C') & 0xFFFF).u16(1).u16(0).u16(0);
    const auto font = font_from_bytes(with_table("cmap", w.bytes));
    ASSERT_TRUE(font);
    // 'A' takes b from format 12, the first Unicode subtable that has it, and 'C' falls through to
    // format 4. 'D' is in neither, and the Macintosh table, which would map it to c, is not
    // consulted.
    EXPECT_EQ(font->glyph_index(U'A'), b);
    EXPECT_EQ(font->glyph_index(U'C'), c);
    EXPECT_EQ(font->glyph_index(U'D'), 0);
}

// The ink of `text` drawn alone on a wide canvas at (cx, 50).
testing::Ink ink(std::string_view text, float size, float max_width, float cx = 300) {
    // 600 × 100 leaves room for size-40 text centred on x = 300 without clipping.
    Canvas canvas = blank(600, 100);
    draw_text(canvas, regular_font(), text, size, cx, 50, max_width, INK);
    return ink_of(canvas);
}

TEST(DrawText, ShrinksToFitButNeverBelowSeventyPercent) {
    const float size = 40;
    const float w = text_width(regular_font(), "Wide label", size);
    // Reference ink width, with no width limit.
    const int full = ink("Wide label", size, 10000).width();
    struct Case {
        float max_width;
        float scale;
    };
    // A limit at or above the full width leaves the size alone, and 0.85 of it shrinks text to
    // 0.85. Half or zero stops at the 70 % floor, so the text is then wider than the limit. Ink
    // widths must match within 2 px.
    for (const Case c : {Case{w, 1.0f}, Case{w + 50, 1.0f}, Case{0.85f * w, 0.85f},
                         Case{0.5f * w, 0.7f}, Case{0.0f, 0.7f}}) {
        SCOPED_TRACE(c.max_width);
        EXPECT_NEAR(ink("Wide label", size, c.max_width).width(), c.scale * float(full), 2.0);
    }
}

TEST(DrawText, CentresTheAscenderToDescenderBandOnThePoint) {
    const Font& font = regular_font();
    const float size = 40;
    const testing::Ink box = ink("HH", size, 1000, 300);
    // The ink's horizontal centre lies within 1.5 px of x = 300.
    EXPECT_NEAR((box.left + box.right) / 2.0, 300.0, 1.5);
    // Capitals sit on the baseline, which lies below the centre by half of
    // (ascender + descender) in pixels.
    const float k = size / float(font.ascender() - font.descender());
    // The band is size px tall and centred on y = 50, so its top is 50 − size/2. The baseline sits
    // asc × k below that top, at 50 + (asc + desc) × k / 2. desc is negative, so this lies below
    // the centre.
    const float baseline = 50 + float(font.ascender() + font.descender()) * k / 2;
    EXPECT_NEAR(box.bottom, baseline, 1.0);
    // 'g' descends, yet the ink must stay inside the band, give or take a pixel.
    const testing::Ink tall = ink("Hg", size, 1000);
    EXPECT_GE(tall.top, 50 - size / 2 - 1);
    EXPECT_LE(tall.bottom, 50 + size / 2 + 1);
}

TEST(DrawText, BlendsCoverageIntoTheBytesAsPremultipliedColour) {
    Canvas canvas = blank(200, 60);
    draw_text(canvas, regular_font(), "Blend", 30, 100, 30, 1000, INK);
    bool solid = false, partial = false;
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        const int r = canvas.pixels[i], g = canvas.pixels[i + 1], b = canvas.pixels[i + 2],
                  a = canvas.pixels[i + 3];
        if (a == 0) continue;
        const double w = a / 255.0;
        // Every drawn pixel holds INK scaled by its alpha, within one step.
        EXPECT_NEAR(r, 21 * w, 1.0);
        EXPECT_NEAR(g, 24 * w, 1.0);
        EXPECT_NEAR(b, 29 * w, 1.0);
        // Both full-coverage pixels and mid-coverage edges (alpha 101 to 154) must appear.
        solid |= a == 255 && r == 21 && g == 24 && b == 29;
        partial |= a > 100 && a < 155;
    }
    EXPECT_TRUE(solid);
    EXPECT_TRUE(partial);

    // A colour's own alpha scales the coverage; over an opaque pixel alpha stays 255.
    Canvas faint = blank(200, 60);
    draw_text(faint, regular_font(), "Blend", 30, 100, 30, 1000, Rgba::bytes(255, 255, 255, 128));
    // The colour's alpha of 128 scales coverage: same shape, but no pixel goes above 128.
    EXPECT_EQ(ink_of(faint).width(), ink_of(canvas).width());
    int top_alpha = 0;
    for (std::size_t i = 3; i < faint.pixels.size(); i += 4)
        top_alpha = std::max<int>(top_alpha, faint.pixels[i]);
    EXPECT_EQ(top_alpha, 128);

    Canvas back = blank(200, 60);
    // Opaque blue background.
    for (std::size_t i = 0; i < back.pixels.size(); i += 4)
        back.pixels[i + 2] = back.pixels[i + 3] = 255;
    draw_text(back, regular_font(), "Blend", 30, 100, 30, 1000, Rgba::bytes(255, 0, 0, 255));
    bool blended = false;
    for (std::size_t i = 0; i < back.pixels.size(); i += 4) {
        EXPECT_EQ(back.pixels[i + 3], 255);
        // Alpha stays 255 everywhere, and edge pixels mix the red text with the blue background.
        blended |= back.pixels[i] > 100 && back.pixels[i + 2] > 100;
    }
    EXPECT_TRUE(blended);
}

TEST(DrawText, EmptyTextAndPixelsOffTheCanvasDrawNothing) {
    Canvas canvas = blank(40, 20);
    draw_text(canvas, regular_font(), "", 20, 20, 10, 100, INK);
    EXPECT_TRUE(ink_of(canvas).empty());
    // Mostly off every edge: what lands is clipped, nothing else is touched.
    for (auto [x, y] : {std::pair{-10.0f, 10.0f}, {50.0f, 10.0f}, {20.0f, -8.0f}, {20.0f, 28.0f}}) {
        draw_text(canvas, regular_font(), "WWWW", 20, x, y, 1000, INK);
    }
    EXPECT_FALSE(ink_of(canvas).empty());
    // Blanks advance the pen but draw nothing.
    const std::vector<std::uint8_t> before = canvas.pixels;
    // Spaces alone must leave every byte unchanged.
    draw_text(canvas, regular_font(), "   ", 20, 20, 10, 100, INK);
    EXPECT_EQ(canvas.pixels, before);
}

TEST(DrawText, OneFontServesSeveralThreadsAtOnce) {
    const auto draw = [] {
        Canvas canvas = blank(300, 40);
        draw_text(canvas, regular_font(), "Compress \u0424\u043e\u0442\u043e AV", 18, 150, 20, 1000,
                  INK);
        return canvas.pixels;
    };
    const std::vector<std::uint8_t> want = draw();
    // One counter per thread, so no two threads write the same element.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each of 4 threads draws 40 times and compares with the single-threaded result.
            for (int i = 0; i < 40; ++i) mismatches[t] += draw() != want;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

struct ElideCase {
    const char* name;
    std::string text;
    std::string fits;  // the widest text that the maximum width holds
    float extra;       // added to the width of `fits`
    std::string want;
};

TEST(DrawTextElided, CutsCharactersUntilTheEllipsisFits) {
    const Font& font = regular_font();
    const float size = 14;
    // The limit is the width of `fits` plus `extra`: 0.01 px over lets exactly that prefix with
    // its ellipsis fit, and a limit equal to the whole text's width keeps it uncut. The Cyrillic
    // case keeps three characters of two bytes each, not three bytes.
    const std::vector<ElideCase> cases = {
        {"four of ten fit", "Invoice-09", "Invo\u2026", 0.01f, "Invo\u2026"},
        {"exact fit is not cut", "Invoice-09", "Invoice-09", 0, "Invoice-09"},
        {"trailing space kept", "ab cdefgh", "ab \u2026", 0.01f, "ab \u2026"},
        {"characters, not bytes", "\u0424\u043e\u0442\u043e\u0433\u0440\u0430\u0444",
         "\u0424\u043e\u0442\u2026", 0.01f, "\u0424\u043e\u0442\u2026"},
        {"nothing fits", "Invoice-09", "", 1, "\u2026"},
        {"empty text, negative width", "", "", -5, "\u2026"},
    };
    for (const ElideCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float max_width = text_width(font, c.fits, size) + c.extra;
        EXPECT_EQ(elided_text(font, c.text, size, max_width), c.want);

        // Drawn from the left edge at full size: the same pixels as the shown text centred on
        // its own half width.
        Canvas elided = blank(200, 30), direct = blank(200, 30);
        draw_text_elided(elided, font, c.text, size, 10, 15, max_width, INK);
        const float w = text_width(font, c.want, size);
        // A limit of w + 1 keeps the direct draw at full size, and centring on 10 + w/2 puts its
        // left edge at 10.
        draw_text(direct, font, c.want, size, 10 + w / 2, 15, w + 1, INK);
        EXPECT_EQ(elided.pixels, direct.pixels);
        // Ink starts within 2 px of x = 10, leaving room for the first glyph's side bearing.
        EXPECT_NEAR(ink_of(elided).left, 10, 2);
    }
}

}  // namespace
}  // namespace tamrik
