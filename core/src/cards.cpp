/*
 * Chooses the cards a wheel shows for the selected paths. The Actions wheel always gets the same
 * six file actions. Convert and Tools first gather what each path is through look_at, then pick
 * one group of cards by a fixed precedence: all videos, then video and audio with at least one
 * audio file, then all PDFs, then all pictures. Tools also checks PDFs mixed with pictures, then
 * archives, and otherwise offers only Zip. An empty selection gets no cards, and any list is cut
 * to MAX_CARDS.
 */
#include "tamrik/core/cards.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include "tamrik/core/kinds.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

using Paths = std::span<const fs::path>;

// Links are followed; a path whose information cannot be read is no folder.
bool is_folder(const fs::path& path) {
    // The error_code overload makes a failed status query return false instead of throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A path without an extension never matches. Only the path's extension is lowered, so `lower_ext`
// must already be lower case.
bool has_extension(const fs::path& path, std::string_view lower_ext) {
    const auto ext = extension_of(path);
    return ext && ascii_lower(*ext) == lower_ext;
}

bool every_extension_is(Paths paths, std::string_view lower_ext) {
    return std::all_of(paths.begin(), paths.end(),
                       [&](const fs::path& p) { return has_extension(p, lower_ext); });
}

// What the card choice needs to know of one path.
struct PathFacts {
    bool picture = false;
    std::optional<ImageFormat> native_format;  // for a picture the program decodes itself
    bool pdf = false;
    MediaKind media = MediaKind::Other;
};

// A folder returns all-false facts, so any folder in the selection turns every all_* flag in
// look_at false.
PathFacts facts_of(const fs::path& path, Platform& platform) {
    PathFacts facts;
    if (is_folder(path)) return facts;
    facts.pdf = is_pdf(path);
    facts.media = media_kind(path);
    if (const auto kind = picture_kind(path)) {
        // The native format is kept so picture_targets can hide the format every file is already
        // in.
        if (const auto* native = kind->get_if<PictureKind::Native>()) {
            facts.picture = true;
            facts.native_format = native->format;
        } else {
            // Without the system's codec the file cannot be opened, so it gets no picture cards.
            facts.picture = platform.can_decode(kind->get_if<PictureKind::System>()->tag);
        }
    }
    return facts;
}

struct Selection {
    bool all_pictures = true;
    bool all_pdfs = true;
    bool pdfs_with_pictures = true;  // every path a PDF or a picture, at least one PDF
    bool all_videos = true;
    bool all_media = true;  // every path a video or audio file, at least one audio
    std::vector<PathFacts> facts;
};

// Each flag starts true and is ANDed per path; the "at least one" parts are applied after the
// loop. For [a.pdf, b.png], all_pdfs and all_pictures end false and pdfs_with_pictures true. For
// [c.mp4] alone, all_media ends false because no audio was seen, so all_videos decides.
Selection look_at(Paths paths, Platform& platform) {
    Selection s;
    bool any_pdf = false, any_audio = false;
    for (const auto& path : paths) {
        const PathFacts f = facts_of(path, platform);
        s.all_pictures &= f.picture;
        s.all_pdfs &= f.pdf;
        s.pdfs_with_pictures &= f.pdf || f.picture;
        s.all_videos &= f.media == MediaKind::Video;
        s.all_media &= f.media != MediaKind::Other;
        any_pdf |= f.pdf;
        any_audio |= f.media == MediaKind::Audio;
        s.facts.push_back(f);
    }
    s.pdfs_with_pictures &= any_pdf;
    s.all_media &= any_audio;
    return s;
}

Card card(std::string_view label, Action action, std::optional<CustomTool> ring = std::nullopt) {
    return Card{label, std::move(action), ring};
}

std::vector<Card> action_cards() {
    return {
        card("Copy", Action::File{FileAction::CopyFiles}),
        card("Copy path", Action::File{FileAction::CopyPath}),
        card("Terminal", Action::File{FileAction::Terminal}),
        card("Move to", Action::File{FileAction::MoveTo}),
        card("Copy to", Action::File{FileAction::CopyTo}),
        card("Show", Action::File{FileAction::ShowInFolder}),
    };
}

// Formats come in the fixed ORDER. A format is dropped only when every path is natively in it, so
// a JPEG together with a PNG keeps both cards. Pictures decoded by the system have no
// native_format and never hide a card.
std::vector<Card> picture_targets(const Selection& s) {
    static constexpr std::array<ImageFormat, 8> ORDER{
        ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP, ImageFormat::Pdf,
        ImageFormat::Ico,  ImageFormat::Bmp, ImageFormat::Tiff, ImageFormat::Gif,
    };
    std::vector<Card> cards;
    for (const ImageFormat format : ORDER) {
        const bool all_already = std::all_of(s.facts.begin(), s.facts.end(), [&](const auto& f) {
            return f.native_format == format;
        });
        if (!all_already) cards.push_back(card(display_name(format), Action::Convert{format}));
    }
    return cards;
}

// The precedence matches tool_cards. The MP4 card is left out only when every path's extension is
// mp4.
std::vector<Card> convert_cards(Paths paths, const Selection& s) {
    if (s.all_videos) {
        std::vector<Card> cards;
        if (!every_extension_is(paths, "mp4")) {
            cards.push_back(card("MP4", Action::Video{VideoOp::ToMp4{}}));
        }
        cards.push_back(card("GIF", Action::Video{VideoOp::Gif{}}));
        cards.push_back(card("MP3", Action::Audio{AudioFormat::Mp3}));
        cards.push_back(card("M4A", Action::Audio{AudioFormat::M4a}));
        cards.push_back(card("WAV", Action::Audio{AudioFormat::Wav}));
        return cards;
    }
    if (s.all_media) return audio_targets(paths);
    if (s.all_pdfs) {
        return {
            card("PNG", Action::PdfToImages{ImageFormat::Png}),
            card("JPG", Action::PdfToImages{ImageFormat::Jpeg}),
            card("TXT", Action::PdfToText{}),
        };
    }
    if (s.all_pictures) return picture_targets(s);
    return {};
}

// Join, Merge and One PDF appear only when more than one path is selected. cards_for keeps only
// the first MAX_CARDS, so cards near the end, such as Zip, are the first to go.
std::vector<Card> tool_cards(Paths paths, const Selection& s) {
    const bool several = paths.size() > 1;
    const Card zip = card("Zip", Action::Zip{});
    std::vector<Card> cards;
    if (s.all_videos) {
        cards = {
            card("Fit size", Action::Video{VideoOp::UnderMb{25}}, CustomTool::VideoCompress),
            card("Trim", Action::Custom{CustomTool::Trim}),
            card("Split", Action::Video{VideoOp::Split{2}}, CustomTool::VideoSplit),
            card("Mute", Action::Video{VideoOp::Mute{}}),
        };
        if (several) cards.push_back(card("Join", Action::VideoJoin{}));
        cards.push_back(card("Frames", Action::Video{VideoOp::Frames{}}));
        cards.push_back(card("720p", Action::Video{VideoOp::Shrink{720}}));
        cards.push_back(zip);
    } else if (s.all_media) {
        cards = {card("Trim", Action::Custom{CustomTool::Trim}), zip};
    } else if (s.all_pdfs) {
        cards = {
            card("Compress", Action::PdfCompress{PdfCompressMode::Lossless{}},
                 CustomTool::PdfCompress),
            card("Rotate", Action::PdfRotate{90}, CustomTool::PdfRotate),
            card("Split", Action::PdfSplit{SplitMode::EveryPage}, CustomTool::PdfSplit),
        };
        if (several) cards.push_back(card("Merge", Action::PdfMerge{}));
        cards.push_back(card("No metadata", Action::RemoveMetadata{}));
        cards.push_back(zip);
    } else if (s.all_pictures) {
        cards = {
            card("Compress", Action::Compress{CompressTarget::Quality{70}}, CustomTool::Compress),
            card("Resize", Action::Resize{ResizeMode::Percent{50}}, CustomTool::Resize),
            card("Crop", Action::Crop{1, 1}, CustomTool::Crop),
            card("Rotate", Action::Rotate{RotateMode::Right{}}, CustomTool::Rotate),
            card("No metadata", Action::RemoveMetadata{}),
            card("Copy text", Action::CopyText{}),
        };
        if (several) cards.push_back(card("One PDF", Action::CombinePdf{}));
        cards.push_back(zip);
    } else if (s.pdfs_with_pictures) {
        cards = {card("Merge", Action::PdfMerge{}), zip};
    } else if (all_archives(paths)) {
        cards = {card("Extract", Action::Extract{})};
    } else {
        cards = {zip};
    }
    return cards;
}

}  // namespace

