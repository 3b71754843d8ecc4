// The log's text form of the model's values. It mirrors how the values are declared: variant
// names (never display names), payloads in parentheses, records with their field names.

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "tamrik/core/kinds.hpp"
#include "tamrik/core/model.hpp"

namespace tamrik {

namespace {

// Name(value) for a variant with one payload value, Name(a, b) for two.
template <class... V>
std::string call(std::string_view name, const V&... values) {
    // The fold below appends each value in order, and every value must already be a string.
    std::string out(name);
    out += '(';
    // sep starts empty so the first value gets no separator, then becomes ", ". For example,
    // call("Fit", "800", "600") gives "Fit(800, 600)".
    std::string_view sep;
    ((out += sep, out += values, sep = ", "), ...);
    out += ')';
    return out;
}

// Formats the integer in plain decimal, with no grouping or sign padding, so negative values keep
// their minus sign.
std::string num(std::int64_t v) { return fmt::format("{}", v); }

// Escapes only the double quote and the backslash. Newlines and other bytes pass through
// unchanged, so a"b becomes "a\"b".
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string log_form(ImageFormat v) {
    switch (v) {
        case ImageFormat::Jpeg:
            return "Jpeg";
        case ImageFormat::Png:
            return "Png";
        case ImageFormat::WebP:
            return "WebP";
        case ImageFormat::Bmp:
            return "Bmp";
        case ImageFormat::Tiff:
            return "Tiff";
        case ImageFormat::Gif:
            return "Gif";
        case ImageFormat::Ico:
            return "Ico";
        case ImageFormat::Pdf:
            return "Pdf";
    }
    // Reached only by a value outside the named cases, such as one cast from an integer. It is
    // logged as that integer rather than dropped. Every enum switch in this file ends the same
    // way.
    return num(static_cast<int>(v));
}

std::string log_form(const CompressTarget& v) {
    return v.visit(Overloaded{
        [](const CompressTarget::Quality& q) { return call("Quality", num(q.quality)); },
        [](const CompressTarget::UnderKb& k) { return call("UnderKb", num(k.kb)); },
    });
}

std::string log_form(const ResizeMode& v) {
    return v.visit(Overloaded{
        [](const ResizeMode::LongEdge& m) { return call("LongEdge", num(m.pixels)); },
        [](const ResizeMode::Percent& m) { return call("Percent", num(m.percent)); },
        [](const ResizeMode::Fit& m) { return call("Fit", num(m.width), num(m.height)); },
        [](const ResizeMode::Exact& m) { return call("Exact", num(m.width), num(m.height)); },
    });
}

std::string log_form(const Region& v) {
    // The doubled braces are fmt's escape for literal braces. The result reads "Region { left: 1,
    // top: 2, right: 3, bottom: 4 }".
    return fmt::format("Region {{ left: {}, top: {}, right: {}, bottom: {} }}", v.left, v.top,
                       v.right, v.bottom);
}

std::string log_form(const RotateMode& v) {
    return v.visit(Overloaded{
        [](const RotateMode::Right&) { return std::string("Right"); },
        [](const RotateMode::Left&) { return std::string("Left"); },
        [](const RotateMode::Half&) { return std::string("Half"); },
        [](const RotateMode::Mirror&) { return std::string("Mirror"); },
        [](const RotateMode::Flip&) { return std::string("Flip"); },
        [](const RotateMode::Tenths& m) { return call("Tenths", num(m.tenths)); },
        [](const RotateMode::Fill& m) { return call("Fill", num(m.tenths)); },
    });
}

std::string log_form(const PdfCompressMode& v) {
    return v.visit(Overloaded{
        [](const PdfCompressMode::Lossless&) { return std::string("Lossless"); },
        [](const PdfCompressMode::Images& m) {
            // Images is a record, so it prints with field names rather than as a call. quality is
            // widened to int so fmt prints it as a number, whatever narrow integer type the field
            // has.
            return fmt::format("Images {{ dpi: {}, quality: {} }}", m.dpi, int{m.quality});
        },
    });
}

std::string log_form(SplitMode v) {
    switch (v) {
        case SplitMode::EveryPage:
            return "EveryPage";
        case SplitMode::Halves:
            return "Halves";
    }
    return num(static_cast<int>(v));
}

// A range prints as a bare pair, for example (1, 3), with no type name, because it only appears
// inside PageRanges.
std::string log_form(const PageRange& v) { return fmt::format("({}, {})", v.first, v.last); }

std::string log_form(const PageRanges& v) {
    // The ranges are joined with ", " and no trailing comma. fmt prints the bool as true or false.
    // For example: "PageRanges { ranges: [(1, 3), (5, 5)], len: 5, one_file: true }".
    std::string out = "PageRanges { ranges: [";
    for (std::size_t i = 0; i < v.ranges.size(); ++i) {
        if (i > 0) out += ", ";
        out += log_form(v.ranges[i]);
    }
    // len goes through int{} for the same reason as quality above.
    out += fmt::format("], len: {}, one_file: {} }}", int{v.len}, v.one_file);
    return out;
}

std::string log_form(const VideoOp& v) {
    return v.visit(Overloaded{
        [](const VideoOp::UnderMb& m) { return call("UnderMb", num(m.mb)); },
        [](const VideoOp::Shrink& m) { return call("Shrink", num(m.short_side)); },
        [](const VideoOp::Mute&) { return std::string("Mute"); },
        [](const VideoOp::ToMp4&) { return std::string("ToMp4"); },
        [](const VideoOp::Gif&) { return std::string("Gif"); },
        [](const VideoOp::Trim& m) {
            // Trim is the only VideoOp with named fields, so it is logged as a record while the
            // others are logged as calls.
            return fmt::format("Trim {{ start_ms: {}, end_ms: {} }}", m.start_ms, m.end_ms);
        },
        [](const VideoOp::Split& m) { return call("Split", num(m.parts)); },
        [](const VideoOp::Frames&) { return std::string("Frames"); },
    });
}

std::string log_form(AudioFormat v) {
    switch (v) {
        case AudioFormat::Mp3:
            return "Mp3";
        case AudioFormat::M4a:
            return "M4a";
        case AudioFormat::Wav:
            return "Wav";
    }
    return num(static_cast<int>(v));
}

std::string log_form(FileAction v) {
    switch (v) {
        case FileAction::CopyFiles:
            return "CopyFiles";
        case FileAction::CopyPath:
            return "CopyPath";
        case FileAction::Terminal:
            return "Terminal";
        case FileAction::MoveTo:
            return "MoveTo";
        case FileAction::CopyTo:
            return "CopyTo";
        case FileAction::ShowInFolder:
            return "ShowInFolder";
    }
    return num(static_cast<int>(v));
}

std::string log_form(CustomTool v) {
    switch (v) {
        case CustomTool::Compress:
            return "Compress";
        case CustomTool::Resize:
            return "Resize";
        case CustomTool::Crop:
            return "Crop";
        case CustomTool::Rotate:
            return "Rotate";
        case CustomTool::PdfCompress:
            return "PdfCompress";
        case CustomTool::PdfRotate:
            return "PdfRotate";
        case CustomTool::PdfSplit:
            return "PdfSplit";
        case CustomTool::VideoCompress:
            return "VideoCompress";
        case CustomTool::Trim:
            return "Trim";
        case CustomTool::VideoSplit:
            return "VideoSplit";
    }
    return num(static_cast<int>(v));
}

std::string log_form(WheelKind v) {
    switch (v) {
        case WheelKind::Convert:
            return "Convert";
        case WheelKind::Tools:
            return "Tools";
        case WheelKind::Actions:
            return "Actions";
    }
    return num(static_cast<int>(v));
}

std::string log_form(const Action& v) {
    using A = Action;
    // Payloads nest by calling the matching log_form overload, so Resize with Fit 800 by 600 logs
    // as "Resize(Fit(800, 600))".
    return v.visit(Overloaded{
        [](const A::Convert& a) { return call("Convert", log_form(a.format)); },
        [](const A::Compress& a) { return call("Compress", log_form(a.target)); },
        [](const A::Resize& a) { return call("Resize", log_form(a.mode)); },
        [](const A::Crop& a) { return call("Crop", num(a.a), num(a.b)); },
        [](const A::CropRegion& a) { return call("CropRegion", log_form(a.region)); },
        [](const A::Rotate& a) { return call("Rotate", log_form(a.mode)); },
        [](const A::RemoveMetadata&) { return std::string("RemoveMetadata"); },
        [](const A::CombinePdf&) { return std::string("CombinePdf"); },
        [](const A::Zip&) { return std::string("Zip"); },
        [](const A::Extract&) { return std::string("Extract"); },
        [](const A::PdfToImages& a) { return call("PdfToImages", log_form(a.format)); },
        [](const A::PdfToText&) { return std::string("PdfToText"); },
        [](const A::PdfCompress& a) { return call("PdfCompress", log_form(a.mode)); },
        [](const A::PdfRotate& a) { return call("PdfRotate", num(a.degrees)); },
        [](const A::PdfSplit& a) { return call("PdfSplit", log_form(a.mode)); },
        [](const A::PdfPages& a) { return call("PdfPages", log_form(a.ranges)); },
        [](const A::PdfMerge&) { return std::string("PdfMerge"); },
        [](const A::Video& a) { return call("Video", log_form(a.op)); },
        [](const A::VideoJoin&) { return std::string("VideoJoin"); },
        [](const A::Audio& a) { return call("Audio", log_form(a.format)); },
        [](const A::CopyText&) { return std::string("CopyText"); },
        [](const A::File& a) { return call("File", log_form(a.action)); },
        [](const A::Custom& a) { return call("Custom", log_form(a.tool)); },
    });
}

std::string log_form(const Card& v) {
    // The label is quoted and escaped, so a label holding commas or braces cannot be confused with
    // the record's own punctuation.
    return fmt::format("Card {{ label: {}, action: {}, custom: {} }}", quoted(v.label),
                       log_form(v.action), log_form(v.custom));
}

std::string log_form(const PictureKind& v) {
    return v.visit(Overloaded{
        [](const PictureKind::Native& k) { return call("Native", log_form(k.format)); },
        [](const PictureKind::System& k) { return call("System", quoted(k.tag)); },
    });
}

std::string log_form(MediaKind v) {
    switch (v) {
        case MediaKind::Video:
            return "Video";
        case MediaKind::Audio:
            return "Audio";
        case MediaKind::Other:
            return "Other";
    }
    return num(static_cast<int>(v));
}

std::string log_form(ArchiveKind v) {
    switch (v) {
        case ArchiveKind::TarGz:
            return "TarGz";
        case ArchiveKind::Tar:
            return "Tar";
        case ArchiveKind::Zip:
            return "Zip";
        case ArchiveKind::Gz:
            return "Gz";
    }
    return num(static_cast<int>(v));
}

}  // namespace tamrik
