/*
 * Turns a WheelState into the WheelScene the renderer draws, and presents the rendered canvas in
 * the wheel window. card_icon picks each card's glyph from its custom tool or action, hint_of
 * picks one line of help from the phase and the open ring, and wheel_scene gathers items, hover,
 * hint, key name and title. redraw_wheel does nothing while the wheel is hidden.
 */
#include "shell/wheel_scene.hpp"

#include <fmt/format.h>

#include "shell/layered.hpp"
#include "shell/log.hpp"
#include "shell/preset_rings.hpp"
#include "tamrik/core/texts.hpp"

namespace tamrik::app {

CardIcon card_icon(const Card& card) {
    // A custom Crop card shows crop marks whatever its action is, because this check runs before
    // the visit.
    if (card.custom == CustomTool::Crop) return {IconKind::CropMarks};
    auto simple = [](IconKind k) { return CardIcon{k}; };
    return card.action.visit(Overloaded{
        [&](const Action::Compress&) { return simple(IconKind::ArrowsIn); },
        [&](const Action::PdfCompress&) { return simple(IconKind::ArrowsIn); },
        [&](const Action::Resize& r) {
            return simple(r.mode.is<ResizePercent>() ? IconKind::Quarter : IconKind::ArrowsOut);
        },
        [&](const Action::Crop& c) {
            // The ratio glyph carries the crop's two numbers as its argument: a = 4, b = 3 gives
            // arg {4, 3}.
            return CardIcon{IconKind::Ratio, {c.a, c.b}};
        },
        [&](const Action::CropRegion&) { return simple(IconKind::CropMarks); },
        [&](const Action::Rotate& r) {
            if (r.mode.is<RotateLeft>()) return simple(IconKind::RotateLeft);
            if (r.mode.is<RotateMirror>()) return simple(IconKind::MirrorAxis);
            if (r.mode.is<RotateFlip>()) return simple(IconKind::FlipAxis);
            // Every rotate mode other than left, mirror and flip, RotateRight included, gets the
            // RotateRight glyph.
            return simple(IconKind::RotateRight);
        },
        [&](const Action::RemoveMetadata&) { return simple(IconKind::TagOff); },
        [&](const Action::CombinePdf&) { return simple(IconKind::Page); },
        [&](const Action::PdfMerge&) { return simple(IconKind::Page); },
        [&](const Action::Zip&) { return simple(IconKind::Zipper); },
        [&](const Action::Extract&) { return simple(IconKind::TrayOut); },
        [&](const Action::PdfRotate& r) {
            // Only exactly 270 gets the left glyph; 90, 180 or any other value gets the right one.
            return simple(r.degrees == 270 ? IconKind::RotateLeft : IconKind::RotateRight);
        },
        [&](const Action::PdfSplit&) { return simple(IconKind::Pages); },
        [&](const Action::PdfPages&) { return simple(IconKind::Pages); },
        [&](const Action::Video& v) {
            return simple(v.op.visit(Overloaded{
                [](const VideoUnderMb&) { return IconKind::ArrowsIn; },
                [](const VideoShrink&) { return IconKind::ArrowsIn; },
                [](const VideoMute&) { return IconKind::SpeakerOff; },
                [](const VideoTrim&) { return IconKind::Scissors; },
                [](const VideoSplit&) { return IconKind::Pages; },
                [](const VideoFrames&) { return IconKind::Film; },
                [](const auto&) { return IconKind::NoIcon; },  // ToMp4, Gif
            }));
        },
        [&](const Action::VideoJoin&) { return simple(IconKind::Join); },
        [&](const Action::CopyText&) { return simple(IconKind::Text); },
        [&](const Action::File& f) {
            // Indexed by the numeric value of f.action, so this order must follow that enum's
            // order; a value of 6 or more gets NoIcon instead of reading past the table.
            constexpr IconKind icons[] = {IconKind::Sheets,    IconKind::Clipboard,
                                          IconKind::Prompt,    IconKind::FolderMove,
                                          IconKind::FolderAdd, IconKind::Magnifier};
            auto i = static_cast<std::size_t>(f.action);
            return simple(i < std::size(icons) ? icons[i] : IconKind::NoIcon);
        },
        [&](const Action::Custom& c) {
            return simple(c.tool == CustomTool::Trim ? IconKind::Scissors : IconKind::Sliders);
        },
        [&](const auto&) { return simple(IconKind::NoIcon); },  // Convert, PdfToImages, ...
    });
}

// Convert, and any value outside the three named kinds, reach "Shift" after the switch.
std::string_view key_name(WheelKind kind) {
    switch (kind) {
        case WheelKind::Tools:
            return "Ctrl";
        case WheelKind::Actions:
            return "Alt";
        case WheelKind::Convert:
            break;
    }
    return "Shift";
}

namespace {

// The first matching case wins: a hovered card, then no drag yet, then an open preset ring (centre
// first), then a per-kind prompt when there are cards, and last the empty-ring text.
std::string hint_of(const WheelState& s) {
    // The bounds check sends an OnCard state with an out-of-range index to the general hints
    // instead of past the cards.
    if (s.phase == WheelPhase::OnCard && s.hovered < s.cards.size()) {
        const Card& card = s.cards[s.hovered];
        std::string description = card_description(card);
        // Custom cards get the extra cue because holding on them opens their preset ring.
        return card.custom ? fmt::format("{} · hold for more", description) : description;
    }
    if (!s.drag_entered) return "Move onto the wheel";
    if (s.group && s.in_centre) return "Hold to go back";
    if (s.group) return "Pick a setting · centre goes back";
    if (!s.cards.empty()) {
        switch (s.kind) {
            case WheelKind::Convert:
                return "Choose a format";
            case WheelKind::Tools:
                return "Choose a tool";
            case WheelKind::Actions:
                return "Choose an action";
        }
    }
    // With no cards, the Actions wheel says nothing applies and the other two point to the Alt
    // wheel.
    return s.kind == WheelKind::Actions ? "Nothing to do with this" : "Tap Alt for file actions";
}

}  // namespace

WheelScene wheel_scene(const WheelState& s) {
    WheelScene scene;
    for (const Card& card : s.cards) {
        CardIcon icon = card_icon(card);
        // Items keep the order of s.cards, so s.hovered names the same item in the scene.
        scene.items.push_back(
            WheelItem{std::string(card.label), icon.kind, icon.arg, card.custom.has_value()});
    }
    if (s.phase == WheelPhase::OnCard) scene.hover = s.hovered;
    scene.hint = hint_of(s);
    scene.key_name = std::string(key_name(s.kind));
    // Inside a preset ring the centre shows the ring's title; at the top level it shows the
    // selection title, or an ellipsis while none is set, as right after opening.
    if (s.group)
        scene.title = std::string(ring_title(*s.group));
    else
        scene.title = s.title.empty() ? "…" : s.title;
    // Only after a drag has entered does an empty ring get its "No options here" text.
    if (s.drag_entered) scene.empty_text = "No options here";
    return scene;
}

void redraw_wheel(WheelState& s) {
    if (s.phase == WheelPhase::Hidden) return;
    Canvas canvas = render_wheel(s.geometry, wheel_scene(s), s.theme, s.font ? &*s.font : nullptr);
    auto shown = present_layered(s.hwnd, canvas.width, canvas.height, canvas.pixels, s.x, s.y);
    // A failed present is only logged; the state is not touched.
    if (!shown) log(fmt::format("present failed: {}", shown.error().full()));
}

}  // namespace tamrik::app
