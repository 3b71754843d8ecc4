/*
 * Builds the short texts the interface shows: each action's card description and progress title,
 * angle and duration labels, and the title and copied text of a selection of paths. Per-kind
 * helpers for compression, resizing, rotation, video, file and custom actions feed
 * card_description and progress_title, each of which visits the action with an Overloaded set of
 * lambdas. A single file's title is its extension in upper case by the full Unicode rules, using
 * tables from uppercase_table.inc: append_upper tries the multi-character mappings first, then the
 * runs.
 */
#include "tamrik/core/texts.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Upper case by the full Unicode rules

struct UpperRun {
    // A run covers the characters from first to last that lie a whole number of strides past
    // first, and maps each to itself plus offset. A run with first 100, last 104, stride 2 and
    // offset 1 would take 102 to 103 and pass over 101.
    char32_t first;
    char32_t last;
    std::int32_t stride;
    std::int32_t offset;
};
// A character whose upper case takes several characters, appended in order with the zero places
// skipped.
struct UpperMulti {
    char32_t c;
    char32_t upper[3];  // unused places 0
};
#include "uppercase_table.inc"

// A multi-character mapping wins over any run; otherwise the first matching run applies; otherwise
// c is appended unchanged. Both searches walk the whole table.
void append_upper(std::string& out, char32_t c) {
    for (const UpperMulti& m : UPPER_MULTI) {
        if (m.c != c) continue;
        for (char32_t u : m.upper) {
            if (u != 0) append_utf8(out, u);
        }
        return;
    }
    // The first run that holds the character decides, as the table was made.
    for (const UpperRun& r : UPPER_RUNS) {
        // The subtraction happens only once c is at least first, so it cannot wrap; a stride of
        // zero would divide by zero.
        if (c < r.first || c > r.last || (c - r.first) % static_cast<char32_t>(r.stride) != 0) {
            continue;
        }
        // The offset may be negative, so the sum is made in signed 32 bits before it becomes a
        // character again.
        append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + r.offset));
        return;
    }
    append_utf8(out, c);
}

// `text` is valid UTF-8 (as display_text gives it).
std::string unicode_upper(std::string_view text) {
    // The reserve is only a first size: upper-case forms may be longer, and the string grows as
    // needed.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four.
        const std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        // 0x7F shifted right by the length keeps the lead byte's payload bits: mask 0x1F for two
        // bytes, 0x0F for three, 0x07 for four, so 0xC3 gives 3.
        char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
        // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9. The bound
        // stops at the text's end, so a cut sequence yields a partial character instead of reading
        // past the string.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        append_upper(out, c);
        i += length;
    }
    return out;
}

// The error-code overload never throws, so any failure, a missing path included, counts as not a
// folder.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// ---------------------------------------------------------------------------------------------
// Descriptions

std::string compress_text(const CompressTarget& target) {
    return target.visit(Overloaded{
        [](const CompressTarget::Quality& q) {
            return fmt::format("JPG at {}% quality", static_cast<unsigned>(q.quality));
        },
        [](const CompressTarget::UnderKb& u) {
            // Whole megabytes are shown in MB: 2048 gives "JPG under 2 MB", 1500 stays "JPG under
            // 1500 KB".
            return u.kb % 1024 == 0 ? fmt::format("JPG under {} MB", u.kb / 1024)
                                    : fmt::format("JPG under {} KB", u.kb);
        },
    });
}

std::string resize_text(const ResizeMode& mode) {
    return mode.visit(Overloaded{
        [](const ResizeMode::LongEdge& m) { return fmt::format("Longest side {} px", m.pixels); },
        [](const ResizeMode::Percent& m) { return fmt::format("Resize to {}%", m.percent); },
        [](const ResizeMode::Fit& m) {
            return fmt::format("Fit inside {} × {} px", m.width, m.height);
        },
        [](const ResizeMode::Exact& m) {
            return fmt::format("Resize to exactly {} × {} px", m.width, m.height);
        },
    });
}

