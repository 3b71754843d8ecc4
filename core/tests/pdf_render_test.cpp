// The PDF operations that go through the platform's renderer: pages saved as pictures, and pages
// redrawn as JPEGs. The fake platform renders pictures of known colours.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "pdf_fixtures.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/ops.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::names_in;
using testing::read_file;
using testing::simple_pdf;
using testing::solid_picture;
using Input = testing::UnchangedInput;
using Texts = std::vector<std::string>;

// Page i of a rendering: a colour of its own, so that order and content can be told apart.
RgbaPicture numbered_page(std::uint32_t i, std::uint32_t width = 6, std::uint32_t height = 4,
                          std::uint8_t alpha = 255) {
    // Red rises by 20 and blue falls by 15 per page while green stays 120: page 2 is (50, 120,
    // 210, alpha), and page 11, the highest used here, is (230, 120, 75, alpha), so every channel
    // stays within a byte.
    return solid_picture(width, height,
                         {static_cast<std::uint8_t>(10 + 20 * i), 120,
                          static_cast<std::uint8_t>(240 - 15 * i), alpha});
}

// A page with detail, which every JPEG quality encodes differently.
RgbaPicture detailed_page(std::uint32_t size, std::uint32_t seed) {
    // The page starts solid and then every byte is overwritten.
    RgbaPicture page = solid_picture(size, size);
    for (std::size_t i = 0; i < page.pixels.size(); ++i) {
        // Every fourth byte is alpha and stays opaque; the colour bytes follow (i + seed) * 7919 %
        // 251, so they range over 0..250 and a different seed shifts the whole pattern. With seed
        // 0, byte 0 is 0 and byte 1 is 138.
        page.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i + seed) * 7919 % 251);
    }
    return page;
}

std::vector<RgbaPicture> numbered_pages(std::uint32_t n) {
    std::vector<RgbaPicture> pages;
    for (std::uint32_t i = 0; i < n; ++i) pages.push_back(numbered_page(i));
    return pages;
}

// Every name under the folder, at any depth, that the saving procedure uses while it writes.
Texts temporaries_under(const fs::path& folder) {
    // The walk is recursive, so temporaries left inside a pages folder are found too.
    Texts found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = testing::utf8(entry.path().filename());
        // rfind from position 0 matches only names that begin with ".tamrik-".
        if (name.rfind(".tamrik-", 0) == 0) found.push_back(name);
    }
    return found;
}

Picture read_picture(const fs::path& path) {
    // Each read uses a fresh fake platform, and the picture kind is taken from the path, so the
    // saved file is decoded the way its own name says.
    FakePlatform platform;
    auto picture = load_picture(path, picture_kind(path), platform);
    EXPECT_TRUE(picture.has_value()) << testing::utf8(path);
    // A failed load is recorded as a non-fatal failure and yields an empty picture, so the
    // caller's size checks then fail with the file's name.
    return picture ? to_rgba8(*picture) : Picture{};
}

// The average of each channel, which is the colour itself for a solid JPEG give or take a step.
std::array<int, 4> average(const Picture& rgba) {
    std::array<std::uint64_t, 4> sum{};
    // Samples are interleaved RGBA, so i % 4 selects the channel.
    for (std::size_t i = 0; i < rgba.samples.size(); ++i) sum[i % 4] += rgba.samples[i];
    // At least 1, so an empty picture gives zeros instead of dividing by zero; the integer
    // division truncates each average.
    const std::uint64_t n = std::max<std::uint64_t>(1, rgba.samples.size() / 4);
    return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n)};
}

void expect_colour_near(const Picture& rgba, const RgbaPicture& page) {
    const auto got = average(rgba);
    // Only the colour channels are compared, against the expected page's first pixel, with a
    // tolerance of 3 for JPEG rounding; alpha is ignored.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], page.pixels[c], 3) << "channel " << c;
}

std::vector<float> progress_while(const std::function<void()>& work) {
    std::vector<float> seen;
    // The callback records every report only while the guard is alive, and the guard lives until
    // the function returns, after work has finished.
    auto guard = ProgressGuard::install([&](float x) { seen.push_back(x); });
    work();
    return seen;
}

