/*
 * Tests build_jpeg_pdf, which writes JPEG pages into a PDF 1.4 file byte for byte, and
 * combine_pdf, which gathers pictures into one such file. Helpers make fake pages from arbitrary
 * bytes, render them at a points-per-pixel scale and pull out the page box. The tests use them to
 * check the exact layout, page sizes and object counts, then check that qpdf reads a file of real
 * JPEGs cleanly. The CombinePdf tests cover naming the output beside the first input, failures of
 * one input or of the sink, and the batch path that turns all inputs into one result.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <regex>
#include <set>

#include "picture_fixtures.hpp"
#include "tamrik/core/batch.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::testing;
namespace fs = std::filesystem;

namespace {

// The bytes need not be a real JPEG: the image stream holds them exactly as given, so the default
// eight bytes give /Length 8.
JpegPage fake_page(std::uint32_t w, std::uint32_t h, std::string jpeg = "JPEGDATA") {
    return {Bytes(jpeg.begin(), jpeg.end()), w, h};
}

std::string pdf_of(const std::vector<JpegPage>& pages, float p = 0.75f) {
    Bytes bytes;
    build_jpeg_pdf(pages, p, bytes);
    return as_text(bytes);
}

// When no box is found the EXPECT fails and the result is empty, since m then holds no group to
// return.
std::string media_box(const std::string& pdf) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(pdf, m, std::regex(R"(/MediaBox \[0 0 ([0-9.]+ [0-9.]+)\])")));
    return m.size() > 1 ? m[1].str() : "";
}

}  // namespace

// The header is 15 bytes and object 1 is 49, so object 2 must begin at offset 64; any change in
// spacing shifts every later offset.
TEST(JpegPdf, LaysOutEveryByteAsFixed) {
    const std::string pdf = pdf_of({fake_page(800, 600, "\xFF\xD8JPEG\xFF\xD9")});
    EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_EQ(pdf.substr(15, 49), "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    EXPECT_EQ(pdf.substr(64, 8), "2 0 obj\n");
    EXPECT_NE(pdf.find("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"), std::string::npos);
    EXPECT_NE(pdf.find("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600.00 450.00] /Resources "
                       "<< /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>\nendobj\n"),
              std::string::npos);
    // The content stream scales the image to fill the page, and its text, q 600.00 0 0 450.00 0 0
    // cm /Im0 Do Q, is 36 bytes.
    EXPECT_NE(pdf.find("4 0 obj\n<< /Length 36 >>\nstream\nq 600.00 0 0 450.00 0 0 cm /Im0 Do Q\nendstream\nendobj\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("5 0 obj\n<< /Type /XObject /Subtype /Image /Width 800 /Height 600 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /DCTDecode /Length 8 >>\nstream\n\xFF\xD8JPEG\xFF\xD9\nendstream\nendobj\n"),
              std::string::npos);

    // The cross-reference table: one 20-byte line per object, each the offset of its number line.
    const std::size_t xref = pdf.find("xref\n");
    ASSERT_NE(xref, std::string::npos);
    // The xref keyword and the 0 6 line take 9 bytes and the free entry 20 more, so entry n starts
    // at xref + 29 + 20 * (n - 1).
    EXPECT_EQ(pdf.substr(xref, 29), "xref\n0 6\n0000000000 65535 f \n");
    for (int n = 1; n <= 5; ++n) {
        const std::string line = pdf.substr(xref + 29 + 20 * (n - 1), 20);
        ASSERT_EQ(line.substr(10), " 00000 n \n");
        const std::size_t offset = std::stoul(line.substr(0, 10));
        EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 7), std::to_string(n) + " 0 obj\n");
    }
    // Five 20-byte entries end 100 bytes past those first 29, where the trailer follows; startxref
    // repeats the table's own offset.
    EXPECT_EQ(pdf.substr(xref + 29 + 100),
              "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

// A side past 14400 points is brought down to 14400 and the other side by the same factor: 30000 x
// 0.75 = 22500 becomes 14400, a factor of 0.64, so 100 x 0.75 = 75 becomes 48.00. A side under one
// point, such as 1 x 0.48 or a zero size, becomes 1.00. The content length follows the digits, so
// 75.00 37.50 gives 34 bytes and 1.00 1.00 gives 32.
TEST(JpegPdf, PageSizesFollowThePointsPerPixel) {
    const struct {
        std::uint32_t w, h;
        float p;
        const char* box;
        std::size_t content_length;
    } cases[] = {
        {100, 50, 0.75f, "75.00 37.50", 34},       {30000, 100, 0.75f, "14400.00 48.00", 37},
        {30000, 1, 0.75f, "14400.00 1.00", 36},    {1275, 1650, 72.0f / 150.0f, "612.00 792.00", 36},
        {0, 0, 0.75f, "1.00 1.00", 32},
    };
    for (const auto& c : cases) {
        const std::string pdf = pdf_of({fake_page(c.w, c.h)}, c.p);
        EXPECT_EQ(media_box(pdf), c.box) << c.w << "x" << c.h;
        EXPECT_NE(pdf.find("<< /Length " + std::to_string(c.content_length) + " >>"), std::string::npos) << c.box;
    }
}

// Each page adds three objects after the catalog and the page tree (page, contents, image), so the
// pages are objects 3, 6 and 9 and the last image is 11. /Size also counts object 0, so it is 12
// here and 3 with no pages.
TEST(JpegPdf, CountsPagesAndObjects) {
    const std::string three = pdf_of({fake_page(1, 1), fake_page(2, 2), fake_page(3, 3)});
    EXPECT_NE(three.find("/Kids [3 0 R 6 0 R 9 0 R] /Count 3"), std::string::npos);
    EXPECT_NE(three.find("11 0 obj\n"), std::string::npos);
    EXPECT_NE(three.find("<< /Size 12 /Root 1 0 R >>"), std::string::npos);
    const std::string none = pdf_of({});
    EXPECT_NE(none.find("/Kids [] /Count 0"), std::string::npos);
    EXPECT_EQ(none.find("3 0 obj"), std::string::npos);
    EXPECT_NE(none.find("<< /Size 3 /Root 1 0 R >>"), std::string::npos);
    // Appending to bytes already there keeps the offsets counted from the file's start.
    Bytes after = {'x'};
    build_jpeg_pdf({}, 0.75f, after);
    EXPECT_EQ(as_text(after), "x" + none);
}

// Encodes two real JPEGs and checks that qpdf parses the file without warnings. The second page's
// image keeps its width of 17, and its raw stream is exactly the encoded JPEG bytes.
TEST(JpegPdf, QpdfReadsItWithoutRepairs) {
    std::vector<JpegPage> pages;
    for (const auto& [w, h] : {std::pair{40u, 30u}, std::pair{17u, 90u}}) {
        auto page = encode_jpeg_default(gradient(w, h, ColorType::Rgba8));
        ASSERT_TRUE(page);
        pages.push_back(*page);
    }
    const std::string pdf = pdf_of(pages);
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("jpeg pages", pdf.data(), pdf.size());
    EXPECT_FALSE(q.anyWarnings());
    EXPECT_EQ(q.getPDFVersion(), "1.4");
    auto all = QPDFPageDocumentHelper(q).getAllPages();
    ASSERT_EQ(all.size(), 2u);
    auto image = all[1].getImages()["/Im0"];
    EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), 17);
    EXPECT_EQ(image.getRawStreamData()->getSize(), pages[1].jpeg.size());
}

// A single input gives a PDF named after it in its folder, and a taken name gets a (2) suffix.
// Several inputs give Combined.pdf in the first input's folder, here sub. Only the HEIC input
// reaches the platform's decoder.
TEST(CombinePdf, WritesOnePdfBesideTheFirstInput) {
    TempDir dir;
    FakePlatform platform;
    const fs::path a = dir.write("photo.jpg", as_text(encoded(gradient(30, 20, ColorType::Rgb8), ImageFormat::Jpeg)));
    const fs::path b = dir.write("sub/zwei.png", as_text(encoded(gradient(10, 10, ColorType::Rgba8), ImageFormat::Png)));
    const fs::path heic = dir.write("sub/drei.heic", "");
    auto one = combine_pdf({&a, 1}, platform);
    ASSERT_TRUE(one) << one.error().display_text();
    EXPECT_EQ(*one, dir / "photo.pdf");
    auto again = combine_pdf({&a, 1}, platform);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, dir / "photo (2).pdf");
    const std::vector<fs::path> several = {b, a, heic};
    auto combined = combine_pdf(several, platform);
    ASSERT_TRUE(combined) << combined.error().display_text();
    EXPECT_EQ(*combined, dir / "sub" / "Combined.pdf");
    const std::string pdf = as_text(file_bytes(*combined));
    EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 10 /Height 10"), std::string::npos);
    EXPECT_EQ(platform.decoded, std::vector<fs::path>{heic});

    // One input that is no picture: nothing is written and its failure is the result.
    const fs::path notes = dir.write("sub/notes.txt", "x");
    const std::vector<fs::path> with_text = {b, notes};
    auto failed = combine_pdf(with_text, platform);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), OpError(OpError::Unsupported{"TXT"}));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "sub")) names.insert(utf8(e.path().filename()));
    EXPECT_EQ(names, (std::set<std::string>{"zwei.png", "drei.heic", "Combined.pdf", "notes.txt"}));
}

// Even with no pages the builder writes bytes, so the first write fails. The Io error becomes
// OpError::Write, which carries the Io error's display text.
TEST(CombinePdf, WriteFailuresBecomeWriteWithTheirText) {
    class FullDisk final : public ByteSink {
    public:
        OpResult<void> write(std::span<const std::uint8_t>) override {
            return std::unexpected(OpError::Io{std::make_error_code(std::errc::no_space_on_device)});
        }
    };
    FullDisk sink;
    auto r = pdf_from_jpegs({}, sink);
    ASSERT_FALSE(r);
    const auto* write = r.error().get_if<OpError::Write>();
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->message,
              OpError(OpError::Io{std::make_error_code(std::errc::no_space_on_device)}).display_text());
}

// run_batch gives CombinePdf a single result for all its inputs rather than one per file, and the
// PDF lands in the inputs' folder.
TEST(CombinePdf, TheBatchMakesOneResultOfAllInputs) {
    TempDir dir;
    FakePlatform platform;
    const std::vector<fs::path> inputs = {
        dir.write("a.png", as_text(encoded(gradient(5, 4, ColorType::Rgb8), ImageFormat::Png))),
        dir.write("b.bmp", as_text(encoded(gradient(4, 5, ColorType::Rgb8), ImageFormat::Bmp))),
    };
    const auto results = run_batch(Action::CombinePdf{}, inputs, platform);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].outcome) << results[0].outcome.error().display_text();
    EXPECT_EQ(*results[0].outcome, dir / "Combined.pdf");
    EXPECT_NE(as_text(file_bytes(dir / "Combined.pdf")).find("/Count 2"), std::string::npos);
}
