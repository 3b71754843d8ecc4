#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <tuple>

#include "pdf_fixtures.hpp"
#include "picture_fixtures.hpp"
#include "tamrik/core/batch.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik {
namespace {

namespace fs = std::filesystem;
using testing::build_pdf;
using testing::FakePlatform;
using testing::names_in;
using testing::pdf_pages;
using testing::read_file;
using testing::TempDir;
using Texts = std::vector<std::string>;

// Two pages with an outline, document information, metadata and a structure tree in the
// catalog, and an object nothing refers to.
std::string bookmarked_pdf() {
    return build_pdf(
        {
            {1,
             "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /PageMode /UseOutlines /Metadata 10 "
             "0 R /StructTreeRoot 11 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 101 200] /Resources " +
                    testing::font_resources() + " /Contents 4 0 R >>"},
            {4, testing::page_content("A1")},
            {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 102 200] /Resources " +
                    testing::font_resources() + " /Contents 6 0 R >>"},
            {6, testing::page_content("A2")},
            {7, "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>"},
            {8, "<< /Title (Chapter) /Parent 7 0 R /Dest [3 0 R /Fit] >>"},
            {9, "<< /Title (Secret title) /Author (Someone) >>"},
            {10,
             "<< /Type /Metadata /Subtype /XML /Length 36 >>\nstream\n"
             "<x:xmpmeta>Secret metadata</x:xmpmeta>\nendstream"},
            {11, "<< /Type /StructTreeRoot /K 12 0 R >>"},
            {12, "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /T (Secret element) >>"},
            {13, "<< /Note (Secret leftover) >>"},
        },
        "/Root 1 0 R /Info 9 0 R");
}

// Three pages numbered out of order in the file, inheriting what they lack two levels up; a
// fourth page has no resources anywhere, and a Rotate on the intermediate node.
std::string inheriting_pdf() {
    return build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 20 0 R] /Count 4 /MediaBox [0 0 300 400] >>"},
            {3, "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 5 0 R 7 0 R] /Count 3 /Resources " +
                    testing::font_resources() + " /CropBox [5 5 295 395] >>"},
            {5, "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>"},
            {6, testing::page_content("B2")},
            {7, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /MediaBox [0 0 50 60] >>"},
            {8, testing::page_content("B3")},
            {9, "<< /Type /Page /Parent 3 0 R /Contents 10 0 R >>"},
            {10, testing::page_content("B1")},
            {20, "<< /Type /Pages /Parent 2 0 R /Kids [21 0 R] /Count 1 /Rotate 90 >>"},
            {21, "<< /Type /Page /Parent 20 0 R /Contents 22 0 R >>"},
            {22, testing::page_content("B4")},
        },
        "/Root 1 0 R");
}

std::optional<std::string> type_of(QPDFObjectHandle dictionary) {
    if (!dictionary.isDictionary() || !dictionary.getKey("/Type").isName()) return std::nullopt;
    return dictionary.getKey("/Type").getName();
}

TEST(MergePdfs, PutsEveryPageInDropOrder) {
    TempDir dir;
    const std::string first_bytes = bookmarked_pdf();
    const std::string second_bytes = inheriting_pdf();
    const auto first = dir.write("a ş.pdf", first_bytes);
    const auto second = dir.write("sub/b.PDF", second_bytes);
    FakePlatform platform;
    const std::vector<fs::path> paths = {first, second};
    auto out = merge_pdfs(paths, platform);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, dir / "Merged.pdf");
    EXPECT_EQ(read_file(first), first_bytes);
    EXPECT_EQ(read_file(second), second_bytes);

    const auto pages = pdf_pages(*out);
    Texts texts;
    for (const auto& p : pages) texts.push_back(p.text);
    EXPECT_EQ(texts, (Texts{"Page A1", "Page A2", "Page B1", "Page B2", "Page B3", "Page B4"}));
    // each page carries what it inherited from the nodes that were left behind
    EXPECT_EQ(pages[2].media_box, "[ 0 0 300 400 ]");
    EXPECT_EQ(pages[4].media_box, "[ 0 0 50 60 ]");
    EXPECT_TRUE(pages[2].has_resources);
    EXPECT_EQ(pages[5].rotate, "90");
    EXPECT_EQ(pages[5].media_box, "[ 0 0 300 400 ]");
    EXPECT_TRUE(pages[5].has_resources);  // none anywhere: an empty one

    const std::string bytes = read_file(*out);
    QPDF merged;
    merged.processMemoryFile("merged", bytes.data(), bytes.size());
    EXPECT_EQ(merged.getPDFVersion(), "1.7");
    EXPECT_FALSE(merged.getTrailer().hasKey("/Info"));
    EXPECT_FALSE(merged.getRoot().hasKey("/Outlines"));
    EXPECT_FALSE(merged.getRoot().hasKey("/PageMode"));
    std::vector<QPDFObjectHandle> merged_pages = merged.getAllPages();
    QPDFObjectHandle crop = merged_pages.at(3).getKey("/CropBox");
    EXPECT_EQ(crop.unparseResolved(), "[ 5 5 295 395 ]");
    QPDFObjectHandle empty = merged_pages.at(5).getKey("/Resources");
    EXPECT_TRUE(empty.isDictionary());
    // The file holds only what the merged document reaches: nothing of the inputs' document
    // information, metadata, outline, structure or leftovers, no catalog but the new one and no
    // old page-tree node.
    EXPECT_EQ(bytes.find("Secret"), std::string::npos);
    EXPECT_EQ(bytes.find("Someone"), std::string::npos);
    EXPECT_EQ(bytes.find("Chapter"), std::string::npos);
    std::set<QPDFObjGen> reached;
    std::vector<QPDFObjectHandle> ahead{merged.getTrailer()};
    while (!ahead.empty()) {
        QPDFObjectHandle object = ahead.back();
        ahead.pop_back();
        if (object.isIndirect() && !reached.insert(object.getObjGen()).second) continue;
        if (object.isStream()) object = object.getDict();
        if (object.isArray()) {
            for (const auto& item : object.getArrayAsVector()) ahead.push_back(item);
        } else if (object.isDictionary()) {
            for (const auto& [key, item] : object.getDictAsMap()) ahead.push_back(item);
        }
    }
    std::vector<std::string> types;
    for (QPDFObjectHandle object : merged.getAllObjects()) {
        // what holds the others and the cross-reference stream
        const std::string type =
            type_of(object.isStream() ? object.getDict() : object).value_or("");
        if (type == "/ObjStm" || type == "/XRef") continue;
        EXPECT_TRUE(reached.count(object.getObjGen())) << object.unparse();
        if (object.isDictionary() && !type.empty()) types.push_back(type);
    }
    EXPECT_EQ(std::count(types.begin(), types.end(), "/Catalog"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "/Pages"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "/Outlines"), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), "/Page"), 6);
}

