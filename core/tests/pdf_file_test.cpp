#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "deflate_fixtures.hpp"
#include "pdf/pdf_internal.hpp"
#include "pdf_fixtures.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/testing/child_memory.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/system.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik {
namespace {

namespace fs = std::filesystem;
using testing::build_pdf;
using testing::names_in;
using testing::pdf_page_texts;
using testing::read_file;
using testing::simple_pdf;
using testing::TempDir;
using testing::utf8;

// The page tree's xref offsets all point 7 bytes early, as after an editor inserted text.
std::string broken_xref_pdf() {
    std::string pdf = simple_pdf(3);
    const auto xref = pdf.find("xref\n");
    std::string head = pdf.substr(0, xref);
    std::string table = pdf.substr(xref);
    head.insert(head.find("1 0 obj"), "%%junk\n");
    return head + table;
}

std::string no_pages_pdf() {
    return build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}},
        "/Root 1 0 R");
}

TEST(LoadPdf, Failures) {
    TempDir dir;
    const auto not_pdf = dir.write("notes.pdf", "Just some text, nothing like a PDF.\n");
    const auto empty = dir.write("empty.pdf", "");
    const auto no_pages = dir.write("blank.pdf", no_pages_pdf());
    const auto locked = dir.write("Gizli rapor ş.pdf", testing::encrypted_pdf("open sesame"));
    const auto open_locked = dir.write("açık.pdf", testing::encrypted_pdf(""));

    struct Case {
        fs::path path;
        OpError want;
    };
    const std::vector<Case> cases = {
        {not_pdf, OpError::Read{not_pdf, "it is damaged or not a PDF"}},
        {empty, OpError::Read{empty, "it is damaged or not a PDF"}},
        {no_pages, OpError::Read{no_pages, "it has no pages"}},
        {locked, OpError::Unsupported{"Password-protected PDFs like Gizli rapor ş.pdf"}},
        // qpdf opens this one without a password, but it is still an encrypted document
        {open_locked, OpError::Unsupported{"Password-protected PDFs like açık.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.path));
        auto loaded = load_pdf(c.path);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), c.want);
        auto count = pdf_page_count(c.path);
        ASSERT_FALSE(count.has_value());
        EXPECT_EQ(count.error(), c.want);
    }
    EXPECT_EQ(OpError(OpError::Unsupported{"Password-protected PDFs like açık.pdf"}).display_text(),
              "Password-protected PDFs like açık.pdf files can't be converted yet");
}

// A catalog and its page kept in an object stream, and a second object stream, which nothing
// refers to, that is not where the cross-reference stream puts it: reading it would make qpdf
// rebuild the table from what the file's lines say, which finds a stale "1 0 obj" (kept in a
// stream's data) in place of the catalog.
std::string stale_catalog_pdf() {
    std::string file = testing::build_xref_stream_pdf(
        {{10, testing::object_stream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                      {3,
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] "
                                       "/Resources " +
                                           testing::font_resources() + " /Contents 4 0 R >>"}})},
         {4, testing::page_content("1")},
         {11, testing::object_stream({{5, "42"}})},
         {12, "<< /Length 20 >>\nstream\n1 0 obj\nnull\nendobj\nendstream"}},
        {{1, 10, 0}, {2, 10, 1}, {3, 10, 2}, {5, 11, 0}}, "/Root 1 0 R");
    file.replace(file.find("11 0 obj"), 8, "11 1 obj");
    return file;
}

// What the checks before the work resolve must not change what qpdf then reads: the document
// opens as qpdf alone would open it, its catalog found where the table says.
TEST(LoadPdf, TheChecksLeaveWhatTheLibraryReadsAsItWould) {
    TempDir dir;
    const fs::path input = dir.write("stale.pdf", stale_catalog_pdf());
    EXPECT_EQ(pdf_page_count(input), OpResult<std::uint32_t>(1));
    testing::FakePlatform platform;
    auto rotated = run_pdf_action(Action{Action::PdfRotate{90}}, input, platform);
    ASSERT_TRUE(rotated.has_value()) << rotated.error().display_text();
    EXPECT_EQ(pdf_page_texts(*rotated), std::vector<std::string>{"Page 1"});
}

