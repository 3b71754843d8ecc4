#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <set>
#include <sstream>

#include "deflate_fixtures.hpp"
#include "os/files.hpp"
#include "pdf_fixtures.hpp"
#include "tamrik/core/page_ranges.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/picture.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::names_in;
using testing::pdf_page_texts;
using testing::pdf_pages;
using testing::read_file;
using testing::simple_pdf;
using testing::TempDir;
using Texts = std::vector<std::string>;

Texts page_texts(int first, int last) {
    Texts texts;
    for (int n = first; first <= last ? n <= last : n >= last; first <= last ? ++n : --n) {
        texts.push_back(fmt::format("Page {}", n));
    }
    return texts;
}

using Input = testing::UnchangedInput;

OpResult<fs::path> run(const Action& action, const fs::path& input) {
    FakePlatform platform;
    return run_pdf_action(action, input, platform);
}

TEST(PdfRotate, TurnsEveryPageFromItsInheritedRotation) {
    struct Case {
        std::int32_t degrees;
        std::string file;
        std::vector<std::string> rotates;  // pages 1, 2, 3
    };
    // page 1 inherits 270 two levels up, page 2's 90 is a reference, page 3's real counts as 0
    const std::vector<Case> cases = {
        {90, "tree-rotated.pdf", {"0", "180", "90"}},
        {-90, "tree-rotated-left.pdf", {"180", "0", "270"}},
        {270, "tree-rotated-left.pdf", {"180", "0", "270"}},
        {180, "tree-rotated-180.pdf", {"90", "270", "180"}},
        {0, "tree-rotated-180.pdf", {"270", "90", "0"}},
        {360, "tree-rotated-180.pdf", {"270", "90", "0"}},
        {450, "tree-rotated.pdf", {"0", "180", "90"}},
        {-2147483647 - 1, "tree-rotated-180.pdf", {"142", "322", "232"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        Input input("tree.pdf", testing::tree_pdf());
        auto out = run(Action::PdfRotate{c.degrees}, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        EXPECT_EQ(*out, input.dir / c.file);
        const auto pages = pdf_pages(*out);
        ASSERT_EQ(pages.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(pages[i].text, fmt::format("Page {}", i + 1));
            EXPECT_EQ(pages[i].rotate, c.rotates[i]) << "page " << i + 1;
        }
    }
}

// A page's own rotation may be any 64-bit integer: each turn counts modulo a full circle before
// the two are added, so the sum never leaves the range.
TEST(PdfRotate, ExtremeRotationsTurnByTheirRemainder) {
    struct Case {
        std::string rotate;
        std::int32_t degrees;
        std::string turned;
    };
    const std::vector<Case> cases = {
        {"9223372036854775807", 90, "97"},
        {"9223372036854775807", 2147483647, "134"},
        {"-9223372036854775808", -90, "262"},
        {"-9223372036854775808", -2147483647 - 1, "224"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate + " by " + std::to_string(c.degrees));
        const std::string page = fmt::format(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Rotate {} /Contents 4 0 R >>",
            c.rotate);
        Input input("turned.pdf",
                    testing::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                        {3, page},
                                        {4, testing::page_content("1")}},
                                       "/Root 1 0 R"));
        auto out = run(Action::PdfRotate{c.degrees}, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        const auto pages = pdf_pages(*out);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].rotate, c.turned);
    }
}

TEST(RemoveMetadata, DropsInfoXmpAndPieceInfo) {
    const std::string xmp = "<x:xmpmeta>TamrikSecretAuthor</x:xmpmeta>";
    Input input("report.pdf",
                testing::build_pdf(
                    {
                        {1,
                         "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /PieceInfo << /A << "
                         "/LastModified (D:2020) >> >> /Lang (en) >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                        {3,
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 4 0 R "
                         "/Metadata 5 0 R /PieceInfo << /B 1 >> >>"},
                        {4, testing::page_content("1")},
                        {5, fmt::format("<< /Type /Metadata /Subtype /XML /Length {} >>\nstream\n{}"
                                        "\nendstream",
                                        xmp.size(), xmp)},
                        {6, "<< /Author (TamrikSecretAuthor) /Title (Secret) >>"},
                    },
                    "/Root 1 0 R /Info 6 0 R"));
    auto out = run(Action::RemoveMetadata{}, input.path);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, input.dir / "report-clean.pdf");

    const std::string bytes = read_file(*out);
    QPDF pdf;
    pdf.processMemoryFile("clean", bytes.data(), bytes.size());
    EXPECT_FALSE(pdf.getTrailer().hasKey("/Info"));
    QPDFObjectHandle root = pdf.getRoot();
    EXPECT_FALSE(root.hasKey("/Metadata"));
    EXPECT_FALSE(root.hasKey("/PieceInfo"));
    EXPECT_TRUE(root.hasKey("/Lang"));
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    EXPECT_FALSE(page.hasKey("/Metadata"));
    EXPECT_FALSE(page.hasKey("/PieceInfo"));
    // neither the XMP stream nor the information dictionary is written at all
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        EXPECT_EQ(object.unparseResolved().find("TamrikSecretAuthor"), std::string::npos);
        if (object.isStream()) {
            auto data = object.getStreamData(qpdf_dl_generalized);
            const std::string text(reinterpret_cast<const char*>(data->getBuffer()),
                                   data->getSize());
            EXPECT_EQ(text.find("TamrikSecretAuthor"), std::string::npos);
        }
    }
    EXPECT_EQ(pdf_page_texts(*out), page_texts(1, 1));
}

TEST(PdfSplit, WritesThePartsIntoANewFolder) {
    struct Case {
        int pages;
        SplitMode mode;
        std::vector<std::pair<std::string, Texts>> files;
    };
    const std::vector<Case> cases = {
        {2,
         SplitMode::Halves,
         {{"report-p1.pdf", page_texts(1, 1)}, {"report-p2.pdf", page_texts(2, 2)}}},
        {7,
         SplitMode::Halves,
         {{"report-p1-4.pdf", page_texts(1, 4)}, {"report-p5-7.pdf", page_texts(5, 7)}}},
        {3,
         SplitMode::EveryPage,
         {{"report-p1.pdf", page_texts(1, 1)},
          {"report-p2.pdf", page_texts(2, 2)},
          {"report-p3.pdf", page_texts(3, 3)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        Input input("report.pdf", simple_pdf(c.pages));
        auto out = run(Action::PdfSplit{c.mode}, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        EXPECT_EQ(*out, input.dir / "report split");
        Texts names;
        for (const auto& [name, texts] : c.files) {
            names.push_back(name);
            EXPECT_EQ(pdf_page_texts(*out / name), texts) << name;
        }
        EXPECT_EQ(names_in(*out), names);
    }
}

TEST(PdfSplit, OnePageIsNothingToSplit) {
    Input input("single.pdf", simple_pdf(1));
    auto out = run(Action::PdfSplit{SplitMode::EveryPage}, input.path);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), OpError(OpError::Write{"it has only one page"}));
    EXPECT_EQ(names_in(input.dir.path()), Texts{"single.pdf"});
}

TEST(PdfSplit, TakesAFreeFolderNameAndKeepsInheritedValues) {
    Input input("tree.pdf", testing::tree_pdf());
    input.dir.mkdir("tree split");
    auto out = run(Action::PdfSplit{SplitMode::EveryPage}, input.path);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, input.dir / "tree split (2)");
    EXPECT_EQ(names_in(*out), (Texts{"tree-p1.pdf", "tree-p2.pdf", "tree-p3.pdf"}));
    // the pages, numbered out of order in the file, each land in their own part with what they
    // inherited from two levels up
    for (int n = 1; n <= 3; ++n) {
        const auto pages = pdf_pages(*out / fmt::format("tree-p{}.pdf", n));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].text, fmt::format("Page {}", n));
        EXPECT_EQ(pages[0].media_box, "[ 0 0 300 400 ]");
        EXPECT_TRUE(pages[0].has_resources);
    }
    EXPECT_EQ(pdf_pages(*out / "tree-p1.pdf")[0].rotate, "270");
}

PageRanges ranges(std::string_view text, bool one_file);

// Five pages under two levels of inner nodes, every value a page may inherit set somewhere above
// some page, the resources of the deepest node a reference, and a catalog and information that
// each part keeps.
std::string deep_tree_pdf() {
    using testing::page_content;
    return testing::build_pdf(
        {
            {1,
             "<< /Type /Catalog /Pages 2 0 R /Lang (en) /PageMode /UseNone /ViewerPreferences "
             "<< /DisplayDocTitle true >> /PageLabels << /Nums [0 << /S /r >>] >> >>"},
            {2,
             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /Rotate 90 /MediaBox [0 0 300 400] "
             "/Resources " +
                 testing::font_resources() + " >>"},
            {3,
             "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 12 0 R] /Count 2 /MediaBox [0 0 500 "
             "600] /CropBox [10 10 290 390] >>"},
            {4, "<< /Type /Pages /Parent 2 0 R /Kids [14 0 R 5 0 R] /Count 3 /Rotate 180 >>"},
            {5,
             "<< /Type /Pages /Parent 4 0 R /Kids [16 0 R 18 0 R] /Count 2 /Resources 20 0 R >>"},
            {10, "<< /Type /Page /Parent 3 0 R /Contents 11 0 R >>"},
            {11, page_content("1")},
            {12, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 50 60] /Contents 13 0 R >>"},
            {13, page_content("2")},
            {14, "<< /Type /Page /Parent 4 0 R /Contents 15 0 R >>"},
            {15, page_content("3")},
            {16, "<< /Type /Page /Parent 5 0 R /Rotate 0 /Contents 17 0 R >>"},
            {17, page_content("4")},
            {18, "<< /Type /Page /Parent 5 0 R /Contents 19 0 R >>"},
            {19, page_content("5")},
            {20, "<< /Font << /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>"},
            {21, "<< /Title (Deep tree) >>"},
        },
        "/Root 1 0 R /Info 21 0 R");
}

