/*
 * Tests run_one, which applies one action to one input file through a platform and returns the
 * path of the file it wrote or an OpError. Each test writes its inputs into a TempDir and runs
 * actions against a FakePlatform, whose picture and text fields supply what the platform would
 * decode or recognise. The checks cover the written file's name, folder, sniffed format and
 * decoded size. Cases in one loop share an input and a directory, so later names depend on files
 * written by earlier cases. Each test ends by checking that the directory holds exactly the
 * expected files, so failures leave nothing behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ops/codec.hpp"
#include "picture_fixtures.hpp"
#include "tamrik/core/ops.hpp"
#include "tamrik/core/os.hpp"
#include "tamrik/core/workers.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::testing;
namespace fs = std::filesystem;

namespace {

// Collects the UTF-8 names of the folder's direct entries, so a set comparison catches any extra
// file, leftover temporary files included.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(utf8(e.path().filename()));
    return names;
}

// A PDF is recognised here by its first eight bytes being exactly "%PDF-1.4", before codec::sniff
// is asked; shorter input or any other header falls through to sniff.
std::optional<ImageFormat> format_of(const Bytes& b) {
    if (b.size() >= 8 && std::string(b.begin(), b.begin() + 8) == "%PDF-1.4") return ImageFormat::Pdf;
    return codec::sniff(b);
}

using A = Action;

}  // namespace

// All cases run in order against one input and one folder, so a name that already exists gets "
// (2)": converting to PNG would write "Foto ß.png", which is the input itself, and Crop{1, 1}
// follows Fit{0, 0}, which already wrote "-1x1.png".
TEST(RunOne, PictureOperationsWriteTheRightFileBesideTheInput) {
    // One action, with the name, sniffed format and decoded size expected of the file it writes.
    struct Case {
        Action action;
        const char* name;  // of the new file
        ImageFormat format;
        std::uint32_t w, h;  // 0: not checked
    };
    using R = ResizeMode;
    using T = RotateMode;
    // The expectations show the clamping: quality 0 and 255 become q1 and q100, percent 0 and 5000
    // become 1 and 1000 (60 x 40 to 600 x 400), Fit{0, 0} gives 1 x 1, and a width of 99999 is
    // named 30000. LongEdge{4000} keeps 60 x 40. Fit{100, 100} keeps the aspect ratio: 40 * 100 /
    // 60 = 66.7, so 67. Crop{16, 9} of a 60-wide picture gives 33.75, so 33 rows. Region values
    // are millionths of the sides: 0.25 to 0.75 of 60 is 30.
    const Case cases[] = {
        {A::Convert{ImageFormat::Jpeg}, "Foto ß.jpg", ImageFormat::Jpeg, 60, 40},
        {A::Convert{ImageFormat::Png}, "Foto ß (2).png", ImageFormat::Png, 60, 40},
        {A::Convert{ImageFormat::WebP}, "Foto ß.webp", ImageFormat::WebP, 60, 40},
        {A::Convert{ImageFormat::Bmp}, "Foto ß.bmp", ImageFormat::Bmp, 60, 40},
        {A::Convert{ImageFormat::Tiff}, "Foto ß.tiff", ImageFormat::Tiff, 60, 40},
        {A::Convert{ImageFormat::Gif}, "Foto ß.gif", ImageFormat::Gif, 60, 40},
        {A::Convert{ImageFormat::Ico}, "Foto ß.ico", ImageFormat::Ico, 60, 40},
        {A::Convert{ImageFormat::Pdf}, "Foto ß.pdf", ImageFormat::Pdf, 0, 0},
        {A::Compress{CompressTarget::Quality{0}}, "Foto ß-q1.jpg", ImageFormat::Jpeg, 60, 40},
        {A::Compress{CompressTarget::Quality{255}}, "Foto ß-q100.jpg", ImageFormat::Jpeg, 60, 40},
        {A::Compress{CompressTarget::Quality{70}}, "Foto ß-q70.jpg", ImageFormat::Jpeg, 60, 40},
        {A::Compress{CompressTarget::UnderKb{2048}}, "Foto ß-2mb.jpg", ImageFormat::Jpeg, 60, 40},
        {A::Compress{CompressTarget::UnderKb{1024}}, "Foto ß-1mb.jpg", ImageFormat::Jpeg, 60, 40},
        {A::Compress{CompressTarget::UnderKb{1500}}, "Foto ß-1500kb.jpg", ImageFormat::Jpeg, 60, 40},
        {A::Compress{CompressTarget::UnderKb{512}}, "Foto ß-512kb.jpg", ImageFormat::Jpeg, 60, 40},
        {A::Resize{R::Percent{50}}, "Foto ß-half.png", ImageFormat::Png, 30, 20},
        {A::Resize{R::Percent{0}}, "Foto ß-1pc.png", ImageFormat::Png, 1, 1},
        {A::Resize{R::Percent{5000}}, "Foto ß-1000pc.png", ImageFormat::Png, 600, 400},
        {A::Resize{R::LongEdge{4000}}, "Foto ß-4000px.png", ImageFormat::Png, 60, 40},
        {A::Resize{R::LongEdge{30}}, "Foto ß-30px.png", ImageFormat::Png, 30, 20},
        {A::Resize{R::Fit{0, 0}}, "Foto ß-1x1.png", ImageFormat::Png, 1, 1},
        {A::Resize{R::Fit{100, 100}}, "Foto ß-100x100.png", ImageFormat::Png, 100, 67},
        {A::Resize{R::Fit{99999, 10}}, "Foto ß-30000x10.png", ImageFormat::Png, 15, 10},
        {A::Resize{R::Exact{7, 9}}, "Foto ß-7x9.png", ImageFormat::Png, 7, 9},
        {A::Crop{1, 1}, "Foto ß-1x1 (2).png", ImageFormat::Png, 40, 40},
        {A::Crop{0, 0}, "Foto ß-0x0.png", ImageFormat::Png, 40, 40},
        {A::Crop{16, 9}, "Foto ß-16x9.png", ImageFormat::Png, 60, 33},
        {A::Rotate{T::Right{}}, "Foto ß-rotated.png", ImageFormat::Png, 40, 60},
        {A::Rotate{T::Left{}}, "Foto ß-rotated-left.png", ImageFormat::Png, 40, 60},
        {A::Rotate{T::Half{}}, "Foto ß-rotated-180.png", ImageFormat::Png, 60, 40},
        {A::Rotate{T::Mirror{}}, "Foto ß-mirrored.png", ImageFormat::Png, 60, 40},
        {A::Rotate{T::Flip{}}, "Foto ß-flipped.png", ImageFormat::Png, 60, 40},
        {A::Rotate{T::Tenths{15}}, "Foto ß-rotated-1.5.png", ImageFormat::Png, 61, 42},
        {A::Rotate{T::Tenths{-900}}, "Foto ß-rotated-left-90.png", ImageFormat::Png, 40, 60},
        {A::Rotate{T::Tenths{0}}, "Foto ß-rotated-0.png", ImageFormat::Png, 60, 40},
        {A::Rotate{T::Tenths{-1234}}, "Foto ß-rotated-left-123.4.png", ImageFormat::Png, 0, 0},
        {A::Rotate{T::Fill{900}}, "Foto ß-straightened.png", ImageFormat::Png, 40, 60},
        {A::Rotate{T::Fill{-50}}, "Foto ß-straightened (2).png", ImageFormat::Png, 51, 33},
        {A::CropRegion{Region{250000, 0, 750000, 500000}}, "Foto ß-cropped.png", ImageFormat::Png, 30, 20},
        {A::CropRegion{Region{900000, 900000, 100000, 100000}}, "Foto ß-cropped (2).png", ImageFormat::Png, 1, 1},
        {A::RemoveMetadata{}, "Foto ß-clean.png", ImageFormat::Png, 60, 40},
        {A::CombinePdf{}, "Foto ß (2).pdf", ImageFormat::Pdf, 0, 0},
    };
    TempDir dir;
    // A 60 x 40 RGB gradient; its PNG bytes are kept so that every case can check the input is
    // unchanged.
    const Bytes original = encoded(gradient(60, 40, ColorType::Rgb8), ImageFormat::Png);
    // The ß checks that a non-ASCII name survives the round trip through paths and utf8.
    const fs::path input = dir.write("Foto ß.png", as_text(original));
    FakePlatform platform;
    std::set<std::string> expected_names{"Foto ß.png"};
    for (const auto& c : cases) {
        SCOPED_TRACE(log_form(c.action));
        auto r = run_one(c.action, input, platform);
        ASSERT_TRUE(r) << r.error().display_text();
        EXPECT_EQ(utf8(r->filename()), c.name);
        EXPECT_EQ(r->parent_path(), input.parent_path());
        expected_names.insert(c.name);
        const Bytes written = file_bytes(*r);
        EXPECT_EQ(format_of(written), c.format);
        // A width of 0 (the PDFs and the 123.4-degree turn) skips the size check, and GIF and ICO
        // outputs are never loaded back; only their format is checked.
        if (c.w != 0 && c.format != ImageFormat::Gif && c.format != ImageFormat::Ico) {
            auto back = load_picture(*r, picture_kind(*r), platform);
            ASSERT_TRUE(back) << back.error().display_text();
            EXPECT_EQ(back->width, c.w);
            EXPECT_EQ(back->height, c.h);
        }
        EXPECT_EQ(file_bytes(input), original);  // the input never changes
    }
    // The expected set grew by one name for each case, so any extra or missing file fails here.
    EXPECT_EQ(names_in(dir.path()), expected_names);  // and no temporary file is left
}

TEST(RunOne, CompressionWritesTheQualityItFound) {
    TempDir dir;
    const Picture p = gradient(64, 64, ColorType::Rgb8);
    const fs::path input = dir.write("c.bmp", as_text(encoded(p, ImageFormat::Bmp)));
    FakePlatform platform;
    auto q = run_one(A::Compress{CompressTarget::Quality{70}}, input, platform);
    ASSERT_TRUE(q);
    // The output must equal the fixture's own quality-70 JPEG byte for byte.
    EXPECT_EQ(file_bytes(*q), encoded(p, ImageFormat::Jpeg, 70));
    // A budget that only quality 35..92 meets writes the file that was measured.
    const std::size_t at50 = encoded(p, ImageFormat::Jpeg, 50).size();
    // The quality-50 size rounded up to whole KiB; for example, 3000 bytes gives (3000 + 1023) /
    // 1024 = 3, a budget of 3072 bytes.
    const std::uint32_t kb = static_cast<std::uint32_t>((at50 + 1023) / 1024);
    auto under = run_one(A::Compress{CompressTarget::UnderKb{kb}}, input, platform);
    ASSERT_TRUE(under) << under.error().display_text();
    EXPECT_LE(file_bytes(*under).size(), std::size_t{kb} * 1024);
    // A budget of 0 KiB cannot be met, so this fails with a Write error and writes nothing; the
    // name check below confirms that.
    auto none = run_one(A::Compress{CompressTarget::UnderKb{0}}, input, platform);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), OpError(OpError::Write{"couldn't make it that small"}));
    // The budgeted file's name depends on what the search chose, so it is taken from the result.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"c.bmp", "c-q70.jpg", utf8(under->filename())}));
}

// The output format follows the input's name, not its content; pictures the platform decodes, here
// HEIC, go out as JPEG unless the action converts.
TEST(RunOne, OutputFormatFollowsTheNameAndThePlatformsPicturesBecomeJpeg) {
    TempDir dir;
    FakePlatform platform;
    // A PNG named .jpg is read as PNG, and its edits are written as the name says.
    const fs::path png_as_jpg = dir.write("photo.jpg", as_text(encoded(gradient(8, 6, ColorType::Rgba8), ImageFormat::Png)));
    auto mirrored = run_one(A::Rotate{RotateMode::Mirror{}}, png_as_jpg, platform);
    ASSERT_TRUE(mirrored) << mirrored.error().display_text();
    EXPECT_EQ(utf8(mirrored->filename()), "photo-mirrored.jpg");
    EXPECT_EQ(format_of(file_bytes(*mirrored)), ImageFormat::Jpeg);
    // HEIC comes from the platform and goes out as JPEG.
    const fs::path heic = dir.write("IMG_7.HEIC", "bytes the core never reads");
    // A 4 x 3 picture turned right must read back as 3 x 4.
    platform.picture = solid_picture(4, 3);
    auto turned = run_one(A::Rotate{RotateMode::Right{}}, heic, platform);
    ASSERT_TRUE(turned) << turned.error().display_text();
    EXPECT_EQ(utf8(turned->filename()), "IMG_7-rotated.jpg");
    auto back = load_picture(*turned, picture_kind(*turned), platform);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 4u);
    // Convert still writes its target.
    auto png = run_one(A::Convert{ImageFormat::Png}, heic, platform);
    ASSERT_TRUE(png);
    EXPECT_EQ(utf8(png->filename()), "IMG_7.png");
}

TEST(RunOne, RemoveMetadataTellsPdfsByTheirExtension) {
    TempDir dir;
    FakePlatform platform;
    // Only the last extension counts, so this is a picture, and "-clean" goes before ".png".
    const fs::path picture = dir.write("report.pdf.png", as_text(encoded(gradient(5, 5, ColorType::Rgb8), ImageFormat::Png)));
    auto clean = run_one(A::RemoveMetadata{}, picture, platform);
    ASSERT_TRUE(clean) << clean.error().display_text();
    EXPECT_EQ(utf8(clean->filename()), "report.pdf-clean.png");
    // A name ending in .PDF goes to the PDF operations instead (see the routing tests).
}

TEST(RunOne, FailuresLeaveNothingBeside) {
    TempDir dir;
    FakePlatform platform;
    const fs::path notes = dir.write("notes.txt", "hello");
    // A valid PNG signature followed by junk, so decoding fails with a Read error rather than an
    // Unsupported one.
    const fs::path broken = dir.write("broken.png", "\x89PNG\r\n\x1a\n garbage");
    struct Case {
        Action action;
        fs::path input;
        OpError error;
    };
    // The unsupported kind is named by the input's extension in capitals, "TXT".
    const Case cases[] = {
        {A::Convert{ImageFormat::Png}, notes, OpError::Unsupported{"TXT"}},
        {A::VideoJoin{}, notes, OpError::Notice{"Drop two or more videos to join them"}},
        {A::File{FileAction::CopyPath}, notes, OpError::Unsupported{"File actions"}},
        {A::Custom{CustomTool::Crop}, notes, OpError::Unsupported{"Custom settings"}},
        {A::CombinePdf{}, notes, OpError::Unsupported{"TXT"}},
    };
    for (const auto& c : cases) {
        auto r = run_one(c.action, c.input, platform);
        ASSERT_FALSE(r) << log_form(c.action);
        EXPECT_EQ(r.error(), c.error) << log_form(c.action);
    }
    auto damaged = run_one(A::Rotate{RotateMode::Left{}}, broken, platform);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().is<OpError::Read>());
    // None of the failed runs left a file.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"notes.txt", "broken.png"}));
}

// A band of the workers that runs out of memory ends the operation in the system's words, as an
// encoder that runs out does, and leaves nothing beside: a band of an edit (a resize, a turn by
// tenths), of the encoder, or of the first touch of a large picture's memory while it is read.
TEST(RunOne, MemoryRunningOutInABandEndsTheOperationInTheSystemsWords) {
    TempDir dir;
    FakePlatform platform;
    const fs::path small =
        dir.write("small.png", as_text(encoded(gradient(600, 400, ColorType::Rgb8), ImageFormat::Png)));
    // Large enough (18 MB) that its memory is committed ahead of its rows by the workers; their
    // band running out only leaves that to the decoder, and the bands of the encoding fail.
    const fs::path large =
        dir.write("large.png", as_text(encoded(gradient(3000, 2000, ColorType::Rgb8), ImageFormat::Png)));
    // The system's own text for memory exhaustion; every case, the read of the large file
    // included, expects it as a Write error.
    const std::string words = os::error_text(os::memory_exhausted());
    struct Case {
        const char* name;
        Action action;
        fs::path input;
        OpError error;
    };
    const Case cases[] = {
        {"resize", A::Resize{ResizeMode::Percent{50}}, small, OpError::Write{words}},
        {"turn", A::Rotate{RotateMode::Tenths{15}}, small, OpError::Write{words}},
        {"encode", A::Convert{ImageFormat::Png}, small, OpError::Write{words}},
        {"read", A::Convert{ImageFormat::Png}, large, OpError::Write{words}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop so that each case gets its own, lasting only for that run.
        const BandsOutOfMemory out_of_memory(1);
        OpResult<fs::path> r;
        // The failure must come back as an error value, not as an exception.
        EXPECT_NO_THROW(r = run_one(c.action, c.input, platform));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << r.error().display_text();
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"small.png", "large.png"}));
}

TEST(RunOne, CopyTextSavesTrimmedTextWithCrLfLineEnds) {
    TempDir dir;
    const Picture p = gradient(6, 4, ColorType::Rgb16);
    const fs::path input = dir.write("scan.tiff", as_text(encoded(p, ImageFormat::Tiff)));
    FakePlatform platform;
    // The leading ideographic space, spaces and newline and the trailing no-break space, tab and
    // newline are all trimmed, and the inner LF and CRLF both become CRLF.
    platform.text = std::string("\u3000 \n line one\nline two\r\nthree\xC2\xA0\t\n");
    auto r = run_one(A::CopyText{}, input, platform);
    ASSERT_TRUE(r) << r.error().display_text();
    EXPECT_EQ(utf8(r->filename()), "scan-text.txt");
    EXPECT_EQ(as_text(file_bytes(*r)), "line one\r\nline two\r\nthree");
    // Exactly one recognition request was made, with the 16-bit picture's pixels converted to
    // 8-bit RGBA.
    ASSERT_EQ(platform.recognised.size(), 1u);
    EXPECT_EQ(platform.recognised[0].pixels, to_rgba8(p).samples);

    // Text of whitespace alone counts as no text and gives a Notice, not a file.
    platform.text = std::string(" \r\n\t \n ");
    auto empty = run_one(A::CopyText{}, input, platform);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), OpError(OpError::Notice{"No text found in this picture"}));
    // A failure from the platform passes its message through as a Notice.
    platform.text = std::unexpected(std::string("Text recognition isn't available"));
    auto failed = run_one(A::CopyText{}, input, platform);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), OpError(OpError::Notice{"Text recognition isn't available"}));
    // Only the first, successful run wrote a file.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"scan.tiff", "scan-text.txt"}));
}
