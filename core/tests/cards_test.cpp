/*
 * Checks which cards cards_for offers for a set of paths on each wheel kind, along with the
 * helpers all_archives and audio_targets. Most tests create real files and folders in a temporary
 * folder through make_in. They pass those paths, a WheelKind and the fixture's FakePlatform to
 * cards_for, then compare either the labels in order or the whole Card values. The FakePlatform is
 * shared state: its decodable list decides which system picture formats count as pictures, and its
 * decode_checks list records each format tag cards_for asks about. Expected label lists are
 * written once as constants and reused by the case table and the whole-card tests.
 */
#include "tamrik/core/cards.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using tamrik::testing::FakePlatform;
using tamrik::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Paths made for real in a temporary folder: "name/" is a folder, "~name" a path that does not
// exist, anything else a small file.
std::vector<fs::path> make_in(const TempDir& dir, const std::vector<std::string>& names) {
    // The "~" test comes first, so a name such as "~x/" gives a path that is never made rather
    // than a folder.
    std::vector<fs::path> paths;
    for (const auto& name : names) {
        // Strips the "~" and builds a path inside the folder without creating anything, so
        // whatever looks at it finds nothing there.
        if (name.starts_with("~")) {
            paths.push_back(dir / name.substr(1));
        } else if (name.ends_with("/")) {
            // Drops the trailing slash before creating the folder, so "photos.jpg/" yields a
            // folder whose own name ends in ".jpg".
            paths.push_back(dir.mkdir(name.substr(0, name.size() - 1)));
        } else {
            // Every other name becomes a regular file holding the one byte "x", so names alone
            // tell these files apart.
            paths.push_back(dir.write(name, "x"));
        }
    }
    return paths;
}

// Reduces cards to their labels, so table cases compare names and order while actions and rings
// are left to the whole-card tests.
std::vector<std::string> labels_of(const std::vector<Card>& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards) out.emplace_back(c.label);
    return out;
}

// Gives each test a fresh temporary folder and a fresh FakePlatform, so changes a test makes to
// platform.decodable, or the calls the platform records, never reach another test.
class CardsTest : public ::testing::Test {
protected:
    std::vector<fs::path> make(const std::vector<std::string>& names) const {
        return make_in(dir, names);
    }
    // Creates the named paths in the fixture's folder and returns the labels cards_for gives them
    // with the fixture's platform.
    std::vector<std::string> labels(const std::vector<std::string>& names, WheelKind kind) {
        return labels_of(cards_for(make(names), kind, platform));
    }

    TempDir dir;
    FakePlatform platform;
};

using Labels = std::vector<std::string>;

// The _MANY lists differ from the _ONE lists only by a card that takes several files: "Join" for
// videos, "Merge" for PDFs and "One PDF" for pictures, each set at its own place in the order.
const Labels VIDEO_TOOLS_ONE = {"Fit size", "Trim", "Split", "Mute", "Frames", "720p", "Zip"};
const Labels VIDEO_TOOLS_MANY = {"Fit size", "Trim",   "Split", "Mute",
                                 "Join",     "Frames", "720p",  "Zip"};
const Labels PDF_TOOLS_ONE = {"Compress", "Rotate", "Split", "No metadata", "Zip"};
const Labels PDF_TOOLS_MANY = {"Compress", "Rotate", "Split", "Merge", "No metadata", "Zip"};
const Labels PICTURE_TOOLS_ONE = {"Compress",    "Resize",    "Crop", "Rotate",
                                  "No metadata", "Copy text", "Zip"};
const Labels PICTURE_TOOLS_MANY = {"Compress",    "Resize",    "Crop",    "Rotate",
                                   "No metadata", "Copy text", "One PDF", "Zip"};
// All eight picture convert targets in order; a selection whose pictures share one format expects
// this list with that format left out, as the JPEG and TIFF cases show.
const Labels ALL_PICTURE_TARGETS = {"JPG", "PNG", "WebP", "PDF", "ICO", "BMP", "TIFF", "GIF"};
const Labels ACTION_LABELS = {"Copy", "Copy path", "Terminal", "Move to", "Copy to", "Show"};

// One row of the table: a name for the failure trace, paths in make_in's notation, the wheel, and
// the labels expected in order.
struct WheelCase {
    const char* what;
    std::vector<std::string> paths;
    WheelKind kind;
    Labels expected;
};

