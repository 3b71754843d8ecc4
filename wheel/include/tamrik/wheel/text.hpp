#pragma once
// TrueType text: measuring and drawing one line, left to right, with kerning and nothing more.
// A size z in pixels is the distance from the descender line to the ascender line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamrik/wheel/canvas.hpp"

namespace tamrik {

// A parsed face (index 0 of the file) that owns its bytes. Read-only once made, so one font may
// serve several threads at once.
class Font {
public:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    ~Font();
    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;

    // Font units.
    int ascender() const;
    int descender() const;  // negative below the baseline
    // Glyph 0 for a character that no Unicode character map has.
    std::uint16_t glyph_index(char32_t c) const;
    int advance(std::uint16_t glyph) const;  // 0 when the font has none for it
    int kerning(std::uint16_t left, std::uint16_t right) const;

    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// None when the bytes are not a face FreeType accepts.
std::optional<Font> font_from_bytes(std::vector<std::uint8_t> bytes);

// Width in pixels of `text` (UTF-8) at `size`; 0 for an empty text.
float text_width(const Font& font, std::string_view text, float size);

// Draws `text` centred on (cx, cy). A text wider than `max_width` shrinks to fit, but never
// below 70 % of `size`.
void draw_text(const PixelTarget& target, const Font& font, std::string_view text, float size,
               float cx, float cy, float max_width, Rgba colour);
void draw_text(Canvas& canvas, const Font& font, std::string_view text, float size, float cx,
               float cy, float max_width, Rgba colour);
void draw_text(Painter& painter, const Font& font, std::string_view text, float size, float cx,
               float cy, float max_width, Rgba colour);

// Draws `text` from the left edge x, centred on cy, cut short with "…" when it is wider than
// `max_width` (as far as "…" alone).
void draw_text_elided(const PixelTarget& target, const Font& font, std::string_view text,
                      float size, float x, float cy, float max_width, Rgba colour);
void draw_text_elided(Canvas& canvas, const Font& font, std::string_view text, float size, float x,
                      float cy, float max_width, Rgba colour);
void draw_text_elided(Painter& painter, const Font& font, std::string_view text, float size,
                      float x, float cy, float max_width, Rgba colour);

// The text that draw_text_elided draws.
std::string elided_text(const Font& font, std::string_view text, float size, float max_width);

}  // namespace tamrik
