#pragma once
// Inside a Font: the FreeType face that gives outlines, and the tables read from it once so that
// measuring text needs no lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "tamrik/wheel/text.hpp"

namespace tamrik {

// A glyph outline in font units, y up: lines, quadratic and cubic curves.
struct GlyphOutline {
    enum class Verb : std::uint8_t { Move, Line, Quad, Cubic };
    struct Step {
        Verb verb;
        float x[3], y[3];  // control points, then the end point
    };
    std::vector<Step> steps;
    float x_min, y_min, x_max, y_max;
};

struct Font::Impl {
    std::vector<std::uint8_t> bytes;  // the face reads them while it lives
    void* library = nullptr;          // FT_Library
    void* face = nullptr;             // FT_Face
    mutable std::mutex face_lock;     // FreeType faces are not safe to share between threads

    int ascender = 0;
    int descender = 0;
    std::vector<std::uint8_t> cmap;
    std::vector<std::uint32_t> unicode_maps;  // offsets of the Unicode subtables, in table order
    std::vector<std::uint8_t> kern;
    std::vector<std::uint32_t> kern_subtables;  // offsets of the usable horizontal subtables
    std::vector<std::uint16_t> advances;        // per glyph

    Impl() = default;
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // None for a glyph without an outline (a space).
    std::optional<GlyphOutline> outline(std::uint16_t glyph) const;
};

}  // namespace tamrik