// Extensions match without regard to case ("B.MOV", "A.PDF", "b.Pdf") and names may be non-ASCII.
// ".png" alone counts as no picture, and any folder, whatever its name, leaves only "Zip" on Tools
// and nothing on Convert. A Convert selection whose files all share one format drops that format,
// so two MP4 videos get no "MP4", while mixed formats keep every target.
const std::vector<WheelCase> WHEEL_CASES = {
    // Ctrl: the first rule that applies.
    {"one video", {"a.mp4"}, WheelKind::Tools, VIDEO_TOOLS_ONE},
    {"two videos", {"a.mp4", "B.MOV"}, WheelKind::Tools, VIDEO_TOOLS_MANY},
    {"sound and video", {"a.mp3", "b.mp4"}, WheelKind::Tools, {"Trim", "Zip"}},
    {"only sound", {"a.flac"}, WheelKind::Tools, {"Trim", "Zip"}},
    {"one PDF", {"A.PDF"}, WheelKind::Tools, PDF_TOOLS_ONE},
    {"two PDFs", {"a.pdf", "b.Pdf"}, WheelKind::Tools, PDF_TOOLS_MANY},
    {"one picture", {"фото.JPEG"}, WheelKind::Tools, PICTURE_TOOLS_ONE},
    {"two pictures", {"a.png", "写真.gif"}, WheelKind::Tools, PICTURE_TOOLS_MANY},
    {"a PDF and a picture", {"a.pdf", "b.jpg"}, WheelKind::Tools, {"Merge", "Zip"}},
    {"archives", {"a.zip", "b.ZIP", "c.tar.gz"}, WheelKind::Tools, {"Extract"}},
    {"gz and tgz", {"notes.gz", "x.TGZ", "y.tar"}, WheelKind::Tools, {"Extract"}},
    {"archives and a folder", {"a.zip", "b.zip", "c.tar.gz", "d/"}, WheelKind::Tools, {"Zip"}},
    {"a folder named like a picture", {"photos.jpg/"}, WheelKind::Tools, {"Zip"}},
    {"a folder named like an archive", {"x.zip/"}, WheelKind::Tools, {"Zip"}},
    {"a folder named like a PDF", {"book.pdf/", "a.pdf"}, WheelKind::Tools, {"Zip"}},
    {"a folder and a picture", {"d/", "a.png"}, WheelKind::Tools, {"Zip"}},
    {"a text file", {"notes.txt"}, WheelKind::Tools, {"Zip"}},
    {"a video and a picture", {"a.mp4", "b.png"}, WheelKind::Tools, {"Zip"}},
    {"a picture named .png", {".png"}, WheelKind::Tools, {"Zip"}},
    // A path that cannot be looked at is no folder, so its name decides; but it is no regular
    // file either, so it is no archive to extract.
    {"a missing picture", {"~gone.png"}, WheelKind::Tools, PICTURE_TOOLS_ONE},
    {"a missing archive", {"~gone.zip"}, WheelKind::Tools, {"Zip"}},

    // Shift.
    {"only MP4 videos", {"CLIP.MP4", "b.mp4"}, WheelKind::Convert, {"GIF", "MP3", "M4A", "WAV"}},
    {"MP4 videos and a MOV",
     {"a.mp4", "b.mov"},
     WheelKind::Convert,
     {"MP4", "GIF", "MP3", "M4A", "WAV"}},
    {"only MP3 files", {"a.mp3", "B.MP3"}, WheelKind::Convert, {"M4A", "WAV"}},
    {"MP3 and WAV files", {"a.mp3", "b.wav"}, WheelKind::Convert, {"MP3", "M4A", "WAV"}},
    {"an MP3 file with a video", {"a.mp3", "b.mp4"}, WheelKind::Convert, {"MP3", "M4A", "WAV"}},
    {"one PDF", {"a.pdf"}, WheelKind::Convert, {"PNG", "JPG", "TXT"}},
    {"only JPEG pictures",
     {"a.jpeg", "b.JPG", "c.jfif"},
     WheelKind::Convert,
     {"PNG", "WebP", "PDF", "ICO", "BMP", "TIFF", "GIF"}},
    {"only TIFF pictures",
     {"a.tif", "b.TIFF"},
     WheelKind::Convert,
     {"JPG", "PNG", "WebP", "PDF", "ICO", "BMP", "GIF"}},
    {"a JPG and a PNG", {"a.jpg", "b.png"}, WheelKind::Convert, ALL_PICTURE_TARGETS},
    {"a HEIC picture", {"a.heic"}, WheelKind::Convert, ALL_PICTURE_TARGETS},
    {"a JPG and an AVIF", {"a.jpg", "b.avif"}, WheelKind::Convert, ALL_PICTURE_TARGETS},
    {"a PDF and a picture", {"a.pdf", "b.jpg"}, WheelKind::Convert, {}},
    {"a folder named like a video", {"clip.mp4/"}, WheelKind::Convert, {}},
    {"a folder", {"d/"}, WheelKind::Convert, {}},
    {"archives", {"a.zip"}, WheelKind::Convert, {}},

    // Alt ignores what the paths are.
    {"a picture", {"a.png"}, WheelKind::Actions, ACTION_LABELS},
    {"a folder and a missing file", {"d/", "~gone.txt"}, WheelKind::Actions, ACTION_LABELS},
};

}  // namespace