// A written document as a reader meets it: the catalog without its page tree, the tree's root
// without its kids, each page without its parent and with the text it shows for its contents,
// and how many objects the file holds.
std::string structure(const fs::path& path) {
    const std::string bytes = read_file(path);
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("written", bytes.data(), bytes.size());
    QPDFObjectHandle catalog = pdf.getRoot().shallowCopy();
    catalog.removeKey("/Pages");
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages").shallowCopy();
    tree.removeKey("/Kids");
    std::string out = "catalog " + catalog.unparseResolved() + "\ninfo " +
                      pdf.getTrailer().getKey("/Info").unparseResolved() + "\ntree " +
                      tree.unparseResolved() + "\n";
    std::map<QPDFObjGen, std::size_t> seen;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        out += "page " + testing::shown_text(page) + ":";
        for (const std::string& key : page.getKeys()) {
            if (key == "/Parent" || key == "/Contents") continue;
            QPDFObjectHandle value = page.getKey(key);
            // a reference shows as the order in which the dump first meets it, then what it
            // refers to: sharing shows, the numbers the writer chose do not
            if (value.isIndirect()) {
                const auto [at, added] = seen.try_emplace(value.getObjGen(), seen.size() + 1);
                out += fmt::format(" {} #{} = {}", key, at->second, value.unparseResolved());
            } else {
                out += " " + key + " " + value.unparse();
            }
        }
        out += "\n";
    }
    return out + fmt::format("objects {}\n", pdf.getObjectCount());
}

// Each part keeps the catalog's entries that say how to show the document, the page labels its
// pages had, the document information and, on each page, what it inherited.
TEST(PdfSplit, PartsKeepTheCatalogAndWhatEachPageInherits) {
    struct Case {
        Action action;
        // name ("" for the one file written), then the page labels and the structure after the
        // catalog and information
        std::vector<std::tuple<std::string, std::string, std::string>> files;
    };
    const auto kept = [](std::string_view labels) {
        return fmt::format(
            "catalog << /Lang (en) /PageLabels << /Nums [ {} ] >> /PageMode /UseNone /Type "
            "/Catalog /ViewerPreferences << /DisplayDocTitle true >> >>\n"
            "info << /Title (Deep tree) >>\n",
            labels);
    };
    const std::string helvetica =
        "/Resources << /Font << /F1 << /BaseFont /Helvetica /Subtype /Type1 /Type /Font >> >> >>";
    const std::string courier =
        "/Resources << /Font << /F2 << /BaseFont /Courier /Subtype /Type1 /Type /Font >> >> >>";
    const std::string page1 = "page Page 1: /CropBox #1 = [ 10 10 290 390 ] /MediaBox #2 = [ 0 0 "
                              "500 600 ] " + helvetica + " /Rotate 90 /Type /Page\n";
    const std::string page2 = "page Page 2: /CropBox #1 = [ 10 10 290 390 ] /MediaBox [ 0 0 50 "
                              "60 ] " + helvetica + " /Rotate 90 /Type /Page\n";
    // the box page 3 shares with pages 4 and 5 (#n), as the n-th reference of its part
    const auto page3 = [&](int n) {
        return fmt::format("page Page 3: /MediaBox #{} = [ 0 0 300 400 ] {} /Rotate 180 /Type "
                           "/Page\n", n, helvetica);
    };
    const auto page4 = [&] {
        return "page Page 4: /MediaBox #1 = [ 0 0 300 400 ] " + courier +
               " /Rotate 0 /Type /Page\n";
    };
    const auto page5 = [&](int n) {
        return fmt::format("page Page 5: /MediaBox #{} = [ 0 0 300 400 ] {} /Rotate 180 /Type "
                           "/Page\n", n, courier);
    };
    const std::string part = "tree << /Count 1 /Type /Pages >>\n";
    // every page kept: the tree as it was, inner nodes and all
    const std::string whole =
        kept("0 << /S /r >>") +
        "tree << /Count 5 /MediaBox [ 0 0 300 400 ] /Resources << /Font << /F1 << /BaseFont "
        "/Helvetica /Subtype /Type1 /Type /Font >> >> >> /Rotate 90 /Type /Pages >>\n"
        "page Page 1: /Type /Page\n"
        "page Page 2: /MediaBox [ 0 0 50 60 ] /Type /Page\n"
        "page Page 3: /Type /Page\n"
        "page Page 4: /Rotate 0 /Type /Page\n"
        "page Page 5: /Type /Page\n"
        "objects 19\n";
    const std::vector<Case> cases = {
        {Action::PdfSplit{SplitMode::EveryPage},
         {{"deep-p1.pdf", "0 << /S /r /St 1 >>", part + page1 + "objects 9\n"},
          {"deep-p2.pdf", "0 << /S /r /St 2 >>", part + page2 + "objects 8\n"},
          {"deep-p3.pdf", "0 << /S /r /St 3 >>", part + page3(1) + "objects 8\n"},
          {"deep-p4.pdf", "0 << /S /r /St 4 >>", part + page4() + "objects 8\n"},
          {"deep-p5.pdf", "0 << /S /r /St 5 >>", part + page5(1) + "objects 8\n"}}},
        {Action::PdfSplit{SplitMode::Halves},
         {{"deep-p1-3.pdf", "0 << /S /r /St 1 >>",
           "tree << /Count 3 /Type /Pages >>\n" + page1 + page2 + page3(3) + "objects 14\n"},
          {"deep-p4-5.pdf", "0 << /S /r /St 4 >>",
           "tree << /Count 2 /Type /Pages >>\n" + page4() + page5(1) + "objects 10\n"}}},
        {Action::PdfPages{ranges("4-5, 2-3, 1-5", false)},
         {{"deep-p4-5.pdf", "0 << /S /r /St 4 >>",
           "tree << /Count 2 /Type /Pages >>\n" + page4() + page5(1) + "objects 10\n"},
          {"deep-p2-3.pdf", "0 << /S /r /St 2 >>",
           "tree << /Count 2 /Type /Pages >>\n" + page2 + page3(2) + "objects 11\n"},
          {"deep-p1-5.pdf", "", whole}}},
        // in the order typed, page 2's box now the second shared one met
        {Action::PdfPages{ranges("5, 2-3", true)},
         {{"", "0 << /S /r /St 5 >> 1 << /S /r /St 2 >>",
           "tree << /Count 3 /Type /Pages >>\n" + page5(1) +
               fmt::format("page Page 2: /CropBox #2 = [ 10 10 290 390 ] /MediaBox [ 0 0 50 "
                           "60 ] {} /Rotate 90 /Type /Page\n",
                           helvetica) +
               page3(1) + "objects 13\n"}}},
        {Action::PdfPages{ranges("1-5", true)}, {{"", "", whole}}},
    };
    for (const auto& c : cases) {
        Input input("deep.pdf", deep_tree_pdf());
        auto out = run(c.action, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        for (const auto& [name, labels, expected] : c.files) {
            const fs::path file = name.empty() ? *out : *out / name;
            EXPECT_EQ(structure(file), labels.empty() ? expected : kept(labels) + expected)
                << file;
        }
    }
}

// What a written part holds: how many of its objects are pages, the markers of linked_pdf's
// pages ("Page n", "Secret n") found anywhere in its streams, its catalog's keys and page labels,
// and for each page what its annotations lead to.
struct PartFacts {
    int page_objects = 0;
    std::set<std::string> markers;
    std::string catalog_keys;
    std::string labels;
    std::string annotations;
};

PartFacts part_facts(const fs::path& file, int pages) {
    const std::string bytes = read_file(file);
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("part", bytes.data(), bytes.size());
    PartFacts facts;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        if (dictionary.isDictionaryOfType("/Page")) ++facts.page_objects;
        if (!object.isStream()) continue;
        auto data = object.getStreamData(qpdf_dl_generalized);
        const std::string_view text(reinterpret_cast<const char*>(data->getBuffer()),
                                    data->getSize());
        for (int n = 1; n <= pages; ++n) {
            for (const char* marker : {"Page", "Secret"}) {
                const std::string m = fmt::format("{} {}", marker, n);
                if (text.find(m) != std::string_view::npos) facts.markers.insert(m);
            }
        }
    }
    QPDFObjectHandle root = pdf.getRoot();
    for (const std::string& key : root.getKeys()) facts.catalog_keys += key + " ";
    facts.labels = root.getKey("/PageLabels").unparseResolved();
    std::set<QPDFObjGen> fields;
    QPDFObjectHandle form_fields = root.getKey("/AcroForm").getKey("/Fields");
    if (form_fields.isArray()) {
        for (const auto& field : form_fields.getArrayAsVector()) fields.insert(field.getObjGen());
    }
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
            facts.annotations += testing::shown_text(page) + ": ";
            if (annot.getKey("/Subtype").isNameAndEquals("/Link")) {
                QPDFObjectHandle target = annot.getKey("/Dest").getArrayItem(0);
                facts.annotations +=
                    "link to " + (target.isPageObject() ? testing::shown_text(target) : "nothing");
            } else {
                facts.annotations += "field " + annot.getKey("/T").unparse() + " = " +
                                     annot.getKey("/V").unparse();
                if (annot.getKey("/P").getObjGen() != page.getObjGen()) facts.annotations += ", /P";
                if (!fields.contains(annot.getObjGen())) facts.annotations += ", not in the form";
            }
            facts.annotations += "\n";
        }
    }
    return facts;
}

bool windows_paths() { return fs::path::preferred_separator == '\\'; }

