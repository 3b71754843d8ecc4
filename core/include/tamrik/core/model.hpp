#pragma once
// The action model: what a wheel card runs, with its options. These are plain values that own
// no resources; jobs get their own copies, and nothing here is ever stored on disk.
//
// A value's "code" is its position in declaration order, counted from 0. Other parts of the
// program exchange these codes as single bytes, so the enumerators below carry them explicitly
// and the variants are listed in code order.

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tamrik {

// Lets std::visit take a set of lambdas, one per alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A sum type over small structs, one per variant: converts implicitly from any of them, compares
// by value, and its code is the variant's position.
template <class... Alternatives>
class Choice {
public:
    using Variant = std::variant<Alternatives...>;

    template <class V>
    requires(std::same_as<std::remove_cvref_t<V>, Alternatives> || ...) constexpr Choice(V&& v)
        : value(std::forward<V>(v)) {}

    constexpr std::uint8_t code() const { return static_cast<std::uint8_t>(value.index()); }
    template <class T>
    constexpr bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    constexpr const T* get_if() const {
        return std::get_if<T>(&value);
    }
    template <class F>
    constexpr decltype(auto) visit(F&& f) const {
        return std::visit(std::forward<F>(f), value);
    }

    friend constexpr bool operator==(const Choice&, const Choice&) = default;

    Variant value;
};

enum class ImageFormat : std::uint8_t {
    Jpeg = 0,
    Png = 1,
    WebP = 2,
    Bmp = 3,
    Tiff = 4,
    Gif = 5,
    Ico = 6,
    Pdf = 7,
};

// "jpg", "png", ... : the extension a file in this format is saved with.
std::string_view extension(ImageFormat format);
// "JPG", "PNG", "WebP", ... : the name the user sees on cards and in texts.
std::string_view display_name(ImageFormat format);

struct CompressQuality {
    std::uint8_t quality;  // JPEG quality 1..100; the operations clamp 0 and values above 100
    friend bool operator==(const CompressQuality&, const CompressQuality&) = default;
};
struct CompressUnderKb {
    std::uint32_t kb;  // the largest allowed size, in units of 1024 bytes
    friend bool operator==(const CompressUnderKb&, const CompressUnderKb&) = default;
};
struct CompressTarget : Choice<CompressQuality, CompressUnderKb> {
    using Quality = CompressQuality;
    using UnderKb = CompressUnderKb;
    using Choice::Choice;
};

struct ResizeLongEdge {
    std::uint32_t pixels;
    friend bool operator==(const ResizeLongEdge&, const ResizeLongEdge&) = default;
};
struct ResizePercent {
    std::uint16_t percent;  // 1..1000 once the operation has clamped it
    friend bool operator==(const ResizePercent&, const ResizePercent&) = default;
};
struct ResizeFit {
    std::uint32_t width;
    std::uint32_t height;
    friend bool operator==(const ResizeFit&, const ResizeFit&) = default;
};
struct ResizeExact {
    std::uint32_t width;
    std::uint32_t height;
    friend bool operator==(const ResizeExact&, const ResizeExact&) = default;
};
struct ResizeMode : Choice<ResizeLongEdge, ResizePercent, ResizeFit, ResizeExact> {
    using LongEdge = ResizeLongEdge;
    using Percent = ResizePercent;
    using Fit = ResizeFit;
    using Exact = ResizeExact;
    using Choice::Choice;
};

// A rectangle in millionths (0..1000000) of the picture's width (left, right) or height (top,
// bottom).
struct Region {
    std::uint32_t left;
    std::uint32_t top;
    std::uint32_t right;
    std::uint32_t bottom;
    friend bool operator==(const Region&, const Region&) = default;
};

struct RotateRight {
    friend bool operator==(const RotateRight&, const RotateRight&) = default;
};
struct RotateLeft {
    friend bool operator==(const RotateLeft&, const RotateLeft&) = default;
};
struct RotateHalf {
    friend bool operator==(const RotateHalf&, const RotateHalf&) = default;
};
struct RotateMirror {
    friend bool operator==(const RotateMirror&, const RotateMirror&) = default;
};
struct RotateFlip {
    friend bool operator==(const RotateFlip&, const RotateFlip&) = default;
};
struct RotateTenths {
    std::int32_t tenths;  // tenths of a degree, positive clockwise
    friend bool operator==(const RotateTenths&, const RotateTenths&) = default;
};
struct RotateFill {
    std::int32_t tenths;  // as Tenths, then cropped to the largest upright rectangle inside
    friend bool operator==(const RotateFill&, const RotateFill&) = default;
};
struct RotateMode : Choice<RotateRight, RotateLeft, RotateHalf, RotateMirror, RotateFlip,
                           RotateTenths, RotateFill> {
    using Right = RotateRight;
    using Left = RotateLeft;
    using Half = RotateHalf;
    using Mirror = RotateMirror;
    using Flip = RotateFlip;
    using Tenths = RotateTenths;
    using Fill = RotateFill;
    using Choice::Choice;
};

struct PdfCompressLossless {
    friend bool operator==(const PdfCompressLossless&, const PdfCompressLossless&) = default;
};
struct PdfCompressImages {
    std::uint16_t dpi;     // the operation redraws at no less than 36
    std::uint8_t quality;  // the operation keeps it within 20..95
    friend bool operator==(const PdfCompressImages&, const PdfCompressImages&) = default;
};
struct PdfCompressMode : Choice<PdfCompressLossless, PdfCompressImages> {
    using Lossless = PdfCompressLossless;
    using Images = PdfCompressImages;
    using Choice::Choice;
};

enum class SplitMode : std::uint8_t {
    EveryPage = 0,
    Halves = 1,
};

// One chosen range of pages, counted from 1; `last` may be below `first` (pages backwards).
struct PageRange {
    std::uint32_t first;
    std::uint32_t last;
    friend bool operator==(const PageRange&, const PageRange&) = default;
};

struct PageRanges {
    static constexpr std::size_t CAPACITY = 32;
    // A last page meaning "to the end of the document".
    static constexpr std::uint32_t TO_END = 4294967295u;

    std::array<PageRange, CAPACITY> ranges{};  // the pairs past `len` are (0, 0)
    std::uint8_t len = 0;
    bool one_file = false;
    friend bool operator==(const PageRanges&, const PageRanges&) = default;
};

struct VideoUnderMb {
    std::uint32_t mb;  // megabytes of 1,000,000 bytes
    friend bool operator==(const VideoUnderMb&, const VideoUnderMb&) = default;
};
struct VideoShrink {
    std::uint32_t short_side;  // pixels
    friend bool operator==(const VideoShrink&, const VideoShrink&) = default;
};
struct VideoMute {
    friend bool operator==(const VideoMute&, const VideoMute&) = default;
};
struct VideoToMp4 {
    friend bool operator==(const VideoToMp4&, const VideoToMp4&) = default;
};
struct VideoGif {
    friend bool operator==(const VideoGif&, const VideoGif&) = default;
};
struct VideoTrim {
    std::uint32_t start_ms;
    std::uint32_t end_ms;
    friend bool operator==(const VideoTrim&, const VideoTrim&) = default;
};
struct VideoSplit {
    std::uint8_t parts;  // the operation makes 2..10
    friend bool operator==(const VideoSplit&, const VideoSplit&) = default;
};
struct VideoFrames {
    friend bool operator==(const VideoFrames&, const VideoFrames&) = default;
};
struct VideoOp : Choice<VideoUnderMb, VideoShrink, VideoMute, VideoToMp4, VideoGif, VideoTrim,
                        VideoSplit, VideoFrames> {
    using UnderMb = VideoUnderMb;
    using Shrink = VideoShrink;
    using Mute = VideoMute;
    using ToMp4 = VideoToMp4;
    using Gif = VideoGif;
    using Trim = VideoTrim;
    using Split = VideoSplit;
    using Frames = VideoFrames;
    using Choice::Choice;
};

enum class AudioFormat : std::uint8_t {
    Mp3 = 0,
    M4a = 1,
    Wav = 2,
};

// "MP3", "M4A", "WAV".
std::string_view display_name(AudioFormat format);

// Carried out by the shell, never by the core.
enum class FileAction : std::uint8_t {
    CopyFiles = 0,
    CopyPath = 1,
    Terminal = 2,
    MoveTo = 3,
    CopyTo = 4,
    ShowInFolder = 5,
};

// Names both the ring of presets that a held card opens and the settings window of that tool.
enum class CustomTool : std::uint8_t {
    Compress = 0,
    Resize = 1,
    Crop = 2,
    Rotate = 3,
    PdfCompress = 4,
    PdfRotate = 5,
    PdfSplit = 6,
    VideoCompress = 7,
    Trim = 8,
    VideoSplit = 9,
};

// Which wheel a tapped modifier opens: Shift, Ctrl, Alt.
enum class WheelKind : std::uint8_t {
    Convert = 0,
    Tools = 1,
    Actions = 2,
};

namespace act {
struct Convert {
    ImageFormat format;
    friend bool operator==(const Convert&, const Convert&) = default;
};
struct Compress {
    CompressTarget target;
    friend bool operator==(const Compress&, const Compress&) = default;
};
struct Resize {
    ResizeMode mode;
    friend bool operator==(const Resize&, const Resize&) = default;
};
// A centre crop to the aspect ratio a:b (width to height).
struct Crop {
    std::uint8_t a;
    std::uint8_t b;
    friend bool operator==(const Crop&, const Crop&) = default;
};
struct CropRegion {
    Region region;
    friend bool operator==(const CropRegion&, const CropRegion&) = default;
};
struct Rotate {
    RotateMode mode;
    friend bool operator==(const Rotate&, const Rotate&) = default;
};
struct RemoveMetadata {
    friend bool operator==(const RemoveMetadata&, const RemoveMetadata&) = default;
};
struct CombinePdf {
    friend bool operator==(const CombinePdf&, const CombinePdf&) = default;
};
struct Zip {
    friend bool operator==(const Zip&, const Zip&) = default;
};
struct Extract {
    friend bool operator==(const Extract&, const Extract&) = default;
};
struct PdfToImages {
    ImageFormat format;
    friend bool operator==(const PdfToImages&, const PdfToImages&) = default;
};
struct PdfToText {
    friend bool operator==(const PdfToText&, const PdfToText&) = default;
};
struct PdfCompress {
    PdfCompressMode mode;
    friend bool operator==(const PdfCompress&, const PdfCompress&) = default;
};
struct PdfRotate {
    std::int32_t degrees;  // clockwise
    friend bool operator==(const PdfRotate&, const PdfRotate&) = default;
};
struct PdfSplit {
    SplitMode mode;
    friend bool operator==(const PdfSplit&, const PdfSplit&) = default;
};
struct PdfPages {
    PageRanges ranges;
    friend bool operator==(const PdfPages&, const PdfPages&) = default;
};
struct PdfMerge {
    friend bool operator==(const PdfMerge&, const PdfMerge&) = default;
};
struct Video {
    VideoOp op;
    friend bool operator==(const Video&, const Video&) = default;
};
struct VideoJoin {
    friend bool operator==(const VideoJoin&, const VideoJoin&) = default;
};
struct Audio {
    AudioFormat format;
    friend bool operator==(const Audio&, const Audio&) = default;
};
struct CopyText {
    friend bool operator==(const CopyText&, const CopyText&) = default;
};
struct File {
    FileAction action;
    friend bool operator==(const File&, const File&) = default;
};
struct Custom {
    CustomTool tool;
    friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace act

// The operation a card runs, with its options.
struct Action : Choice<act::Convert, act::Compress, act::Resize, act::Crop, act::CropRegion,
                       act::Rotate, act::RemoveMetadata, act::CombinePdf, act::Zip, act::Extract,
                       act::PdfToImages, act::PdfToText, act::PdfCompress, act::PdfRotate,
                       act::PdfSplit, act::PdfPages, act::PdfMerge, act::Video, act::VideoJoin,
                       act::Audio, act::CopyText, act::File, act::Custom> {
    using Convert = act::Convert;
    using Compress = act::Compress;
    using Resize = act::Resize;
    using Crop = act::Crop;
    using CropRegion = act::CropRegion;
    using Rotate = act::Rotate;
    using RemoveMetadata = act::RemoveMetadata;
    using CombinePdf = act::CombinePdf;
    using Zip = act::Zip;
    using Extract = act::Extract;
    using PdfToImages = act::PdfToImages;
    using PdfToText = act::PdfToText;
    using PdfCompress = act::PdfCompress;
    using PdfRotate = act::PdfRotate;
    using PdfSplit = act::PdfSplit;
    using PdfPages = act::PdfPages;
    using PdfMerge = act::PdfMerge;
    using Video = act::Video;
    using VideoJoin = act::VideoJoin;
    using Audio = act::Audio;
    using CopyText = act::CopyText;
    using File = act::File;
    using Custom = act::Custom;
    using Choice::Choice;
};

// One card of the wheel.
struct Card {
    std::string_view label;            // a fixed text, never built at run time
    Action action;                     // what dropping on the card runs
    std::optional<CustomTool> custom;  // the ring of presets that holding the card opens
    friend bool operator==(const Card&, const Card&) = default;
};

// The text form of a value in the log: variant names with their payloads in parentheses,
// records as Name { field: value, ... }, optional values as None or Some(...).
std::string log_form(ImageFormat v);
std::string log_form(const CompressTarget& v);
std::string log_form(const ResizeMode& v);
std::string log_form(const Region& v);
std::string log_form(const RotateMode& v);
std::string log_form(const PdfCompressMode& v);
std::string log_form(SplitMode v);
std::string log_form(const PageRange& v);
std::string log_form(const PageRanges& v);
std::string log_form(const VideoOp& v);
std::string log_form(AudioFormat v);
std::string log_form(FileAction v);
std::string log_form(CustomTool v);
std::string log_form(WheelKind v);
std::string log_form(const Action& v);
std::string log_form(const Card& v);

template <class T>
std::string log_form(const std::optional<T>& v) {
    return v ? "Some(" + log_form(*v) + ")" : std::string("None");
}

}  // namespace tamrik
