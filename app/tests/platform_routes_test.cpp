// The core's operations that Windows serves, run through the real WindowsPlatform with the
// tests' own Windows Runtime classes behind the factory lookup: each route from the plan to the
// file beside the input.
#include <gtest/gtest.h>

#include <fstream>

#include "fake_media.hpp"
#include "fake_ocr.hpp"
#include "fake_pdf.hpp"
#include "services/windows_platform.hpp"
#include "tamrik/core/batch.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using namespace fakes;

// Reads in binary mode, so the CRLF the text route writes stays as written.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the storage file and its content properties are common. Each test registers the other
// classes its route needs.
class PlatformRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = new StorageFiles;
        runtime.add(L"Windows.Storage.StorageFile", files);
        content = ComPtr<ContentProperties>::adopt(new ContentProperties);
        files->properties = ComPtr<IStorageItemContentProperties>::adopt(
            hand_out(static_cast<IStorageItemContentProperties*>(content.get())));
    }

    // The files of the folder besides `input`.
    std::vector<std::filesystem::path> written_beside(const std::filesystem::path& input) {
        // Walks subfolders too, so pictures written into a new folder are found, and the input
        // itself is skipped.
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.path() != input && e.is_regular_file()) out.push_back(e.path());
        return out;
    }

    Runtime runtime;
    StorageFiles* files = nullptr;
    ComPtr<ContentProperties> content;
    Log log;
    testing::TempDir dir;
};

TEST_F(PlatformRoutesTest, MutingAVideoWritesTheMp4WindowsEncodedBesideIt) {
    // The profile says 1280×720 at 30/1 with sound, and 100,000,000 ticks make the probe see a
    // 10-second video.
    auto* profiles = new Profiles(log);
    profiles->file = {1280, 720, 30, 1, true};
    runtime.add(L"Windows.Media.MediaProperties.MediaEncodingProfile",
                static_cast<IMediaEncodingProfileStatics*>(profiles));
    runtime.add(L"Windows.Media.Editing.MediaClip", new Clips(log));
    Transcoding transcoding;
    runtime.add(L"Windows.Media.Transcoding.MediaTranscoder", new ActivationFactory([&] {
                    return static_cast<IMediaTranscoder*>(new Transcoder(transcoding));
                }));
    content->video = 100'000'000;
    auto input = dir.write("holiday.mp4", std::string(4000, 'v'));

    // run_batch drives the core's mute action through windows_platform(), which reaches the
    // classes registered above.
    auto results =
        run_batch(tamrik::Action::Video{VideoMute{}}, std::span(&input, 1), windows_platform());
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].outcome) << results[0].outcome.error().display_text();
    const std::filesystem::path output = *results[0].outcome;
    EXPECT_EQ(output.parent_path(), input.parent_path());
    EXPECT_EQ(output.extension(), ".mp4");
    // The fake transcoder writes this text into its target, so the output file is the one the
    // transcoder produced.
    EXPECT_EQ(contents(output), "encoded by Windows");
    EXPECT_EQ(transcoding.targets.size(), 1u);
    EXPECT_NE(std::find(log.begin(), log.end(), "Audio=null"), log.end()) << "muted: no sound";
    const std::vector<std::filesystem::path> only{output};
    // Only the output may be new in the folder.
    EXPECT_EQ(written_beside(input), only);
}

TEST_F(PlatformRoutesTest, PdfPagesBecomePicturesInAFolderBesideThePdf) {
    Drawing drawing;
    runtime.add(L"Windows.Data.Pdf.PdfDocument",
                new Documents({WinSize{60, 80}, WinSize{60, 80}}, drawing));
    runtime.add(L"Windows.Data.Pdf.PdfPageRenderOptions", new ActivationFactory([] {
                    return static_cast<IPdfPageRenderOptions*>(new RenderOptions);
                }));
    runtime.add(L"Windows.Graphics.Imaging.BitmapEncoder", new Encoders);
    Picture blank = Picture::blank(60, 80, ColorType::Rgb8);
    // Two blank 60×80 JPEG pages make a real PDF for the input. The page sizes the renderer sees
    // come from the fake documents registered above.
    std::vector<JpegPage> pages(2, *encode_jpeg_default(blank));
    std::vector<std::uint8_t> pdf;
    build_jpeg_pdf(pages, 1.0f, pdf);
    auto input = dir.write("report.pdf", std::string(pdf.begin(), pdf.end()));

    auto results = run_batch(tamrik::Action::PdfToImages{ImageFormat::Png}, std::span(&input, 1),
                             windows_platform());
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].outcome) << results[0].outcome.error().display_text();
    const auto folder = *results[0].outcome;
    EXPECT_EQ(folder.parent_path(), input.parent_path());
    auto written = written_beside(input);
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written.size(), 2u);
    for (const auto& page : written) {
        EXPECT_EQ(page.parent_path(), folder);
        EXPECT_EQ(page.extension(), ".png");
    }
    // 60 × 150 / 96 = 93.75 rounds to 94 and 80 × 150 / 96 = 125, so this route draws at 150 dpi.
    ASSERT_EQ(drawing.options.size(), 2u);
    EXPECT_EQ(drawing.options[0]->width, 94u) << "60 device-independent pixels at 150 dpi";
    EXPECT_EQ(drawing.options[0]->height, 125u);
}

TEST_F(PlatformRoutesTest, CopyTextWritesTheRecognisedLinesBesideThePicture) {
    Reading reading;
    // The fake engine reads these two lines. The route joins them with CRLF and adds none at the
    // end.
    reading.lines = {ComPtr<IOcrLine>::adopt(new Line(L"Hello")),
                     ComPtr<IOcrLine>::adopt(new Line(L"world"))};
    runtime.add(L"Windows.Media.Ocr.OcrEngine", new Engines(reading));
    runtime.add(L"Windows.Security.Cryptography.CryptographicBuffer", new Buffers);
    runtime.add(L"Windows.Graphics.Imaging.SoftwareBitmap", new Bitmaps);
    Picture shot = Picture::blank(40, 20, ColorType::Rgba8);
    auto input = dir.write("shot.png", std::string());
    {
        auto bytes = encoded(shot, ImageFormat::Png);
        input = dir.write("shot.png", std::string(bytes.begin(), bytes.end()));
    }

    auto results = run_batch(tamrik::Action::CopyText{}, std::span(&input, 1), windows_platform());
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].outcome) << results[0].outcome.error().display_text();
    EXPECT_EQ(results[0].outcome->parent_path(), input.parent_path());
    EXPECT_EQ(contents(*results[0].outcome), "Hello\r\nworld");
    // reading.seen keeps the bitmap handed to the engine, so its width and first byte show how the
    // picture was prepared.
    auto* bitmap = dynamic_cast<Bitmap*>(reading.seen.get());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 80) << "a small picture is enlarged twofold";
    EXPECT_EQ(bitmap->bytes.at(0), 255) << "transparent pixels become white";
}

}  // namespace
}  // namespace tamrik::app