// The size of what qpdf writes for pages `first` to `last` of `input`, copied into an empty
// document as its --pages and --split-pages copy them; 0 where there is no qpdf.
std::uintmax_t qpdf_part_size(const fs::path& input, std::uint32_t first, std::uint32_t last,
                              const TempDir& dir) {
    if (windows_paths() || std::system("command -v qpdf >/dev/null 2>&1") != 0) return 0;
    const fs::path out = dir / fmt::format("qpdf-{}-{}.pdf", first, last);
    const std::string command = fmt::format("qpdf --empty --pages '{}' {}-{} -- '{}'",
                                            input.string(), first, last, out.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return fs::file_size(out);
}

// Bookmarks, named destinations, a structure tree, links, form fields and shared resources all
// lead from a page to the others; a part still holds only its own pages and what they use, as
// the part qpdf makes by copying those pages into an empty document does.
TEST(PdfSplit, APartHoldsOnlyItsOwnPages) {
    using L = testing::PageLinks;
    struct File {
        std::string name;
        std::uint32_t first, last;
        std::string annotations;
    };
    struct Case {
        L links;
        Action action;
        std::vector<File> files;
        std::string catalog_keys = "/Lang /PageLabels /Pages /Type ";
    };
    const Action halves = Action::PdfSplit{SplitMode::Halves};
    const std::vector<File> plain = {{"linked-p1-2.pdf", 1, 2, ""}, {"linked-p3.pdf", 3, 3, ""}};
    const std::vector<Case> cases = {
        {L::Bookmarks, halves, plain},
        // the names of the part's own pages are kept
        {L::NamedDestinations, halves, plain, "/Lang /Names /PageLabels /Pages /Type "},
        {L::StructureTree, halves, plain},
        {L::SharedResources, halves, plain},
        // a link to a kept page leads to its copy, one to a page left out to nothing
        {L::Links,
         halves,
         {{"linked-p1-2.pdf", 1, 2, "Page 1: link to Page 2\nPage 2: link to nothing\n"},
          {"linked-p3.pdf", 3, 3, "Page 3: link to nothing\n"}}},
        {L::Links,
         Action::PdfPages{ranges("2-3", true)},
         {{"", 2, 3, "Page 2: link to Page 3\nPage 3: link to nothing\n"}}},
        // the fields of the kept pages, with their values, in the part's form
        {L::FormFields,
         halves,
         {{"linked-p1-2.pdf", 1, 2,
           "Page 1: field (field 1) = (value 1)\nPage 2: field (field 2) = (value 2)\n"},
          {"linked-p3.pdf", 3, 3, "Page 3: field (field 3) = (value 3)\n"}},
         "/AcroForm /Lang /PageLabels /Pages /Type "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.links));
        Input input("linked.pdf", testing::linked_pdf(3, c.links));
        auto out = run(c.action, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        TempDir peer;
        for (const File& f : c.files) {
            const fs::path file = f.name.empty() ? *out : *out / f.name;
            SCOPED_TRACE(file.string());
            const PartFacts facts = part_facts(file, 3);
            std::set<std::string> own;
            for (std::uint32_t n = f.first; n <= f.last; ++n) {
                own.insert(fmt::format("Page {}", n));
                own.insert(fmt::format("Secret {}", n));
            }
            EXPECT_EQ(facts.page_objects, static_cast<int>(f.last - f.first + 1));
            EXPECT_EQ(facts.markers, own);
            EXPECT_EQ(facts.catalog_keys, c.catalog_keys);
            EXPECT_EQ(facts.labels, fmt::format("<< /Nums [ 0 << /S /D /St {} >> ] >>", 4 + f.first));
            EXPECT_EQ(facts.annotations, f.annotations);
            EXPECT_EQ(pdf_page_texts(file), page_texts(static_cast<int>(f.first),
                                                       static_cast<int>(f.last)));
            if (const auto qpdf = qpdf_part_size(input.path, f.first, f.last, peer)) {
                EXPECT_LE(fs::file_size(file), qpdf * 3 / 2)
                    << "qpdf's part has " << qpdf << " bytes";
            }
        }
    }
}

PageRanges ranges(std::string_view text, bool one_file) {
    auto r = parse_page_ranges(text, one_file);
    EXPECT_TRUE(r.has_value());
    return *r;
}

// The links of a file that lead to one of its pages, as "Page n to Page m" (what the pages
// show).
std::set<std::string> working_links(const fs::path& file) {
    const Texts shown = pdf_page_texts(file);
    std::set<std::string> links;
    for (const auto& [from, to] : testing::working_links(file)) {
        links.insert(shown[from - 1] + " to " + shown[to - 1]);
    }
    return links;
}

// The named destinations of a file as poppler's pdfinfo lists them, as "name on page n"; none
// where pdfinfo does not run.
std::optional<std::set<std::string>> listed_destinations(const fs::path& file) {
    if (windows_paths() || std::system("command -v pdfinfo >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    TempDir dir;
    const fs::path listing = dir / "dests.txt";
    const std::string command =
        fmt::format("pdfinfo -dests '{}' >'{}' 2>&1", file.string(), listing.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::set<std::string> names;
    std::istringstream lines(read_file(listing));
    for (std::string line; std::getline(lines, line);) {
        // "   1 [ XYZ    0  200 null      ] "page.1""
        const auto open = line.find('"');
        int page = 0;
        if (open == std::string::npos || std::sscanf(line.c_str(), "%d", &page) != 1) continue;
        names.insert(
            fmt::format("{} on page {}", line.substr(open + 1, line.rfind('"') - open - 1), page));
    }
    return names;
}

// Links by name, written as hyperref and pdfmark write them, keep working in a part between the
// part's pages: the part keeps the names that lead to its pages, and only those.
TEST(PdfSplit, LinksByNameBetweenAPartsPagesWork) {
    struct Part {
        std::string file;  // "" for the one file of chosen pages
        std::vector<int> pages;
    };
    struct Case {
        Action action;
        std::vector<Part> parts;
    };
    const std::vector<Case> cases = {
        {Action::PdfSplit{SplitMode::Halves},
         {{"named-p1-2.pdf", {1, 2}}, {"named-p3-4.pdf", {3, 4}}}},
        {Action::PdfPages{ranges("1-3", true)}, {{"", {1, 2, 3}}}},
        {Action::PdfPages{ranges("1, 3-4", true)}, {{"", {1, 3, 4}}}},
        {Action::PdfPages{ranges("1, 3", false)}, {{"named-p1.pdf", {1}}, {"named-p3.pdf", {3}}}},
    };
    using S = testing::NamedLinks;
    for (const S style :
         {S::TreeGoTo, S::TreeDest, S::DictionaryDest, S::DictionaryGoTo, S::TreeShared}) {
        SCOPED_TRACE(static_cast<int>(style));
        const std::string file = testing::named_links_pdf(style);
        {
            TempDir dir;
            ASSERT_EQ(working_links(dir.write("in.pdf", file)).size(), 8u);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(log_form(c.action));
            Input input("named.pdf", file);
            auto out = run(c.action, input.path);
            ASSERT_TRUE(out.has_value()) << out.error().display_text();
            for (const Part& part : c.parts) {
                const fs::path written = part.file.empty() ? *out : *out / part.file;
                SCOPED_TRACE(testing::utf8(written.filename()));
                // each page n links to its next page and the one after
                std::set<std::string> expected;
                std::set<std::string> names;
                for (std::size_t i = 0; i < part.pages.size(); ++i) {
                    const int n = part.pages[i];
                    const int next = n % 4 + 1;
                    for (int to : {next, next % 4 + 1}) {
                        if (std::count(part.pages.begin(), part.pages.end(), to) != 0) {
                            expected.insert(fmt::format("Page {} to Page {}", n, to));
                        }
                    }
                    for (const char* name : {"page.", "sec:"}) {
                        names.insert(fmt::format("{}{} on page {}", name, n, i + 1));
                    }
                }
                EXPECT_EQ(working_links(written), expected);
                if (const auto listed = listed_destinations(written)) {
                    EXPECT_EQ(*listed, names);
                }
            }
        }
    }
}

// The pages stand in the order typed: the ranges one after the other, each in its own
// direction, a page typed twice where it first stands.
TEST(PdfPages, OneFileKeepsThePagesInTheOrderTyped) {
    struct Case {
        std::string text;
        std::string file;
        Texts pages;
    };
    const std::vector<Case> cases = {
        {"5-3", "report-pages-5-3.pdf", {"Page 5", "Page 4", "Page 3"}},
        {"6, 2, 2-3", "report-pages-6_2_2-3.pdf", {"Page 6", "Page 2", "Page 3"}},
        {"6-4, 1-2", "report-pages-6-4_1-2.pdf",
         {"Page 6", "Page 5", "Page 4", "Page 1", "Page 2"}},
        {"7-", "report-pages-7-end.pdf", page_texts(7, 7)},
        {"1-7", "report-pages-1-7.pdf", page_texts(1, 7)},
        {"7-1", "report-pages-7-1.pdf",
         {"Page 7", "Page 6", "Page 5", "Page 4", "Page 3", "Page 2", "Page 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Input input("report.pdf", simple_pdf(7));
        auto out = run(Action::PdfPages{ranges(c.text, true)}, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        EXPECT_EQ(*out, input.dir / c.file);
        EXPECT_EQ(pdf_page_texts(*out), c.pages);
    }
}

TEST(PdfPages, OneFilePerRange) {
    Input input("report.pdf", simple_pdf(5));
    auto out = run(Action::PdfPages{ranges("5-3, 1-2 2-3, 4", false)}, input.path);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, input.dir / "report split");
    EXPECT_EQ(names_in(*out),
              (Texts{"report-p1-2.pdf", "report-p2-3.pdf", "report-p4.pdf", "report-p5-3.pdf"}));
    EXPECT_EQ(pdf_page_texts(*out / "report-p5-3.pdf"), (Texts{"Page 5", "Page 4", "Page 3"}));
    EXPECT_EQ(pdf_page_texts(*out / "report-p1-2.pdf"), page_texts(1, 2));
    EXPECT_EQ(pdf_page_texts(*out / "report-p2-3.pdf"), page_texts(2, 3));
}

TEST(PdfPages, ARangePastTheEndWritesNothing) {
    for (bool one_file : {true, false}) {
        Input input("report.pdf", simple_pdf(7));
        auto out = run(Action::PdfPages{ranges("1, 5-9", one_file)}, input.path);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(),
                  OpError(OpError::Write{"This PDF has 7 pages, so page 9 doesn't exist"}));
        EXPECT_EQ(names_in(input.dir.path()), Texts{"report.pdf"});
    }
}

TEST(KeepPages, KeepsTheListsOrderOnceAPageAndIgnoresPagesPastTheEnd) {
    TempDir dir;
    auto document = load_pdf(dir.write("tree.pdf", testing::tree_pdf()));
    ASSERT_TRUE(document.has_value());
    const std::vector<std::uint32_t> list = {3, 1, 3, 99};
    auto kept = keep_pages(*document, list);
    ASSERT_TRUE(kept.has_value()) << kept.error().display_text();
    EXPECT_EQ(document->pdf->getAllPages().size(), 3u) << "the original changed";
    auto saved = save_pdf(*kept, dir.path(), "kept");
    ASSERT_TRUE(saved.has_value());
    const auto pages = pdf_pages(*saved);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].text, "Page 3");
    EXPECT_EQ(pages[1].text, "Page 1");
}

// A failing part takes the folder, and what was already saved into it, away: the twentieth of
// twenty parts cannot take its name, after sixteen did.
TEST(SplitPdf, AFailedPartRemovesTheFolder) {
    struct FailingMove : os::FileSystem {
        int moves = 0;
        std::error_code move_no_replace(const fs::path& from, const fs::path& to) override {
            if (++moves == 20) return std::make_error_code(std::errc::io_error);
            return FileSystem::move_no_replace(from, to);
        }
    };
    TempDir dir;
    const auto input = dir.write("report.pdf", simple_pdf(20));
    FailingMove files;
    const os::ScopedFileSystem scoped(files);
    auto out = run(Action::PdfSplit{SplitMode::EveryPage}, input);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(files.moves, 20);
    EXPECT_TRUE(out.error().is<OpError::Io>()) << out.error().display_text();
    EXPECT_EQ(names_in(dir.path()), Texts{"report.pdf"});
}

// What lossless compression writes for the document, which depends on its content only.
std::size_t rewritten_size(const std::string& pdf) {
    TempDir dir;
    auto document = load_pdf(dir.write("measure.pdf", pdf));
    EXPECT_TRUE(document.has_value());
    return write_pdf_to_memory(*document)->size();
}

// One page showing a "JPEG" of noise, which no lossless rewrite makes smaller; `comment` bytes
// of comment after the header make the file larger without changing what it holds.
std::string incompressible_pdf(std::size_t comment = 0) {
    std::string noise;
    std::uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>(x >> 24);
    }
    const std::string show = "q 100 0 0 100 0 0 cm /Im Do Q BT /F1 9 Tf 5 5 Td (Noise) Tj ET";
    return testing::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 "
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im 5 0 R "
             ">> >> /Contents 4 0 R >>"},
            {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", show.size(), show)},
            {5, fmt::format("<< /Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace "
                            "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length {} "
                            ">>\nstream\n{}\nendstream",
                            noise.size(), noise)},
        },
        "/Root 1 0 R", "1.4", comment);
}

