/*
 * Checks the wheel at two levels: geometry (WheelGeometry sizes, and card_at and centre_hit
 * mapping a pixel to a card or to the hole) and rendering, where render_wheel's canvas is probed
 * at chosen points. Probe points come from the local at() helper, so expected positions follow the
 * scale. Several tests render one scene with and without a font to show what only text drawing
 * adds.
 */
#include "tamrik/wheel/wheel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "test_support.hpp"

namespace tamrik {
namespace {

using testing::near;
using testing::opaque;
using testing::over;
using testing::pixel;
using testing::Px;

constexpr double PI = std::numbers::pi;

// The asked scale is clamped to 0.5..4, so 0.3 and -2 give 0.5 and 5 gives 4. The canvas is 320 by
// 380 units times the scale, with the centre halfway across and 200 units down; scale 1.25 gives
// 400 by 475 with the centre at (200, 250).
TEST(WheelGeometry, SizeAndCentreFollowTheClampedScale) {
    struct Case {
        float asked, scale;
        std::uint32_t width, height;
    };
    for (const Case c : {Case{1, 1, 320, 380}, Case{0.3f, 0.5f, 160, 190}, Case{5, 4, 1280, 1520},
                         Case{1.25f, 1.25f, 400, 475}, Case{1.5f, 1.5f, 480, 570},
                         Case{0.75f, 0.75f, 240, 285}, Case{-2, 0.5f, 160, 190}}) {
        SCOPED_TRACE(c.asked);
        const WheelGeometry g(8, c.asked);
        EXPECT_EQ(g.sectors, 8u);
        EXPECT_EQ(g.scale, c.scale);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.centre_x(), c.width / 2.0f);
        EXPECT_EQ(g.centre_y(), 200 * c.scale);
    }
}

// The point at `distance` design units from the centre, `degrees` clockwise from 12 o'clock.
std::pair<double, double> at(const WheelGeometry& g, double degrees, double distance) {
    // Subtracting 90 degrees puts the start at 12 o'clock. Because screen y grows downward, 0
    // degrees gives sin = -1 (straight up) and 90 degrees gives cos = 1 (straight right), so
    // angles run clockwise.
    const double a = degrees * PI / 180 - PI / 2;
    const double d = distance * g.scale;
    return {g.centre_x() + d * std::cos(a), g.centre_y() + d * std::sin(a)};
}

TEST(CardAt, MapsAnglesAndDistancesToCards) {
    struct Case {
        std::size_t sectors;
        float scale;
        double degrees, distance;
        std::optional<std::size_t> card;
    };
    // The ring spans 54 to 142 units at any scale, so 53.9 and 142.1 miss. Card i is centred on i
    // * 360 / n degrees, so with eight cards 22 gives card 0, 23 gives card 1, and 337 and 338
    // split cards 7 and 0. One card covers every angle; zero cards cover none.
    const std::vector<Case> cases = {
        {4, 1, 0, 90, 0},     {4, 1, 90, 90, 1},    {4, 1, 180, 90, 2},     {4, 1, 270, 90, 3},
        {4, 1.5f, 90, 90, 1}, {4, 2, 270, 120, 3},  {4, 1, 0, 53.9, {}},    {4, 1, 0, 54, 0},
        {4, 1, 0, 142, 0},    {4, 1, 0, 142.1, {}}, {4, 1, 180, 142.1, {}}, {4, 1, 359, 100, 0},
        {8, 1, 22, 100, 0},   {8, 1, 23, 100, 1},   {8, 1, 338, 100, 0},    {8, 1, 337, 100, 7},
        {1, 1, 0, 100, 0},    {1, 1, 180, 100, 0},  {1, 1, 179.9, 60, 0},   {0, 1, 0, 100, {}},
        {3, 1, 300, 60, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.sectors << " cards, " << c.degrees << " deg, " << c.distance);
        const WheelGeometry g(c.sectors, c.scale);
        const auto [x, y] = at(g, c.degrees, c.distance);
        EXPECT_EQ(card_at(g, x, y), c.card);
    }
}

TEST(CardAt, APointOnABorderBelongsToTheLaterCard) {
    // With two cards the borders lie exactly at 3 and 9 o'clock; with one, at 6 o'clock.
    const WheelGeometry two(2, 1);
    // The centre from `two` also serves `one`, because the centre depends only on the scale.
    const double cx = two.centre_x(), cy = two.centre_y();
    EXPECT_EQ(card_at(two, cx + 100, cy), 1u);
    EXPECT_EQ(card_at(two, cx - 100, cy), 0u);
    const WheelGeometry one(1, 1);
    EXPECT_EQ(card_at(one, cx, cy + 100), 0u);
    const WheelGeometry four(4, 2);
    // At scale 2, 150 pixels right and up lies at 45 degrees and about 106 units out, on the
    // border of cards 0 and 1, so it goes to card 1. The opposite point, at 225 degrees, goes to
    // card 3.
    EXPECT_EQ(card_at(four, four.centre_x() + 150, four.centre_y() - 150), 1u);
    EXPECT_EQ(card_at(four, four.centre_x() - 150, four.centre_y() + 150), 3u);
}

TEST(CentreHit, IsTheHoleInsideTheRing) {
    const WheelGeometry g(4, 1.5f);
    // The hole is everything under 54 units, the radius where card_at starts returning cards.
    for (auto [degrees, distance, hit] : {std::tuple{0.0, 53.9, true},
                                          {0.0, 54.0, false},
                                          {120.0, 0.0, true},
                                          {200.0, 53.0, true},
                                          {200.0, 90.0, false}}) {
        const auto [x, y] = at(g, degrees, distance);
        EXPECT_EQ(centre_hit(g, x, y), hit) << degrees << " " << distance;
    }
}

WheelScene bare_scene(std::size_t cards, std::optional<std::size_t> hover = {}) {
    WheelScene scene;
    scene.hover = hover;
    scene.items.resize(cards);
    scene.key_name = "Shift";
    scene.title = "Go";
    return scene;
}

Px pixel_at(const Canvas& c, const WheelGeometry& g, double degrees, double distance) {
    const auto [x, y] = at(g, degrees, distance);
    return pixel(c, x, y);
}

TEST(RenderWheel, HitDiscMakesEveryPixelWithin144TakeInput) {
    const WheelGeometry g(8, 1);
    const Canvas c = render_wheel(g, bare_scene(8), WheelTheme::light(), nullptr);
    ASSERT_EQ(c.width, 320u);
    ASSERT_EQ(c.height, 380u);
    // Upper right of the ring, where neither the soft shadow nor the keycap reaches.
    const double cx = g.centre_x(), cy = g.centre_y();
    // These points lie about 140 to 142 units out: past what the wheel paints, but inside the
    // 144-unit hit disc, so they carry premultiplied black at alpha 3. The point about 150 units
    // out and the canvas corners stay transparent.
    EXPECT_EQ(pixel(c, cx + 60, cy - 127), (Px{0, 0, 0, 3}));
    EXPECT_EQ(pixel(c, cx + 45, cy - 135), (Px{0, 0, 0, 3}));
    EXPECT_EQ(pixel(c, cx - 60, cy - 127), (Px{0, 0, 0, 3}));
    EXPECT_EQ(pixel(c, cx + 60, cy - 138).a, 0);
    EXPECT_EQ(pixel(c, 0, 0).a, 0);
    EXPECT_EQ(pixel(c, 319, 379).a, 0);
}

TEST(RenderWheel, TilesAndTheHoveredCardAtCardCentres) {
    for (const WheelTheme& theme : {WheelTheme::light(), WheelTheme::dark()}) {
        const WheelGeometry g(8, 2);
        const Canvas c = render_wheel(g, bare_scene(8, 3), theme, nullptr);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const bool hovered = i == 3;
            // Only the hovered tile's probes move out by 5 units.
            const double push = hovered ? 5 : 0;
            EXPECT_TRUE(near(pixel_at(c, g, 45.0 * i, 90 + push),
                             opaque(hovered ? theme.card_hover : theme.card)));
            // The hovered tile stands 5 units further out, past the others' outer edge.
            EXPECT_TRUE(near(pixel_at(c, g, 45.0 * i, 129),
                             opaque(hovered ? theme.card_hover : theme.disc)));
            EXPECT_TRUE(near(pixel_at(c, g, 45.0 * i, 60 + push),
                             opaque(hovered ? theme.card_hover : theme.card)));
        }
        // Gaps between tiles show the disc; the hole shows it too.
        EXPECT_TRUE(near(pixel_at(c, g, 22.5 + 45, 100), opaque(theme.disc)));
        EXPECT_TRUE(near(pixel_at(c, g, 0, 40), opaque(theme.disc)));
    }
}

