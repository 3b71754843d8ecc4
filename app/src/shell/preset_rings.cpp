/*
 * Builds one fixed table of preset cards per tool and hands out each tool's list as a read-only
 * span; ring_title gives the text for the centre of an open ring. The table is a function-local
 * static that a lambda fills on the first call, and C++ makes that first initialisation happen
 * once even when several threads call it. Each slot is found by the tool's numeric value. A slot
 * that the lambda never assigns stays an empty vector, so its ring has no cards.
 */
#include "shell/preset_rings.hpp"

#include <array>
#include <vector>

namespace tamrik::app {
namespace {

// The third member is left empty on every card built here, which matches the header's rule that a
// preset card opens nothing further.
Card preset(std::string_view label, Action action) {
    return Card{label, std::move(action), std::nullopt};
}
// Each helper wraps one number in the matching Action alternative, for example under_kb(500) gives
// Action::Compress{CompressUnderKb{500}} for the "< 500 KB" card.
Action quality(std::uint8_t q) { return Action::Compress{CompressQuality{q}}; }
Action under_kb(std::uint32_t kb) { return Action::Compress{CompressUnderKb{kb}}; }
Action long_edge(std::uint32_t px) { return Action::Resize{ResizeLongEdge{px}}; }
Action percent(std::uint16_t p) { return Action::Resize{ResizePercent{p}}; }
Action custom(CustomTool t) { return Action::Custom{t}; }

using Rings = std::array<std::vector<Card>, 10>;

// The array has ten slots, so every tool assigned below must have a numeric value under 10;
// std::array's operator[] does not check the index.
const Rings& rings() {
    static const Rings all = [] {
        Rings r;
        // The order of each list is the order of the ring, so a card's place in its list is its
        // place on the wheel.
        r[static_cast<int>(CustomTool::Compress)] = {
            preset("Best", quality(85)),       preset("Balanced", quality(70)),
            preset("Small", quality(50)),      preset("Smallest", quality(30)),
            preset("< 1 MB", under_kb(1024)),  preset("< 500 KB", under_kb(500)),
            preset("< 200 KB", under_kb(200)), preset("Custom", custom(CustomTool::Compress))};
        r[static_cast<int>(CustomTool::Resize)] = {
            preset("50%", percent(50)),         preset("25%", percent(25)),
            preset("2560 px", long_edge(2560)), preset("1920 px", long_edge(1920)),
            preset("1280 px", long_edge(1280)), preset("1024 px", long_edge(1024)),
            preset("640 px", long_edge(640)),   preset("Custom", custom(CustomTool::Resize))};
        // Each Crop holds a width:height pair, for example {16, 9}. Custom sits fifth, between the
        // landscape ratios and the portrait ratios that mirror them.
        r[static_cast<int>(CustomTool::Crop)] = {
            preset("1:1", Action::Crop{1, 1}),          preset("4:3", Action::Crop{4, 3}),
            preset("3:2", Action::Crop{3, 2}),          preset("16:9", Action::Crop{16, 9}),
            preset("Custom", custom(CustomTool::Crop)), preset("9:16", Action::Crop{9, 16}),
            preset("3:4", Action::Crop{3, 4}),          preset("4:5", Action::Crop{4, 5})};
        r[static_cast<int>(CustomTool::Rotate)] = {preset("180°", Action::Rotate{RotateHalf{}}),
                                                   preset("Right", Action::Rotate{RotateRight{}}),
                                                   preset("Mirror", Action::Rotate{RotateMirror{}}),
                                                   preset("Custom", custom(CustomTool::Rotate)),
                                                   preset("Flip", Action::Rotate{RotateFlip{}}),
                                                   preset("Left", Action::Rotate{RotateLeft{}})};
        r[static_cast<int>(CustomTool::PdfCompress)] = {
            preset("Lossless", Action::PdfCompress{PdfCompressLossless{}}),
            preset("Smaller", Action::PdfCompress{PdfCompressImages{150, 75}}),
            preset("Smallest", Action::PdfCompress{PdfCompressImages{100, 60}})};
        // The value is in degrees, as the "180°" card shows: "Right" is 90 and "Left" is 270, a
        // quarter turn the other way.
        r[static_cast<int>(CustomTool::PdfRotate)] = {preset("180°", Action::PdfRotate{180}),
                                                      preset("Right", Action::PdfRotate{90}),
                                                      preset("Left", Action::PdfRotate{270})};
        r[static_cast<int>(CustomTool::PdfSplit)] = {
            preset("Every page", Action::PdfSplit{SplitMode::EveryPage}),
            preset("Halves", Action::PdfSplit{SplitMode::Halves}),
            preset("Pages…", custom(CustomTool::PdfSplit))};
        r[static_cast<int>(CustomTool::VideoCompress)] = {
            preset("10 MB", Action::Video{VideoUnderMb{10}}),
            preset("25 MB", Action::Video{VideoUnderMb{25}}),
            preset("50 MB", Action::Video{VideoUnderMb{50}}),
            preset("100 MB", Action::Video{VideoUnderMb{100}}),
            preset("720p", Action::Video{VideoShrink{720}}),
            preset("480p", Action::Video{VideoShrink{480}}),
            preset("Custom", custom(CustomTool::VideoCompress))};
        r[static_cast<int>(CustomTool::VideoSplit)] = {
            preset("2 parts", Action::Video{VideoSplit{2}}),
            preset("3 parts", Action::Video{VideoSplit{3}}),
            preset("4 parts", Action::Video{VideoSplit{4}})};
        return r;
    }();
    return all;
}

}  // namespace

// The span points into the static table, so it stays valid for the life of the process and needs
// no copy.
std::span<const Card> preset_ring(CustomTool tool) {
    return rings()[static_cast<std::size_t>(tool)];
}

// The PDF tools share their titles with the image tools, and both split tools show "Split".
std::string_view ring_title(CustomTool tool) {
    switch (tool) {
        case CustomTool::Compress:
        case CustomTool::PdfCompress:
            return "Compress";
        case CustomTool::Resize:
            return "Resize";
        case CustomTool::Crop:
            return "Crop";
        case CustomTool::Rotate:
        case CustomTool::PdfRotate:
            return "Rotate";
        case CustomTool::PdfSplit:
        case CustomTool::VideoSplit:
            return "Split";
        case CustomTool::VideoCompress:
            return "Fit size";
        case CustomTool::Trim:
            return "Trim";
    }
    // Reached only by a value that no case names, for example a number cast to CustomTool.
    return "";
}

}  // namespace tamrik::app
