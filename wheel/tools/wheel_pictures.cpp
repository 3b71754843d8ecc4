// wheel_pictures FOLDER [REGULAR.ttf [BOLD.ttf]]
// Draws the wheel (0, 1, 4 and 8 cards, hovered and not, with and without a font, scales 1, 1.5
// and 2, light and dark) and the progress card (one to five rows, determinate and not) into PNG
// files in FOLDER, so that anyone can look at them.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "png_file.hpp"
#include "tamrik/wheel/progress_card.hpp"
#include "tamrik/wheel/wheel.hpp"

namespace fs = std::filesystem;
using namespace tamrik;
using tools::load_font_file;
using tools::utf8_path;
using tools::write_png;

namespace {

// The eight sample cards. scene_for takes a prefix of them.
const std::vector<WheelItem> ITEMS = {
    {"JPEG", IconKind::NoIcon, {}, true},        {"Compress", IconKind::ArrowsIn, {}, true},
    {"Resize", IconKind::ArrowsOut, {}, true},   {"Crop 4:3", IconKind::Ratio, {4, 3}, true},
    {"Rotate", IconKind::RotateRight, {}, true}, {"Clean", IconKind::TagOff, {}, false},
    {"Combine PDF", IconKind::Page, {}, false},  {"Custom", IconKind::Sliders, {}, false},
};

// Takes the first min(cards, 8) items. A single card is replaced by one Zip item with its own
// title, and zero cards get no hint.
WheelScene scene_for(std::size_t cards, std::optional<std::size_t> hover) {
    WheelScene scene;
    scene.hover = hover;
    scene.items.assign(ITEMS.begin(),
                       ITEMS.begin() + static_cast<long>(std::min(cards, ITEMS.size())));
    scene.key_name = "Shift";
    scene.title = cards == 1 ? "1 folder" : "3 pictures";
    scene.hint = cards == 0 ? "" : "Hold a card for more";
    scene.empty_text = "Nothing to do with these files";
    if (cards == 1) scene.items = {{"Zip", IconKind::Zipper, {}, false}};
    return scene;
}

}  // namespace

// Exits with 2 on bad usage, and with 1 when the regular font is missing or any picture failed to
// write.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wheel_pictures FOLDER [REGULAR.ttf [BOLD.ttf]]\n");
        return 2;
    }
    const fs::path folder = utf8_path(argv[1]);
    // TAMRIK_FONT_DIR is a macro that gives the default font folder when none is passed.
    const std::string dir = TAMRIK_FONT_DIR;
    const fs::path regular_path = utf8_path(argc > 2 ? argv[2] : dir + "/DejaVuSans.ttf");
    const fs::path bold_path = utf8_path(argc > 3 ? argv[3] : dir + "/DejaVuSans-Bold.ttf");
    std::error_code ec;
    // The error is ignored here; if the folder cannot be made, the writes fail and are counted.
    fs::create_directories(folder, ec);
    const std::optional<Font> regular = load_font_file(regular_path);
    // The bold font is optional, and render_card gets nullptr without it.
    const std::optional<Font> bold = load_font_file(bold_path);
    if (!regular) {
        std::fprintf(stderr, "no font at %s\n", regular_path.string().c_str());
        return 1;
    }

    int written = 0, failed = 0;
    const auto save = [&](const Canvas& canvas, const std::string& name) {
        if (write_png(canvas, folder / utf8_path(name)))
            ++written;
        else
            ++failed;
    };
    for (const char* theme_name : {"light", "dark"}) {
        const bool dark = std::string(theme_name) == "dark";
        const WheelTheme theme = dark ? WheelTheme::dark() : WheelTheme::light();
        for (std::size_t cards : {0u, 1u, 4u, 8u}) {
            for (float scale : {1.0f, 1.5f, 2.0f}) {
                for (bool hovered : {false, true}) {
                    // With no cards there is nothing to hover.
                    if (hovered && cards == 0) continue;
                    for (bool with_font : {true, false}) {
                        const WheelGeometry geometry(cards, scale);
                        const WheelScene scene =
                            scene_for(cards, hovered ? std::optional<std::size_t>(cards > 1 ? 1 : 0)
                                                     : std::nullopt);
                        save(render_wheel(geometry, scene, theme, with_font ? &*regular : nullptr),
                             fmt::format("wheel-{}-{}cards-x{}{}{}.png", theme_name, cards, scale,
                                         hovered ? "-hover" : "", with_font ? "" : "-nofont"));
                    }
                }
            }
        }
        const Palette palette = dark ? Palette::dark() : Palette::light();
        // The second row has no fraction, so it draws the indeterminate form. The others range
        // from near 0 to near 1, with a long title and a non-ASCII file name.
        const std::vector<JobRow> rows = {
            {"Converting to JPEG", "holiday-0042.heic", 0.4f, 12000},
            {"Compressing", "12 files", std::nullopt, 5350},
            {"Making one PDF of the pictures you dropped on the wheel",
             "scans from the office printer, March.pdf", 0.995f, 64000},
            {"Extracting", "archive.zip", 0.001f, 900},
            {"Resizing", "Фото.png", 0.7f, 3000},
        };
        for (std::size_t n = 1; n <= rows.size(); ++n) {
            for (float scale : {1.0f, 1.5f}) {
                // first(n) gives cards with one to five rows.
                save(render_card(std::span(rows).first(n), scale, palette, &*regular,
                                 bold ? &*bold : nullptr),
                     fmt::format("card-{}-{}rows-x{}.png", theme_name, n, scale));
            }
        }
        // The empty card is drawn once per theme, at scale 1 and without bold.
        save(render_card({}, 1.0f, palette, &*regular, nullptr),
             fmt::format("card-{}-0rows-x1.png", theme_name));
    }
    std::printf("%d pictures written to %s\n", written, folder.string().c_str());
    return failed == 0 ? 0 : 1;
}
