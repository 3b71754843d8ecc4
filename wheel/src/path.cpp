/*
 * Builds vector paths as a flat list of elements, each holding a verb, an end point and, for
 * quadratic curves, a control point. Each builder appends and returns the path so calls chain, and
 * translated copies the list with its points moved. rounded_rect puts these together into a closed
 * outline. canvas_from_rgba turns straight RGBA bytes into a canvas whose colours are
 * premultiplied by alpha.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tamrik/wheel/canvas.hpp"

namespace tamrik {

Path& Path::move_to(float x, float y) {
    elements_.push_back({Verb::Move, x, y});
    return *this;
}

Path& Path::line_to(float x, float y) {
    elements_.push_back({Verb::Line, x, y});
    return *this;
}

Path& Path::quad_to(float cx, float cy, float x, float y) {
    elements_.push_back({Verb::Quad, x, y, cx, cy});
    return *this;
}

Path& Path::close() {
    elements_.push_back({Verb::Close});
    return *this;
}

Path& Path::rect(float x, float y, float w, float h) {
    return move_to(x, y).line_to(x + w, y).line_to(x + w, y + h).line_to(x, y + h).close();
}

Path& Path::circle(float cx, float cy, float r) {
    if (!(r > 0) || !std::isfinite(r)) throw std::logic_error("positive radius");
    // A circle keeps its centre in x and y and its radius in the cx slot; translated leaves that
    // slot alone because it moves the control point only for Quad elements.
    elements_.push_back({Verb::Circle, cx, cy, r, 0});
    return *this;
}

Path Path::translated(float dx, float dy) const {
    Path moved = *this;
    for (Element& e : moved.elements_) {
        if (e.verb == Verb::Close) continue;
        e.x += dx;
        e.y += dy;
        if (e.verb == Verb::Quad) {
            e.cx += dx;
            e.cy += dy;
        }
    }
    return moved;
}

bool Path::finite() const {
    return std::ranges::all_of(elements_, [](const Element& e) {
        return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.cx) &&
               std::isfinite(e.cy);
    });
}

Path rounded_rect(float x, float y, float w, float h, float radius) {
    // The radius is capped at half the shorter side: a 40 by 10 box with radius 8 gets corners of
    // 5, and its vertical sides shrink to zero length instead of crossing.
    const float r = std::min({radius, w / 2, h / 2});
    Path path;
    path.move_to(x + r, y)
        .line_to(x + w - r, y)
        .quad_to(x + w, y, x + w, y + r)
        .line_to(x + w, y + h - r)
        .quad_to(x + w, y + h, x + w - r, y + h)
        .line_to(x + r, y + h)
        .quad_to(x, y + h, x, y + h - r)
        .line_to(x, y + r)
        .quad_to(x, y, x + r, y)
        .close();
    if (!path.finite()) throw std::logic_error("rect has points");
    return path;
}

std::optional<Canvas> canvas_from_rgba(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> bytes) {
    if (width == 0 || height == 0 || width >= MAX_CANVAS_WIDTH) return std::nullopt;
    // The product is taken in size_t so that width times height times 4 does not wrap in 32 bits.
    if (bytes.size() != std::size_t{width} * height * 4) return std::nullopt;
    Canvas canvas{width, height, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        const unsigned a = canvas.pixels[i + 3];
        for (std::size_t k = 0; k < 3; ++k) {
            // Each colour byte becomes round(colour × alpha / 255). For colour 200 and alpha 128
            // this gives (25600 + 127) / 255 = 100.
            canvas.pixels[i + k] =
                static_cast<std::uint8_t>((canvas.pixels[i + k] * a + 127) / 255);
        }
    }
    return canvas;
}

}  // namespace tamrik
