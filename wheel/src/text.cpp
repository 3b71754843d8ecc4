// One line of text: a glyph per character with kerning, no other shaping. Glyph coverage is
// blended straight into the target's bytes, a glyph at a time, with no cache.
#include <algorithm>
#include <cmath>

#include "coverage.hpp"
#include "font_impl.hpp"

namespace tamrik {

namespace {

// The next Unicode scalar value of `text` from `at`; an invalid sequence gives U+FFFD and
// moves one byte on.
char32_t next_char(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int extra = 0;
    char32_t c = 0;
    // Lead bytes C2–DF, E0–EF and F0–F4 start 2-, 3- and 4-byte sequences. C0, C1, F5–FF and stray
    // continuation bytes leave extra at 0 and become U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF)
        extra = 1, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        extra = 2, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        extra = 3, c = lead & 0x07;
    // The last continuation byte, at at + extra, must lie inside the text, so a sequence cut off
    // at the end is rejected.
    if (extra == 0 || at + extra >= text.size()) {
        ++at;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char cont = byte(at + i);
        if ((cont & 0xC0) != 0x80) {
            // Only the lead byte is consumed on error, so the bytes after it are read again as
            // possible leads.
            ++at;
            return 0xFFFD;
        }
        c = c << 6 | (cont & 0x3F);
    }
    // The C2 lower bound already rules out two-byte overlongs. Three- and four-byte overlongs,
    // surrogates and values above U+10FFFF are rejected here.
    const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++at;
        return 0xFFFD;
    }
    at += 1 + extra;
    return c;
}

std::vector<char32_t> chars_of(std::string_view text) {
    std::vector<char32_t> chars;
    for (std::size_t at = 0; at < text.size();) chars.push_back(next_char(text, at));
    return chars;
}

// Reverses next_char for one scalar value; next_char never yields more than U+10FFFF, so four
// bytes suffice.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct Placed {
    std::uint16_t glyph;
    float x;
};

// Gives pixels per font unit, chosen so that the ascender-to-descender span is size pixels tall.
// Ascender 800 and descender −200 at size 13 give 13 / 1000 = 0.013.
float units_scale(const Font& font, float size) {
    return size / static_cast<float>(font.ascender() - font.descender());
}

// Glyphs with their pen positions; returns the final pen position.
float lay_out(const Font& font, std::string_view text, float size, std::vector<Placed>* out) {
    const float k = units_scale(font, size);
    float pen = 0;
    bool first = true;
    std::uint16_t previous = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::uint16_t glyph = font.glyph_index(next_char(text, at));
        // Kerning between the previous glyph and this one moves the pen before the glyph is
        // placed; the first glyph has no pair.
        if (!first) pen += static_cast<float>(font.kerning(previous, glyph)) * k;
        // With out null the call only measures, which is how text_width uses it.
        if (out) out->push_back({glyph, pen});
        pen += static_cast<float>(font.advance(glyph)) * k;
        previous = glyph;
        first = false;
    }
    return pen;
}

std::uint8_t colour_byte(float v) {
    // Maps 0–1 to 0–255 with rounding to nearest, so 0.5 gives 128; values outside the range are
    // clamped.
    return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
}

std::uint8_t blend(std::uint8_t old, std::uint8_t value, float w) {
    const float mixed = std::round(float(old) * (1 - w) + float(value) * w);
    return static_cast<std::uint8_t>(std::clamp(mixed, 0.0f, 255.0f));
}

void draw_glyph(const PixelTarget& t, const GlyphOutline& g, float k, float pen, int left,
                int baseline, const std::uint8_t rgba[4]) {
    // The outline in pixels, y down, at the glyph's fractional pen position.
    const float x_min = pen + g.x_min * k, x_max = pen + g.x_max * k;
    const float y_min = -g.y_max * k, y_max = -g.y_min * k;
    const float bx = std::floor(x_min), by = std::floor(y_min);
    // The box is widened to whole pixels by taking the floor of the minimum and the ceiling of the
    // maximum. A glyph spanning 3.2 to 7.6 gets a 5-pixel-wide buffer starting at 3.
    const auto w = static_cast<std::uint32_t>(std::ceil(x_max) - bx);
    const auto h = static_cast<std::uint32_t>(std::ceil(y_max) - by);
    if (w == 0 || h == 0) return;
    Coverage cov(w, h);
    // Font units map into buffer coordinates, with x offset by the pen and the box's left edge. y
    // is flipped because font y grows upward and pixel rows grow downward.
    const auto px = [&](float x) { return pen + x * k - bx; };
    const auto py = [&](float y) { return -y * k - by; };
    float cx = 0, cy = 0, sx = 0, sy = 0;
    for (const GlyphOutline::Step& s : g.steps) {
        switch (s.verb) {
            case GlyphOutline::Verb::Move:
                // A new contour first closes the previous one back to its start point.
                if (cx != sx || cy != sy) cov.line(cx, cy, sx, sy);
                cx = sx = px(s.x[0]);
                cy = sy = py(s.y[0]);
                continue;
            case GlyphOutline::Verb::Line:
                cov.line(cx, cy, px(s.x[0]), py(s.y[0]));
                cx = px(s.x[0]), cy = py(s.y[0]);
                break;
            case GlyphOutline::Verb::Quad:
                cov.quad(cx, cy, px(s.x[0]), py(s.y[0]), px(s.x[1]), py(s.y[1]));
                cx = px(s.x[1]), cy = py(s.y[1]);
                break;
            case GlyphOutline::Verb::Cubic:
                cov.cubic(cx, cy, px(s.x[0]), py(s.y[0]), px(s.x[1]), py(s.y[1]), px(s.x[2]),
                          py(s.y[2]));
                cx = px(s.x[2]), cy = py(s.y[2]);
                break;
        }
    }
    if (cx != sx || cy != sy) cov.line(cx, cy, sx, sy);  // contours close themselves
    // Coverage must be accumulated after every edge has been added and before any at() read.
    cov.accumulate();

    // Buffer cells map to target pixels through the box origin plus the text's whole-pixel left
    // and baseline. Cells that fall outside the target are skipped.
    const long long x0 = static_cast<long long>(bx) + left;
    const long long y0 = static_cast<long long>(by) + baseline;
    const float alpha = float(rgba[3]) / 255.0f;
    for (std::uint32_t gy = 0; gy < h; ++gy) {
        const long long y = y0 + gy;
        if (y < 0 || y >= t.height) continue;
        std::uint8_t* row = t.data + static_cast<std::size_t>(y) * t.stride;
        for (std::uint32_t gx = 0; gx < w; ++gx) {
            const long long x = x0 + gx;
            const float c = cov.at(gx, gy);
            if (c <= 0 || x < 0 || x >= t.width) continue;
            const float weight = c * alpha;
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            // Alpha moves toward 255 by weight, and each colour is capped at the new alpha, so no
            // colour byte ends up above alpha.
            const std::uint8_t a = blend(p[t.a], 255, weight);
            p[t.r] = std::min(blend(p[t.r], rgba[0], weight), a);
            p[t.g] = std::min(blend(p[t.g], rgba[1], weight), a);
            p[t.b] = std::min(blend(p[t.b], rgba[2], weight), a);
            p[t.a] = a;
        }
    }
}