// Each case renders the whole document in one call and checks the files' names, sizes, pixels and
// the progress reports, with the last page made smaller and translucent so that per-page size and
// alpha handling both show.
TEST(PdfToImages, SavesEachPageAsItArrives) {
    struct Case {
        int pages;
        ImageFormat format;
        std::string result;  // "" for the pages folder
        Texts names;
    };
    Texts twelve;
    // Twelve pages get two-digit numbers such as "page-01", so that the names sort in page order;
    // the three-page case below keeps single digits.
    for (int n = 1; n <= 12; ++n) twelve.push_back(fmt::format("rapor ş-page-{:02}.png", n));
    const std::vector<Case> cases = {
        {1, ImageFormat::Png, "rapor ş.png", {"rapor ş.pdf", "rapor ş.png"}},
        {12, ImageFormat::Png, "rapor ş pages", twelve},
        {3,
         ImageFormat::Jpeg,
         "rapor ş pages",
         {"rapor ş-page-1.jpg", "rapor ş-page-2.jpg", "rapor ş-page-3.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        Input input("rapor ş.pdf", simple_pdf(c.pages));
        FakePlatform platform;
        platform.pdf_pages = numbered_pages(c.pages);
        // Page c.pages - 1 keeps its colour but becomes 5 × 7 with alpha 100; for a single page
        // this is the only page.
        platform.pdf_pages.back() = numbered_page(c.pages - 1, 5, 7, 100);  // translucent
        OpResult<fs::path> out;
        const auto progress = progress_while(
            [&] { out = run_pdf_action(Action::PdfToImages{c.format}, input.path, platform); });
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        EXPECT_EQ(*out, input.dir / c.result);
        // One render request covers all pages, at 150 dpi.
        ASSERT_EQ(platform.renders.size(), 1u);
        EXPECT_EQ(platform.renders[0].dpi, 150.0f);

        // A single page is saved as a file beside the PDF, so the names listed there include the
        // PDF itself; several pages go into the folder that was returned.
        const fs::path folder = c.pages == 1 ? input.dir.path() : *out;
        ASSERT_EQ(names_in(folder), c.names);
        for (int i = 0; i < c.pages; ++i) {
            const RgbaPicture& page = platform.pdf_pages[i];
            const fs::path file = c.pages == 1 ? *out : folder / testing::u8path(c.names[i]);
            const Picture saved = read_picture(file);
            ASSERT_EQ(saved.width, page.width) << c.names[i];
            ASSERT_EQ(saved.height, page.height);
            if (c.format == ImageFormat::Png) {
                // PNG keeps the pixels exactly, alpha included.
                EXPECT_EQ(saved.samples, page.pixels) << c.names[i];
            } else {
                // JPEG has no alpha: the translucent page lies on white
                if (i + 1 < c.pages) expect_colour_near(saved, page);
            }
        }
        std::vector<float> want;
        // One report per saved page: three pages give 1/3, 2/3 and 1.
        for (int i = 1; i <= c.pages; ++i) want.push_back(float(i) / float(c.pages));
        EXPECT_EQ(progress, want);
    }
}

// An existing file or folder with the wanted name makes the result take the next free name with "
// (2)", while the page files inside a new folder keep the plain base name.
TEST(PdfToImages, TakesFreeNames) {
    Input input("report.pdf", simple_pdf(1));
    input.dir.write("report.png", "taken");
    FakePlatform platform;
    platform.pdf_pages = numbered_pages(1);
    auto out = run_pdf_action(Action::PdfToImages{ImageFormat::Png}, input.path, platform);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, input.dir / "report (2).png");

    Input several("report.pdf", simple_pdf(2));
    several.dir.mkdir("report pages");
    platform.pdf_pages = numbered_pages(2);
    out = run_pdf_action(Action::PdfToImages{ImageFormat::Png}, several.path, platform);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, several.dir / "report pages (2)");
    EXPECT_EQ(names_in(*out), (Texts{"report-page-1.png", "report-page-2.png"}));
}