// What a page inherits comes from where the tree lists it, as readers and qpdf take it, in a
// merge as in every part of a split, and a rotation turns the page as it is shown.
TEST(MergePdfs, PagesInheritFromWhereTheTreeListsThem) {
    struct Case {
        bool listed_twice;
        std::vector<std::tuple<std::string, std::string, std::string>> pages;  // box, /Rotate, font
        Texts rotated;  // each page's /Rotate once turned by 90
    };
    const std::vector<Case> cases = {
        {true,
         {{"[ 0 0 300 300 ]", "90", "/Courier"}, {"[ 0 0 612 792 ]", "", "/Helvetica"}},
         {"180", "90"}},
        {false, {{"[ 0 0 300 300 ]", "", "/Courier"}}, {"90"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed_twice);
        TempDir dir;
        const auto input = dir.write("tree.pdf", testing::misparented_pdf(c.listed_twice));
        FakePlatform platform;
        const std::vector<fs::path> paths = {input};
        auto merged = merge_pdfs(paths, platform);
        ASSERT_TRUE(merged.has_value()) << merged.error().display_text();
        std::vector<fs::path> files = {*merged};
        if (c.pages.size() > 1) {
            auto split = run_pdf_action(Action::PdfSplit{SplitMode::EveryPage}, input, platform);
            ASSERT_TRUE(split.has_value()) << split.error().display_text();
            files.push_back(*split / "tree-p1.pdf");
            files.push_back(*split / "tree-p2.pdf");
        }
        std::vector<std::tuple<std::string, std::string, std::string>> seen;
        for (const fs::path& file : files) {
            for (const auto& page : pdf_pages(file)) {
                EXPECT_EQ(page.text, "Page 1") << file;
                seen.emplace_back(page.media_box, page.rotate, page.font);
            }
        }
        auto rotated = run_pdf_action(Action::PdfRotate{90}, input, platform);
        ASSERT_TRUE(rotated.has_value()) << rotated.error().display_text();
        Texts turns;
        for (const auto& page : pdf_pages(*rotated)) turns.push_back(page.rotate);
        EXPECT_EQ(turns, c.rotated);
        auto expected = c.pages;
        if (c.pages.size() > 1) expected.insert(expected.end(), c.pages.begin(), c.pages.end());
        EXPECT_EQ(seen, expected);
    }
}

TEST(MergePdfs, OneInputStillGivesMerged) {
    TempDir dir;
    const auto input = dir.write("only.pdf", testing::simple_pdf(2, "1.3"));
    dir.write("Merged.pdf", "taken");
    FakePlatform platform;
    const std::vector<fs::path> paths = {input};
    auto out = merge_pdfs(paths, platform);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, dir / "Merged (2).pdf");
    EXPECT_EQ(testing::pdf_header_version(*out), "1.7");
    EXPECT_EQ(testing::pdf_page_texts(*out), (Texts{"Page 1", "Page 2"}));
}