// A page whose content would be ciphertext were the file encrypted, and whose trailer names
// object 5 as its encryption dictionary, 5 being `encrypt`.
std::string encrypt_entry_pdf(std::string_view encrypt) {
    return build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources " +
                              testing::font_resources() + " /Contents 4 0 R >>"},
                      {4, testing::page_content("1")},
                      {5, std::string(encrypt)}},
                     "/Root 1 0 R /Encrypt 5 0 R /ID [<0123456789ABCDEF> <0123456789ABCDEF>]");
}

// qpdf reads an encryption dictionary it cannot parse as null and decrypts nothing, so editing
// would write ciphertext as if it were the page: such a file is damaged. A readable one is
// password-protected, and an /Encrypt that refers to null encrypts nothing; qpdf itself refuses
// to open one that refers to anything else.
TEST(LoadPdf, AnEncryptionDictionaryTheLibraryCannotReadIsDamaged) {
    const std::string standard = "/Filter /Standard /V 1 /R 2 /O <" + std::string(64, '0') +
                                 "> /U <" + std::string(64, '0') + ">";
    struct Case {
        const char* name;
        std::string encrypt;
        std::optional<OpError> want;  // none: the file is edited as usual
    };
    TempDir dir;
    const std::vector<Case> cases = {
        {"unreadable.pdf", "<< " + standard + " /P 99999999999999999999 >>",
         OpError::Read{dir.path() / "unreadable.pdf", "it is damaged or not a PDF"}},
        {"readable.pdf", "<< " + standard + " /P -4 >>",
         OpError::Unsupported{"Password-protected PDFs like readable.pdf"}},
        {"number.pdf", "12",
         OpError::Read{dir.path() / "number.pdf", "it is damaged or not a PDF"}},
        {"null.pdf", "null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir.write(c.name, encrypt_entry_pdf(c.encrypt));
        testing::FakePlatform platform;
        auto rotated = run_pdf_action(Action{Action::PdfRotate{90}}, input, platform);
        if (c.want) {
            EXPECT_EQ(load_pdf(input).error(), *c.want);
            ASSERT_FALSE(rotated.has_value());
            EXPECT_EQ(rotated.error(), *c.want);
        } else {
            ASSERT_TRUE(rotated.has_value()) << rotated.error().display_text();
            EXPECT_EQ(pdf_page_texts(*rotated), std::vector<std::string>{"Page 1"});
        }
    }
}

// What a document holds, which raises the worker's bound, counts an object the table lists only
// where the file holds one ("n g obj", after white space): a few kilobytes that list 200,000
// objects at places that hold none hold a few, as a plain file holds those it lists.
TEST(LoadPdf, AnObjectIsCountedOnlyWhereTheFileHoldsOne) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t listed;  // by the table (qpdf leaves out the first, free entry)
        std::uint64_t objects;
    };
    const Case cases[] = {
        // The catalog, the page tree, and each page's node and content.
        {"plain.pdf", simple_pdf(3), 8, 8},
        // The five objects of the page and the table's own stream.
        {"scattered.pdf", testing::scattered_xref_pdf(200'000), 199'999, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path input = dir.write(c.name, c.bytes);
        ASSERT_LT(fs::file_size(input), 30'000u);
        // qpdf takes the table as it is, without rebuilding it from the objects it finds.
        QPDF pdf;
        pdf.processMemoryFile(c.name, c.bytes.data(), c.bytes.size());
        ASSERT_EQ(pdf.getXRefTable().size(), c.listed);
        ASSERT_FALSE(pdf.getAllPages().empty());
        const auto loaded = load_pdf(input);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().display_text();
        EXPECT_EQ(loaded->held.objects, c.objects);
    }
}

// Opening a document is held to a bound of time and memory that grows with the file, beyond
// which the file is refused: a few kilobytes that list a million objects would take qpdf 150 MB.
TEST(LoadPdf, AFileThatOpensOnlyWithMemoryOutOfProportionIsRefused) {
    if (!testing::child_memory_limits_hold()) GTEST_SKIP() << "no memory limit for a child here";
    TempDir dir;
    const auto crowded = dir.write("crowded.pdf", testing::crowded_xref_pdf(1'000'000));
    ASSERT_LT(fs::file_size(crowded), 10'000u);
    const IsolationLimitsForTests tight(PDF_OPERATION_WORK,
                                        {std::chrono::seconds(20), 64ull << 20});
    const auto counted = pdf_page_count(crowded);
    ASSERT_FALSE(counted.has_value());
    EXPECT_TRUE(testing::refused_for_memory(counted.error(), crowded))
        << counted.error().display_text();
    // Within the bound the same shape opens as any other document.
    const auto listed = dir.write("listed.pdf", testing::crowded_xref_pdf(1'000));
    EXPECT_EQ(pdf_page_count(listed), OpResult<std::uint32_t>(1));
}

// What the library does after opening, listing the pages and writing, runs in the worker as
// well and within its bounds: a page node that lists one page fifty thousand times (the library
// copies the page for each) and a table of two million objects kept in object streams are
// refused under a 48 MiB bound, for the page count and every operation; within it the same
// shapes work.
TEST(PdfWork, ThePageListAndTheWritingAreBoundedToo) {
    if (!testing::child_memory_limits_hold()) GTEST_SKIP() << "no memory limit for a child here";
    TempDir dir;
    const IsolationLimitsForTests tight(PDF_OPERATION_WORK,
                                        {std::chrono::seconds(60), 48ull << 20});
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"repeated.pdf", testing::repeated_kids_pdf(50'000)},
             {"stored.pdf", testing::crowded_xref_pdf(2'000'000, true)}}) {
        SCOPED_TRACE(name);
        const auto input = dir.write(name, bytes);
        auto refused = [&](const auto& result) {
            return !result.has_value() && testing::refused_for_memory(result.error(), input);
        };
        EXPECT_TRUE(refused(pdf_page_count(input)));
        testing::FakePlatform platform;
        EXPECT_TRUE(refused(run_pdf_action(Action::PdfRotate{90}, input, platform)));
        const fs::path both[] = {input, input};
        EXPECT_TRUE(refused(merge_pdfs(both, platform)));
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"repeated.pdf", "stored.pdf"}))
        << ::testing::PrintToString(names_in(dir.path()));
    EXPECT_EQ(pdf_page_count(dir.write("few.pdf", testing::repeated_kids_pdf(50))),
              OpResult<std::uint32_t>(50));
    EXPECT_EQ(pdf_page_count(dir.write("some.pdf", testing::crowded_xref_pdf(1'000, true))),
              OpResult<std::uint32_t>(1));
}

// An object stream holding `member` as object `number`, followed by `zeros` zero bytes, deflated;
// `keys` go into its dictionary.
std::string deflated_object_stream(int number, std::string_view member, std::uint64_t zeros,
                                   std::string_view keys = "/N 1") {
    const std::string header = fmt::format("{} 0 ", number);
    const auto data = testing::deflated(header + std::string(member) + "\n", zeros);
    return fmt::format(
        "<< /Type /ObjStm {} /First {} /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream",
        keys, header.size(), data.size(), std::string(data.begin(), data.end()));
}

// One page whose /Rotate, 5, is kept in the object stream 10.
std::vector<testing::PdfObject> rotated_by_object_five() {
    return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources " +
                    testing::font_resources() + " /Contents 4 0 R /Rotate 5 0 R >>"},
            {4, testing::page_content("1")}};
}

// qpdf decodes an object stream whole in memory: a file whose object streams decode to more
// than the document can need is refused before anything is decoded, as one that needs more
// memory than its size gives; one whose object stream's dictionary leads into another object
// stream, which qpdf would decode first, as damaged.
TEST(LoadPdf, ObjectStreamsThatDecodeOutOfProportionNeedMoreMemory) {
    constexpr std::uint64_t MiB = 1 << 20;
    constexpr std::uint64_t BEYOND = (OBJECT_STREAMS_BASE_MIB + 8) * MiB;
    auto bomb = rotated_by_object_five();
    bomb.push_back({10, deflated_object_stream(5, "90", BEYOND)});
    auto behind = rotated_by_object_five();
    behind.push_back({10, deflated_object_stream(5, "90", 0, "/N 21 0 R")});
    behind.push_back({30, deflated_object_stream(21, "1", BEYOND)});
    auto within = rotated_by_object_five();
    within.push_back({10, deflated_object_stream(5, "90", 64 * MiB)});
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;  // none when it rotates
    };
    const Case cases[] = {
        {"bomb.pdf", testing::build_xref_stream_pdf(bomb, {{5, 10, 0}}, "/Root 1 0 R"),
         "it needs more memory than Tamrik gives a file of its size"},
        {"behind.pdf",
         testing::build_xref_stream_pdf(behind, {{5, 10, 0}, {21, 30, 0}}, "/Root 1 0 R"),
         "it is damaged or not a PDF"},
        {"within.pdf", testing::build_xref_stream_pdf(within, {{5, 10, 0}}, "/Root 1 0 R"),
         nullptr},
    };
    const bool measured = testing::run_in_child([] { return 0; }).has_value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path input = dir.write(c.name, c.bytes);
        ASSERT_LT(fs::file_size(input), 512'000u);
        auto rotate = [&] {
            testing::FakePlatform platform;
            return run_pdf_action(Action{Action::PdfRotate{90}}, input, platform);
        };
        if (c.refusal) {
            const OpResult<fs::path> refused = std::unexpected(OpError::Read{input, c.refusal});
            const auto run = testing::run_in_child([&] { return rotate() == refused ? 0 : 1; });
            if (!measured) {
                EXPECT_EQ(rotate(), refused);
                continue;
            }
            ASSERT_TRUE(run.has_value());
            EXPECT_EQ(run->exit_code, 0);
            // Nothing was decoded whole on the way.
            EXPECT_LT(run->peak_bytes, 64 * MiB);
        } else {
            auto rotated = rotate();
            ASSERT_TRUE(rotated.has_value()) << rotated.error().display_text();
            EXPECT_EQ(testing::pdf_page_texts(*rotated), std::vector<std::string>{"Page 1"});
        }
    }
}

TEST(LoadPdf, MissingFileOrFolderIsAnIoError) {
    TempDir dir;
    for (const fs::path& path : {dir / "nowhere.pdf", dir.mkdir("folder.pdf")}) {
        SCOPED_TRACE(utf8(path));
        auto loaded = load_pdf(path);
        ASSERT_FALSE(loaded.has_value());
        ASSERT_TRUE(loaded.error().is<OpError::Io>()) << loaded.error().display_text();
    }
    EXPECT_EQ(load_pdf(dir / "nowhere.pdf").error().get_if<OpError::Io>()->code,
              std::errc::no_such_file_or_directory);
}

TEST(LoadPdf, RebuildsADamagedCrossReferenceTable) {
    TempDir dir;
    const auto input = dir.write("moved.pdf", broken_xref_pdf());
    auto count = pdf_page_count(input);
    ASSERT_TRUE(count.has_value()) << count.error().display_text();
    EXPECT_EQ(*count, 3u);

    auto document = load_pdf(input);
    ASSERT_TRUE(document.has_value());
    auto saved = save_pdf(*document, dir.path(), "moved-fixed");
    ASSERT_TRUE(saved.has_value()) << saved.error().display_text();
    EXPECT_EQ(pdf_page_texts(*saved), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
}

TEST(SavePdf, RaisesTheVersionToOnePointFive) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1.3", "1.5"}, {"1.4", "1.5"}, {"1.5", "1.5"}, {"1.7", "1.7"}, {"2.0", "2.0"}};
    for (const auto& [version, want] : cases) {
        SCOPED_TRACE(version);
        TempDir dir;
        const auto input = dir.write("v.pdf", simple_pdf(1, version));
        auto document = load_pdf(input);
        ASSERT_TRUE(document.has_value());
        auto saved = save_pdf(*document, dir.path(), "out");
        ASSERT_TRUE(saved.has_value()) << saved.error().display_text();
        EXPECT_EQ(testing::pdf_header_version(*saved), want);
    }
}

TEST(SavePdf, TakesTheNextFreeNameAndLeavesTheInputAlone) {
    TempDir dir;
    const std::string original = simple_pdf(2);
    const auto input = dir.write("report.pdf", original);
    dir.write("report-clean.pdf", "taken");
    auto document = load_pdf(input);
    ASSERT_TRUE(document.has_value());
    auto saved = save_pdf(*document, dir.path(), "report-clean");
    ASSERT_TRUE(saved.has_value()) << saved.error().display_text();
    EXPECT_EQ(*saved, dir / "report-clean (2).pdf");
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"report-clean (2).pdf", "report-clean.pdf", "report.pdf"}));
    EXPECT_EQ(read_file(input), original);
    EXPECT_EQ(read_file(dir / "report-clean.pdf"), "taken");
    EXPECT_EQ(pdf_page_texts(*saved), (std::vector<std::string>{"Page 1", "Page 2"}));
}