// The sink fails on the third page: a page too wide for WebP (at most 16383 pixels a side), which
// fails while its file is being written, or a damaged page from the renderer. The pages before it
// stay, the file being written goes, and the error is the core's own, not the platform's.
TEST(PdfToImages, ASinkFailureKeepsThePagesSavedBeforeIt) {
    // want takes the input path because a renderer error names the document it came from.
    struct Case {
        std::string name;
        std::function<void(RgbaPicture&)> spoil;
        std::function<OpError(const fs::path&)> want;
    };
    const std::vector<Case> cases = {
        {"too wide", [](RgbaPicture& page) { page = solid_picture(16384, 1); },
         [](const fs::path&) {
             return OpError::Write{"a WebP picture can be at most 16383 pixels per side"};
         }},
        {"damaged", [](RgbaPicture& page) { page.pixels.resize(10); },
         [](const fs::path& input) {
             return OpError::Read{input, "the system's renderer gave a damaged page"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Input input("report.pdf", simple_pdf(5));
        FakePlatform platform;
        platform.pdf_pages = numbered_pages(5);
        // Index 2 is the third page, so two pages are saved before the failure.
        c.spoil(platform.pdf_pages[2]);
        auto out = run_pdf_action(Action::PdfToImages{ImageFormat::WebP}, input.path, platform);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), c.want(input.path));
        EXPECT_EQ(names_in(input.dir.path()), (Texts{"report pages", "report.pdf"}));
        EXPECT_EQ(names_in(input.dir / "report pages"),
                  (Texts{"report-page-1.webp", "report-page-2.webp"}));
        // The partly written third file must not remain under any name.
        EXPECT_EQ(temporaries_under(input.dir.path()), Texts{});
    }
}

TEST(PdfToImages, ARendererFailureLeavesNothing) {
    // With one page the unrenderable page is the only one, and with four it is the last; either
    // way not even the pages folder may remain.
    for (int pages : {1, 4}) {
        SCOPED_TRACE(pages);
        Input input("report.pdf", simple_pdf(pages));
        FakePlatform platform;
        platform.pdf_pages = numbered_pages(pages);
        platform.unrenderable_page = static_cast<std::uint32_t>(pages - 1);
        auto out = run_pdf_action(Action::PdfToImages{ImageFormat::Png}, input.path, platform);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), OpError(OpError::Read{input.path, platform.render_error}));
        EXPECT_EQ(names_in(input.dir.path()), Texts{"report.pdf"});
    }
}

// A document that can't be opened fails with its own text before anything is drawn or made.
TEST(PdfRendering, AnUnreadableDocumentIsNeverRendered) {
    // Each document is tried with both rendering actions: saving pages as pictures and redrawing
    // for compression.
    struct Case {
        std::string name, bytes;
        std::function<OpError(const fs::path&)> want;
    };
    const std::vector<Case> cases = {
        {"damaged.pdf", "%PDF-1.4\nnothing\n",
         [](const fs::path& p) {
             return OpError(OpError::Read{p, "it is damaged or not a PDF"});
         }},
        {"locked.pdf", testing::encrypted_pdf("pw"),
         [](const fs::path&) {
             return OpError(OpError::Unsupported{"Password-protected PDFs like locked.pdf"});
         }},
    };
    for (const auto& c : cases) {
        for (const Action& action :
             {Action(Action::PdfToImages{ImageFormat::Png}),
              Action(Action::PdfCompress{PdfCompressMode::Images{150, 70}})}) {
            SCOPED_TRACE(c.name + " " + log_form(action));
            Input input(c.name, c.bytes);
            FakePlatform platform;
            auto out = run_one(action, input.path, platform);
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error(), c.want(input.path));
            // Opening fails first, so the renderer is never called.
            EXPECT_TRUE(platform.renders.empty());
            EXPECT_EQ(names_in(input.dir.path()), Texts{c.name});
        }
    }
}

// A small document made large by a comment, so that redrawing it makes it smaller.
std::string padded_pdf(int pages, std::size_t size) {
    // The first guess pads by the whole shortfall, but the offset after "startxref" gains digits
    // as the file grows, so the first result can overshoot.
    const std::size_t plain = simple_pdf(pages).size();
    std::size_t comment = size > plain ? size - plain : 0;
    std::string pdf = simple_pdf(pages, "1.4", comment);
    // the offset after "startxref" grows by a digit or two with the comment
    while (pdf.size() > size && comment > 0) {
        // Shrinking the comment by the overshoot is repeated until the document is no longer
        // larger than size; if size is not above the plain size, no comment is added.
        comment -= std::min(comment, pdf.size() - size);
        pdf = simple_pdf(pages, "1.4", comment);
    }
    return pdf;
}