TEST(MergePdfs, AnInputThatFailsEndsTheMergeAndWritesNothing) {
    TempDir dir;
    const auto good = dir.write("good.pdf", testing::simple_pdf(1));
    const auto locked = dir.write("locked.pdf", testing::encrypted_pdf("pw"));
    const auto damaged = dir.write("damaged.pdf", "not a pdf");
    const auto blank =
        dir.write("blank.pdf", build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [] /Count 0 >>"}},
                                         "/Root 1 0 R"));
    struct Case {
        fs::path bad;
        OpError want;
    };
    const std::vector<Case> cases = {
        {locked, OpError::Unsupported{"Password-protected PDFs like locked.pdf"}},
        {damaged, OpError::Read{damaged, "it is damaged or not a PDF"}},
        {blank, OpError::Read{blank, "it has no pages"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::utf8(c.bad));
        FakePlatform platform;
        const std::vector<fs::path> paths = {good, c.bad, good};
        auto out = merge_pdfs(paths, platform);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), c.want);
        EXPECT_EQ(names_in(dir.path()),
                  (Texts{"blank.pdf", "damaged.pdf", "good.pdf", "locked.pdf"}));
    }
}

TEST(MergePdfs, TheSameDocumentTwice) {
    TempDir dir;
    const auto input = dir.write("twice.pdf", testing::tree_pdf());
    FakePlatform platform;
    const std::vector<fs::path> paths = {input, input};
    auto out = merge_pdfs(paths, platform);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    const auto pages = pdf_pages(*out);
    ASSERT_EQ(pages.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pages[i].text, fmt::format("Page {}", i % 3 + 1));
        EXPECT_EQ(pages[i].media_box, "[ 0 0 300 400 ]");
    }
    // the rotations as they stood: inherited 270, a reference to 90, the real 90.0
    EXPECT_EQ(pages[0].rotate, "270");
    EXPECT_EQ(pages[1].rotate, "90");
    EXPECT_EQ(pages[2].rotate, "90.0");
}

// Pictures become pages where they were dropped, sized at 0.75 points per pixel; a HEIC one is
// decoded by the platform.
TEST(MergePdfs, PicturesBecomePagesAtTheirDropPosition) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"photo ş.png", testing::as_text(testing::encoded(testing::solid(40, 20, {255, 0, 0, 255}),
                                                          ImageFormat::Png))},
        {"a.pdf", testing::simple_pdf(2)},
        {"scan.HEIC", "system-decoded bytes"},
        {"b.pdf", testing::tree_pdf()},
        {"last.jpg", testing::as_text(testing::encoded(testing::solid(8, 16, {0, 0, 255, 128}),
                                                       ImageFormat::Jpeg))},
    };
    std::vector<fs::path> paths;
    for (const auto& [name, bytes] : files) paths.push_back(dir.write(name, bytes));
    FakePlatform platform;  // decodes every HEIC as 4 × 3 pixels
    auto out = merge_pdfs(paths, platform);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, dir / "Merged.pdf");
    EXPECT_EQ(platform.decoded, std::vector<fs::path>{paths[2]});
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(read_file(paths[i]), files[i].second);

    struct Want {
        std::string text, media_box;
        int image_width = 0, image_height = 0;  // 0: no picture page
    };
    const std::vector<Want> want = {
        {"", "[ 0 0 30.00 15.00 ]", 40, 20}, {"Page 1", "[ 0 0 101 200 ]"},
        {"Page 2", "[ 0 0 102 200 ]"},       {"", "[ 0 0 3.00 2.25 ]", 4, 3},
        {"Page 1", "[ 0 0 300 400 ]"},       {"Page 2", "[ 0 0 300 400 ]"},
        {"Page 3", "[ 0 0 300 400 ]"},       {"", "[ 0 0 6.00 12.00 ]", 8, 16},
    };
    const auto pages = pdf_pages(*out);
    ASSERT_EQ(pages.size(), want.size());
    const std::string bytes = read_file(*out);
    QPDF merged;
    merged.processMemoryFile("merged", bytes.data(), bytes.size());
    std::vector<QPDFObjectHandle> objects = merged.getAllPages();
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pages[i].text, want[i].text);
        EXPECT_EQ(pages[i].media_box, want[i].media_box);
        QPDFObjectHandle resources = objects[i].getKey("/Resources");
        if (want[i].image_width == 0) {
            EXPECT_FALSE(resources.hasKey("/XObject"));
            continue;
        }
        QPDFObjectHandle image = resources.getKey("/XObject").getKey("/Im0");
        ASSERT_TRUE(image.isStream());
        QPDFObjectHandle facts = image.getDict();
        EXPECT_EQ(facts.getKey("/Width").getIntValue(), want[i].image_width);
        EXPECT_EQ(facts.getKey("/Height").getIntValue(), want[i].image_height);
        EXPECT_EQ(facts.getKey("/Filter").unparse(), "/DCTDecode");
        auto jpeg = image.getRawStreamData();
        ASSERT_GE(jpeg->getSize(), 2u);
        EXPECT_EQ(jpeg->getBuffer()[0], 0xFF);
        EXPECT_EQ(jpeg->getBuffer()[1], 0xD8);
    }
    EXPECT_EQ(merged.getPDFVersion(), "1.7");
}