std::vector<Card> cards_for(Paths paths, WheelKind kind, Platform& platform) {
    if (paths.empty()) return {};
    std::vector<Card> cards;
    switch (kind) {
        case WheelKind::Actions:
            cards = action_cards();
            break;
        case WheelKind::Convert:
            cards = convert_cards(paths, look_at(paths, platform));
            break;
        case WheelKind::Tools:
            cards = tool_cards(paths, look_at(paths, platform));
            break;
    }
    // Keeps the first MAX_CARDS cards in the order they were built.
    if (cards.size() > MAX_CARDS) cards.erase(cards.begin() + MAX_CARDS, cards.end());
    return cards;
}

// A folder, or a path whose status cannot be read, fails is_regular_file, so the whole selection
// is not archives.
bool all_archives(Paths paths) {
    return std::all_of(paths.begin(), paths.end(), [](const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec) && archive_kind(path).has_value();
    });
}

// A format is left out when every path's extension equals its display name in lower case, so the
// format all the files already have gets no card.
std::vector<Card> audio_targets(Paths paths) {
    std::vector<Card> cards;
    for (const AudioFormat format : {AudioFormat::Mp3, AudioFormat::M4a, AudioFormat::Wav}) {
        const std::string_view name = display_name(format);
        if (!every_extension_is(paths, ascii_lower(std::string(name)))) {
            cards.push_back(card(name, Action::Audio{format}));
        }
    }
    return cards;
}

}  // namespace tamrik