// One page of a redrawn PDF as read back: its MediaBox text, the width and height written in its
// image's dictionary, and the decoded image.
struct RedrawnPage {
    std::string media_box;
    int width = 0, height = 0;
    Picture image;
};

// The output is parsed with QPDF, and each page is expected to draw one image XObject named /Im0.
std::vector<RedrawnPage> redrawn_pages(const fs::path& path) {
    const std::string bytes = read_file(path);
    QPDF pdf;
    pdf.processMemoryFile("redrawn", bytes.data(), bytes.size());
    testing::TempDir scratch;
    std::vector<RedrawnPage> pages;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        RedrawnPage p;
        p.media_box = page.getKey("/MediaBox").unparseResolved();
        QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
        p.width = static_cast<int>(image.getDict().getKey("/Width").getIntValue());
        p.height = static_cast<int>(image.getDict().getKey("/Height").getIntValue());
        // The raw stream bytes are the JPEG as stored, undecoded, so they are written to a scratch
        // file and decoded like any saved picture; the scratch folder lasts until every page has
        // been read.
        auto jpeg = image.getRawStreamData();
        const auto file = scratch.write(
            fmt::format("page{}.jpg", pages.size()),
            std::string_view(reinterpret_cast<const char*>(jpeg->getBuffer()), jpeg->getSize()));
        p.image = read_picture(file);
        pages.push_back(std::move(p));
    }
    return pages;
}

