/*
 * Checks the text that log_form gives for actions, their payload types, plain enums, optional
 * values and Card. That text is the variant name, then positional payload values in parentheses or
 * named fields in braces, and None or Some(...) for optionals. Further tests check that the
 * numeric codes of Action and its payload types follow declaration order, that equality looks at
 * both variant and payload, and what the image and audio format tables return. The shared case
 * table and the joining helper sit in the anonymous namespace; the tests share no other state and
 * can run in any order.
 */
#include "tamrik/core/model.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tamrik/testing/print.hpp"

using namespace tamrik;

namespace {

// One table row: an action and the exact string log_form must return for it, compared whole, so
// spacing and punctuation count too.
struct LogCase {
    Action action;
    std::string text;
};

// Every variant once, with payloads that show each rule: one value, two values, named fields,
// negative numbers, and the largest values of the small unsigned types (which must print as
// numbers, not as characters).
const std::vector<LogCase> ACTION_LOG_CASES = {
    {Action::Convert{ImageFormat::Png}, "Convert(Png)"},
    {Action::Convert{ImageFormat::Jpeg}, "Convert(Jpeg)"},
    {Action::Convert{ImageFormat::WebP}, "Convert(WebP)"},
    {Action::Compress{CompressTarget::Quality{70}}, "Compress(Quality(70))"},
    {Action::Compress{CompressTarget::Quality{255}}, "Compress(Quality(255))"},
    {Action::Compress{CompressTarget::UnderKb{4294967295u}}, "Compress(UnderKb(4294967295))"},
    {Action::Resize{ResizeMode::LongEdge{2048}}, "Resize(LongEdge(2048))"},
    {Action::Resize{ResizeMode::Percent{65535}}, "Resize(Percent(65535))"},
    {Action::Resize{ResizeMode::Fit{1920, 1080}}, "Resize(Fit(1920, 1080))"},
    {Action::Resize{ResizeMode::Exact{800, 600}}, "Resize(Exact(800, 600))"},
    {Action::Crop{16, 9}, "Crop(16, 9)"},
    {Action::Crop{1, 1}, "Crop(1, 1)"},
    {Action::Crop{255, 0}, "Crop(255, 0)"},
    {Action::CropRegion{Region{0, 0, 500000, 1000000}},
     "CropRegion(Region { left: 0, top: 0, right: 500000, bottom: 1000000 })"},
    {Action::CropRegion{Region{1, 2, 3, 4}},
     "CropRegion(Region { left: 1, top: 2, right: 3, bottom: 4 })"},
    {Action::Rotate{RotateMode::Right{}}, "Rotate(Right)"},
    {Action::Rotate{RotateMode::Left{}}, "Rotate(Left)"},
    {Action::Rotate{RotateMode::Half{}}, "Rotate(Half)"},
    {Action::Rotate{RotateMode::Mirror{}}, "Rotate(Mirror)"},
    {Action::Rotate{RotateMode::Flip{}}, "Rotate(Flip)"},
    {Action::Rotate{RotateMode::Tenths{-15}}, "Rotate(Tenths(-15))"},
    {Action::Rotate{RotateMode::Tenths{std::numeric_limits<std::int32_t>::min()}},
     "Rotate(Tenths(-2147483648))"},
    {Action::Rotate{RotateMode::Fill{35}}, "Rotate(Fill(35))"},
    {Action::RemoveMetadata{}, "RemoveMetadata"},
    {Action::CombinePdf{}, "CombinePdf"},
    {Action::Zip{}, "Zip"},
    {Action::Extract{}, "Extract"},
    {Action::PdfToImages{ImageFormat::Jpeg}, "PdfToImages(Jpeg)"},
    {Action::PdfToText{}, "PdfToText"},
    {Action::PdfCompress{PdfCompressMode::Lossless{}}, "PdfCompress(Lossless)"},
    {Action::PdfCompress{PdfCompressMode::Images{150, 70}},
     "PdfCompress(Images { dpi: 150, quality: 70 })"},
    {Action::PdfCompress{PdfCompressMode::Images{65535, 255}},
     "PdfCompress(Images { dpi: 65535, quality: 255 })"},
    {Action::PdfRotate{90}, "PdfRotate(90)"},
    {Action::PdfRotate{-90}, "PdfRotate(-90)"},
    {Action::PdfSplit{SplitMode::EveryPage}, "PdfSplit(EveryPage)"},
    {Action::PdfSplit{SplitMode::Halves}, "PdfSplit(Halves)"},
    {Action::PdfMerge{}, "PdfMerge"},
    {Action::Video{VideoOp::UnderMb{25}}, "Video(UnderMb(25))"},
    {Action::Video{VideoOp::Shrink{720}}, "Video(Shrink(720))"},
    {Action::Video{VideoOp::Mute{}}, "Video(Mute)"},
    {Action::Video{VideoOp::ToMp4{}}, "Video(ToMp4)"},
    {Action::Video{VideoOp::Gif{}}, "Video(Gif)"},
    {Action::Video{VideoOp::Trim{0, 5000}}, "Video(Trim { start_ms: 0, end_ms: 5000 })"},
    {Action::Video{VideoOp::Split{2}}, "Video(Split(2))"},
    {Action::Video{VideoOp::Frames{}}, "Video(Frames)"},
    {Action::VideoJoin{}, "VideoJoin"},
    {Action::Audio{AudioFormat::Mp3}, "Audio(Mp3)"},
    {Action::Audio{AudioFormat::M4a}, "Audio(M4a)"},
    {Action::Audio{AudioFormat::Wav}, "Audio(Wav)"},
    {Action::CopyText{}, "CopyText"},
    {Action::File{FileAction::CopyFiles}, "File(CopyFiles)"},
    {Action::File{FileAction::ShowInFolder}, "File(ShowInFolder)"},
    {Action::Custom{CustomTool::Trim}, "Custom(Trim)"},
    {Action::Custom{CustomTool::VideoCompress}, "Custom(VideoCompress)"},
};

// Joins the pair texts with ", " between them, so {"(1, 3)", "(5, 4294967295)"} gives "(1, 3), (5,
// 4294967295)" and an empty vector gives "". The separator is chosen by whether anything has been
// written yet, so an empty first element would make the next one start without a separator.
std::string pairs_text(const std::vector<std::string>& pairs) {
    std::string out;
    for (const auto& p : pairs) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace

// EXPECT rather than ASSERT, so one wrong string does not stop the loop and every failing variant
// is reported in a single run.
TEST(ActionLogForm, FollowsTheRulesForEveryVariant) {
    for (const auto& c : ACTION_LOG_CASES) {
        EXPECT_EQ(log_form(c.action), c.text);
    }
}

// PageRanges prints its whole array, whatever `len` says, so the log shows exactly the value.
TEST(ActionLogForm, PageRangesPrintAllThirtyTwoPairs) {
    // Default-constructed, so the thirty unset slots are expected to print as (0, 0).
    PageRanges ranges;
    ranges.ranges[0] = {1, 3};
    // TO_END prints as 4294967295, the largest 32-bit unsigned value, so an open-ended range shows
    // as that number rather than a word.
    ranges.ranges[1] = {5, PageRanges::TO_END};
    ranges.len = 2;
    ranges.one_file = true;
    std::vector<std::string> pairs = {"(1, 3)", "(5, 4294967295)"};
    // Pads to 32 entries to match the fixed array: the two set pairs, then thirty "(0, 0)".
    pairs.resize(32, "(0, 0)");
    EXPECT_EQ(
        log_form(Action::PdfPages{ranges}),
        "PdfPages(PageRanges { ranges: [" + pairs_text(pairs) + "], len: 2, one_file: true })");

    // Here len is 0 and one_file is false, yet slot 31 still prints. The call is made on a
    // PageRanges directly rather than through Action, so the struct has a log form of its own.
    PageRanges stale;  // pairs past `len` that are not (0, 0) still show
    stale.ranges[31] = {7, 2};
    // Thirty-one zero pairs, then (7, 2) in the last slot; a pair with start above end prints
    // exactly as stored.
    std::vector<std::string> stale_pairs(31, "(0, 0)");
    stale_pairs.push_back("(7, 2)");
    EXPECT_EQ(log_form(stale),
              "PageRanges { ranges: [" + pairs_text(stale_pairs) + "], len: 0, one_file: false }");
}

// Shows that the result drops into fmt::format like any string, as a log line would use it.
TEST(ActionLogForm, OptionalActionIsNoneOrSome) {
    std::optional<Action> none;
    std::optional<Action> jpeg = Action::Convert{ImageFormat::Jpeg};
    EXPECT_EQ(fmt::format("drop at ({}, {}): {}", 120, 88, log_form(none)),
              "drop at (120, 88): None");
    EXPECT_EQ(fmt::format("drop at ({}, {}): {}", 120, 88, log_form(jpeg)),
              "drop at (120, 88): Some(Convert(Jpeg))");
}

// Plain enums print their bare variant name. Some names, such as Convert and PdfSplit, are also
// Action variant names, so only context tells the types apart in a log.
TEST(ActionLogForm, PlainEnumsAreTheirVariantNames) {
    EXPECT_EQ(log_form(WheelKind::Convert), "Convert");
    EXPECT_EQ(log_form(WheelKind::Tools), "Tools");
    EXPECT_EQ(log_form(WheelKind::Actions), "Actions");
    EXPECT_EQ(log_form(FileAction::CopyPath), "CopyPath");
    EXPECT_EQ(log_form(FileAction::MoveTo), "MoveTo");
    EXPECT_EQ(log_form(CustomTool::PdfSplit), "PdfSplit");
    EXPECT_EQ(log_form(SplitMode::Halves), "Halves");
    EXPECT_EQ(log_form(ImageFormat::Tiff), "Tiff");
    EXPECT_EQ(log_form(AudioFormat::Wav), "Wav");
    EXPECT_EQ(log_form(std::optional<CustomTool>{}), "None");
    EXPECT_EQ(log_form(std::optional<CustomTool>{CustomTool::Rotate}), "Some(Rotate)");
}

// Card prints with named fields: the label in double quotes, the action in its own log form, and
// the optional custom tool as Some(...) or None.
TEST(ActionLogForm, CardIsARecord) {
    Card card{"Fit size", Action::Video{VideoOp::UnderMb{25}}, CustomTool::VideoCompress};
    EXPECT_EQ(log_form(card),
              "Card { label: \"Fit size\", action: Video(UnderMb(25)), custom: "
              "Some(VideoCompress) }");
    Card plain{"JPG", Action::Convert{ImageFormat::Jpeg}, std::nullopt};
    EXPECT_EQ(log_form(plain), "Card { label: \"JPG\", action: Convert(Jpeg), custom: None }");
}

// Codes travel as single bytes between threads and windows: they are the declaration order.
TEST(ActionModel, ActionCodesFollowDeclarationOrder) {
    // One action per variant. The payload values do not matter here, only which variant each one
    // is; the test fails if the order of this list and the declaration order part.
    const std::vector<Action> in_order = {
        Action::Convert{ImageFormat::Jpeg},
        Action::Compress{CompressTarget::Quality{70}},
        Action::Resize{ResizeMode::Percent{50}},
        Action::Crop{1, 1},
        Action::CropRegion{Region{}},
        Action::Rotate{RotateMode::Right{}},
        Action::RemoveMetadata{},
        Action::CombinePdf{},
        Action::Zip{},
        Action::Extract{},
        Action::PdfToImages{ImageFormat::Png},
        Action::PdfToText{},
        Action::PdfCompress{PdfCompressMode::Lossless{}},
        Action::PdfRotate{90},
        Action::PdfSplit{SplitMode::EveryPage},
        Action::PdfPages{PageRanges{}},
        Action::PdfMerge{},
        Action::Video{VideoOp::Mute{}},
        Action::VideoJoin{},
        Action::Audio{AudioFormat::Mp3},
        Action::CopyText{},
        Action::File{FileAction::CopyFiles},
        Action::Custom{CustomTool::Trim},
    };
    // ASSERT, so a variant added or removed stops the test before the index loop compares shifted
    // codes.
    ASSERT_EQ(in_order.size(), 23u);
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        // Streams the action's log form into any failure message, so a failure names the variant
        // whose code is off, not just its index.
        EXPECT_EQ(in_order[i].code(), i) << log_form(in_order[i]);
    }
}

TEST(ActionModel, PayloadCodesFollowDeclarationOrder) {
    // The expected numbers match the variant order in the log cases: Quality 0 and UnderKb 1;
    // LongEdge, Percent, Fit and Exact 0 to 3; RotateMode Right through Flip 0 to 4, then Tenths 5
    // and Fill 6; VideoOp UnderMb through Gif 0 to 4, Trim 5, Split 6, Frames 7.
    EXPECT_EQ(CompressTarget(CompressTarget::UnderKb{1}).code(), 1);
    EXPECT_EQ(ResizeMode(ResizeMode::Exact{1, 1}).code(), 3);
    EXPECT_EQ(RotateMode(RotateMode::Tenths{0}).code(), 5);
    EXPECT_EQ(RotateMode(RotateMode::Fill{0}).code(), 6);
    EXPECT_EQ(PdfCompressMode(PdfCompressMode::Images{1, 1}).code(), 1);
    EXPECT_EQ(VideoOp(VideoOp::Trim{0, 0}).code(), 5);
    EXPECT_EQ(VideoOp(VideoOp::Frames{}).code(), 7);
    // Plain enums carry their code as the underlying value, read by static_cast rather than
    // through a code() method.
    EXPECT_EQ(static_cast<int>(FileAction::ShowInFolder), 5);
    EXPECT_EQ(static_cast<int>(CustomTool::VideoSplit), 9);
    EXPECT_EQ(static_cast<int>(WheelKind::Actions), 2);
    EXPECT_EQ(static_cast<int>(SplitMode::Halves), 1);
}

TEST(ActionModel, EqualityComparesVariantAndPayload) {
    EXPECT_EQ(Action(Action::Crop{16, 9}), Action(Action::Crop{16, 9}));
    EXPECT_NE(Action(Action::Crop{16, 9}), Action(Action::Crop{9, 16}));
    // The same payload under another variant is another action.
    EXPECT_NE(Action(Action::Convert{ImageFormat::Png}),
              Action(Action::PdfToImages{ImageFormat::Png}));
    // Two defaults that differ only in one_file, so equality has to cover that flag as well as the
    // pairs.
    PageRanges a, b;
    b.one_file = true;
    EXPECT_NE(Action(Action::PdfPages{a}), Action(Action::PdfPages{b}));
    // The same number under Tenths and under Fill must not compare equal, because the inner
    // variant counts as well as the value.
    EXPECT_NE(Action(Action::Rotate{RotateMode::Tenths{5}}),
              Action(Action::Rotate{RotateMode::Fill{5}}));
}

TEST(FormatTables, ImageFormatExtensionAndDisplayName) {
    struct Row {
        ImageFormat format;
        int code;
        const char* extension;
        const char* display;
    };
    // The code column also pins each enum's numeric value. Display names are not simply upper-case
    // extensions: WebP keeps its mixed case, and Jpeg shows as JPG.
    const Row rows[] = {
        {ImageFormat::Jpeg, 0, "jpg", "JPG"},   {ImageFormat::Png, 1, "png", "PNG"},
        {ImageFormat::WebP, 2, "webp", "WebP"}, {ImageFormat::Bmp, 3, "bmp", "BMP"},
        {ImageFormat::Tiff, 4, "tiff", "TIFF"}, {ImageFormat::Gif, 5, "gif", "GIF"},
        {ImageFormat::Ico, 6, "ico", "ICO"},    {ImageFormat::Pdf, 7, "pdf", "PDF"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(static_cast<int>(r.format), r.code);
        EXPECT_EQ(extension(r.format), r.extension);
        EXPECT_EQ(display_name(r.format), r.display);
    }
}

// The display names here are upper case, and the underlying value of Wav checks the declared order
// Mp3, M4a, Wav.
TEST(FormatTables, AudioFormatDisplayName) {
    EXPECT_EQ(display_name(AudioFormat::Mp3), "MP3");
    EXPECT_EQ(display_name(AudioFormat::M4a), "M4A");
    EXPECT_EQ(display_name(AudioFormat::Wav), "WAV");
    EXPECT_EQ(static_cast<int>(AudioFormat::Wav), 2);
}