// Unfiltered streams are deflated, JPEG pictures copied byte for byte, and objects are packed
// into object streams of at most 100.
TEST(SavePdf, CompressesStreamsAndPacksObjects) {
    TempDir dir;
    const int pages = 250;
    // page 1 shows a "JPEG" that nobody must decode
    const std::string jpeg = "\xFF\xD8 not decoded \xFF\xD9";
    std::vector<testing::PdfObject> objects;
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    std::string kids;
    for (int n = 1; n <= pages; ++n) kids += fmt::format("{} 0 R ", 2 * n + 1);
    objects.push_back({2, fmt::format("<< /Type /Pages /Kids [ {}] /Count {} >>", kids, pages)});
    for (int n = 1; n <= pages; ++n) {
        objects.push_back({2 * n + 1, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 "
                                                  "100 100] /Contents {} 0 R /Resources << "
                                                  "/XObject << /Im {} 0 R >> >> >>",
                                                  2 * n + 2, 2 * pages + 3)});
        objects.push_back({2 * n + 2, testing::page_content(std::to_string(n))});
    }
    objects.push_back({2 * pages + 3, fmt::format("<< /Type /XObject /Subtype /Image /Width 1 "
                                                  "/Height 1 /ColorSpace /DeviceRGB "
                                                  "/BitsPerComponent 8 /Filter /DCTDecode "
                                                  "/Length {} >>\nstream\n{}\nendstream",
                                                  jpeg.size(), jpeg)});
    const auto input = dir.write("many.pdf", build_pdf(objects, "/Root 1 0 R"));
    auto document = load_pdf(input);
    ASSERT_TRUE(document.has_value());
    auto saved = save_pdf(*document, dir.path(), "many-out");
    ASSERT_TRUE(saved.has_value()) << saved.error().display_text();

    const std::string bytes = read_file(*saved);
    QPDF written;
    written.processMemoryFile("written", bytes.data(), bytes.size());
    auto all_pages = written.getAllPages();
    ASSERT_EQ(all_pages.size(), static_cast<std::size_t>(pages));
    for (int n : {0, 1, pages - 1}) {
        EXPECT_EQ(all_pages[n].getKey("/Contents").getDict().getKey("/Filter").unparse(),
                  "/FlateDecode");
    }
    EXPECT_EQ(pdf_page_texts(*saved)[pages - 1], fmt::format("Page {}", pages));
    QPDFObjectHandle image = all_pages[0].getKey("/Resources").getKey("/XObject").getKey("/Im");
    EXPECT_EQ(image.getDict().getKey("/Filter").unparse(), "/DCTDecode");
    auto raw = image.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), jpeg);
    int object_streams = 0;
    for (QPDFObjectHandle object : written.getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/ObjStm")) {
            ++object_streams;
            EXPECT_LE(object.getDict().getKey("/N").getIntValue(), 100);
        }
    }
    EXPECT_GE(object_streams, 3);  // 250 page dictionaries alone need three
}