TEST(MergePdfs, APictureThatCantBeReadEndsTheMerge) {
    TempDir dir;
    const auto good = dir.write("good.pdf", testing::simple_pdf(1));
    const auto notes = dir.write("notes.txt", "just text");
    const auto heic = dir.write("photo.heic", "bytes");
    const auto broken = dir.write("broken.png", "not a png");
    struct Case {
        fs::path bad;
        bool decodes_heic;
        OpError want;
    };
    const std::vector<Case> cases = {
        {notes, true, OpError::Unsupported{"TXT"}},
        {heic, false, OpError::Unsupported{"HEIC"}},
        {broken, true, OpError::Read{broken, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::utf8(c.bad));
        FakePlatform platform;
        if (!c.decodes_heic) platform.decodable.clear();
        const std::vector<fs::path> paths = {good, c.bad};
        auto out = merge_pdfs(paths, platform);
        ASSERT_FALSE(out.has_value());
        if (c.want.is<OpError::Read>()) {
            // the codec's own words follow the path
            const auto* read = out.error().get_if<OpError::Read>();
            ASSERT_NE(read, nullptr) << out.error().display_text();
            EXPECT_EQ(read->path, c.bad);
        } else {
            EXPECT_EQ(out.error(), c.want);
        }
        EXPECT_TRUE(platform.decoded.empty());
        EXPECT_EQ(names_in(dir.path()),
                  (Texts{"broken.png", "good.pdf", "notes.txt", "photo.heic"}));
    }
}

TEST(MergePdfs, ABatchMergesAllItsPathsIntoOneResult) {
    TempDir dir;
    const auto first = dir.write("one.pdf", testing::simple_pdf(1));
    const auto second = dir.write("two.pdf", testing::simple_pdf(2));
    FakePlatform platform;
    const std::vector<fs::path> paths = {second, first};
    const auto results = run_batch(Action::PdfMerge{}, paths, platform);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].input, second);
    ASSERT_TRUE(results[0].outcome.has_value()) << results[0].outcome.error().display_text();
    EXPECT_EQ(*results[0].outcome, dir / "Merged.pdf");
    EXPECT_EQ(testing::pdf_page_texts(dir / "Merged.pdf"), (Texts{"Page 1", "Page 2", "Page 1"}));
}

// The pages of `paths` merged in that order, drawn by the viewer, against each input's pages
// drawn the same way: how many pixels differ on each merged page; none where the viewer does
// not run.
std::optional<std::vector<std::size_t>> drawn_differences(
    const fs::path& merged, const std::vector<fs::path>& paths,
    testing::Viewer viewer = testing::Viewer::Poppler) {
    std::vector<std::string> expected;
    for (const fs::path& path : paths) {
        auto drawn = testing::drawn_pages(path, 72, viewer);
        if (!drawn) return std::nullopt;
        expected.insert(expected.end(), drawn->begin(), drawn->end());
    }
    const auto drawn = testing::drawn_pages(merged, 72, viewer);
    EXPECT_EQ(drawn->size(), expected.size());
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < std::min(drawn->size(), expected.size()); ++i) {
        differing.push_back(testing::pixels_differing((*drawn)[i], expected[i]));
    }
    return differing;
}

// Two pages of form fields filled in without drawing them, as a program that sets values leaves
// them: each widget's appearance is still the empty one it had, and the form asks the viewer to
// draw the fields anew (/NeedAppearances). On page 1 a text field "name" of value "Ada {label}" and
// a list "colour" of red, green and blue with green chosen, on page 2 a text field "city" of value
// "Paris {label}" under a field "address". The form's default resources name Helvetica /Helv.
std::string form_pdf(std::string_view label) {
    const std::string widget =
        "/Type /Annot /Subtype /Widget /F 4 /DA (/Helv 12 Tf 0 g) /AP << /N 8 0 R >>";
    return build_pdf(
        {
            {1,
             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R] "
             "/NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 9 0 R >> >> "
             ">> >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " +
                    testing::font_resources() + " /Contents 4 0 R /Annots [10 0 R 11 0 R] >>"},
            {4, testing::page_content("1")},
            {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " +
                    testing::font_resources() + " /Contents 6 0 R /Annots [13 0 R] >>"},
            {6, testing::page_content("2")},
            {8,
             "<< /Type /XObject /Subtype /Form /BBox [0 0 160 70] /Length 0 >>\nstream\n\n"
             "endstream"},
            {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            {10, fmt::format("<< {} /FT /Tx /T (name) /V (Ada {}) /Rect [20 150 180 175] /P 3 0 "
                             "R >>",
                             widget, label)},
            {11, "<< " + widget +
                     " /FT /Ch /T (colour) /Opt [(red) (green) (blue)] /V (green) /Rect [20 60 "
                     "180 130] /P 3 0 R >>"},
            {12, "<< /T (address) /Kids [13 0 R] >>"},
            {13, fmt::format("<< {} /FT /Tx /Parent 12 0 R /T (city) /V (Paris {}) /Rect [20 150 "
                             "180 175] /P 5 0 R >>",
                             widget, label)},
        },
        "/Root 1 0 R");
}