std::string rotate_text(const RotateMode& mode) {
    return mode.visit(Overloaded{
        [](const RotateMode::Right&) { return std::string("Rotate 90° right"); },
        [](const RotateMode::Left&) { return std::string("Rotate 90° left"); },
        [](const RotateMode::Half&) { return std::string("Rotate 180°"); },
        [](const RotateMode::Mirror&) { return std::string("Mirror left to right"); },
        [](const RotateMode::Flip&) { return std::string("Flip upside down"); },
        [](const RotateMode::Tenths& m) { return "Rotate " + rotation_label(m.tenths); },
        [](const RotateMode::Fill& m) {
            return "Straighten " + rotation_label(m.tenths) + " and crop";
        },
    });
}

std::string video_title(const VideoOp& op) {
    return op.visit(Overloaded{
        [](const VideoOp::UnderMb& v) { return fmt::format("Shrinking video to {} MB", v.mb); },
        [](const VideoOp::Shrink& v) {
            return fmt::format("Shrinking video to {}p", v.short_side);
        },
        [](const VideoOp::Mute&) { return std::string("Removing the sound"); },
        [](const VideoOp::ToMp4&) { return std::string("Converting to MP4"); },
        [](const VideoOp::Gif&) { return std::string("Making a GIF"); },
        [](const VideoOp::Trim&) { return std::string("Trimming"); },
        [](const VideoOp::Split& v) {
            return fmt::format("Splitting into {} parts", static_cast<unsigned>(v.parts));
        },
        [](const VideoOp::Frames&) { return std::string("Saving frames"); },
    });
}

// The card text for a video action, fuller than video_title's progress words; Trim shows both of
// its ends through format_duration.
std::string video_text(const VideoOp& op) {
    return op.visit(Overloaded{
        [](const VideoOp::UnderMb& v) { return fmt::format("Shrink to fit under {} MB", v.mb); },
        [](const VideoOp::Shrink& v) { return fmt::format("Shrink to {}p", v.short_side); },
        [](const VideoOp::Mute&) { return std::string("Remove the sound"); },
        [](const VideoOp::ToMp4&) { return std::string("Convert to MP4 (plays everywhere)"); },
        [](const VideoOp::Gif&) { return fmt::format("Animated GIF of the first {} s", 15); },
        [](const VideoOp::Trim& v) {
            return fmt::format("Keep {} to {}", format_duration(v.start_ms),
                               format_duration(v.end_ms));
        },
        [](const VideoOp::Split& v) {
            return fmt::format("Split into {} equal parts", static_cast<unsigned>(v.parts));
        },
        [](const VideoOp::Frames&) { return std::string("One PNG per second, up to 2 minutes"); },
    });
}

// Reached past the switch only by a value outside the named actions, which then gets an empty
// text.
std::string_view file_text(FileAction action) {
    switch (action) {
        case FileAction::CopyFiles:
            return "Copy, then paste anywhere";
        case FileAction::CopyPath:
            return "Copy the full path";
        case FileAction::Terminal:
            return "Open a terminal here";
        case FileAction::MoveTo:
            return "Move to a folder…";
        case FileAction::CopyTo:
            return "Copy to a folder…";
        case FileAction::ShowInFolder:
            return "Show in File Explorer";
    }
    return "";
}

// Three tools share the generic label; each of the others names what its own screen lets the user
// set.
std::string_view custom_text(CustomTool tool) {
    switch (tool) {
        case CustomTool::Compress:
            return "Choose a size or quality…";
        case CustomTool::Resize:
            return "Type an exact size…";
        case CustomTool::Crop:
            return "Draw your own crop…";
        case CustomTool::Rotate:
            return "Rotate by any angle…";
        case CustomTool::PdfCompress:
        case CustomTool::PdfRotate:
        case CustomTool::VideoSplit:
            return "More settings…";
        case CustomTool::PdfSplit:
            return "Pick, reorder or drop pages…";
        case CustomTool::VideoCompress:
            return "Type any size in MB…";
        case CustomTool::Trim:
            return "Choose the start and end…";
    }
    return "";
}

}  // namespace

