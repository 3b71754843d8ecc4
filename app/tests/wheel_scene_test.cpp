/*
 * Checks the pure mapping from wheel state to what the wheel draws. card_icon chooses an icon for
 * each card, and wheel_scene turns a WheelState into the hint, item list, hovered index, key name,
 * title and empty text. The helpers Look, state_of and shown build states that fill only the
 * fields the scene reads and fix the title at "JPG", so each case differs from its neighbours in
 * one shown input. Each table is checked in a loop whose failure message names the row.
 */
#include "shell/wheel_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/preset_rings.hpp"
#include "tamrik/core/texts.hpp"

namespace tamrik::app {
namespace {

// The tool a card opens outranks its action. The first row has a 1:1 Crop action, but because it
// carries CustomTool::Crop it shows crop marks, while the 16:9 row with no tool shows Ratio with
// 16 and 9. Without a tool the action alone decides, and several actions share an icon: Compress,
// PdfCompress and VideoUnderMb all give ArrowsIn. Format conversions, audio formats and VideoToMp4
// give NoIcon.
TEST(CardIconTest, TheFirstRuleThatAppliesPicksTheIcon) {
    struct Case {
        Card card;
        CardIcon icon;
    };
    using I = IconKind;
    // RotateHalf, RotateTenths{15} and PdfRotate{90} all map to RotateRight, while PdfRotate{270}
    // maps to RotateLeft like RotateLeft itself.
    const Case cases[] = {
        // The card that opens the Crop ring shows crop marks, not its ratio.
        {{"Crop", Action::Crop{1, 1}, CustomTool::Crop}, {I::CropMarks}},
        {{"16:9", Action::Crop{16, 9}, std::nullopt}, {I::Ratio, {16, 9}}},
        {{"Compress", Action::Compress{CompressQuality{70}}, CustomTool::Compress}, {I::ArrowsIn}},
        {{"Lossless", Action::PdfCompress{PdfCompressLossless{}}, std::nullopt}, {I::ArrowsIn}},
        {{"50%", Action::Resize{ResizePercent{50}}, std::nullopt}, {I::Quarter}},
        {{"1920 px", Action::Resize{ResizeLongEdge{1920}}, std::nullopt}, {I::ArrowsOut}},
        {{"Region", Action::CropRegion{Region{0, 0, 1000, 1000}}, std::nullopt}, {I::CropMarks}},
        {{"Left", Action::Rotate{RotateLeft{}}, std::nullopt}, {I::RotateLeft}},
        {{"Mirror", Action::Rotate{RotateMirror{}}, std::nullopt}, {I::MirrorAxis}},
        {{"Flip", Action::Rotate{RotateFlip{}}, std::nullopt}, {I::FlipAxis}},
        {{"180°", Action::Rotate{RotateHalf{}}, std::nullopt}, {I::RotateRight}},
        {{"Tilt", Action::Rotate{RotateTenths{15}}, std::nullopt}, {I::RotateRight}},
        {{"No metadata", Action::RemoveMetadata{}, std::nullopt}, {I::TagOff}},
        {{"One PDF", Action::CombinePdf{}, std::nullopt}, {I::Page}},
        {{"Merge", Action::PdfMerge{}, std::nullopt}, {I::Page}},
        {{"Zip", Action::Zip{}, std::nullopt}, {I::Zipper}},
        {{"Extract", Action::Extract{}, std::nullopt}, {I::TrayOut}},
        {{"Left", Action::PdfRotate{270}, std::nullopt}, {I::RotateLeft}},
        {{"Right", Action::PdfRotate{90}, std::nullopt}, {I::RotateRight}},
        {{"Split", Action::PdfSplit{SplitMode::EveryPage}, std::nullopt}, {I::Pages}},
        {{"10 MB", Action::Video{VideoUnderMb{10}}, std::nullopt}, {I::ArrowsIn}},
        {{"Mute", Action::Video{VideoMute{}}, std::nullopt}, {I::SpeakerOff}},
        {{"Trim", Action::Video{VideoTrim{0, 5000}}, std::nullopt}, {I::Scissors}},
        {{"2 parts", Action::Video{VideoSplit{2}}, std::nullopt}, {I::Pages}},
        {{"Frames", Action::Video{VideoFrames{}}, std::nullopt}, {I::Film}},
        {{"MP4", Action::Video{VideoToMp4{}}, std::nullopt}, {I::NoIcon}},
        {{"Join", Action::VideoJoin{}, std::nullopt}, {I::Join}},
        {{"Copy text", Action::CopyText{}, std::nullopt}, {I::Text}},
        {{"Copy", Action::File{FileAction::CopyFiles}, std::nullopt}, {I::Sheets}},
        {{"Copy path", Action::File{FileAction::CopyPath}, std::nullopt}, {I::Clipboard}},
        {{"Terminal", Action::File{FileAction::Terminal}, std::nullopt}, {I::Prompt}},
        {{"Move to", Action::File{FileAction::MoveTo}, std::nullopt}, {I::FolderMove}},
        {{"Copy to", Action::File{FileAction::CopyTo}, std::nullopt}, {I::FolderAdd}},
        {{"Show", Action::File{FileAction::ShowInFolder}, std::nullopt}, {I::Magnifier}},
        {{"Trim", Action::Custom{CustomTool::Trim}, std::nullopt}, {I::Scissors}},
        {{"Custom", Action::Custom{CustomTool::Resize}, std::nullopt}, {I::Sliders}},
        {{"PNG", Action::Convert{ImageFormat::Png}, std::nullopt}, {I::NoIcon}},
        {{"MP3", Action::Audio{AudioFormat::Mp3}, std::nullopt}, {I::NoIcon}},
    };
    // Labels repeat across rows ("Left", "Trim"), so the failure message adds log_form of the
    // action to tell the rows apart.
    for (const auto& c : cases)
        EXPECT_EQ(card_icon(c.card), c.icon) << c.card.label << " " << log_form(c.card.action);
}

// COMPRESS carries a CustomTool and so has a ring behind it (has_more is true for it below); ZIP
// carries none and has no ring.
const Card COMPRESS{"Compress", Action::Compress{CompressQuality{70}}, CustomTool::Compress};
const Card ZIP{"Zip", Action::Zip{}, std::nullopt};

// What a wheel state shows; the rest of the state does not matter to the scene.
struct Look {
    // The defaults describe a shown Convert wheel that a drag has already entered, so a case sets
    // only the fields it changes.
    WheelKind kind = WheelKind::Convert;
    std::vector<Card> cards;
    bool drag_entered = true;
    WheelPhase phase = WheelPhase::Shown;
    // Read only while phase is OnCard; an index past the cards is allowed and falls back to the
    // kind's text.
    std::size_t hovered = 0;
    std::optional<CustomTool> group;
    bool in_centre = false;
};

// Every WheelState field not listed keeps its default, and the title is set to "JPG" so that both
// its pass-through and its empty case can be checked.
WheelState state_of(const Look& look) {
    WheelState s;
    s.phase = look.phase;
    s.kind = look.kind;
    s.cards = look.cards;
    s.drag_entered = look.drag_entered;
    s.hovered = look.hovered;
    s.group = look.group;
    s.in_centre = look.in_centre;
    s.title = "JPG";
    return s;
}

// A shown wheel with card 0 nominally hovered but phase Shown; passing drag_entered false gives
// the state before any drag reaches the wheel.
WheelState shown(WheelKind kind, std::vector<Card> cards, bool drag_entered = true) {
    return state_of({.kind = kind, .cards = std::move(cards), .drag_entered = drag_entered});
}

// The rows run from the rule that wins to the fallbacks. No drag yet overrides all. A hovered card
// gives its description, plus " · hold for more" when it has a ring. Inside a ring the hint speaks
// of the centre. Otherwise the kind decides: empty Convert and Tools wheels both point to Alt, and
// an empty Actions wheel says nothing can be done.
TEST(WheelSceneTest, TheHintFollowsTheFirstRuleThatApplies) {
    struct Case {
        std::string_view what;
        Look look;
        std::string hint;
    };
    // preset_ring's result is copied because Look.cards is a std::vector<Card>.
    auto presets = preset_ring(CustomTool::Compress);
    const std::vector<Card> ring(presets.begin(), presets.end());
    // A Tools wheel with COMPRESS at index 0 and ZIP at 1, hovered at the given index; on(5)
    // hovers past both cards.
    const auto on = [](std::size_t hovered) {
        return Look{.kind = WheelKind::Tools,
                    .cards = {COMPRESS, ZIP},
                    .phase = WheelPhase::OnCard,
                    .hovered = hovered};
    };
    const auto tools = WheelKind::Tools;
    const Case cases[] = {
        {"before a drag", {.drag_entered = false}, "Move onto the wheel"},
        {"on a card with a ring", on(0),
         fmt::format("{} · hold for more", card_description(COMPRESS))},
        {"on a card without", on(1), card_description(ZIP)},
        {"hovered past the cards", on(5), "Choose a tool"},
        {"in a ring",
         {.kind = tools, .cards = ring, .group = CustomTool::Compress},
         "Pick a setting · centre goes back"},
        {"in a ring's centre",
         {.kind = tools, .cards = ring, .group = CustomTool::Compress, .in_centre = true},
         "Hold to go back"},
        {"formats", {.kind = WheelKind::Convert, .cards = {ZIP}}, "Choose a format"},
        {"tools", {.kind = tools, .cards = {ZIP}}, "Choose a tool"},
        {"actions", {.kind = WheelKind::Actions, .cards = {ZIP}}, "Choose an action"},
        {"no actions", {.kind = WheelKind::Actions}, "Nothing to do with this"},
        {"no formats", {.kind = WheelKind::Convert}, "Tap Alt for file actions"},
        {"no tools", {.kind = tools}, "Tap Alt for file actions"},
    };
    for (const auto& c : cases) EXPECT_EQ(wheel_scene(state_of(c.look)).hint, c.hint) << c.what;
}

TEST(WheelSceneTest, ItemsTitleKeycapAndEmptyText) {
    WheelState s = shown(WheelKind::Tools, {COMPRESS, ZIP});
    s.phase = WheelPhase::OnCard;
    s.hovered = 1;
    WheelScene scene = wheel_scene(s);
    // Each item takes the card's label, has_more from whether the card has a ring, and its icon
    // from card_icon; key_name follows the kind (Tools Ctrl, Convert Shift, Actions Alt).
    ASSERT_EQ(scene.items.size(), 2u);
    EXPECT_EQ(scene.items[0].label, "Compress");
    EXPECT_TRUE(scene.items[0].has_more);
    EXPECT_EQ(scene.items[0].icon, IconKind::ArrowsIn);
    EXPECT_FALSE(scene.items[1].has_more);
    EXPECT_EQ(scene.hover, 1u);
    EXPECT_EQ(scene.key_name, "Ctrl");
    EXPECT_EQ(scene.title, "JPG");
    EXPECT_EQ(scene.empty_text, "No options here");

    s.phase = WheelPhase::Shown;
    // hover is set only in the OnCard phase: hovered is still 1 here, yet the Shown phase yields
    // no hover.
    EXPECT_FALSE(wheel_scene(s).hover);
    s.title.clear();
    // An empty title is drawn as "…" rather than left blank.
    EXPECT_EQ(wheel_scene(s).title, "…");
    // Before any drag, empty_text is empty even though there are no cards; once a drag has entered
    // it reads "No options here".
    EXPECT_EQ(wheel_scene(shown(WheelKind::Convert, {}, false)).empty_text, "");
    EXPECT_EQ(wheel_scene(shown(WheelKind::Convert, {})).key_name, "Shift");
    EXPECT_EQ(wheel_scene(shown(WheelKind::Actions, {})).key_name, "Alt");

    struct Ring {
        CustomTool group;
        std::string_view title;
    };
    // Inside a ring the title names the ring's group and ignores the state's "JPG"; it need not
    // match the card label, e.g. VideoCompress gives "Fit size".
    for (auto r : {Ring{CustomTool::VideoCompress, "Fit size"},
                   Ring{CustomTool::PdfRotate, "Rotate"}, Ring{CustomTool::PdfCompress, "Compress"},
                   Ring{CustomTool::VideoSplit, "Split"}, Ring{CustomTool::Trim, "Trim"}}) {
        WheelState in_ring = shown(WheelKind::Tools, {});
        in_ring.group = r.group;
        EXPECT_EQ(wheel_scene(in_ring).title, r.title);
    }
}

}  // namespace
}  // namespace tamrik::app
