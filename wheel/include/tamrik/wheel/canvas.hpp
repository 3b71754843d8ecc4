#pragma once
// What every renderer of the wheel drawing shares: the canvas it hands back, colours, the two
// colour sets, paths and the painter that fills and strokes them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tamrik {

// A finished picture: rows top-down with no gap, each pixel R, G, B, A with premultiplied colour
// (no colour byte above its alpha byte).
struct Canvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (std::size_t{y} * width + x) * 4;
    }
};

// Widths from this on cannot be handed to the window layer.
inline constexpr std::uint64_t MAX_CANVAS_WIDTH = std::uint64_t{1} << 29;

// A straight-alpha colour with channels in 0..1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;

    static constexpr Rgba bytes(int r, int g, int b, int a) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The wheel's colours (see the wheel renderer for where each goes).
struct WheelTheme {
    Rgba disc, card, card_shadow, card_hover, card_text, card_hover_text, title_pill, title_text,
        keycap, keycap_side, keycap_text, hint_pill, hint_text;
    float shadow_strength = 0;

    static WheelTheme light();
    static WheelTheme dark();
};

// The colours of the progress card and the settings panel.
struct Palette {
    Rgba background, text, text_dim, border, surface, surface_hover, track, track_text, accent,
        accent_text, preview_back, shade, error;

    static Palette light();
    static Palette dark();
};

// A path of straight lines, quadratic curves, rectangles and circles, in canvas pixels.
class Path {
public:
    enum class Verb : std::uint8_t { Move, Line, Quad, Close, Circle };
    struct Element {
        Verb verb;
        float x = 0, y = 0;    // the end point; a circle's centre
        float cx = 0, cy = 0;  // a curve's control point; cx holds a circle's radius
    };

    Path& move_to(float x, float y);
    Path& line_to(float x, float y);
    Path& quad_to(float cx, float cy, float x, float y);
    Path& close();
    Path& rect(float x, float y, float w, float h);
    // A closed circle contour. The radius must be positive.
    Path& circle(float cx, float cy, float r);

    // A copy moved by (dx, dy).
    Path translated(float dx, float dy) const;
    const std::vector<Element>& elements() const { return elements_; }
    // Every coordinate is finite.
    bool finite() const;

private:
    std::vector<Element> elements_;
};

// The rounded rectangle with top-left (x, y): its corners are quadratic curves through the
// rectangle's corner points; the radius is limited to half of each side.
Path rounded_rect(float x, float y, float w, float h, float radius);

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Round };
enum class LineJoin : std::uint8_t { Miter, Round };

struct Stroke {
    float width = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
};

// Direct access to a painter's bytes, for blending glyph coverage. `r`, `g`, `b`, `a` are the
// byte offsets of the channels within a pixel; colour is premultiplied.
struct PixelTarget {
    std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    std::uint8_t r = 0, g = 1, b = 2, a = 3;
};

// A transparent picture being drawn: fills and strokes are anti-aliased and blend source-over,
// with no transform and no clip. Strokes use a miter limit of 4. Finish hands back the Canvas.
class Painter {
public:
    // Throws std::logic_error when the picture cannot be made: a renderer computes its sizes, so
    // this is never the caller's input.
    Painter(std::uint32_t width, std::uint32_t height);
    ~Painter();
    Painter(Painter&&) noexcept;
    Painter& operator=(Painter&&) noexcept;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    void fill_all(Rgba colour);
    void fill(const Path& path, Rgba colour, FillRule rule = FillRule::NonZero);
    // Like fill, but the colour takes the covered part's place instead of blending over it
    // (edge pixels mix the two by their coverage).
    void fill_replacing(const Path& path, Rgba colour, FillRule rule = FillRule::NonZero);
    void stroke(const Path& path, Rgba colour, const Stroke& stroke);
    // Draws `source` through x' = scale * rotate(angle) * x + (tx, ty), bilinear, source-over.
    void draw_canvas(const Canvas& source, float scale, float angle, float tx, float ty);
    // The same with separate horizontal and vertical scales (applied before the rotation).
    void draw_canvas(const Canvas& source, float sx, float sy, float angle, float tx, float ty);

    // The bytes, after every shape so far has landed; later shapes see what is written there.
    PixelTarget pixels();
    Canvas finish() &&;

private:
    struct Surface;
    std::unique_ptr<Surface> surface_;
    std::uint32_t width_ = 0, height_ = 0;
};

// A canvas from straight-alpha RGBA rows (premultiplied on the way). None when a side is 0, the
// width is 2^29 or more, or the byte count is not width * height * 4.
std::optional<Canvas> canvas_from_rgba(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> bytes);

}  // namespace tamrik