TEST(PdfCompressLossless, SavesOnlyWhatIsBelowNinetyEightPercent) {
    const std::string pdf = incompressible_pdf();
    const std::size_t written = rewritten_size(pdf);
    // the smallest input size whose 98 % is `written` fails; one whose 98 % is above it passes
    std::size_t refused = pdf.size() + 2;
    while (refused * 98 / 100 < written) ++refused;
    std::size_t accepted = refused;
    while (accepted * 98 / 100 <= written) ++accepted;

    for (const auto& [size, saved] : {std::pair{refused, false}, std::pair{accepted, true}}) {
        SCOPED_TRACE(size);
        const std::string bytes = incompressible_pdf(size - pdf.size());
        ASSERT_EQ(bytes.size(), size);
        ASSERT_EQ(rewritten_size(bytes), written);
        Input input("big.pdf", bytes);
        auto out = run(Action::PdfCompress{PdfCompressMode::Lossless{}}, input.path);
        if (saved) {
            ASSERT_TRUE(out.has_value()) << out.error().display_text();
            EXPECT_EQ(*out, input.dir / "big-compressed.pdf");
            EXPECT_EQ(fs::file_size(*out), written);
            EXPECT_EQ(pdf_page_texts(*out), Texts{"Noise"});
        } else {
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error(),
                      OpError(OpError::Write{
                          "it's already as small as it can get without losing quality"}));
            EXPECT_EQ(names_in(input.dir.path()), Texts{"big.pdf"});
        }
    }
}

TEST(PdfToText, SavesTheTextWithWindowsLineEnds) {
    const std::string two_lines =
        "BT /F1 12 Tf 10 100 Td (First line) Tj 0 -20 Td (Second line) Tj ET";
    Input input("notes ş.pdf",
                testing::build_pdf(
                    {
                        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /Resources " +
                                testing::font_resources() + " /MediaBox [0 0 300 200] >>"},
                        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                        {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", two_lines.size(),
                                        two_lines)},
                        {5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
                        {6, testing::page_content("two")},
                    },
                    "/Root 1 0 R"));
    auto out = run(Action::PdfToText{}, input.path);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(*out, input.dir / "notes ş.txt");
    const std::string text = read_file(*out);
    const auto first = text.find("First line\r\nSecond line\r\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_GT(text.find("Page two"), first) << text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "lone line feed at " << i;
        }
    }
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
}

TEST(PdfToText, APdfWithoutTextIsRefused) {
    const std::string picture_only = "q 10 0 0 10 0 0 cm 0.5 g 0 0 1 1 re f Q";
    Input input(
        "scan.pdf",
        testing::build_pdf(
            {
                {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 4 0 R >>"},
                {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", picture_only.size(),
                                picture_only)},
            },
            "/Root 1 0 R"));
    auto out = run(Action::PdfToText{}, input.path);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(),
              OpError(OpError::Write{"this PDF has no text to copy (it may be a scan)"}));
    EXPECT_EQ(names_in(input.dir.path()), Texts{"scan.pdf"});
}

// What qpdf says while it reads `path` without repairing anything: empty for a sound file.
std::vector<std::string> reading_warnings(const fs::path& path) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    std::vector<std::string> warnings;
    try {
        pdf.processFile(testing::utf8(path).c_str());
        for (QPDFObjectHandle page : pdf.getAllPages()) page.getKey("/Contents").getStreamData();
    } catch (const std::exception& e) {
        warnings.emplace_back(e.what());
    }
    for (const auto& w : pdf.getWarnings()) warnings.push_back(w.what());
    return warnings;
}

// A damaged trailer whose /Size is misspelt opens after repair; what is written from it must be
// a sound PDF of its own, whatever the input's trailer held.
TEST(RunPdfAction, AWrittenPdfOpensEvenWhenTheInputsTrailerWasDamaged) {
    std::string damaged = simple_pdf(2);
    damaged.replace(damaged.rfind("/Size"), 5, "/Siqe");
    for (const Action& action : std::vector<Action>{
             Action::PdfRotate{90}, Action::RemoveMetadata{},
             Action::PdfCompress{PdfCompressMode::Lossless{}},
             Action::PdfSplit{SplitMode::EveryPage}, Action::PdfPages{ranges("2", true)}}) {
        SCOPED_TRACE(log_form(action));
        Input input("siqe.pdf", damaged);
        auto out = run(action, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        std::vector<fs::path> written;
        if (fs::is_directory(*out)) {
            for (const auto& entry : fs::directory_iterator(*out)) written.push_back(entry.path());
        } else {
            written.push_back(*out);
        }
        for (const auto& file : written) {
            EXPECT_EQ(reading_warnings(file), Texts{}) << testing::utf8(file);
        }
    }
}

// The files an operation wrote: the one file, or every file of the folder it made.
std::vector<fs::path> written_files(const fs::path& out) {
    if (!fs::is_directory(out)) return {out};
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out)) files.push_back(entry.path());
    return files;
}

std::string stream_object(std::string_view dictionary, std::string_view data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dictionary, data.size(), data);
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string deflated_text(std::string_view data) { return as_text(testing::deflated(data, 0)); }

// Streams whose filters stand for gigabytes once decoded, each marked /Mark n in its dictionary:
// an image under two filters in a row, a form under a filter array of one, the image's metadata
// under the plain /FlateDecode that qpdf would still decode whole, and an unfiltered page content
// that is to be deflated. Two pages show the same streams.
struct FilteredStreams {
    std::vector<std::string> stored;  // the data of /Mark 0, 1, 2 as the file holds it
    std::string file;
};