// A writer that fails leaves nothing behind and says why.
TEST(SavePdf, WriterFailureIsAWriteErrorAndLeavesNoFile) {
    TempDir dir;
    const auto input = dir.write("in.pdf", simple_pdf(1));
    auto document = load_pdf(input);
    ASSERT_TRUE(document.has_value());
    struct Failing : QPDFObjectHandle::StreamDataProvider {
        void provideStreamData(QPDFObjGen const&, Pipeline*) override {
            throw std::runtime_error("the content went missing");
        }
    };
    QPDFObjectHandle first_page = document->pdf->getAllPages()[0];
    first_page.getKey("/Contents")
        .replaceStreamData(std::make_shared<Failing>(), QPDFObjectHandle::newNull(),
                           QPDFObjectHandle::newNull());
    auto saved = save_pdf(*document, dir.path(), "out");
    ASSERT_FALSE(saved.has_value());
    ASSERT_TRUE(saved.error().is<OpError::Write>()) << saved.error().display_text();
    EXPECT_NE(saved.error().get_if<OpError::Write>()->message.find("the content went missing"),
              std::string::npos);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.pdf"}));
}

TEST(PdfStem, NamesOutputsAfterTheInput) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b.tar.pdf", "b.tar"}, {"x/.pdf", ".pdf"},         {"a/..", "document"},
        {"", "document"},         {"rapor ş.PDF", "rapor ş"}, {"noext", "noext"},
    };
    for (const auto& [path, stem] : cases) {
        EXPECT_EQ(pdf_stem(testing::u8path(path)), stem) << path;
    }
}

