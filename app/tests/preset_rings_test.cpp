/*
 * Checks the preset ring of each custom tool and that ring's title. ring_text flattens preset_ring
 * into "label action" pairs joined by "; ", with each action in its log_form, and expects every
 * card to have custom unset. The Custom entries are therefore known by their Custom(...) action
 * alone. Expected strings fix both the labels and the ring order.
 */
#include "shell/preset_rings.hpp"

#include <gtest/gtest.h>

namespace tamrik::app {
namespace {

// The ring as "label action; label action; ...", actions in their log form.
std::string ring_text(CustomTool tool) {
    // Each card is appended as its label, a space and the action's log form, with "; " between
    // cards and none before the first.
    std::string out;
    for (const auto& card : preset_ring(tool)) {
        // Every card must have custom unset, including those whose action is Custom(...).
        EXPECT_FALSE(card.custom) << card.label;
        if (!out.empty()) out += "; ";
        out += std::string(card.label) + " " + log_form(card.action);
    }
    return out;
}

// Ring order differs per tool: Crop puts Custom fifth between landscape and portrait ratios, and
// Rotate puts it fourth. Trim's ring is empty, and the PDF and video split rings have no Custom
// card except PdfSplit's "Pages…". Titles may be shared across tools, such as "Compress" for
// PdfCompress, while VideoCompress is titled "Fit size".
TEST(PresetRingsTest, EveryRingHoldsItsPresetsInRingOrder) {
    struct Case {
        CustomTool tool;
        std::string_view cards;
        std::string_view title;
    };
    const Case cases[] = {
        {CustomTool::Compress,
         "Best Compress(Quality(85)); Balanced Compress(Quality(70)); Small Compress(Quality(50)); "
         "Smallest Compress(Quality(30)); < 1 MB Compress(UnderKb(1024)); < 500 KB "
         "Compress(UnderKb(500)); < 200 KB Compress(UnderKb(200)); Custom Custom(Compress)",
         "Compress"},
        {CustomTool::Resize,
         "50% Resize(Percent(50)); 25% Resize(Percent(25)); 2560 px Resize(LongEdge(2560)); 1920 "
         "px "
         "Resize(LongEdge(1920)); 1280 px Resize(LongEdge(1280)); 1024 px Resize(LongEdge(1024)); "
         "640 px Resize(LongEdge(640)); Custom Custom(Resize)",
         "Resize"},
        {CustomTool::Crop,
         "1:1 Crop(1, 1); 4:3 Crop(4, 3); 3:2 Crop(3, 2); 16:9 Crop(16, 9); Custom Custom(Crop); "
         "9:16 Crop(9, 16); 3:4 Crop(3, 4); 4:5 Crop(4, 5)",
         "Crop"},
        {CustomTool::Rotate,
         "180° Rotate(Half); Right Rotate(Right); Mirror Rotate(Mirror); Custom Custom(Rotate); "
         "Flip Rotate(Flip); Left Rotate(Left)",
         "Rotate"},
        {CustomTool::PdfCompress,
         "Lossless PdfCompress(Lossless); Smaller PdfCompress(Images { dpi: 150, quality: 75 }); "
         "Smallest PdfCompress(Images { dpi: 100, quality: 60 })",
         "Compress"},
        {CustomTool::PdfRotate, "180° PdfRotate(180); Right PdfRotate(90); Left PdfRotate(270)",
         "Rotate"},
        {CustomTool::PdfSplit,
         "Every page PdfSplit(EveryPage); Halves PdfSplit(Halves); Pages… Custom(PdfSplit)",
         "Split"},
        {CustomTool::VideoCompress,
         "10 MB Video(UnderMb(10)); 25 MB Video(UnderMb(25)); 50 MB Video(UnderMb(50)); 100 MB "
         "Video(UnderMb(100)); 720p Video(Shrink(720)); 480p Video(Shrink(480)); Custom "
         "Custom(VideoCompress)",
         "Fit size"},
        {CustomTool::Trim, "", "Trim"},
        {CustomTool::VideoSplit,
         "2 parts Video(Split(2)); 3 parts Video(Split(3)); 4 parts Video(Split(4))", "Split"},
    };
    for (const auto& c : cases) {
        // Failures name the tool by its log form.
        EXPECT_EQ(ring_text(c.tool), c.cards) << log_form(c.tool);
        EXPECT_EQ(ring_title(c.tool), c.title) << log_form(c.tool);
    }
}

}  // namespace
}  // namespace tamrik::app