TEST(RenderWheel, DotsAndIconsOnlyOnCardsWithItems) {
    const WheelTheme theme = WheelTheme::light();
    const WheelGeometry g(6, 2);
    WheelScene scene = bare_scene(2, 1);
    scene.items[0] = {"", IconKind::ArrowsIn, {}, true};
    scene.items[1] = {"", IconKind::ArrowsIn, {}, true};
    const Canvas c = render_wheel(g, scene, theme, nullptr);
    // The middle dot sits on the middle angle at 119 units (124 when hovered), at alpha 0.45 of
    // the text colour (0.85 on the hovered card).
    EXPECT_TRUE(near(pixel_at(c, g, 0, 119), over(theme.card_text, 0.45f, theme.card), 2));
    EXPECT_TRUE(
        near(pixel_at(c, g, 60, 124), over(theme.card_hover_text, 0.85f, theme.card_hover), 2));
    // On the hovered card this spot is bare, because its dot moved out to 124 with the tile.
    EXPECT_TRUE(near(pixel_at(c, g, 60, 119), opaque(theme.card_hover)));
    // The icon's centre (an arrow tip) 10 units above the anchor at 93.
    const auto [x, y] = at(g, 0, 93);
    // Point (10, 10) of a 24-unit icon grid drawn 19 units wide lies (10 - 12) * 19 / 24, about
    // -1.58 units, off the icon centre on each axis, which is about -3.2 pixels at scale 2. The
    // -20 pixels are the 10 units up to that centre.
    EXPECT_TRUE(near(pixel(c, x + (10 - 12) * 19 * 2 / 24.0, y - 20 + (10 - 12) * 19 * 2 / 24.0),
                     opaque(theme.card_text), 3));
    // Cards past the items are bare tiles: no dot, no icon.
    for (int i = 2; i < 6; ++i) {
        EXPECT_TRUE(near(pixel_at(c, g, 60.0 * i, 119), opaque(theme.card)));
        const auto [ix, iy] = at(g, 60.0 * i, 93);
        for (int d = -12; d <= 12; d += 2) {
            EXPECT_TRUE(near(pixel(c, ix + d, iy - 20 + d), opaque(theme.card)));
        }
    }
}