// Runs every row of WHEEL_CASES with the fixture's platform, checking the labels and that no wheel
// gets more than MAX_CARDS cards.
TEST_F(CardsTest, ChoosesByTheFirstRuleThatApplies) {
    for (const auto& c : WHEEL_CASES) {
        SCOPED_TRACE(std::string(c.what) + " on " + log_form(c.kind));
        // Rows reuse names such as "a.pdf" and "a.zip", so one shared folder would let the files
        // and folders made for one row meet those of another.
        TempDir own;  // each case in its own folder, so that names never collide
        const auto got = labels_of(cards_for(make_in(own, c.paths), c.kind, platform));
        EXPECT_EQ(got, c.expected);
        EXPECT_LE(got.size(), MAX_CARDS);
    }
}

// An empty list gives no cards on any wheel, Actions included, even though Actions otherwise
// offers the same six cards whatever the paths are.
TEST_F(CardsTest, NoPathsGiveNoCardsOnAnyWheel) {
    for (const auto kind : {WheelKind::Convert, WheelKind::Tools, WheelKind::Actions}) {
        EXPECT_TRUE(cards_for({}, kind, platform).empty()) << log_form(kind);
    }
}

// With decodable emptied the fake platform decodes no system format, so HEIC and HEIF files count
// as no pictures: Tools falls back to "Zip" and Convert offers nothing.
TEST_F(CardsTest, HeicWithoutTheSystemCodecIsNoPicture) {
    platform.decodable.clear();
    EXPECT_EQ(labels({"a.heic"}, WheelKind::Tools), Labels{"Zip"});
    EXPECT_EQ(labels({"b.HEIF"}, WheelKind::Convert), Labels{});
    // With a native picture the list is mixed, so only "Zip" remains.
    EXPECT_EQ(labels({"c.jpg", "d.hif"}, WheelKind::Tools), Labels{"Zip"});

    // Allowing only the "HEIC" tag makes the .heic file a picture with the full single-picture
    // tools, while .avif, whose tag is still missing, stays a plain file.
    platform.decodable = {"HEIC"};
    EXPECT_EQ(labels({"e.heic"}, WheelKind::Tools), PICTURE_TOOLS_ONE);
    EXPECT_EQ(labels({"f.avif"}, WheelKind::Tools), Labels{"Zip"});
}

// The platform is asked once per system-format path, in path order, with that path's tag: ".HEIF"
// and ".hif" both ask for "HEIC", ".avif" asks for "AVIF", and the .jpg file causes no query at
// all.
TEST_F(CardsTest, AsksThePlatformWithTheTagOfEachSystemPicture) {
    cards_for(make({"a.HEIF", "b.jpg", "c.avif", "d.hif"}), WheelKind::Tools, platform);
    EXPECT_EQ(platform.decode_checks, (std::vector<std::string>{"HEIC", "AVIF", "HEIC"}));
}

// The whole cards, with their actions and rings, for the wheels that carry options.
TEST_F(CardsTest, VideoToolsCarryTheirActionsAndRings) {
    // Whole cards hold a label, the action with its starting values, and an optional CustomTool
    // ring. Equality checks all three, so changing a default such as UnderMb{25}, Split{2} or
    // Shrink{720} fails here. The .mkv and .webm files count as videos.
    const std::vector<Card> expected = {
        {"Fit size", Action::Video{VideoOp::UnderMb{25}}, CustomTool::VideoCompress},
        {"Trim", Action::Custom{CustomTool::Trim}, std::nullopt},
        {"Split", Action::Video{VideoOp::Split{2}}, CustomTool::VideoSplit},
        {"Mute", Action::Video{VideoOp::Mute{}}, std::nullopt},
        {"Join", Action::VideoJoin{}, std::nullopt},
        {"Frames", Action::Video{VideoOp::Frames{}}, std::nullopt},
        {"720p", Action::Video{VideoOp::Shrink{720}}, std::nullopt},
        {"Zip", Action::Zip{}, std::nullopt},
    };
    EXPECT_EQ(cards_for(make({"a.mkv", "b.webm"}), WheelKind::Tools, platform), expected);
}