// The redrawn pages must keep the rendered pixel size while the MediaBox is set by the resolution:
// 48 pixels at 144 dpi is 48 / 144 * 72 = 24 points, and at 36 dpi it is 96.
TEST(PdfCompressImages, RedrawsEveryPageAtTheResolution) {
    struct Case {
        std::uint16_t dpi;
        float render_dpi;
        std::string media_box;  // of a 48 × 24 pixel page
    };
    // A request for 10 dpi is rendered at 36 dpi, so it gives the same box as 36.
    const std::vector<Case> cases = {
        {144, 144.0f, "[ 0 0 24.00 12.00 ]"},
        {10, 36.0f, "[ 0 0 96.00 48.00 ]"},
        {36, 36.0f, "[ 0 0 96.00 48.00 ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        // Padding to 200,000 bytes makes the redrawn copy smaller, so it gets written.
        Input input("big ş.pdf", padded_pdf(3, 200'000));
        FakePlatform platform;
        platform.pdf_pages = {numbered_page(0, 48, 24), numbered_page(1, 48, 24),
                              numbered_page(2, 48, 24, 0)};
        OpResult<fs::path> out;
        const auto progress = progress_while([&] {
            out = run_one(Action::PdfCompress{PdfCompressMode::Images{c.dpi, 80}}, input.path,
                          platform);
        });
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        EXPECT_EQ(*out, input.dir / "big ş-compressed.pdf");
        ASSERT_EQ(platform.renders.size(), 1u);
        EXPECT_EQ(platform.renders[0].dpi, c.render_dpi);
        EXPECT_LT(fs::file_size(*out), input.bytes.size());

        const auto pages = redrawn_pages(*out);
        ASSERT_EQ(pages.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pages[i].media_box, c.media_box);
            EXPECT_EQ(pages[i].width, 48);
            EXPECT_EQ(pages[i].height, 24);
        }
        expect_colour_near(pages[0].image, platform.pdf_pages[0]);
        expect_colour_near(pages[1].image, platform.pdf_pages[1]);
        expect_colour_near(pages[2].image, solid_picture(1, 1, {255, 255, 255, 255}));
        // Rendering reports its pages on the first 95% of the scale: for three pages 1/3 * 0.95,
        // 2/3 * 0.95 and 0.95; any later reports are not checked.
        EXPECT_GE(progress.size(), 3u);
        EXPECT_EQ(std::vector<float>(progress.begin(), progress.begin() + 3),
                  (std::vector<float>{1.0f / 3 * 0.95f, 2.0f / 3 * 0.95f, 0.95f}));
    }
}

// The edges are shown from both sides: 0 gives the same bytes as 20, and 255 the same as 95, while
// 21 and 94 differ from their neighbours.
TEST(PdfCompressImages, KeepsTheQualityWithinTwentyToNinetyFive) {
    // The output depends only on the rendered pages and the settings, not on the input.
    const auto redrawn = [](std::uint8_t quality) {
        // 300,000 bytes keeps every redrawn copy smaller than the input, so none is refused.
        Input input("big.pdf", padded_pdf(1, 300'000));
        FakePlatform platform;
        // A detailed page is used because a solid colour might encode identically at neighbouring
        // qualities.
        platform.pdf_pages = {detailed_page(64, 0)};
        auto out = compress_by_redrawing(input.path, 72, quality, platform);
        EXPECT_TRUE(out.has_value()) << out.error().display_text();
        return out ? read_file(*out) : std::string();
    };
    EXPECT_EQ(redrawn(0), redrawn(20));
    EXPECT_NE(redrawn(20), redrawn(21));
    EXPECT_EQ(redrawn(255), redrawn(95));
    EXPECT_NE(redrawn(95), redrawn(94));
}

// The redrawn size is measured first; an input of exactly that size is refused because it would
// not shrink, and one byte more is written with the measured size.
TEST(PdfCompressImages, WritesOnlyWhatIsSmaller) {
    FakePlatform platform;
    platform.pdf_pages = {detailed_page(64, 1), detailed_page(64, 2)};
    std::size_t redrawn_size = 0;
    {
        Input measure("measure.pdf", padded_pdf(2, 100'000));
        auto out = compress_by_redrawing(measure.path, 96, 70, platform);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        redrawn_size = fs::file_size(*out);
    }
    // The same platform and pages are reused, so every redrawing gives the same output size.
    for (const auto& [size, saved] :
         {std::pair{redrawn_size, false}, std::pair{redrawn_size + 1, true}}) {
        SCOPED_TRACE(size);
        Input input("report.pdf", padded_pdf(2, size));
        // padded_pdf can fall short of the size asked for, so the exact size is checked before it
        // is relied on.
        ASSERT_EQ(input.bytes.size(), size);
        auto out = compress_by_redrawing(input.path, 96, 70, platform);
        if (saved) {
            ASSERT_TRUE(out.has_value()) << out.error().display_text();
            EXPECT_EQ(fs::file_size(*out), redrawn_size);
        } else {
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error(), OpError(OpError::Write{"redrawing the pages would make it "
                                                          "bigger, so it was left as it is"}));
            EXPECT_EQ(names_in(input.dir.path()), Texts{"report.pdf"});
        }
    }
}

// A page that can't be encoded (a JPEG side holds at most 65500 pixels), a damaged page and a
// page the renderer can't draw, each the third: rendering stops there and nothing is written.
TEST(PdfCompressImages, AFailureOnTheThirdPageWritesNothing) {
    // Each case spoils only the third page, so the failure comes after two pages have been drawn.
    struct Case {
        std::string name;
        std::function<void(FakePlatform&)> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"too wide", [](FakePlatform& p) { p.pdf_pages[2] = solid_picture(65501, 1); },
         "a JPEG can't hold a picture of 65501 x 1 pixels"},
        {"damaged", [](FakePlatform& p) { p.pdf_pages[2].pixels.pop_back(); },
         "the system's renderer gave a damaged page"},
        {"undrawable", [](FakePlatform& p) { p.unrenderable_page = 2; },
         "Windows couldn't draw this page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Input input("report.pdf", padded_pdf(5, 200'000));
        FakePlatform platform;
        platform.pdf_pages = numbered_pages(5);
        c.spoil(platform);
        std::vector<float> progress = progress_while([&] {
            // A failed ASSERT inside the lambda returns only from the lambda, and the checks that
            // follow still run.
            auto out = compress_by_redrawing(input.path, 150, 70, platform);
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error(), OpError(OpError::Read{input.path, c.message}));
        });
        // At most three reports show that nothing after the failing page was rendered.
        EXPECT_LE(progress.size(), 3u) << "rendering went on after the third page";
        EXPECT_EQ(names_in(input.dir.path()), Texts{"report.pdf"});
    }
}

}  // namespace
}  // namespace tamrik