FilteredStreams filtered_streams_pdf() {
    FilteredStreams f;
    f.stored.push_back(deflated_text(as_text(testing::deflated("", std::uint64_t{1} << 30))));
    // at a level of its own, as qpdf would not deflate it again
    f.stored.push_back(as_text(testing::deflated("q Q ", std::uint64_t{256} << 20, 1)));
    f.stored.push_back(as_text(testing::deflated("<?xpacket?>", std::uint64_t{64} << 20)));
    std::string content = "BT /F1 12 Tf 10 10 Td (Page 1) Tj ET\n/Im Do /Fm Do\n";
    for (int i = 0; i < 4000; ++i) content += "% an unfiltered stream deflates well\n";
    f.file = testing::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
         {3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources 6 0 R "
          "/Contents 5 0 R >>"},
         {4,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources 6 0 R "
          "/Contents 5 0 R >>"},
         {5, stream_object("/Mark 3", content)},
         {6,
          "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
          "/XObject << /Im 7 0 R /Fm 8 0 R >> >>"},
         {7, stream_object("/Mark 0 /Type /XObject /Subtype /Image /Width 32768 /Height 32768 "
                           "/ColorSpace /DeviceGray /BitsPerComponent 8 /Metadata 9 0 R "
                           "/Filter [/FlateDecode /FlateDecode]",
                           f.stored[0])},
         {8, stream_object("/Mark 1 /Type /XObject /Subtype /Form /BBox [0 0 100 200] "
                           "/Filter [/FlateDecode]",
                           f.stored[1])},
         {9, stream_object("/Mark 2 /Type /Metadata /Subtype /XML /Filter /FlateDecode",
                           f.stored[2])}},
        "/Root 1 0 R");
    return f;
}

// Every operation that writes copies a stream that has a filter exactly as stored, instead of
// decoding gigabytes to deflate them again, and deflates only what has no filter.
TEST(RunPdfAction, EveryWritingOperationCopiesFilteredStreamsAsStored) {
    const FilteredStreams f = filtered_streams_pdf();
    for (const Action& action : std::vector<Action>{
             Action::PdfRotate{90}, Action::RemoveMetadata{},
             Action::PdfCompress{PdfCompressMode::Lossless{}},
             Action::PdfSplit{SplitMode::EveryPage}, Action::PdfSplit{SplitMode::Halves},
             Action::PdfPages{ranges("2", true)}, Action::PdfPages{ranges("1, 2", false)},
             Action::PdfMerge{}}) {
        SCOPED_TRACE(log_form(action));
        Input input("filtered.pdf", f.file);
        FakePlatform platform;
        auto out = action.get_if<Action::PdfMerge>()
                       ? merge_pdfs(std::vector<fs::path>{input.path, input.path}, platform)
                       : run(action, input.path);
        EXPECT_TRUE(out.has_value()) << out.error().display_text();
        if (!out) continue;
        for (const fs::path& file : written_files(*out)) {
            SCOPED_TRACE(testing::utf8(file));
            const std::string bytes = read_file(file);
            QPDF written;
            written.processMemoryFile("written", bytes.data(), bytes.size());
            std::map<long long, int> seen;
            for (QPDFObjectHandle object : written.getAllObjects()) {
                if (!object.isStream() || !object.getDict().getKey("/Mark").isInteger()) continue;
                const long long mark = object.getDict().getKey("/Mark").getIntValue();
                ++seen[mark];
                if (mark == 3) {
                    EXPECT_EQ(object.getDict().getKey("/Filter").unparse(), "/FlateDecode");
                    continue;
                }
                auto raw = object.getRawStreamData();
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(raw->getBuffer()),
                                        raw->getSize()) == f.stored[mark])
                    << "stream " << mark << " was written anew";
            }
            EXPECT_EQ(seen.size(), 4u);
        }
    }
}

std::string hex_encoded(std::string_view data) {
    std::string out;
    for (unsigned char c : data) out += fmt::format("{:02X}", c);
    return out + ">";
}

std::string ascii85_encoded(std::string_view data) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            group = group << 8 | (i < n ? static_cast<unsigned char>(data[at + i]) : 0u);
        }
        if (n == 4 && group == 0) {
            out += 'z';
            continue;
        }
        char letters[5];
        for (int i = 4; i >= 0; --i) {
            letters[i] = static_cast<char>('!' + group % 85);
            group /= 85;
        }
        out.append(letters, n + 1);
    }
    return out + "~>";
}

// Twenty pages whose streams are spelled out in letters, as `mutool clean -a` and older writers
// leave them, each stream marked /Mark n: every page's content in ASCIIHex (/Mark 1), an image
// deflated and then ASCII85-encoded (/Mark 2), a mask of zeros in ASCII85 alone, "z" and all
// (/Mark 3), a form whose ASCIIHex is under its deflating (/Mark 4) and an image whose ASCIIHex
// is damaged (/Mark 5).
struct LetterStreams {
    std::set<std::string> contents;  // what each page's content says
    std::string image;               // the image's deflated data
    std::string mask;                // the mask's data
    std::map<long long, std::string> stored;  // /Mark 4 and 5 as the file holds them
    std::string file;
};

LetterStreams letter_streams_pdf() {
    LetterStreams f;
    std::string pixels;
    for (int i = 0; i < 3000; ++i) pixels += static_cast<char>(i * 7 % 251);
    f.image = deflated_text(pixels);
    f.mask = std::string(2400, '\0') + "edge" + std::string(1600, '\0');
    f.stored[4] = deflated_text(hex_encoded("q 1 0 0 RG 0 0 10 10 re S Q"));
    f.stored[5] = "00FFxx>";
    std::vector<testing::PdfObject> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {3,
         "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject "
         "<< /Im 4 0 R /Mk 5 0 R /Fm 6 0 R /Bad 7 0 R >> >>"},
        {4, stream_object("/Mark 2 /Type /XObject /Subtype /Image /Width 60 /Height 50 "
                          "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/ASCII85Decode "
                          "/FlateDecode]",
                          ascii85_encoded(f.image))},
        {5, stream_object("/Mark 3 /Type /XObject /Subtype /Image /Width 80 /Height 50 "
                          "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /A85",
                          ascii85_encoded(f.mask))},
        {6, stream_object("/Mark 4 /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter "
                          "[/FlateDecode /ASCIIHexDecode]",
                          f.stored[4])},
        {7, stream_object("/Mark 5 /Type /XObject /Subtype /Image /Width 2 /Height 1 "
                          "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /AHx",
                          f.stored[5])},
    };
    std::string kids;
    for (int n = 1; n <= 20; ++n) {
        std::string content =
            fmt::format("q /Im Do /Mk Do /Fm Do /Bad Do Q BT /F1 12 Tf 10 10 Td (Page {}) Tj ET\n", n);
        for (int line = 0; line < 40; ++line) content += "% a line of the page's drawing\n";
        f.contents.insert(content);
        objects.push_back({10 * n, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 "
                                               "200] /Resources 3 0 R /Contents {} 0 R >>",
                                               10 * n + 1)});
        objects.push_back(
            {10 * n + 1, stream_object("/Mark 1 /Filter /ASCIIHexDecode", hex_encoded(content))});
        kids += fmt::format("{} 0 R ", 10 * n);
    }
    objects.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count 20 >>", kids)});
    f.file = testing::build_pdf(objects, "/Root 1 0 R");
    return f;
}

std::string data_of(const std::shared_ptr<Buffer>& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A stream whose outermost filter only spells its bytes out in letters is written as the bytes,
// deflated where no other filter is left, so that such files shrink as others do; what other
// filters hold is still copied as stored, and so is what does not decode.
TEST(RunPdfAction, EveryWritingOperationTakesOffLetterEncodings) {
    const LetterStreams f = letter_streams_pdf();
    for (const Action& action : std::vector<Action>{
             Action::PdfCompress{PdfCompressMode::Lossless{}}, Action::PdfRotate{90},
             Action::PdfPages{ranges("2-5", true)}, Action::PdfSplit{SplitMode::Halves},
             Action::PdfMerge{}}) {
        SCOPED_TRACE(log_form(action));
        Input input("letters.pdf", f.file);
        FakePlatform platform;
        auto out = action.get_if<Action::PdfMerge>()
                       ? merge_pdfs(std::vector<fs::path>{input.path}, platform)
                       : run(action, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        std::uintmax_t written_size = 0;
        for (const fs::path& file : written_files(*out)) {
            SCOPED_TRACE(testing::utf8(file));
            written_size += fs::file_size(file);
            const std::string bytes = read_file(file);
            QPDF written;
            written.processMemoryFile("written", bytes.data(), bytes.size());
            std::set<long long> seen;
            for (QPDFObjectHandle object : written.getAllObjects()) {
                if (!object.isStream() || !object.getDict().getKey("/Mark").isInteger()) continue;
                const long long mark = object.getDict().getKey("/Mark").getIntValue();
                seen.insert(mark);
                const std::string filter = object.getDict().getKey("/Filter").unparse();
                const std::string raw = data_of(object.getRawStreamData());
                if (mark == 1) {
                    EXPECT_EQ(filter, "/FlateDecode");
                    EXPECT_TRUE(f.contents.contains(data_of(object.getStreamData())));
                } else if (mark == 2) {
                    EXPECT_EQ(filter, "/FlateDecode");
                    EXPECT_TRUE(raw == f.image) << "the image was deflated anew";
                } else if (mark == 3) {
                    EXPECT_EQ(filter, "/FlateDecode");
                    EXPECT_TRUE(data_of(object.getStreamData()) == f.mask);
                } else {
                    EXPECT_TRUE(raw == f.stored.at(mark)) << "stream " << mark << " changed";
                }
            }
            EXPECT_EQ(seen, (std::set<long long>{1, 2, 3, 4, 5}));
        }
        // the letters took about twice the room of the bytes, which deflate well
        EXPECT_LT(written_size, f.file.size() / 2);
    }
}

// An RGB picture of 40 by 40 in colours that vary every way, as its rows' bytes.
std::string colour_pixels() {
    std::string pixels;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            pixels += static_cast<char>(x * 6);
            pixels += static_cast<char>(y * 6);
            pixels += static_cast<char>((x * y) % 256);
        }
    }
    return pixels;
}

