#include "tamrik/wheel/wheel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace tamrik {

namespace {

constexpr double PI = std::numbers::pi;

std::uint32_t saturated_ceil(float v) {
    const double c = std::ceil(static_cast<double>(v));
    if (!(c > 0)) return 0;
    if (c >= double(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(c);
}

struct Point {
    float x, y;
};

// One card's sector: an outer and an inner arc of 41 points each, inset along both arcs by the
// same length so that the ends are straight. The tile is this polygon grown by 10 s all round
// (the round-join stroke of draw_tile), which rounds its corners. A hovered card stands 5 s
// further out along its middle angle.
std::vector<Point> sector_points(Point c, float s, double a0, double a1, bool hovered, bool full) {
    const double g = full ? 0.0 : 12.5 * s;
    const double outer = 116.0 * s, inner = 64.0 * s;
    Point shift{0, 0};
    if (hovered) {
        const double m = (a0 + a1) / 2;
        shift = {static_cast<float>(5.0 * s * std::cos(m)),
                 static_cast<float>(5.0 * s * std::sin(m))};
    }
    const auto at = [&](double radius, double angle) {
        return Point{static_cast<float>(c.x + radius * std::cos(angle)) + shift.x,
                     static_cast<float>(c.y + radius * std::sin(angle)) + shift.y};
    };
    std::vector<Point> points;
    points.reserve(82);
    const double o0 = a0 + g / outer, o_step = (a1 - a0 - 2 * g / outer) / 40;
    for (int j = 0; j <= 40; ++j) points.push_back(at(outer, o0 + j * o_step));
    const double i0 = a1 - g / inner, i_step = (a1 - a0 - 2 * g / inner) / 40;
    for (int j = 0; j <= 40; ++j) points.push_back(at(inner, i0 - j * i_step));
    return points;
}

Path polygon(const std::vector<Point>& points) {
    Path path;
    path.move_to(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) path.line_to(points[i].x, points[i].y);
    path.close();
    if (!path.finite()) throw std::logic_error("pillow has points");
    return path;
}

// The outline of the polygon filled and stroked with width 2r and round joins, as one path:
// every edge moved out by r, with a circular arc round each convex corner and the meeting
// point of the moved edges at each concave one. Filling it gives the same picture as the fill
// and the stroke for a fraction of the cost.
Path grown(const std::vector<Point>& p, float r) {
    const std::size_t n = p.size();
    Path path;
    bool first = true;
    const auto emit = [&](double x, double y) {
        if (first)
            path.move_to(float(x), float(y));
        else
            path.line_to(float(x), float(y));
        first = false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Point prev = p[(i + n - 1) % n], v = p[i], next = p[(i + 1) % n];
        double d1x = v.x - prev.x, d1y = v.y - prev.y, d2x = next.x - v.x, d2y = next.y - v.y;
        const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
        if (l1 == 0 || l2 == 0) continue;
        d1x /= l1, d1y /= l1, d2x /= l2, d2y /= l2;
        // The outward normals of the polygon, which runs with its inside on the left.
        const double n1x = d1y, n1y = -d1x, n2x = d2y, n2y = -d2x;
        const double cross = d1x * d2y - d1y * d2x;
        const double turn = std::atan2(cross, d1x * d2x + d1y * d2y);
        if (turn > 0.1) {
            const int steps = static_cast<int>(std::ceil(turn / (PI / 24)));
            const double start = std::atan2(n1y, n1x);
            for (int k = 0; k <= steps; ++k) {
                const double a = start + turn * k / steps;
                emit(v.x + r * std::cos(a), v.y + r * std::sin(a));
            }
        } else {
            const double k = r / (1 + n1x * n2x + n1y * n2y);
            emit(v.x + k * (n1x + n2x), v.y + k * (n1y + n2y));
        }
    }
    path.close();
    if (!path.finite()) throw std::logic_error("pillow has points");
    return path;
}

// `top` blended once over the opaque `under`.
Rgba blend_over(Rgba top, Rgba under) {
    const auto mix = [&](float t, float u) { return t * top.a + u * (1 - top.a); };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 1};
}

// `under` is the opaque colour below the tile (the disc), when there is one.
void draw_tile(Painter& painter, const std::vector<Point>& sector, Rgba fill, Rgba shadow,
               std::optional<Rgba> under, bool full, float s) {
    if (under && fill.a >= 1 && !full) {
        // An opaque tile hides all of its shadow but the edge showing below it, where the
        // shadow's fill and stroke do not overlap: that is the shadow blended once over the
        // disc, so both are drawn as opaque fills of the grown outline.
        const Path tile = grown(sector, 10 * s);
        painter.fill(tile.translated(0, 1.5f * s), blend_over(shadow, *under));
        painter.fill(tile, fill);
        return;
    }
    const Stroke stroke{20 * s, LineCap::Butt, LineJoin::Round};
    const Path path = polygon(sector);
    const Path shadow_path = path.translated(0, 1.5f * s);
    painter.fill(shadow_path, shadow);
    painter.stroke(shadow_path, shadow, stroke);
    painter.fill(path, fill);
    painter.stroke(path, fill, stroke);
}

// The tiles lie wholly on the disc: its colour is what their shadows fall on.
std::optional<Rgba> opaque_disc(const WheelTheme& theme) {
    return theme.disc.a >= 1 ? std::optional<Rgba>(theme.disc) : std::nullopt;
}

Path circle(Point c, float r) { return Path().circle(c.x, c.y, std::max(r, 0.5f)); }

Rgba with_alpha(Rgba c, float a) { return {c.r, c.g, c.b, a}; }

void draw_cards(Painter& painter, const WheelGeometry& geo, const WheelScene& scene,
                const WheelTheme& theme, const Font* font, Point c) {
    const float s = geo.scale;
    const std::size_t n = geo.sectors;
    const double step = 2 * PI / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool hovered = scene.hover == i;
        const double a0 = -PI / 2 - step / 2 + static_cast<double>(i) * step, a1 = a0 + step;
        draw_tile(painter, sector_points(c, s, a0, a1, hovered, false),
                  hovered ? theme.card_hover : theme.card, theme.card_shadow, opaque_disc(theme),
                  false, s);
        if (i >= scene.items.size()) continue;
        const WheelItem& item = scene.items[i];
        const Rgba text = hovered ? theme.card_hover_text : theme.card_text;
        const double m = (a0 + a1) / 2;
        const double push = hovered ? 5.0 * s : 0.0;
        if (item.has_more) {
            const double radius = 119.0 * s + push;
            const Rgba dot = with_alpha(text, hovered ? 0.85f : 0.45f);
            for (double angle : {m - 6.0 * s / radius, m, m + 6.0 * s / radius}) {
                painter.fill(circle({static_cast<float>(c.x + radius * std::cos(angle)),
                                     static_cast<float>(c.y + radius * std::sin(angle))},
                                    1.6f * s),
                             dot);
            }
        }
        const double anchor = 93.0 * s + push;
        const Point p{static_cast<float>(c.x + anchor * std::cos(m)),
                      static_cast<float>(c.y + anchor * std::sin(m))};
        const auto max_w = static_cast<float>(anchor * step - 25.0 * s);
        if (item.icon != IconKind::NoIcon) {
            draw_icon(painter, item.icon, item.icon_arg[0], item.icon_arg[1], p.x, p.y - 10 * s, s,
                      text);
            if (font) draw_text(painter, *font, item.label, 11 * s, p.x, p.y + 13 * s, max_w, text);
        } else if (font) {
            draw_text(painter, *font, item.label, 15.5f * s, p.x, p.y, max_w, text);
        }
    }
}

void draw_title(Painter& painter, const WheelScene& scene, const WheelTheme& theme,
                const Font& font, Point c, float s) {
    const float tw = text_width(font, scene.title, 13 * s);
    const float w = std::clamp(tw + 30 * s, 64 * s, 96 * s);
    const Path pill = rounded_rect(c.x - w / 2, c.y - 15 * s, w, 30 * s, 15 * s);
    const float shadow_alpha =
        std::trunc(std::clamp(theme.shadow_strength * 80.0f, 0.0f, 255.0f)) / 255.0f;
    painter.fill(pill.translated(0, 1.5f * s), {0, 0, 0, shadow_alpha});
    painter.fill(pill, theme.title_pill);
    draw_text(painter, font, scene.title, 13 * s, c.x, c.y, w - 16 * s, theme.title_text);
}

void draw_keycap(Painter& painter, const WheelScene& scene, const WheelTheme& theme,
                 const Font* font, Point c, float s) {
    const float top = std::max(c.y - 188 * s, 2 * s);
    const float left = c.x - 33 * s;
    painter.fill(rounded_rect(left, top + 3 * s, 66 * s, 40 * s, 9 * s), theme.keycap_side);
    painter.fill(rounded_rect(left, top, 66 * s, 40 * s, 9 * s), theme.keycap);
    if (font) {
        draw_text(painter, *font, scene.key_name, 14 * s, c.x, top + 20 * s, 56 * s,
                  theme.keycap_text);
    }
}

void draw_hint(Painter& painter, const WheelGeometry& geo, const WheelScene& scene,
               const WheelTheme& theme, const Font& font, Point c, float s) {
    const float tw = text_width(font, scene.hint, 12.5f * s);
    const float w = std::min(tw + 28 * s, static_cast<float>(geo.width) - 16 * s);
    const Path pill = rounded_rect(c.x - w / 2, c.y + 146 * s, w, 28 * s, 14 * s);
    painter.fill(pill, theme.hint_pill);
    painter.stroke(pill, theme.card_shadow, {std::max(s, 1.0f), LineCap::Butt, LineJoin::Miter});
    draw_text(painter, font, scene.hint, 12.5f * s, c.x, c.y + 160 * s, w - 20 * s,
              theme.hint_text);
}

}  // namespace

