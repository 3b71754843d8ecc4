/*
 * Checks the user-facing texts built from actions, rotation angles, durations and dragged paths,
 * each against a table of exact expected strings. Every test walks its table through one function
 * and compares text for text. SelectionTitle and FolderOf make real entries in a TempDir, so that
 * a folder on disk can be told apart from a file.
 */
#include "tamrik/core/texts.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using tamrik::Action;
using tamrik::testing::TempDir;
using tamrik::testing::u8path;

namespace {

using V = tamrik::VideoOp;
using R = tamrik::RotateMode;

// One row of a table: an action and the exact text expected for it.
struct Case {
    Action action;
    const char* text;
};

}  // namespace

TEST(ProgressTitle, NamesTheRunningJob) {
    const Case cases[] = {
        {Action::Convert{tamrik::ImageFormat::WebP}, "Converting to WebP"},
        {Action::CropRegion{}, "Cropping"},
        {Action::PdfToImages{tamrik::ImageFormat::Jpeg}, "Saving pages as JPG"},
        {Action::CopyText{}, "Reading the text"},
        {Action::PdfPages{}, "Saving pages"},
        {Action::Video{V::UnderMb{25}}, "Shrinking video to 25 MB"},
        {Action::Video{V::Shrink{720}}, "Shrinking video to 720p"},
        {Action::Video{V::Split{3}}, "Splitting into 3 parts"},
        {Action::Audio{tamrik::AudioFormat::M4a}, "Saving the sound as M4A"},
        {Action::VideoJoin{}, "Joining videos"},
        {Action::File{tamrik::FileAction::CopyPath}, "Working"},
        {Action::Custom{tamrik::CustomTool::Trim}, "Working"},
    };
    // A file action and a custom tool have no job title of their own; both are expected to fall
    // back to "Working".
    for (const auto& c : cases) EXPECT_EQ(tamrik::progress_title(c.action), c.text);
}

TEST(CardDescription, DescribesEachCard) {
    // The under-size cases expect megabytes only when the kilobytes divide by 1024: 2048 gives "2
    // MB", 1500 stays "1500 KB", and 0 divides too, giving "0 MB".
    const Case cases[] = {
        {Action::Convert{tamrik::ImageFormat::Png}, "Convert to PNG"},
        {Action::Compress{tamrik::CompressQuality{70}}, "JPG at 70% quality"},
        {Action::Compress{tamrik::CompressUnderKb{2048}}, "JPG under 2 MB"},
        {Action::Compress{tamrik::CompressUnderKb{1500}}, "JPG under 1500 KB"},
        {Action::Compress{tamrik::CompressUnderKb{0}}, "JPG under 0 MB"},
        {Action::Resize{tamrik::ResizeLongEdge{1920}}, "Longest side 1920 px"},
        {Action::Resize{tamrik::ResizePercent{1500}}, "Resize to 1500%"},
        {Action::Resize{tamrik::ResizeFit{800, 600}}, "Fit inside 800 × 600 px"},
        {Action::Resize{tamrik::ResizeExact{1, 2}}, "Resize to exactly 1 × 2 px"},
        {Action::Crop{16, 9}, "Crop to 16:9 from the centre"},
        {Action::Rotate{R::Half{}}, "Rotate 180°"},
        {Action::Rotate{R::Tenths{-15}}, "Rotate 1.5° left"},
        {Action::Rotate{R::Fill{20}}, "Straighten 2° right and crop"},
        {Action::PdfCompress{tamrik::PdfCompressImages{150, 70}},
         "Redraw pages at 150 dpi · text won't be selectable"},
        {Action::PdfRotate{90}, "Rotate every page right"},
        {Action::PdfRotate{270}, "Rotate every page left"},
        {Action::PdfRotate{-90}, "Rotate every page 180°"},
        {Action::PdfSplit{tamrik::SplitMode::Halves}, "Split into two halves"},
        {Action::Video{V::Gif{}}, "Animated GIF of the first 15 s"},
        {Action::Video{V::Trim{61000, 3725000}}, "Keep 1:01 to 1:02:05"},
        {Action::Video{V::Split{1}}, "Split into 1 equal parts"},
        {Action::File{tamrik::FileAction::MoveTo}, "Move to a folder…"},
        {Action::Custom{tamrik::CustomTool::VideoSplit}, "More settings…"},
        {Action::Custom{tamrik::CustomTool::PdfSplit}, "Pick, reorder or drop pages…"},
    };
    for (const auto& c : cases) EXPECT_EQ(tamrik::card_description(c.action), c.text);
}

