// Shapes go through cairo into an ARGB32 image surface; the canvas is handed back as RGBA.
#include <cairo.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "tamrik/wheel/canvas.hpp"

namespace tamrik {

// cairo draws straight into the bytes that become the canvas, one 32-bit word per pixel.
struct Painter::Surface {
    // The canvas owns the pixel bytes that the cairo surface draws into, so those bytes must
    // outlive the surface; finish releases the surface before it moves the canvas out.
    Canvas canvas;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    Surface(std::uint32_t width, std::uint32_t height) {
        const int stride =
            cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
        // Requiring the stride to be exactly width × 4 keeps the canvas rows packed, with no
        // padding between them; heights above 32767 are refused.
        if (width == 0 || height == 0 || stride != static_cast<long long>(width) * 4 ||
            height > 32767) {
            throw std::logic_error("canvas could not be made");
        }
        // The pixel vector starts zeroed, so a fresh canvas is fully transparent black.
        canvas = {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
        surface = cairo_image_surface_create_for_data(canvas.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                      static_cast<int>(width),
                                                      static_cast<int>(height), stride);
        cr = cairo_create(surface);
        // cairo reports failure through status values on the objects it returns, so both statuses
        // are checked; release frees whatever was made before the exception leaves the
        // constructor.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
            cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            release();
            throw std::logic_error("canvas could not be made");
        }
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_miter_limit(cr, 4.0);
    }
    ~Surface() { release(); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // release nulls both pointers after it frees them, so the destructor that runs after finish
    // has called release does nothing more.
    void release() {
        if (cr) cairo_destroy(cr);
        if (surface) {
            cairo_surface_finish(surface);
            cairo_surface_destroy(surface);
        }
        cr = nullptr;
        surface = nullptr;
    }
};

namespace {

// cairo has no quadratic curves: each becomes the cubic through the same points.
void add_path(cairo_t* cr, const Path& path) {
    // The point and the contour start are tracked because a quadratic needs its start point, which
    // cairo's path calls do not hand back here.
    cairo_new_path(cr);
    double px = 0, py = 0;  // current point
    double sx = 0, sy = 0;  // start of the contour
    for (const Path::Element& e : path.elements()) {
        switch (e.verb) {
            case Path::Verb::Move:
                cairo_move_to(cr, e.x, e.y);
                px = sx = e.x;
                py = sy = e.y;
                break;
            case Path::Verb::Line:
                cairo_line_to(cr, e.x, e.y);
                px = e.x;
                py = e.y;
                break;
            case Path::Verb::Quad: {
                // Each cubic control point lies two thirds of the way from an end point toward the
                // quadratic's control point. From (0, 0) through (3, 3) to (6, 0), this gives (2,
                // 2) and (4, 2).
                const double c1x = px + 2.0 / 3.0 * (e.cx - px);
                const double c1y = py + 2.0 / 3.0 * (e.cy - py);
                const double c2x = e.x + 2.0 / 3.0 * (e.cx - e.x);
                const double c2y = e.y + 2.0 / 3.0 * (e.cy - e.y);
                cairo_curve_to(cr, c1x, c1y, c2x, c2y, e.x, e.y);
                px = e.x;
                py = e.y;
                break;
            }
            case Path::Verb::Close:
                cairo_close_path(cr);
                // After a close the current point is back at the contour's start, which any next
                // quadratic then starts from.
                px = sx;
                py = sy;
                break;
            case Path::Verb::Circle:
                // A new sub-path keeps the arc from being joined by a line from the previous
                // point. The radius is carried in cx, and the arc starts at angle 0, at (x + r,
                // y).
                cairo_new_sub_path(cr);
                cairo_arc(cr, e.x, e.y, e.cx, 0.0, 2.0 * std::numbers::pi);
                cairo_close_path(cr);
                px = sx = e.x + e.cx;
                py = sy = e.y;
                break;
        }
    }
}

void set_colour(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// The byte order decides where each channel sits inside the native 32-bit ARGB words.
constexpr bool LITTLE = std::endian::native == std::endian::little;

}  // namespace

Painter::Painter(std::uint32_t width, std::uint32_t height)
    : surface_(std::make_unique<Surface>(width, height)), width_(width), height_(height) {}
Painter::~Painter() = default;
Painter::Painter(Painter&&) noexcept = default;
Painter& Painter::operator=(Painter&&) noexcept = default;

void Painter::fill_all(Rgba colour) {
    cairo_t* cr = surface_->cr;
    set_colour(cr, colour);
    // SOURCE replaces every pixel, alpha included, instead of blending over it; OVER is restored
    // afterwards so that later drawing blends as usual.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void Painter::fill(const Path& path, Rgba colour, FillRule rule) {
    cairo_t* cr = surface_->cr;
    add_path(cr, path);
    cairo_set_fill_rule(
        cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    set_colour(cr, colour);
    cairo_fill(cr);
}

void Painter::fill_replacing(const Path& path, Rgba colour, FillRule rule) {
    cairo_t* cr = surface_->cr;
    add_path(cr, path);
    cairo_set_fill_rule(
        cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    set_colour(cr, colour);
    // As in fill_all, the path's pixels are replaced rather than blended, and OVER is restored
    // afterwards.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void Painter::stroke(const Path& path, Rgba colour, const Stroke& stroke) {
    cairo_t* cr = surface_->cr;
    add_path(cr, path);
    cairo_set_line_width(cr, stroke.width);
    cairo_set_line_cap(cr,
                       stroke.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(
        cr, stroke.join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    set_colour(cr, colour);
    cairo_stroke(cr);
}

void Painter::draw_canvas(const Canvas& source, float scale, float angle, float tx, float ty) {
    draw_canvas(source, scale, scale, angle, tx, ty);
}

void Painter::draw_canvas(const Canvas& source, float sx, float sy, float angle, float tx,
                          float ty) {
    // The source canvas is copied into a temporary ARGB32 surface, which is destroyed once it has
    // been painted.
    cairo_surface_t* image = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(source.width), static_cast<int>(source.height));
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        throw std::logic_error("canvas could not be made");
    }
    // The image is flushed before its bytes are written directly and marked dirty afterwards, so
    // cairo sees the new contents.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < source.width; ++x) {
            const std::uint8_t* p = source.at(x, y);
            // The source bytes R, G, B, A are packed into one native word, 0xAARRGGBB.
            row[x] = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 |
                     std::uint32_t{p[1]} << 8 | p[2];
        }
    }
    cairo_surface_mark_dirty(image);

    cairo_t* cr = surface_->cr;
    cairo_save(cr);
    // With translate, rotate, then scale, a source pixel (x, y) lands at (tx, ty) +
    // R(angle)·(sx·x, sy·y). save and restore keep this transform off later calls.
    cairo_translate(cr, tx, ty);
    cairo_rotate(cr, angle);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

PixelTarget Painter::pixels() {
    cairo_surface_t* s = surface_->surface;
    cairo_surface_flush(s);
    // Nothing is drawn through cairo until the caller is done writing, so the surface may be
    // told now that its bytes change.
    cairo_surface_mark_dirty(s);
    PixelTarget target;
    target.data = cairo_image_surface_get_data(s);
    target.width = width_;
    target.height = height_;
    target.stride = static_cast<std::size_t>(cairo_image_surface_get_stride(s));
    // ARGB32 is one native-endian 32-bit word per pixel.
    if (LITTLE) {
        target.b = 0, target.g = 1, target.r = 2, target.a = 3;
    } else {
        target.a = 0, target.r = 1, target.g = 2, target.b = 3;
    }
    return target;
}

Canvas Painter::finish() && {
    // Calling pixels flushes any pending cairo drawing into the bytes before the surface is freed.
    pixels();
    // The surface is released before the canvas is moved, because cairo still points into the
    // canvas's bytes.
    surface_->release();
    Canvas canvas = std::move(surface_->canvas);
    surface_.reset();
    // Each native-endian word 0xAARRGGBB becomes the bytes R, G, B, A.
    std::uint8_t* bytes = canvas.pixels.data();
    const std::size_t count = canvas.pixels.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t p;
        std::memcpy(&p, bytes + 4 * i, 4);
        // The mask keeps A and G and swaps the R and B bytes: 0x80FF4020 (A 80, R FF, G 40, B 20)
        // becomes 0x802040FF, which a little-endian store writes as FF 40 20 80, that is, R, G, B,
        // A. A big-endian machine byte-swaps it to 0xFF402080 first and writes the same bytes.
        std::uint32_t rgba = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        if constexpr (!LITTLE) rgba = std::byteswap(rgba);
        std::memcpy(bytes + 4 * i, &rgba, 4);
    }
    return canvas;
}

}  // namespace tamrik