WheelGeometry::WheelGeometry(std::size_t sectors_, float scale_)
    : sectors(sectors_), scale(std::clamp(std::isnan(scale_) ? 1.0f : scale_, 0.5f, 4.0f)) {
    width = saturated_ceil(320 * scale);
    height = saturated_ceil(320 * scale + 60 * scale);
}

Canvas render_wheel(const WheelGeometry& geo, const WheelScene& scene, const WheelTheme& theme,
                    const Font* font) {
    if (geo.width == 0 || geo.height == 0 || geo.width >= MAX_CANVAS_WIDTH) {
        throw std::logic_error("wheel size is never zero");
    }
    const float s = geo.scale;
    const Point c{geo.centre_x(), geo.centre_y()};
    Painter painter(geo.width, geo.height);

    // The soft shadow's twelve black circles share a centre and shrink, so inside circle k
    // the layers before it have built up a known alpha: each circle can simply set the alpha
    // of all the layers so far, which is the same picture as blending them one by one and
    // spares the slow translucent blending. Black layers blend in any order, so the hit disc
    // goes on afterwards.
    const float disc = 134 * s;
    float built = 0;
    for (int k = 0; k < 12; ++k) {
        const float radius = disc + 20 * s * (1 - float(k) / 12) - 6;
        const float alpha = (1 - 0.4f * float(k) / 12) * theme.shadow_strength / 12;
        built = 1 - (1 - built) * (1 - alpha);
        painter.fill_replacing(circle({c.x, c.y + 10 * s}, radius), {0, 0, 0, built});
    }
    // The faint disc makes the layered window take pointer and drag input all over it.
    painter.fill(circle(c, 144 * s), {0, 0, 0, 3.0f / 255.0f});
    painter.fill(circle(c, disc), theme.disc);

    if (geo.sectors == 0) {
        draw_tile(painter, sector_points(c, s, -PI / 2, 3 * PI / 2 - 0.001, false, true),
                  theme.card, theme.card_shadow, opaque_disc(theme), true, s);
        if (font) {
            draw_text(painter, *font, scene.empty_text, 12.5f * s, c.x, c.y - 90 * s, 150 * s,
                      theme.card_text);
        }
    } else {
        draw_cards(painter, geo, scene, theme, font, c);
    }
    if (font) draw_title(painter, scene, theme, *font, c, s);
    draw_keycap(painter, scene, theme, font, c, s);
    if (font && !scene.hint.empty()) draw_hint(painter, geo, scene, theme, *font, c, s);
    return std::move(painter).finish();
}

std::optional<std::size_t> card_at(const WheelGeometry& geo, double x, double y) {
    const std::size_t n = geo.sectors;
    if (n == 0) return std::nullopt;
    const double s = geo.scale;
    const double dx = x - geo.centre_x(), dy = y - geo.centre_y();
    const double d = std::hypot(dx, dy);
    if (!(d >= 54.0 * s && d <= 142.0 * s)) return std::nullopt;
    const double nd = static_cast<double>(n);
    double a = std::fmod(std::atan2(dy, dx) + PI / 2 + PI / nd, 2 * PI);
    if (a < 0) a += 2 * PI;
    const auto index = static_cast<std::size_t>(std::trunc(a / (2 * PI / nd)));
    return std::min(index, n - 1);
}

bool centre_hit(const WheelGeometry& geo, double x, double y) {
    const double s = geo.scale;
    return std::hypot(x - geo.centre_x(), y - geo.centre_y()) < 54.0 * s;
}

}  // namespace tamrik