// Both crop kinds read "Cropping", the two page-saving PDF actions "Saving pages", and file and
// custom actions the generic "Working".
std::string progress_title(const Action& action) {
    using A = Action;
    return action.visit(Overloaded{
        [](const A::Convert& a) { return fmt::format("Converting to {}", display_name(a.format)); },
        [](const A::Compress&) { return std::string("Compressing"); },
        [](const A::Resize&) { return std::string("Resizing"); },
        [](const A::Crop&) { return std::string("Cropping"); },
        [](const A::CropRegion&) { return std::string("Cropping"); },
        [](const A::Rotate&) { return std::string("Rotating"); },
        [](const A::RemoveMetadata&) { return std::string("Removing metadata"); },
        [](const A::CombinePdf&) { return std::string("Making a PDF"); },
        [](const A::Zip&) { return std::string("Zipping"); },
        [](const A::Extract&) { return std::string("Extracting"); },
        [](const A::PdfToImages& a) {
            return fmt::format("Saving pages as {}", display_name(a.format));
        },
        [](const A::PdfToText&) { return std::string("Reading the text"); },
        [](const A::PdfCompress&) { return std::string("Compressing the PDF"); },
        [](const A::PdfRotate&) { return std::string("Rotating pages"); },
        [](const A::PdfSplit&) { return std::string("Saving pages"); },
        [](const A::PdfPages&) { return std::string("Saving pages"); },
        [](const A::PdfMerge&) { return std::string("Merging"); },
        [](const A::Video& a) { return video_title(a.op); },
        [](const A::VideoJoin&) { return std::string("Joining videos"); },
        [](const A::Audio& a) {
            return fmt::format("Saving the sound as {}", display_name(a.format));
        },
        [](const A::CopyText&) { return std::string("Reading the text"); },
        [](const A::File&) { return std::string("Working"); },
        [](const A::Custom&) { return std::string("Working"); },
    });
}

// Several alternatives hand off to the helpers above, which visit the action's own mode or target.
std::string card_description(const Action& action) {
    using A = Action;
    return action.visit(Overloaded{
        [](const A::Convert& a) { return fmt::format("Convert to {}", display_name(a.format)); },
        [](const A::Compress& a) { return compress_text(a.target); },
        [](const A::Resize& a) { return resize_text(a.mode); },
        [](const A::Crop& a) {
            return fmt::format("Crop to {}:{} from the centre", static_cast<unsigned>(a.a),
                               static_cast<unsigned>(a.b));
        },
        [](const A::CropRegion&) { return std::string("Crop to the selection"); },
        [](const A::Rotate& a) { return rotate_text(a.mode); },
        [](const A::RemoveMetadata&) { return std::string("Remove location and camera data"); },
        [](const A::CombinePdf&) { return std::string("Combine into one PDF"); },
        [](const A::Zip&) { return std::string("Compress into a ZIP"); },
        [](const A::Extract&) { return std::string("Extract to a new folder"); },
        [](const A::PdfToImages& a) {
            return fmt::format("Save pages as {}", display_name(a.format));
        },
        [](const A::PdfToText&) { return std::string("Save the text as TXT"); },
        [](const A::PdfCompress& a) {
            return a.mode.visit(Overloaded{
                [](const PdfCompressMode::Lossless&) {
                    return std::string("Compress without losing quality");
                },
                [](const PdfCompressMode::Images& m) {
                    return fmt::format("Redraw pages at {} dpi · text won't be selectable", m.dpi);
                },
            });
        },
        [](const A::PdfRotate& a) {
            // Only 90 and 270 get their own words; any other value, 0 included, reads as 180°.
            if (a.degrees == 90) return std::string("Rotate every page right");
            if (a.degrees == 270) return std::string("Rotate every page left");
            return std::string("Rotate every page 180°");
        },
        [](const A::PdfSplit& a) {
            // Any mode other than EveryPage is described as two halves.
            return std::string(a.mode == SplitMode::EveryPage ? "One PDF per page"
                                                              : "Split into two halves");
        },
        [](const A::PdfPages&) { return std::string("Save the chosen pages"); },
        [](const A::PdfMerge&) { return std::string("Merge into one PDF"); },
        [](const A::Video& a) { return video_text(a.op); },
        [](const A::VideoJoin&) { return std::string("Join into one MP4, in order"); },
        [](const A::Audio& a) {
            return fmt::format("Save the sound as {}", display_name(a.format));
        },
        [](const A::CopyText&) { return std::string("Copy the text in the picture"); },
        [](const A::File& a) { return std::string(file_text(a.action)); },
        [](const A::Custom& a) { return std::string(custom_text(a.tool)); },
    });
}