TEST_F(CardsTest, PdfToolsCarryTheirActionsAndRings) {
    const std::vector<Card> expected = {
        {"Compress", Action::PdfCompress{PdfCompressMode::Lossless{}}, CustomTool::PdfCompress},
        {"Rotate", Action::PdfRotate{90}, CustomTool::PdfRotate},
        {"Split", Action::PdfSplit{SplitMode::EveryPage}, CustomTool::PdfSplit},
        {"Merge", Action::PdfMerge{}, std::nullopt},
        {"No metadata", Action::RemoveMetadata{}, std::nullopt},
        {"Zip", Action::Zip{}, std::nullopt},
    };
    EXPECT_EQ(cards_for(make({"a.pdf", "b.pdf"}), WheelKind::Tools, platform), expected);
}

// ".bmp" and ".ico" count as pictures; two of them bring "One PDF" in between "Copy text" and
// "Zip".
TEST_F(CardsTest, PictureToolsCarryTheirActionsAndRings) {
    const std::vector<Card> expected = {
        {"Compress", Action::Compress{CompressTarget::Quality{70}}, CustomTool::Compress},
        {"Resize", Action::Resize{ResizeMode::Percent{50}}, CustomTool::Resize},
        {"Crop", Action::Crop{1, 1}, CustomTool::Crop},
        {"Rotate", Action::Rotate{RotateMode::Right{}}, CustomTool::Rotate},
        {"No metadata", Action::RemoveMetadata{}, std::nullopt},
        {"Copy text", Action::CopyText{}, std::nullopt},
        {"One PDF", Action::CombinePdf{}, std::nullopt},
        {"Zip", Action::Zip{}, std::nullopt},
    };
    EXPECT_EQ(cards_for(make({"a.bmp", "b.ico"}), WheelKind::Tools, platform), expected);
}

// A PDF with a WebP picture shares only "Merge" and "Zip". A lone WAV gets "Trim" as a Custom
// action with no ring. A .tar file gets "Extract" alone, with no "Zip".
TEST_F(CardsTest, MixedToolsAndExtractCarryTheirActions) {
    EXPECT_EQ(cards_for(make({"a.pdf", "b.webp"}), WheelKind::Tools, platform),
              (std::vector<Card>{{"Merge", Action::PdfMerge{}, std::nullopt},
                                 {"Zip", Action::Zip{}, std::nullopt}}));
    EXPECT_EQ(cards_for(make({"a.wav"}), WheelKind::Tools, platform),
              (std::vector<Card>{{"Trim", Action::Custom{CustomTool::Trim}, std::nullopt},
                                 {"Zip", Action::Zip{}, std::nullopt}}));
    EXPECT_EQ(cards_for(make({"a.tar"}), WheelKind::Tools, platform),
              (std::vector<Card>{{"Extract", Action::Extract{}, std::nullopt}}));
}

// Convert cards never carry a ring; the .avi video keeps "MP4" first because no path is MP4
// already.
TEST_F(CardsTest, ConvertCardsCarryTheirActionsAndNoRings) {
    EXPECT_EQ(cards_for(make({"a.avi"}), WheelKind::Convert, platform),
              (std::vector<Card>{
                  {"MP4", Action::Video{VideoOp::ToMp4{}}, std::nullopt},
                  {"GIF", Action::Video{VideoOp::Gif{}}, std::nullopt},
                  {"MP3", Action::Audio{AudioFormat::Mp3}, std::nullopt},
                  {"M4A", Action::Audio{AudioFormat::M4a}, std::nullopt},
                  {"WAV", Action::Audio{AudioFormat::Wav}, std::nullopt},
              }));
    EXPECT_EQ(cards_for(make({"a.pdf"}), WheelKind::Convert, platform),
              (std::vector<Card>{
                  {"PNG", Action::PdfToImages{ImageFormat::Png}, std::nullopt},
                  {"JPG", Action::PdfToImages{ImageFormat::Jpeg}, std::nullopt},
                  {"TXT", Action::PdfToText{}, std::nullopt},
              }));
    // Builds the picture targets from display_name of each format, so these labels follow
    // display_name. A HEIC with a GIF share no format, so all eight stay, GIF included.
    std::vector<Card> pictures;
    for (auto f : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP, ImageFormat::Pdf,
                   ImageFormat::Ico, ImageFormat::Bmp, ImageFormat::Tiff, ImageFormat::Gif}) {
        pictures.push_back({display_name(f), Action::Convert{f}, std::nullopt});
    }
    EXPECT_EQ(cards_for(make({"a.heic", "b.gif"}), WheelKind::Convert, platform), pictures);
}