TEST(RenderWheel, KeycapWithItsSide) {
    for (const WheelTheme& theme : {WheelTheme::light(), WheelTheme::dark()}) {
        // The cast gives both list elements the type const Font*, so the test runs once without a
        // font and once with one.
        for (const Font* font : {static_cast<const Font*>(nullptr), &testing::regular_font()}) {
            const WheelGeometry g(4, 2);
            const Canvas c = render_wheel(g, bare_scene(4), theme, font);
            // At scale 2 the centre is 400 pixels down, so 188 units above it is 400 - 376 = 24.
            // The probes sit 5 and 20 units into the face, 41.5 units down on the side, and 2
            // units above the top, where the canvas is transparent.
            const double top = g.centre_y() - 188 * 2;  // 24 pixels
            EXPECT_TRUE(near(pixel(c, g.centre_x(), top + 5 * 2), opaque(theme.keycap)));
            EXPECT_TRUE(near(pixel(c, g.centre_x() - 28 * 2, top + 20 * 2), opaque(theme.keycap)));
            EXPECT_TRUE(near(pixel(c, g.centre_x(), top + 41.5 * 2), opaque(theme.keycap_side)));
            EXPECT_EQ(pixel(c, g.centre_x(), top - 2 * 2).a, 0);
        }
    }
}

// Scans the half-open box [x0, x1) by [y0, y1) in whole-pixel steps. It returns true at the first
// pixel more than 4 away from colour, and false for an empty box.
bool differs_from(const Canvas& c, Px colour, double x0, double y0, double x1, double y1) {
    for (double y = y0; y < y1; ++y) {
        for (double x = x0; x < x1; ++x) {
            if (!near(pixel(c, x, y), colour, 4)) return true;
        }
    }
    return false;
}