std::string card_description(const Card& card) { return card_description(card.action); }

std::string rotation_label(std::int32_t tenths) {
    // In 64 bits, so that the most negative value has a magnitude.
    const std::int64_t m = tenths < 0 ? -static_cast<std::int64_t>(tenths) : tenths;
    // A decimal appears only for a part degree: 45 tenths give "4.5° right", 900 give "90° right",
    // -15 give "1.5° left", and 0 reads "0° right".
    const std::string angle =
        m % 10 == 0 ? fmt::format("{}°", m / 10) : fmt::format("{}.{}°", m / 10, m % 10);
    return angle + (tenths >= 0 ? " right" : " left");
}

// A single file is titled by its upper-cased extension, so "photo.jpeg" gives "JPEG"; an empty
// name, "..", a name without a dot or one whose only dot leads, as in ".profile", gives "File",
// and a name ending in a dot gives an empty title.
std::string selection_title(std::span<const fs::path> paths) {
    if (paths.empty()) return {};
    if (paths.size() > 1) return fmt::format("{} items", paths.size());
    const fs::path& path = paths.front();
    // The folder test on disk comes first, so a folder whose name holds a dot is still "Folder".
    if (is_folder(path)) return "Folder";
    const fs::path name = path.filename();
    if (name.empty() || name == "..") return "File";
    const std::string text = display_text(name);
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return "File";
    return unicode_upper(std::string_view(text).substr(dot + 1));
}

// One path is given bare; several are joined with CRLF and each one holding a space is wrapped in
// double quotes. An empty span gives an empty text.
std::string copy_path_text(std::span<const fs::path> paths) {
    if (paths.size() == 1) return display_text(paths.front());
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) out += "\r\n";
        const std::string text = display_text(paths[i]);
        if (text.find(' ') != std::string::npos) {
            out += '"' + text + '"';
        } else {
            out += text;
        }
    }
    return out;
}

// Only the first path counts: the path itself if it is a folder, else its parent; a bare name with
// no parent gives nothing.
std::optional<fs::path> folder_of(std::span<const fs::path> paths) {
    if (paths.empty()) return std::nullopt;
    const fs::path& first = paths.front();
    if (is_folder(first)) return first;
    fs::path parent = first.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

// Minutes and seconds below an hour, hours after that: 65,000 ms gives "1:05" and 3,725,000 ms
// gives "1:02:05"; leftover milliseconds are dropped, not rounded.
std::string format_duration(std::uint64_t ms) {
    const std::uint64_t seconds = ms / 1000 % 60;
    if (ms < 3600000) return fmt::format("{}:{:02}", ms / 60000, seconds);
    return fmt::format("{}:{:02}:{:02}", ms / 3600000, ms / 60000 % 60, seconds);
}

}  // namespace tamrik