// A widget of a file as qpdf's form helper reads it, for a widget whose field the document's
// form holds.
struct Widget {
    int page;
    std::string name;  // the field's full name
    std::string value;
};

std::vector<Widget> form_widgets(const fs::path& file) {
    const std::string bytes = read_file(file);
    QPDF pdf;
    pdf.processMemoryFile("form", bytes.data(), bytes.size());
    QPDFAcroFormDocumentHelper form(pdf);
    std::vector<Widget> widgets;
    int n = 0;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++n;
        for (QPDFAnnotationObjectHelper widget : form.getWidgetAnnotationsForPage(page)) {
            QPDFFormFieldObjectHelper field = form.getFieldForAnnotation(widget);
            if (field.isNull()) continue;
            widgets.push_back({n, field.getFullyQualifiedName(), field.getValueAsString()});
        }
    }
    return widgets;
}

// Merged forms keep every field with its value and its look, as qpdf merges them: the fields of
// each input, renamed where an earlier input took the name.
TEST(MergePdfs, FormFieldsKeepTheirValuesAndLook) {
    TempDir dir;
    const fs::path one = dir.write("one.pdf", form_pdf("one"));
    const fs::path two = dir.write("two.pdf", form_pdf("two"));
    for (const std::vector<fs::path>& paths :
         {std::vector<fs::path>{one, two}, std::vector<fs::path>{one, one}}) {
        SCOPED_TRACE(testing::utf8(paths[1].filename()));
        FakePlatform platform;
        auto out = merge_pdfs(paths, platform);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        // page n of input i is page 2i + n of the merge
        Texts expected;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            for (const Widget& w : form_widgets(paths[i])) {
                expected.push_back(fmt::format("page {}: {}", 2 * i + w.page, w.value));
            }
        }
        ASSERT_EQ(expected.size(), 6u);
        Texts values;
        std::set<std::string> names;
        for (const Widget& w : form_widgets(*out)) {
            values.push_back(fmt::format("page {}: {}", w.page, w.value));
            names.insert(w.name);
        }
        EXPECT_EQ(values, expected);
        EXPECT_EQ(names.size(), 6u) << "fields share a full name";
        if (const auto differing = drawn_differences(*out, paths)) {
            EXPECT_EQ(*differing, (std::vector<std::size_t>(4, 0)));
        }
        fs::remove(*out);
    }
}

// How a fixture's streams are stored.
enum class Stored { Plain, Deflated, HexDeflated };

// `pdf` with every stream stored so: deflated by qpdf's writer, or deflated and then spelled out
// in hexadecimal (/Filter [/ASCIIHexDecode /FlateDecode]).
std::string stored_as(const std::string& pdf, Stored stored) {
    if (stored == Stored::Plain) return pdf;
    QPDF document;
    document.processMemoryFile("fixture", pdf.data(), pdf.size());
    if (stored == Stored::HexDeflated) {
        for (QPDFObjectHandle object : document.getAllObjects()) {
            if (!object.isStream()) continue;
            const auto data = object.getStreamData();
            std::string deflated;
            Pl_String into("deflated", nullptr, deflated);
            Pl_Flate flate("deflate", &into, Pl_Flate::a_deflate);
            flate.write(data->getBuffer(), data->getSize());
            flate.finish();
            object.replaceStreamData(QUtil::hex_encode(deflated) + ">",
                                     QPDFObjectHandle::parse("[/ASCIIHexDecode /FlateDecode]"),
                                     QPDFObjectHandle::newNull());
        }
    }
    std::string out;
    Pl_String pipe("stored", nullptr, out);
    QPDFWriter writer(document);
    writer.setOutputPipeline(&pipe);
    writer.setCompressStreams(stored == Stored::Deflated);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    return out;
}