// The rows of `pixels` (`row` bytes each, `bpp` bytes a pixel) with a PNG predictor before
// each: none, Sub and Up in turn.
std::string png_predicted(std::string_view pixels, std::size_t row, std::size_t bpp) {
    std::string out;
    for (std::size_t y = 0; y * row < pixels.size(); ++y) {
        const std::string_view line = pixels.substr(y * row, row);
        const int kind = static_cast<int>(y % 3);
        out += static_cast<char>(kind);
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto left = i >= bpp ? static_cast<unsigned char>(line[i - bpp]) : 0;
            const auto up = y > 0 ? static_cast<unsigned char>(pixels[(y - 1) * row + i]) : 0;
            const auto here = static_cast<unsigned char>(line[i]);
            out += static_cast<char>(kind == 0 ? here : kind == 1 ? here - left : here - up);
        }
    }
    return out;
}

// A band of black 20 pixels wide that moves one pixel right on each of 48 rows of 100, coded
// as a CCITT group 4 fax: the first row in horizontal mode (white 10, black 20), each later
// row's two edges one to the right of the row above (VR1), every row's end where the row
// above ends (V0), and the end of the picture.
std::string fax_band() {
    std::string bits =
        "001"
        "00111"
        "00001101000"
        "1";
    for (int row = 1; row < 48; ++row)
        bits +=
            "011"
            "011"
            "1";
    bits +=
        "000000000001"
        "000000000001";
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') bytes[i / 8] = static_cast<char>(bytes[i / 8] | 0x80 >> (i % 8));
    }
    return bytes;
}

// `data` in run-length coding: each run of one byte as its own run, then the end.
std::string run_length_coded(std::string_view data) {
    std::string out;
    for (std::size_t at = 0; at < data.size();) {
        std::size_t n = 1;
        while (n < 128 && at + n < data.size() && data[at + n] == data[at]) ++n;
        out += static_cast<char>(n == 1 ? 0 : 257 - n);
        out += data[at];
        at += n;
    }
    return out + '\x80';
}

// One page of 100 by 100 for each image, drawn over the whole page; `pictures` is each image's
// dictionary entries and stored data.
std::string image_pages_pdf(const std::vector<std::pair<std::string, std::string>>& pictures) {
    std::vector<testing::PdfObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids;
    const std::string show = "q 100 0 0 100 0 0 cm /Im Do Q";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int n = 10 * static_cast<int>(i + 1);
        objects.push_back({n, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                                          "/Resources << /XObject << /Im {} 0 R >> >> /Contents "
                                          "{} 0 R >>",
                                          n + 1, n + 2)});
        objects.push_back(
            {n + 1, stream_object("/Type /XObject /Subtype /Image " + pictures[i].first,
                                  pictures[i].second)});
        objects.push_back({n + 2, stream_object("", show)});
        kids += fmt::format("{} 0 R ", n);
    }
    objects.push_back(
        {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pictures.size())});
    return testing::build_pdf(objects, "/Root 1 0 R");
}

// Images whose filters take parameters, behind each letter encoding: a deflated image under
// PNG predictors, a fax as scanners write it, a JPEG whose colours are stored untransformed
// (/ColorTransform 0), and a chain whose middle filter alone has parameters.
std::string parameter_images_pdf() {
    std::vector<std::uint8_t> jpeg;
    {
        Picture picture = Picture::blank(40, 40, ColorType::Rgb8);
        const std::string pixels = colour_pixels();
        std::copy(pixels.begin(), pixels.end(), picture.samples.begin());
        EXPECT_TRUE(encode_jpeg(picture, 90, jpeg).has_value());
    }
    std::string stripes;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) stripes += static_cast<char>((x / 8 + y / 5) % 2 ? 40 : 220);
    }
    std::string coded = run_length_coded(stripes);
    coded.resize((coded.size() + 15) / 16 * 16, '\x80');
    const std::string rgb = "/Width 40 /Height 40 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    std::vector<std::pair<std::string, std::string>> pictures;
    for (const auto& [name, encoded] : {std::pair{std::string("/ASCII85Decode"), &ascii85_encoded},
                                        std::pair{std::string("/AHx"), &hex_encoded}}) {
        pictures.push_back(
            {rgb + fmt::format("/Filter [{} /FlateDecode] /DecodeParms [null << /Predictor 12 "
                               "/Colors 3 /Columns 40 >>]",
                               name),
             encoded(deflated_text(png_predicted(colour_pixels(), 120, 3)))});
        pictures.push_back(
            {fmt::format("/Width 100 /Height 48 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                         "/Filter [{} /CCITTFaxDecode] /DecodeParms [null << /K -1 /Columns 100 "
                         "/Rows 48 /BlackIs1 true >>]",
                         name),
             encoded(fax_band())});
        pictures.push_back({rgb + fmt::format("/Filter [{} /DCTDecode] /DecodeParms [null << "
                                              "/ColorTransform 0 >>]",
                                              name),
                            encoded(as_text(jpeg))});
        pictures.push_back(
            {fmt::format("/Width 40 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                         "/Filter [{} /FlateDecode /RunLengthDecode] /DecodeParms [null << "
                         "/Predictor 12 /Columns 16 >> null]",
                         name),
             encoded(deflated_text(png_predicted(coded, 16, 1)))});
        // Parameter arrays longer and shorter than the filters.
        pictures.push_back(
            {rgb + fmt::format("/Filter [{} /FlateDecode] /DecodeParms [null << /Predictor 12 "
                               "/Colors 3 /Columns 40 >> << /Predictor 2 /Colors 3 >>]",
                               name),
             encoded(deflated_text(png_predicted(colour_pixels(), 120, 3)))});
        pictures.push_back(
            {fmt::format("/Width 40 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                         "/Filter [{} /FlateDecode /RunLengthDecode] /DecodeParms [null << "
                         "/Predictor 12 /Columns 16 >>]",
                         name),
             encoded(deflated_text(png_predicted(coded, 16, 1)))});
    }
    return image_pages_pdf(pictures);
}

// Taking a letter encoding off leaves every other filter with its own parameters, in the form
// readers take: a single filter's dictionary alone, or an array as long as the filters, whatever
// the length of the input's array. Each page is drawn as the input's page is.
TEST(RunPdfAction, ImagesDrawAsBeforeOnceLetterEncodingsAreTakenOff) {
    const std::string file = parameter_images_pdf();
    TempDir drawn;
    const auto expected = testing::drawn_pages(drawn.write("in.pdf", file), 72);
    if (!expected) GTEST_SKIP() << "no pdftoppm here";
    ASSERT_EQ(expected->size(), 12u);
    for (const Action& action : std::vector<Action>{
             Action::PdfCompress{PdfCompressMode::Lossless{}}, Action::PdfRotate{360},
             Action::RemoveMetadata{}, Action::PdfPages{ranges("2-11", true)},
             Action::PdfSplit{SplitMode::EveryPage}, Action::PdfMerge{}}) {
        SCOPED_TRACE(log_form(action));
        Input input("images.pdf", file);
        FakePlatform platform;
        auto out = action.get_if<Action::PdfMerge>()
                       ? merge_pdfs(std::vector<fs::path>{input.path}, platform)
                       : run(action, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        std::vector<std::string> pages;
        Texts names =
            fs::is_directory(*out) ? names_in(*out) : Texts{testing::utf8(out->filename())};
        // Parts in page order: "-p2" before "-p10".
        std::stable_sort(
            names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        for (const std::string& name : names) {
            const fs::path written = fs::is_directory(*out) ? *out / name : *out;
            auto output_pages = testing::drawn_pages(written, 72);
            pages.insert(pages.end(), output_pages->begin(), output_pages->end());
        }
        const std::size_t first = action.get_if<Action::PdfPages>() ? 1 : 0;
        ASSERT_EQ(pages.size(), first == 1 ? 10u : 12u);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(testing::pixels_differing(pages[i], (*expected)[first + i]), 0u)
                << "page " << first + i + 1;
        }
    }
}

// A PDF/A file's parts keep its output intent beside the metadata that claims conformance:
// each part's catalog has the intent and its colour profile as the file has them.
TEST(PdfSplit, PartsOfAPdfAKeepItsOutputIntent) {
    const std::string xmp = "<x:xmpmeta><pdfaid:part>2</pdfaid:part></x:xmpmeta>";
    const std::string profile = "an ICC profile of sRGB";
    std::vector<testing::PdfObject> objects = {
        {1,
         "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [<< /Type "
         "/OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) "
         "/DestOutputProfile 6 0 R >>] >>"},
        {2, "<< /Type /Pages /Kids [10 0 R 12 0 R 14 0 R] /Count 3 >>"},
        {5, stream_object("/Type /Metadata /Subtype /XML", xmp)},
        {6, stream_object("/N 3", profile)},
    };
    for (int n = 1; n <= 3; ++n) {
        objects.push_back({8 + 2 * n, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 "
                                                  "100 100] /Resources {} /Contents {} 0 R >>",
                                                  testing::font_resources(), 9 + 2 * n)});
        objects.push_back({9 + 2 * n, testing::page_content(std::to_string(n))});
    }
    const std::string file = testing::build_pdf(objects, "/Root 1 0 R");
    for (const Action& action : {Action{Action::PdfSplit{SplitMode::Halves}},
                                 Action{Action::PdfPages{ranges("2", true)}}}) {
        SCOPED_TRACE(log_form(action));
        Input input("pdfa.pdf", file);
        auto out = run(action, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        for (const fs::path& written : written_files(*out)) {
            SCOPED_TRACE(testing::utf8(written.filename()));
            const std::string bytes = read_file(written);
            QPDF pdf;
            pdf.processMemoryFile("part", bytes.data(), bytes.size());
            QPDFObjectHandle root = pdf.getRoot();
            EXPECT_TRUE(data_of(root.getKey("/Metadata").getStreamData()) == xmp);
            QPDFObjectHandle intents = root.getKey("/OutputIntents");
            ASSERT_TRUE(intents.isArray());
            ASSERT_EQ(intents.getArrayNItems(), 1);
            QPDFObjectHandle intent = intents.getArrayItem(0);
            EXPECT_EQ(intent.getKey("/S").unparse(), "/GTS_PDFA1");
            EXPECT_EQ(intent.getKey("/OutputConditionIdentifier").getUTF8Value(),
                      "sRGB IEC61966-2.1");
            EXPECT_TRUE(data_of(intent.getKey("/DestOutputProfile").getStreamData()) == profile);
        }
    }
}

// Two pages that draw from one /Resources holding both pages' images, each image's data
// starting with "Secret n"; page 1's content decodes to its drawing followed by `spaces`
// spaces, stored as run-length coding of 128 spaces a run, deflated.
std::string spacious_shared_pdf(std::size_t spaces) {
    const auto drawing = [](int n) {
        return fmt::format("q 50 0 0 40 0 0 cm /Im{} Do Q BT /F1 12 Tf 10 100 Td (Page {}) Tj ET\n",
                           n, n);
    };
    std::string runs = run_length_coded(drawing(1));
    runs.pop_back();
    for (std::size_t left = spaces; left > 0; left -= std::min<std::size_t>(left, 128)) {
        runs += static_cast<char>(257 - std::min<std::size_t>(left, 128));
        runs += ' ';
    }
    runs += '\x80';
    std::vector<testing::PdfObject> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [10 0 R 20 0 R] /Count 2 >>"},
        {3,
         "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject "
         "<< /Im1 12 0 R /Im2 22 0 R >> >>"},
        {11, stream_object("/Filter [/FlateDecode /RunLengthDecode]", deflated_text(runs))},
        {21, stream_object("", drawing(2))},
    };
    for (int n = 1; n <= 2; ++n) {
        objects.push_back({10 * n, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 "
                                               "200] /Resources 3 0 R /Contents {} 0 R >>",
                                               10 * n + 1)});
        std::string data = fmt::format("Secret {} ", n);
        data.resize(2000, static_cast<char>('a' + n));
        objects.push_back({10 * n + 2, stream_object("/Type /XObject /Subtype /Image /Width 50 "
                                                     "/Height 40 /ColorSpace /DeviceGray "
                                                     "/BitsPerComponent 8",
                                                     data)});
    }
    return testing::build_pdf(objects, "/Root 1 0 R");
}

// The first words of each image a file holds ("Secret n").
std::set<std::string> images_held(const fs::path& file) {
    const std::string bytes = read_file(file);
    QPDF pdf;
    pdf.processMemoryFile("images", bytes.data(), bytes.size());
    std::set<std::string> images;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
            continue;
        }
        images.insert(data_of(object.getStreamData()).substr(0, 8));
    }
    return images;
}