// A tree where page 5 sits under node 4 under the root 2; 6 and 7 form a Parent cycle; page 8's
// Parent is direct; page 9's Parent is an integer.
std::shared_ptr<QPDF> inheritance_tree() {
    const std::string bytes = build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2,
             "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] /Resources 3 0 R "
             "/Rotate 90 >>"},
            {3, testing::font_resources()},
            {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /CropBox [1 1 9 9] >>"},
            {5, "<< /Type /Page /Parent 4 0 R >>"},
            {6, "<< /Type /Pages /Parent 7 0 R >>"},
            {7, "<< /Type /Pages /Parent 6 0 R >>"},
            {8, "<< /Type /Page /Parent << /Rotate 90 >> >>"},
            {9, "<< /Type /Page /Parent 10 0 R >>"},
            {10, "42"},
            {11, "<< /Type /Page /Parent 6 0 R /Rotate 180 >>"},
        },
        "/Root 1 0 R");
    auto pdf = QPDF::create();
    pdf->setSuppressWarnings(true);
    // qpdf reads objects lazily, so the bytes must live as long as the document
    pdf->processInputSource(std::make_shared<BufferInputSource>("tree", bytes));
    return pdf;
}

TEST(InheritedAttribute, FindsTheNearestNodeThatHasTheKey) {
    auto pdf = inheritance_tree();
    const QPDFObjGen page(5, 0);
    auto media_box = inherited_attribute(*pdf, page, "/MediaBox");
    ASSERT_TRUE(media_box.has_value());
    EXPECT_EQ(media_box->unparse(), "[ 0 0 300 400 ]");
    EXPECT_FALSE(media_box->isIndirect());
    EXPECT_EQ(inherited_attribute(*pdf, page, "/CropBox")->unparse(), "[ 1 1 9 9 ]");
    EXPECT_EQ(inherited_attribute(*pdf, page, "/Rotate")->getIntValue(), 90);
    // a reference stays a reference into the same document
    auto resources = inherited_attribute(*pdf, page, "/Resources");
    ASSERT_TRUE(resources.has_value());
    EXPECT_TRUE(resources->isIndirect());
    EXPECT_EQ(resources->getObjGen(), QPDFObjGen(3, 0));
    EXPECT_FALSE(inherited_attribute(*pdf, page, "/Nothing").has_value());
    // the page's own value comes first
    EXPECT_EQ(inherited_attribute(*pdf, QPDFObjGen(11, 0), "/Rotate")->getIntValue(), 180);
}

TEST(InheritedAttribute, StopsWhereTheWayBreaks) {
    auto pdf = inheritance_tree();
    const std::vector<int> pages = {6, 8, 9, 10, 11, 99};
    for (int number : pages) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(inherited_attribute(*pdf, QPDFObjGen(number, 0), "/MediaBox").has_value());
    }
}

TEST(InheritedAttribute, ACopyOfADirectValueIsIndependent) {
    auto pdf = inheritance_tree();
    auto box = inherited_attribute(*pdf, QPDFObjGen(5, 0), "/MediaBox");
    ASSERT_TRUE(box.has_value());
    box->setArrayItem(2, QPDFObjectHandle::newInteger(1));
    EXPECT_EQ(pdf->getObject(2, 0).getKey("/MediaBox").unparse(), "[ 0 0 300 400 ]");
}

}  // namespace
}  // namespace tamrik