// One page of a form whose fields are drawn: a text field "name" of value "Ada {label}" and one
// "city" of value "Paris {label}", each widget's appearance showing its value in the form's
// default font /Helv, which its own resources name too.
std::string drawn_form_pdf(std::string_view label) {
    auto appearance = [](std::string_view value) {
        const std::string content =
            fmt::format("/Tx BMC q BT /Helv 12 Tf 0 g 4 8 Td ({}) Tj ET Q EMC", value);
        return fmt::format(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 160 25] /Resources << /Font << /Helv 9 "
            "0 R >> >> /Length {} >>\nstream\n{}\nendstream",
            content.size(), content);
    };
    const std::string widget = "/Type /Annot /Subtype /Widget /F 4 /DA (/Helv 12 Tf 0 g) /FT /Tx";
    return build_pdf(
        {
            {1,
             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R] /DA (/Helv 0 "
             "Tf 0 g) /DR << /Font << /Helv 9 0 R >> >> >> >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " +
                    testing::font_resources() + " /Contents 4 0 R /Annots [10 0 R 11 0 R] >>"},
            {4, testing::page_content("1")},
            {6, appearance(fmt::format("Ada {}", label))},
            {7, appearance(fmt::format("Paris {}", label))},
            {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            {10, fmt::format("<< {} /T (name) /V (Ada {}) /Rect [20 150 180 175] /P 3 0 R /AP << "
                             "/N 6 0 R >> >>",
                             widget, label)},
            {11, fmt::format("<< {} /T (city) /V (Paris {}) /Rect [20 100 180 125] /P 3 0 R /AP "
                             "<< /N 7 0 R >> >>",
                             widget, label)},
        },
        "/Root 1 0 R");
}

// Collects the fonts that a content stream selects (the name before each Tf).
class SelectedFonts final : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator() && object.getOperatorValue() == "Tf" && last_name_) {
            fonts.push_back(*last_name_);
        }
        if (object.isName()) {
            last_name_ = object.getName();
        } else if (!object.isNumber()) {
            last_name_.reset();
        }
    }
    void handleEOF() override {}
    std::vector<std::string> fonts;

private:
    std::optional<std::string> last_name_;
};

// For every widget of the file, the fonts its normal appearance selects that the appearance's
// own resources lack, as "page n: /Name".
Texts fonts_missing_from_appearances(const fs::path& file) {
    const std::string bytes = read_file(file);
    QPDF pdf;
    pdf.processMemoryFile("merged", bytes.data(), bytes.size());
    Texts missing;
    int n = 0;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        ++n;
        QPDFObjectHandle annotations = page.getKey("/Annots");
        if (!annotations.isArray()) continue;
        for (QPDFObjectHandle widget : annotations.getArrayAsVector()) {
            QPDFObjectHandle appearance = widget.getKey("/AP").getKey("/N");
            if (!appearance.isStream()) {
                missing.push_back(fmt::format("page {}: no appearance", n));
                continue;
            }
            SelectedFonts selected;
            QPDFObjectHandle::parseContentStream(appearance, &selected);
            QPDFObjectHandle fonts = appearance.getDict().getKey("/Resources").getKey("/Font");
            for (const std::string& font : selected.fonts) {
                if (!fonts.isDictionary() || !fonts.hasKey(font)) {
                    missing.push_back(fmt::format("page {}: {}", n, font));
                }
            }
        }
    }
    return missing;
}

// Forms whose fields' fonts share a name: the second input's font is renamed in the merged form,
// and its fields' appearances, whether their streams are stored plain, deflated or deflated and
// spelled out, select it by its new name, so that both viewers draw every value as the input
// does.
TEST(MergePdfs, FieldsDrawTheirValuesWhenTheirFontIsRenamed) {
    for (const Stored stored : {Stored::Plain, Stored::Deflated, Stored::HexDeflated}) {
        SCOPED_TRACE(static_cast<int>(stored));
        TempDir dir;
        const fs::path one = dir.write("one.pdf", stored_as(drawn_form_pdf("one"), stored));
        const fs::path two = dir.write("two.pdf", stored_as(drawn_form_pdf("two"), stored));
        for (const std::vector<fs::path>& paths :
             {std::vector<fs::path>{one, two}, std::vector<fs::path>{two, two}}) {
            SCOPED_TRACE(testing::utf8(paths[0].filename()));
            FakePlatform platform;
            auto out = merge_pdfs(paths, platform);
            ASSERT_TRUE(out.has_value()) << out.error().display_text();
            EXPECT_EQ(fonts_missing_from_appearances(*out), Texts{});
            std::set<std::string> names;
            for (const Widget& w : form_widgets(*out)) names.insert(w.name);
            EXPECT_EQ(names.size(), 4u) << "fields share a full name";
            for (const testing::Viewer viewer : {testing::Viewer::Poppler, testing::Viewer::MuPdf}) {
                if (const auto differing = drawn_differences(*out, paths, viewer)) {
                    EXPECT_EQ(*differing, (std::vector<std::size_t>(2, 0)))
                        << "viewer " << static_cast<int>(viewer);
                }
            }
            fs::remove(*out);
        }
    }
}

// One page of two layers, each a square under its own optional-content group: "Shown" on and
// "Hidden" off in the default configuration, written out (/OFF) or by leaving "Hidden" out of
// /ON where everything starts off (/BaseState /OFF). The groups are listed in that order.
std::string layered_pdf(bool base_state_off) {
    const std::string shown = "/OC /L1 BDC 0 0 1 rg 10 10 60 60 re f EMC";
    const std::string hidden = "/OC /L2 BDC 1 0 0 rg 90 90 60 60 re f EMC";
    const std::string content = shown + "\n" + hidden + "\n";
    const std::string state = base_state_off ? "/BaseState /OFF /ON [5 0 R]" : "/OFF [6 0 R]";
    return build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << " +
                    state + " /Order [5 0 R 6 0 R] >> >> >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties "
             "<< /L1 5 0 R /L2 6 0 R >> >> /Contents 4 0 R >>"},
            {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)},
            {5, "<< /Type /OCG /Name (Shown) >>"},
            {6, "<< /Type /OCG /Name (Hidden) >>"},
        },
        "/Root 1 0 R");
}