// Finding what each page of shared resources uses parses the content of the pages written,
// run-length coding decoded; content that decodes beyond 64 MiB, however small stored, leaves
// the shared resources whole in every part instead. The pages left out are never read, so
// choosing the other page of such a file keeps only what it uses.
TEST(PdfSplit, ContentBeyondTheBoundKeepsSharedResourcesWhole) {
    struct Part {
        std::string file;
        std::set<std::string> images;  // the images it holds
    };
    struct Case {
        std::size_t spaces;  // on the first page
        Action action;
        std::vector<Part> parts;
    };
    const std::size_t beyond = std::size_t{128} << 20;  // 128 MiB from a few kilobytes
    const Action every_page = Action::PdfSplit{SplitMode::EveryPage};
    const std::vector<Case> cases = {
        {1000, every_page, {{"shared split/shared-p1.pdf", {"Secret 1"}},
                            {"shared split/shared-p2.pdf", {"Secret 2"}}}},
        {beyond, every_page, {{"shared split/shared-p1.pdf", {"Secret 1", "Secret 2"}},
                              {"shared split/shared-p2.pdf", {"Secret 1", "Secret 2"}}}},
        {beyond, Action::PdfPages{ranges("2", true)}, {{"shared-pages-2.pdf", {"Secret 2"}}}},
        {beyond, Action::PdfPages{ranges("2", false)},
         {{"shared split/shared-p2.pdf", {"Secret 2"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spaces);
        SCOPED_TRACE(log_form(c.action));
        const std::string file = spacious_shared_pdf(c.spaces);
        EXPECT_LT(file.size(), 20000u);
        Input input("shared.pdf", file);
        auto out = run(c.action, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        for (const Part& part : c.parts) {
            EXPECT_EQ(images_held(input.dir.path() / part.file), part.images) << part.file;
        }
    }
}

// Pages that draw from one /Resources of three fonts and two images (and, `with_form`, a form
// /Fm whose own resources hold both images and which draws /Im2), one page for each content.
std::string shared_resources_pdf(const std::vector<std::string>& contents, bool with_form) {
    std::string kids;
    std::vector<testing::PdfObject> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {3, fmt::format("<< /Font << /F1 5 0 R /F10 6 0 R /F2 7 0 R >> /XObject << /Im1 8 0 R "
                        "/Im2 9 0 R {}>> >>",
                        with_form ? "/Fm 10 0 R " : "")},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
        {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
        {8, stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                          "/DeviceGray /BitsPerComponent 8",
                          "a")},
        {9, stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                          "/DeviceGray /BitsPerComponent 8",
                          "b")},
        {10, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources "
                           "<< /XObject << /Im1 8 0 R /Im2 9 0 R >> >>",
                           "q 10 0 0 10 0 0 cm /Im2 Do Q")},
    };
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const int page = 20 + 2 * static_cast<int>(i);
        kids += fmt::format("{} 0 R ", page);
        objects.push_back({page, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 "
                                             "200] /Resources 3 0 R /Contents {} 0 R >>",
                                             page + 1)});
        objects.push_back({page + 1, stream_object("/Filter /FlateDecode",
                                                   deflated_text(contents[i]))});
    }
    objects.push_back(
        {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size())});
    return testing::build_pdf(objects, "/Root 1 0 R");
}

// The fonts and XObjects the first page of a file keeps, and those of its form /Fm if any.
std::pair<std::set<std::string>, std::set<std::string>> resources_kept(const fs::path& file) {
    const std::string bytes = read_file(file);
    QPDF pdf;
    pdf.processMemoryFile("part", bytes.data(), bytes.size());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    QPDFObjectHandle resources = page.getKey("/Resources");
    std::set<std::string> names;
    std::set<std::string> form_names;
    for (const char* kind : {"/Font", "/XObject"}) {
        for (const std::string& name : resources.getKey(kind).getKeys()) names.insert(name);
    }
    QPDFObjectHandle form = resources.getKey("/XObject").getKey("/Fm");
    if (form.isStream()) {
        form_names = form.getDict().getKey("/Resources").getKey("/XObject").getKeys();
    }
    return {names, form_names};
}