PixelTarget target_of(Canvas& canvas) {
    return {canvas.pixels.data(), canvas.width, canvas.height, std::size_t{canvas.width} * 4};
}

}  // namespace

float text_width(const Font& font, std::string_view text, float size) {
    return lay_out(font, text, size, nullptr);
}

void draw_text(const PixelTarget& target, const Font& font, std::string_view text, float size,
               float cx, float cy, float max_width, Rgba colour) {
    if (text.empty()) return;
    const float w = text_width(font, text, size);
    // Text that is too wide is scaled down to fit, but not below 70% of the requested size. Text
    // 120 px wide at size 12 with room for 100 becomes size 10. With room for only 50, it stops at
    // 8.4 and overflows.
    if (w > max_width && w > 0) size = std::max(max_width * size / w, 0.7f * size);

    std::vector<Placed> glyphs;
    const float width = lay_out(font, text, size, &glyphs);
    const float k = units_scale(font, size);
    // cx is the centre of the text. The baseline sits half of ascender plus descender below cy, so
    // the ascender-to-descender band is centred on cy.
    const float left = cx - width / 2;
    const float baseline =
        cy +
        (static_cast<float>(font.ascender()) * k + static_cast<float>(font.descender()) * k) / 2;
    const std::uint8_t rgba[4] = {colour_byte(colour.r), colour_byte(colour.g),
                                  colour_byte(colour.b), colour_byte(colour.a)};
    // The text's origin snaps down to whole pixels; glyphs keep their offsets within it.
    const int left_px = static_cast<int>(std::floor(left));
    const int base_px = static_cast<int>(std::floor(baseline));
    for (const Placed& p : glyphs) {
        // A glyph without an outline is skipped here, but it has still moved the pen in lay_out.
        if (const auto outline = font.impl().outline(p.glyph)) {
            draw_glyph(target, *outline, k, p.x, left_px, base_px, rgba);
        }
    }
}

void draw_text(Canvas& canvas, const Font& font, std::string_view text, float size, float cx,
               float cy, float max_width, Rgba colour) {
    draw_text(target_of(canvas), font, text, size, cx, cy, max_width, colour);
}

void draw_text(Painter& painter, const Font& font, std::string_view text, float size, float cx,
               float cy, float max_width, Rgba colour) {
    draw_text(painter.pixels(), font, text, size, cx, cy, max_width, colour);
}

std::string elided_text(const Font& font, std::string_view text, float size, float max_width) {
    // Text that fits is returned unchanged, with no ellipsis.
    if (text_width(font, text, size) <= max_width) return std::string(text);
    const std::vector<char32_t> chars = chars_of(text);
    std::size_t kept = chars.empty() ? 0 : chars.size() - 1;
    while (true) {
        std::string candidate;
        for (std::size_t i = 0; i < kept; ++i) append_utf8(candidate, chars[i]);
        candidate += "\u2026";
        // Characters are dropped from the end one at a time, and each candidate is measured:
        // "Hello" tries "Hell…", then "Hel…" and so on. If even "…" alone is too wide, it is
        // returned anyway.
        if (kept == 0 || text_width(font, candidate, size) <= max_width) return candidate;
        --kept;
    }
}

void draw_text_elided(const PixelTarget& target, const Font& font, std::string_view text,
                      float size, float x, float cy, float max_width, Rgba colour) {
    const std::string shown = elided_text(font, text, size, max_width);
    const float w = text_width(font, shown, size);
    // x is the left edge, but draw_text wants the centre. A max width of w + 1 keeps draw_text
    // from shrinking text that is already elided.
    draw_text(target, font, shown, size, x + w / 2, cy, w + 1, colour);
}

void draw_text_elided(Canvas& canvas, const Font& font, std::string_view text, float size, float x,
                      float cy, float max_width, Rgba colour) {
    draw_text_elided(target_of(canvas), font, text, size, x, cy, max_width, colour);
}

void draw_text_elided(Painter& painter, const Font& font, std::string_view text, float size,
                      float x, float cy, float max_width, Rgba colour) {
    draw_text_elided(painter.pixels(), font, text, size, x, cy, max_width, colour);
}

}  // namespace tamrik