// A merge keeps each input's layers in the state the input shows them in, and lists them all;
// the copies of equal groups (one file merged with itself, or two whose groups say the same)
// are told apart, so that both viewers hide exactly what each input hides.
TEST(MergePdfs, LayersKeepTheirDefaultState) {
    TempDir dir;
    const fs::path listed = dir.write("listed.pdf", layered_pdf(false));
    const fs::path based = dir.write("based.pdf", layered_pdf(true));
    for (const std::vector<fs::path>& paths :
         {std::vector<fs::path>{listed, based}, std::vector<fs::path>{listed, listed},
          std::vector<fs::path>{based, based}}) {
        SCOPED_TRACE(testing::utf8(paths[0].filename()) + " " + testing::utf8(paths[1].filename()));
        FakePlatform platform;
        auto out = merge_pdfs(paths, platform);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        const std::string bytes = read_file(*out);
        QPDF pdf;
        pdf.processMemoryFile("merged", bytes.data(), bytes.size());
        QPDFObjectHandle order =
            pdf.getRoot().getKey("/OCProperties").getKey("/D").getKey("/Order");
        std::string names;
        if (order.isArray()) {
            for (QPDFObjectHandle group : order.getArrayAsVector()) {
                names += group.getKey("/Name").getUTF8Value() + " ";
            }
        }
        EXPECT_EQ(names, "Shown Hidden Shown Hidden ");
        for (const testing::Viewer viewer : {testing::Viewer::Poppler, testing::Viewer::MuPdf}) {
            if (const auto differing = drawn_differences(*out, paths, viewer)) {
                EXPECT_EQ(*differing, (std::vector<std::size_t>{0, 0}))
                    << "viewer " << static_cast<int>(viewer);
            }
        }
        fs::remove(*out);
    }
}

// One page whose content shows a square under each of `groups`, the optional-content groups
// (objects 10 on) listed in that order; whatever else they refer to is `others` (objects 30 on).
std::string groups_pdf(const Texts& groups, const Texts& others = {}) {
    std::string listed, properties, content;
    std::vector<testing::PdfObject> objects;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const int number = 10 + static_cast<int>(i);
        listed += fmt::format("{} 0 R ", number);
        properties += fmt::format("/L{} {} 0 R ", i, number);
        content += fmt::format("/OC /L{} BDC 0 0 1 rg {} 10 8 8 re f EMC\n", i, 10 * i);
        objects.push_back({number, groups[i]});
    }
    for (std::size_t i = 0; i < others.size(); ++i) {
        objects.push_back({30 + static_cast<int>(i), others[i]});
    }
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + listed +
                              "] /D << /Order [" + listed + "] >> >> >>"});
    objects.push_back({2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"});
    objects.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << "
                          "/Properties << " + properties + ">> >> /Contents 4 0 R >>"});
    objects.push_back(
        {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)});
    return build_pdf(objects, "/Root 1 0 R");
}