TEST(RenderWheel, TextOnlyWithAFont) {
    const WheelTheme theme = WheelTheme::dark();
    const WheelGeometry g(4, 2);
    WheelScene scene = bare_scene(4);
    scene.items[0].label = "PNG";
    scene.items[1] = {"Resize", IconKind::ArrowsOut, {}, false};
    scene.hint = "Hold a card for more";
    scene.empty_text = "unused";
    const Canvas plain = render_wheel(g, scene, theme, nullptr);
    const Canvas text = render_wheel(g, scene, theme, &testing::regular_font());
    const double cx = g.centre_x(), cy = g.centre_y();
    const auto [lx, ly] = at(g, 0, 93);   // label without icon, 15.5 units high
    const auto [rx, ry] = at(g, 90, 93);  // label under the icon, at +13 units
    // Each box is plain card colour without a font, so any change with the font is text. The label
    // alone is centred on the 93-unit anchor; a label under an icon lies 8 to 18 units below it.
    EXPECT_FALSE(differs_from(plain, opaque(theme.card), lx - 30, ly - 14, lx + 30, ly + 14));
    EXPECT_TRUE(differs_from(text, opaque(theme.card), lx - 30, ly - 14, lx + 30, ly + 14));
    EXPECT_FALSE(differs_from(plain, opaque(theme.card), rx - 30, ry + 16, rx + 30, ry + 36));
    EXPECT_TRUE(differs_from(text, opaque(theme.card), rx - 30, ry + 16, rx + 30, ry + 36));
    // No title pill and no hint pill without a font.
    EXPECT_TRUE(near(pixel(plain, cx - 25 * 2, cy), opaque(theme.disc)));
    EXPECT_TRUE(near(pixel(text, cx - 25 * 2, cy), opaque(theme.title_pill)));
    EXPECT_EQ(pixel(plain, cx - 60 * 2, cy + 168 * 2).a, 0);
    // The hint pill sits 168 units below the centre. Its colour is premultiplied by alpha 235 with
    // integer division, for example 27 * 235 / 255 = 24.
    EXPECT_TRUE(near(pixel(text, cx - 60 * 2, cy + 168 * 2),
                     {27 * 235 / 255, 30 * 235 / 255, 35 * 235 / 255, 235}, 2));
}

TEST(RenderWheel, TitlePillIsBetween64And96UnitsWide) {
    const WheelTheme theme = WheelTheme::light();
    const WheelGeometry g(4, 2);
    struct Case {
        std::string title;
        double inside, outside;  // distances left of the centre, in design units
        double row;              // below the centre, clear of the text
    };
    // The pill reaches between 30 and 34 units left for "A" and between 45 and 50 for the long
    // title. The long title is probed 8 units lower so the probes miss its glyphs.
    for (const Case& c : {Case{"A", 30, 34, 0}, Case{"Three short words together", 45, 50, 8}}) {
        SCOPED_TRACE(c.title);
        WheelScene scene = bare_scene(4);
        scene.title = c.title;
        const Canvas canvas = render_wheel(g, scene, theme, &testing::regular_font());
        const double y = g.centre_y() + c.row * 2;
        EXPECT_TRUE(near(pixel(canvas, g.centre_x() - c.inside * 2, y), opaque(theme.title_pill)));
        EXPECT_TRUE(near(pixel(canvas, g.centre_x() + c.inside * 2, y), opaque(theme.title_pill)));
        EXPECT_TRUE(near(pixel(canvas, g.centre_x() - c.outside * 2, y), opaque(theme.disc), 4));
    }
}

TEST(RenderWheel, ALongHintMakesAPillSixteenUnitsNarrowerThanTheWheel) {
    const WheelTheme theme = WheelTheme::light();
    const WheelGeometry g(4, 2);
    const Font& font = testing::regular_font();
    WheelScene scene = bare_scene(4);
    // Wide enough to shrink, narrow enough to fit at no less than 70 %.
    scene.hint = "Drop";
    while (text_width(font, scene.hint, 12.5f * 2) < 300 * 2) scene.hint += " here";
    const Canvas c = render_wheel(g, scene, theme, &font);
    const double y = g.centre_y() + 160 * 2;
    const Px pill{255 * 235 / 255, 255 * 235 / 255, 255 * 235 / 255, 235};
    // Sixteen units narrower than the 320-unit canvas means the pill runs from 8 to 312 units, so
    // 10 and 310 fall inside and 6 and 314 outside. The expected colour is white premultiplied by
    // alpha 235.
    EXPECT_TRUE(near(pixel(c, 10 * 2, y), pill, 2));
    EXPECT_TRUE(near(pixel(c, 310 * 2, y), pill, 2));
    EXPECT_EQ(pixel(c, 6 * 2, y).a, 0);
    EXPECT_EQ(pixel(c, 314 * 2, y).a, 0);
}