// The file actions in wheel order, whatever the one text file is.
TEST_F(CardsTest, ActionCardsAreTheFileActionsWithoutRings) {
    EXPECT_EQ(cards_for(make({"a.txt"}), WheelKind::Actions, platform),
              (std::vector<Card>{
                  {"Copy", Action::File{FileAction::CopyFiles}, std::nullopt},
                  {"Copy path", Action::File{FileAction::CopyPath}, std::nullopt},
                  {"Terminal", Action::File{FileAction::Terminal}, std::nullopt},
                  {"Move to", Action::File{FileAction::MoveTo}, std::nullopt},
                  {"Copy to", Action::File{FileAction::CopyTo}, std::nullopt},
                  {"Show", Action::File{FileAction::ShowInFolder}, std::nullopt},
              }));
}

// Links are followed: a link is what it points at. Skipped where the system makes no links
// (Wine's CreateSymbolicLinkW does nothing).
TEST_F(CardsTest, LinksCountAsWhatTheyPointAt) {
    // Builds a link to a folder named like a picture, a link to a real .zip file, and a link whose
    // target "nowhere.zip" is never made.
    const fs::path album = dir.mkdir("album");
    const fs::path real_zip = dir.write("real.zip", "x");
    // Each creation gets its own error_code, so any one failing leads to the skip below.
    std::error_code ec1, ec2, ec3;
    fs::create_directory_symlink(album, dir / "photos.jpg", ec1);
    fs::create_symlink(real_zip, dir / "link.zip", ec2);
    fs::create_symlink(dir / "nowhere.zip", dir / "dangling.zip", ec3);
    std::error_code probe;
    // Also skips when creation reports success yet the link is not seen as a link, or the folder
    // link does not resolve to a folder.
    if (ec1 || ec2 || ec3 || !fs::is_symlink(dir / "link.zip", probe) ||
        !fs::is_directory(dir / "photos.jpg", probe)) {
        GTEST_SKIP() << "this system makes no symbolic links";
    }
    const std::vector<fs::path> folder_link = {dir / "photos.jpg"};
    // The link named "photos.jpg" counts as the folder it points at: one card on Tools, as any
    // folder gets, and none on Convert.
    EXPECT_EQ(cards_for(folder_link, WheelKind::Tools, platform).size(), 1u);
    EXPECT_TRUE(cards_for(folder_link, WheelKind::Convert, platform).empty());

    // A link to a regular .zip file counts as an archive, just like the file it points at.
    const std::vector<fs::path> archive_link = {dir / "link.zip", real_zip};
    EXPECT_TRUE(all_archives(archive_link));
    // The dangling link resolves to nothing, so it is no regular file and no archive.
    const std::vector<fs::path> dangling = {dir / "dangling.zip"};
    EXPECT_FALSE(all_archives(dangling));
}

// Accepts .zip, .tar.gz, .tgz, .tar and .gz in any case, but a single .7z, a folder named like a
// .zip, or a missing path makes the whole list fail.
TEST_F(CardsTest, AllArchivesNeedsRegularFilesWithArchiveNames) {
    EXPECT_TRUE(all_archives(make({"a.zip", "B.TAR.GZ", "c.tgz", "d.tar", "e.gz"})));
    EXPECT_FALSE(all_archives(make({"a.zip", "b.7z"})));
    EXPECT_FALSE(all_archives(make({"a.zip", "f.zip/"})));
    EXPECT_FALSE(all_archives(make({"~missing.zip"})));
}

// audio_targets works on names alone: it drops the format every path already has, and any mix, or
// any other format, keeps all three targets.
TEST(AudioTargets, LeavesOutTheFormatEveryPathAlreadyHas) {
    // Names only: these paths need not exist.
    auto targets = [](std::vector<std::string> names) {
        std::vector<fs::path> paths;
        for (const auto& n : names) paths.push_back(tamrik::testing::u8path(n));
        return labels_of(audio_targets(paths));
    };
    EXPECT_EQ(targets({"a.MP3"}), (Labels{"M4A", "WAV"}));
    // Both names end in M4A, in different case, so M4A is the one dropped.
    EXPECT_EQ(targets({"a.m4a", "песня.M4A"}), (Labels{"MP3", "WAV"}));
    EXPECT_EQ(targets({"a.Wav"}), (Labels{"MP3", "M4A"}));
    EXPECT_EQ(targets({"a.wav", "b.mp3"}), (Labels{"MP3", "M4A", "WAV"}));
    EXPECT_EQ(targets({"a.flac"}), (Labels{"MP3", "M4A", "WAV"}));
}