// A group is told apart from the groups before it exactly when it says the same as one of them,
// deep inside or in what it refers to, and whatever copy numbers the inputs' groups carry
// already: every merged group then says something of its own, as a viewer that compares groups
// by value reads them, and the others stay as they were.
TEST(MergePdfs, OnlyGroupsThatSayTheSameAreToldApart) {
    const std::string a = "<< /Type /OCG /Name (A) >>";
    struct Case {
        const char* name;
        Texts groups, others;
        std::size_t copies;
        // The copy number each merged group carries, 0 for none.
        std::vector<long long> numbers;
    };
    const std::vector<Case> cases = {
        {"a file merged with itself", {a, "<< /Type /OCG /Name (B) >>"}, {}, 2, {0, 0, 2, 2}},
        {"equal groups in one file", {a, a}, {}, 1, {0, 2}},
        {"an entry that is null says nothing",
         {a, "<< /Type /OCG /Name (A) /Intent 30 0 R >>"},
         {"null"},
         1,
         {0, 2}},
        {"a difference deep inside",
         {"<< /Type /OCG /Name (A) /Usage << /Zoom << /min 1.5 >> >> >>",
          "<< /Type /OCG /Name (A) /Usage << /Zoom << /min 2.5 >> >> >>"},
         {},
         2,
         {0, 0, 2, 2}},
        {"a name is no string",
         {"<< /Type /OCG /Name (A) /Intent /View >>", "<< /Type /OCG /Name (A) /Intent (View) >>"},
         {},
         1,
         {0, 0}},
        {"the same object referred to",
         {"<< /Type /OCG /Name (A) /Usage 30 0 R >>", "<< /Type /OCG /Name (A) /Usage 30 0 R >>"},
         {"<< /View << /ViewState /ON >> >>"},
         1,
         {0, 2}},
        {"two objects that say the same",
         {"<< /Type /OCG /Name (A) /Usage 30 0 R >>", "<< /Type /OCG /Name (A) /Usage 31 0 R >>"},
         {"<< /View << /ViewState /ON >> >>", "<< /View << /ViewState /ON >> >>"},
         1,
         {0, 0}},
        {"copy numbers taken already",
         {a, "<< /Type /OCG /Name (A) /TamrikCopy 2 >>"},
         {},
         2,
         {0, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path input = dir.write("layers.pdf", groups_pdf(c.groups, c.others));
        FakePlatform platform;
        auto out = merge_pdfs(std::vector<fs::path>(c.copies, input), platform);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        const std::string bytes = read_file(*out);
        QPDF pdf;
        pdf.processMemoryFile("merged", bytes.data(), bytes.size());
        std::vector<long long> numbers;
        std::set<std::string> values;
        Texts names;
        for (QPDFObjectHandle group :
             pdf.getRoot().getKey("/OCProperties").getKey("/OCGs").getArrayAsVector()) {
            QPDFObjectHandle copy = group.getKey("/TamrikCopy");
            numbers.push_back(copy.isInteger() ? copy.getIntValue() : 0);
            names.push_back(group.getKey("/Name").getUTF8Value());
            EXPECT_TRUE(values.insert(group.unparseResolved()).second)
                << "two groups say " << group.unparseResolved();
        }
        EXPECT_EQ(numbers, c.numbers);
        // each copy's groups in the input's order
        Texts expected;
        for (std::size_t copy = 0; copy < c.copies; ++copy) {
            for (const std::string& group : c.groups) {
                expected.push_back(group.find("(B)") == std::string::npos ? "A" : "B");
            }
        }
        EXPECT_EQ(names, expected);
    }
}

// A link to a later page of the same input leads to that page's copy, as one to an earlier page
// does.
TEST(MergePdfs, LinksLeadToTheCopiesOfTheirPages) {
    TempDir dir;
    const fs::path input =
        dir.write("linked.pdf", testing::linked_pdf(3, testing::PageLinks::Links));
    FakePlatform platform;
    auto out = merge_pdfs(std::vector<fs::path>{input, input}, platform);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    const std::string bytes = read_file(*out);
    QPDF pdf;
    pdf.processMemoryFile("merged", bytes.data(), bytes.size());
    std::map<QPDFObjGen, int> numbers;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        numbers.emplace(page.getObjGen(), static_cast<int>(numbers.size()) + 1);
    }
    Texts links;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        for (QPDFObjectHandle link : page.getKey("/Annots").getArrayAsVector()) {
            const auto to = numbers.find(link.getKey("/Dest").getArrayItem(0).getObjGen());
            links.push_back(fmt::format("{} to {}", numbers.at(page.getObjGen()),
                                        to == numbers.end() ? 0 : to->second));
        }
    }
    EXPECT_EQ(links, (Texts{"1 to 2", "2 to 3", "3 to 1", "4 to 5", "5 to 6", "6 to 4"}));
}

// Links by name, written as hyperref and pdfmark write them, lead to their own copy's pages: each
// input keeps the names that lead to its pages, renamed where an earlier input took the name,
// and its links are renamed with them.
TEST(MergePdfs, LinksByNameLeadToTheirOwnCopysPages) {
    using S = testing::NamedLinks;
    for (const S style :
         {S::TreeGoTo, S::TreeDest, S::DictionaryDest, S::DictionaryGoTo, S::TreeShared}) {
        SCOPED_TRACE(static_cast<int>(style));
        TempDir dir;
        const fs::path named = dir.write("named.pdf", testing::named_links_pdf(style));
        const fs::path plain = dir.write("plain.pdf", testing::simple_pdf(1));
        for (const std::vector<fs::path>& paths :
             {std::vector<fs::path>{named, named}, std::vector<fs::path>{plain, named, named}}) {
            SCOPED_TRACE(paths.size());
            FakePlatform platform;
            auto out = merge_pdfs(paths, platform);
            ASSERT_TRUE(out.has_value()) << out.error().display_text();
            // each page n of a copy links to its next page and the one after
            const int first = paths.size() == 3 ? 1 : 0;
            std::vector<std::pair<int, int>> expected;
            for (int copy = 0; copy < 2; ++copy) {
                const int at = first + 4 * copy;
                for (int n = 1; n <= 4; ++n) {
                    const int next = n % 4 + 1;
                    expected.emplace_back(at + n, at + next);
                    expected.emplace_back(at + n, at + next % 4 + 1);
                }
            }
            EXPECT_EQ(testing::working_links(*out), expected);
            fs::remove(*out);
        }
    }
}

}  // namespace
}  // namespace tamrik