// Each part of shared resources keeps the fonts and images its page draws, and those only: a name
// is the whole name (/F10 draws no /F1), one written with # escapes is the name it spells, and a
// form's own resources keep what the form draws, even where the page names everything.
TEST(PdfSplit, APartKeepsTheFontsAndImagesItsPageDraws) {
    struct Case {
        std::string content;
        bool with_form;
        std::set<std::string> kept;
        std::set<std::string> form_kept;
    };
    const std::string text = "BT /F10 12 Tf (x) Tj /F2 12 Tf (y) Tj ET ";
    const std::string images = "/Im1 Do /Im2 Do";
    const std::vector<Case> cases = {
        {"BT /F1 12 Tf (x) Tj ET /Im2 Do", false, {"/F1", "/Im2"}, {}},
        {text + images, false, {"/F10", "/F2", "/Im1", "/Im2"}, {}},
        {"BT /F1 9 Tf (z) Tj ET " + text + images, false, {"/F1", "/F10", "/F2", "/Im1", "/Im2"}, {}},
        {"BT /F#31 9 Tf (z) Tj ET " + text + images, false,
         {"/F1", "/F10", "/F2", "/Im1", "/Im2"}, {}},
        {"BT /F1 9 Tf (z) Tj ET " + text + images + " /Fm Do", true,
         {"/F1", "/F10", "/F2", "/Fm", "/Im1", "/Im2"}, {"/Im2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // The second page shares the resources: it draws a font and an image, or where there
        // is a form the same as the first, so that nothing but the first page's own pruning
        // reaches the form.
        const std::string second = c.with_form ? c.content : "BT /F1 9 Tf (w) Tj ET /Im1 Do";
        Input input("shared.pdf", shared_resources_pdf({c.content, second}, c.with_form));
        auto out = run(Action::PdfSplit{SplitMode::EveryPage}, input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        const auto first_kept = resources_kept(*out / "shared-p1.pdf");
        EXPECT_EQ(first_kept.first, c.kept);
        EXPECT_EQ(first_kept.second, c.form_kept);
        const auto second_kept = resources_kept(*out / "shared-p2.pdf");
        if (c.with_form) {
            EXPECT_EQ(second_kept, first_kept);
        } else {
            EXPECT_EQ(second_kept.first, (std::set<std::string>{"/F1", "/Im1"}));
        }
    }
}

// Four pages of a form whose fields have widgets on several pages: a radio group "pick" of value
// /b with a button on each of pages 1 to 3, a field "addr" whose "street" is on page 1 and
// "city" on page 3, and a text field on each of pages 1, 3 and 4 ("sum", "total", "tax") that
// the form's calculation order lists as total, sum, tax.
std::string spanning_form_pdf() {
    std::vector<testing::PdfObject> objects = {
        {1,
         "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 30 0 R 40 0 R 41 0 R 42 "
         "0 R] /CO [41 0 R 40 0 R 42 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 19 0 R >> "
         ">> >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>"},
        {19, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {20, "<< /FT /Btn /Ff 49152 /T (pick) /V /b /Kids [21 0 R 22 0 R 23 0 R] >>"},
        {30, "<< /T (addr) /FT /Tx /Kids [31 0 R 32 0 R] >>"},
    };
    const std::map<int, std::string> annotations = {
        {1, "21 0 R 31 0 R 40 0 R"}, {2, "22 0 R"}, {3, "23 0 R 32 0 R 41 0 R"}, {4, "42 0 R"}};
    for (int n = 1; n <= 4; ++n) {
        objects.push_back({2 * n + 1, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 "
                                                  "200] /Resources {} /Contents {} 0 R /Annots "
                                                  "[{}] >>",
                                                  testing::font_resources(), 2 * n + 2,
                                                  annotations.at(n))});
        objects.push_back({2 * n + 2, testing::page_content(std::to_string(n))});
    }
    auto widget = [](int page, std::string_view rest) {
        return fmt::format("<< /Type /Annot /Subtype /Widget /F 4 /Rect [20 20 180 40] /P {} 0 R "
                           "{} >>",
                           2 * page + 1, rest);
    };
    for (int i = 0; i < 3; ++i) {
        objects.push_back({21 + i, widget(i + 1, fmt::format("/Parent 20 0 R /AS /{}",
                                                             i == 1 ? "b" : "Off"))});
    }
    objects.push_back({31, widget(1, "/Parent 30 0 R /T (street) /V (Main St)")});
    objects.push_back({32, widget(3, "/Parent 30 0 R /T (city) /V (Paris)")});
    const std::string calculated = "/FT /Tx /AA << /C << /S /JavaScript /JS (1) >> >>";
    objects.push_back({40, widget(1, "/T (sum) /V (1) " + calculated)});
    objects.push_back({41, widget(3, "/T (total) /V (3) " + calculated)});
    objects.push_back({42, widget(4, "/T (tax) /V (4) " + calculated)});
    return testing::build_pdf(objects, "/Root 1 0 R");
}

// A file's fields as viewers find them from its pages: for each field that holds a value (a
// widget, or the nearest of its parents that has a name), met in page order, "full name =
// value: pages of its widgets", noting a field the form does not list; then the form's
// calculation order by full names.
Texts field_listing(const fs::path& file) {
    const std::string bytes = read_file(file);
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("form", bytes.data(), bytes.size());
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    std::set<QPDFObjGen> listed;
    std::vector<QPDFObjectHandle> ahead;
    if (form.getKey("/Fields").isArray()) ahead = form.getKey("/Fields").getArrayAsVector();
    while (!ahead.empty()) {
        QPDFObjectHandle node = ahead.back();
        ahead.pop_back();
        if (!listed.insert(node.getObjGen()).second) continue;
        if (node.getKey("/Kids").isArray()) {
            for (QPDFObjectHandle kid : node.getKey("/Kids").getArrayAsVector()) {
                ahead.push_back(kid);
            }
        }
    }
    std::vector<QPDFObjGen> order;
    std::map<QPDFObjGen, std::string> pages_of;
    int n = 0;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        ++n;
        if (!page.getKey("/Annots").isArray()) continue;
        for (QPDFObjectHandle widget : page.getKey("/Annots").getArrayAsVector()) {
            if (!listed.contains(widget.getObjGen())) {
                order.push_back(widget.getObjGen());
                pages_of[widget.getObjGen()] = " (not in the form)";
                continue;
            }
            QPDFObjectHandle owner = widget;
            while (!owner.hasKey("/T") && owner.getKey("/Parent").isDictionary()) {
                owner = owner.getKey("/Parent");
            }
            auto [at, added] = pages_of.emplace(owner.getObjGen(), "");
            if (added) order.push_back(owner.getObjGen());
            at->second += fmt::format(" {}", n);
        }
    }
    Texts listing;
    auto name_of = [&](QPDFObjectHandle field) {
        return QPDFFormFieldObjectHelper(field).getFullyQualifiedName();
    };
    for (const QPDFObjGen& og : order) {
        QPDFObjectHandle field = pdf.getObject(og);
        listing.push_back(fmt::format(
            "{} = {}:{}", name_of(field),
            QPDFFormFieldObjectHelper(field).getInheritableFieldValue("/V").unparse(), pages_of[og]));
    }
    std::string calculated = "calculated:";
    if (form.getKey("/CO").isArray()) {
        for (QPDFObjectHandle field : form.getKey("/CO").getArrayAsVector()) {
            calculated += " " + name_of(field);
        }
    }
    listing.push_back(calculated);
    return listing;
}

// Three pages of a widget each, "w0" to "w2", that the form lists as w0 whose /Kids lead to w1,
// w1's to w2 and w2's back to w0, each one's /Parent the one before it (w0's w2).
std::string looped_fields_pdf() {
    std::vector<testing::PdfObject> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R] >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"},
    };
    for (int n = 0; n < 3; ++n) {
        objects.push_back({2 * n + 3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 "
                                                  "200] /Resources {} /Contents {} 0 R /Annots "
                                                  "[{} 0 R] >>",
                                                  testing::font_resources(), 2 * n + 4, 20 + n)});
        objects.push_back({2 * n + 4, testing::page_content(std::to_string(n + 1))});
        objects.push_back({20 + n, fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (w{}) "
                                               "/Rect [20 20 180 40] /P {} 0 R /Parent {} 0 R "
                                               "/Kids [{} 0 R] >>",
                                               n, 2 * n + 3, 20 + (n + 2) % 3, 20 + (n + 1) % 3)});
    }
    return testing::build_pdf(objects, "/Root 1 0 R");
}

// A field whose widgets are on several pages stays one field in every output that keeps some of
// them, with those widgets only, and the calculation order keeps the fields kept; a merge
// renames the fields of a later input whose names an earlier one took, and only those. Fields
// whose /Parent and /Kids lead round in a loop come out as the tree the form lists.
TEST(PdfPages, FieldsKeepTheirWidgetsOnTheKeptPagesTogether) {
    struct Case {
        std::string name;
        std::string pdf;
        std::optional<Action> action;  // none: merged with itself
        std::map<std::string, Texts> listings;  // by the output's name in its folder, or ""
    };
    const std::vector<Case> cases = {
        {"pick 1,3",
         spanning_form_pdf(),
         Action::PdfPages{ranges("1,3", true)},
         {{"",
           {"pick = /b: 1 2", "addr.street = (Main St): 1", "sum = (1): 1",
            "addr.city = (Paris): 2", "total = (3): 2", "calculated: total sum"}}}},
        {"halves",
         spanning_form_pdf(),
         Action::PdfSplit{SplitMode::Halves},
         {{"form-p1-2.pdf",
           {"pick = /b: 1 2", "addr.street = (Main St): 1", "sum = (1): 1", "calculated: sum"}},
          {"form-p3-4.pdf",
           {"pick = /b: 1", "addr.city = (Paris): 1", "total = (3): 1", "tax = (4): 2",
            "calculated: total tax"}}}},
        {"merged with itself",
         spanning_form_pdf(),
         std::nullopt,
         {{"",
           {"pick = /b: 1 2 3", "addr.street = (Main St): 1", "sum = (1): 1",
            "addr.city = (Paris): 3", "total = (3): 3", "tax = (4): 4", "pick+1 = /b: 5 6 7",
            "addr+1.street = (Main St): 5", "sum+1 = (1): 5", "addr+1.city = (Paris): 7",
            "total+1 = (3): 7", "tax+1 = (4): 8",
            "calculated: total sum tax total+1 sum+1 tax+1"}}}},
        {"loop merged with itself",
         looped_fields_pdf(),
         std::nullopt,
         {{"",
           {"w0 = null: 1", "w0.w1 = null: 2", "w0.w1.w2 = null: 3", "w0+1 = null: 4",
            "w0+1.w1 = null: 5", "w0+1.w1.w2 = null: 6", "calculated:"}}}},
        {"loop split",
         looped_fields_pdf(),
         Action::PdfSplit{SplitMode::EveryPage},
         {{"form-p1.pdf", {"w0 = null: 1", "calculated:"}},
          {"form-p3.pdf", {"w0.w1.w2 = null: 1", "calculated:"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input input("form.pdf", c.pdf);
        FakePlatform platform;
        auto made = c.action ? run(*c.action, input.path)
                             : merge_pdfs(std::vector<fs::path>{input.path, input.path}, platform);
        ASSERT_TRUE(made.has_value()) << made.error().display_text();
        for (const auto& [name, listing] : c.listings) {
            EXPECT_EQ(field_listing(name.empty() ? *made : *made / name), listing) << name;
        }
        fs::remove_all(*made);
    }
}

TEST(RunPdfAction, LoadFailuresAndOtherActions) {
    Input input("broken.pdf", "%PDF-1.4\nnothing else\n");
    for (const Action& action : std::vector<Action>{
             Action::RemoveMetadata{}, Action::PdfToText{}, Action::PdfRotate{90},
             Action::PdfSplit{SplitMode::Halves}, Action::PdfPages{ranges("1", true)},
             Action::PdfCompress{PdfCompressMode::Lossless{}}}) {
        SCOPED_TRACE(log_form(action));
        auto out = run(action, input.path);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), OpError(OpError::Read{input.path, "it is damaged or not a PDF"}));
    }
    for (const Action& action : std::vector<Action>{Action::Zip{}, Action::PdfMerge{},
                                                    Action::Convert{ImageFormat::Png}}) {
        SCOPED_TRACE(log_form(action));
        EXPECT_EQ(run(action, input.path).error(), OpError(OpError::Unsupported{"PDF"}));
    }
    EXPECT_EQ(names_in(input.dir.path()), Texts{"broken.pdf"});
}

}  // namespace
}  // namespace tamrik