TEST(RenderWheel, EmptyRingIsOneClosedTileWithItsMessage) {
    const WheelTheme theme = WheelTheme::light();
    const WheelGeometry g(0, 2);
    WheelScene scene = bare_scene(0);
    scene.empty_text = "Nothing to do";
    const Canvas plain = render_wheel(g, scene, theme, nullptr);
    const Canvas text = render_wheel(g, scene, theme, &testing::regular_font());
    // With no sectors the tile is a closed annulus, so card colour shows every 15 degrees at both
    // 70 and 124 units.
    for (double degrees = 0; degrees < 360; degrees += 15) {
        EXPECT_TRUE(near(pixel_at(plain, g, degrees, 70), opaque(theme.card))) << degrees;
        EXPECT_TRUE(near(pixel_at(plain, g, degrees, 124), opaque(theme.card))) << degrees;
    }
    const auto [x, y] = at(g, 0, 90);
    EXPECT_FALSE(differs_from(plain, opaque(theme.card), x - 60, y - 12, x + 60, y + 12));
    EXPECT_TRUE(differs_from(text, opaque(theme.card), x - 60, y - 12, x + 60, y + 12));
}

TEST(RenderWheel, OpaqueTilesTakeAShortcutToTheSamePicture) {
    // A disc that is not quite opaque makes the renderer fill and stroke every tile and its
    // shadow literally; the opaque themes take the grown outline instead.
    for (const WheelTheme& theme : {WheelTheme::light(), WheelTheme::dark()}) {
        WheelTheme literal = theme;
        // An alpha just below 1 leaves the picture nearly unchanged but turns off the opaque
        // shortcut, which gives a reference render to compare against.
        literal.disc.a = 0.9999f;
        for (auto [n, hover] : {std::pair<std::size_t, std::size_t>{1, 0}, {2, 1}, {5, 3}, {8, 2}}) {
            for (float s : {0.5f, 1.5f}) {
                SCOPED_TRACE(::testing::Message() << n << " cards at " << s);
                const WheelGeometry g(n, s);
                const Canvas fast = render_wheel(g, bare_scene(n, hover), theme, nullptr);
                const Canvas slow = render_wheel(g, bare_scene(n, hover), literal, nullptr);
                int worst = 0, off = 0;
                // pixels holds one byte per channel. No channel may differ by more than 24, and at
                // most 40 channels may differ by more than 8.
                for (std::size_t i = 0; i < fast.pixels.size(); ++i) {
                    const int d = std::abs(int(fast.pixels[i]) - int(slow.pixels[i]));
                    worst = std::max(worst, d);
                    off += d > 8;
                }
                EXPECT_LE(worst, 24);
                EXPECT_LE(off, 40);
            }
        }
    }
}

TEST(RenderWheel, EveryPixelIsPremultiplied) {
    const Font& font = testing::regular_font();
    WheelScene scene = bare_scene(8, 5);
    for (std::size_t i = 0; i < 8; ++i) {
        // Icon kinds run 0, 3, ..., 21, all below 27.
        scene.items[i] = {
            "Card " + std::to_string(i), static_cast<IconKind>(i * 3 % 27), {4, 3}, i % 2 == 0};
    }
    scene.hint = "Hold a card for more";
    scene.empty_text = "Nothing here";
    for (const WheelTheme& theme : {WheelTheme::light(), WheelTheme::dark()}) {
        // The scene keeps all eight items even for 0 and 1 sectors, so these renders also cover
        // more items than cards.
        for (std::size_t n : {0u, 1u, 8u}) {
            for (float s : {1.0f, 1.5f}) {
                const Canvas c = render_wheel(WheelGeometry(n, s), scene, theme, &font);
                EXPECT_TRUE(testing::premultiplied(c)) << n << " cards at " << s;
            }
        }
    }
}

}  // namespace
}  // namespace tamrik