// The label comes from tenths of a degree: 15 gives "1.5°", while -900 gives "90°" with no decimal
// when it would be zero. The sign picks the side, and 0 counts as right.
TEST(RotationLabel, WritesTenthsWithOneDecimalAndTheSide) {
    const struct {
        std::int32_t tenths;
        const char* text;
    } cases[] = {
        {15, "1.5° right"}, {-900, "90° left"},   {0, "0° right"},
        {-5, "0.5° left"},  {3600, "360° right"}, {INT32_MIN, "214748364.8° left"},
    };
    // INT32_MIN has no positive int32 counterpart, yet it is expected to read as 214748364.8° left
    // rather than overflow.
    for (const auto& c : cases) EXPECT_EQ(tamrik::rotation_label(c.tenths), c.text);
}

// Milliseconds are cut, not rounded: 999 gives "0:00" and 59,999 gives "0:59". Hours appear from
// 3,600,000 on and have no cap, so 360,000,000 gives "100:00:00".
TEST(FormatDuration, MinutesBelowAnHourHoursFromThen) {
    const struct {
        std::uint64_t ms;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {999, "0:00"},
        {59'999, "0:59"},
        {61'000, "1:01"},
        {3'599'999, "59:59"},
        {3'600'000, "1:00:00"},
        {3'725'000, "1:02:05"},
        {360'000'000, "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(tamrik::format_duration(c.ms), c.text) << c.ms;
}

TEST(SelectionTitle, NamesTheDraggedFiles) {
    TempDir dir;
    // A real folder is made so that "photos.d" is titled "Folder" rather than by its ending.
    dir.mkdir("photos.d");
    const struct {
        std::vector<fs::path> paths;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{dir / "photo.jpeg"}, "JPEG"},
        {{dir / "archive.tar.gz"}, "GZ"},
        {{dir / "README"}, "File"},
        {{dir / ".bashrc"}, "File"},
        {{dir / "notes."}, ""},
        {{dir / "photos.d"}, "Folder"},
        {{dir / "Straße.straße"}, "STRASSE"},
        {{dir / "写真.ǆé"}, "ǄÉ"},
        {{dir / "a.jpg", dir / "photos.d"}, "2 items"},
        {{dir / "a.jpg", dir / "a.jpg", dir / "b"}, "3 items"},
    };
    // Only the last ending counts ("tar.gz" gives "GZ"), and it is upper-cased with full case
    // mapping ("straße" gives "STRASSE"). A name with no ending, or a dot file, gives "File", and
    // a trailing dot gives nothing. Two or more paths give a count that includes duplicates.
    for (const auto& c : cases) EXPECT_EQ(tamrik::selection_title(c.paths), c.text);
}

TEST(SelectionTitle, ReplacesInvalidCharactersBeforeUpperCasing) {
    using Unit = fs::path::value_type;
    std::basic_string<Unit> name;
    for (char c : std::string_view("x.p")) name += static_cast<Unit>(c);
    name += sizeof(Unit) == 1 ? static_cast<Unit>(0xFF) : static_cast<Unit>(0xDC00);
    name += static_cast<Unit>('g');
    const std::vector<fs::path> paths{fs::path(name)};
    EXPECT_EQ(tamrik::selection_title(paths), "P\xEF\xBF\xBDG");
}

TEST(CopyPathText, QuotesOnlyAmongSeveralPaths) {
    const struct {
        std::vector<fs::path> paths;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{u8path("dir/a b.txt")}, "dir/a b.txt"},
        {{u8path("dir/a b.txt"), u8path("dir/c.txt")}, "\"dir/a b.txt\"\r\ndir/c.txt"},
        {{u8path("写真.jpg"), u8path("x y"), u8path("z")}, "写真.jpg\r\n\"x y\"\r\nz"},
    };
    // A single path is given bare even with a space in it. Among several, only paths holding a
    // space are quoted, and the paths are joined by CRLF.
    for (const auto& c : cases) EXPECT_EQ(tamrik::copy_path_text(c.paths), c.text);
}

TEST(FolderOf, IsTheFirstFolderOrTheFirstPathsParent) {
    TempDir dir;
    const fs::path folder = dir.mkdir("写真");
    const fs::path file = dir.write("写真/a.txt");
    const struct {
        std::vector<fs::path> paths;
        std::optional<fs::path> folder;
    } cases[] = {
        {{}, std::nullopt},
        {{folder, file}, folder},
        {{file, dir.path()}, folder},
        {{dir / "missing/b.txt"}, dir / "missing"},
        {{u8path("b.txt")}, std::nullopt},
    };
    // Only the first path decides. A folder is taken as it is. A file gives its parent, even when
    // a later path is a folder, and a missing path gives its parent too. A bare relative name has
    // no parent, so no folder comes back.
    for (const auto& c : cases) EXPECT_EQ(tamrik::folder_of(c.paths), c.folder);
}
