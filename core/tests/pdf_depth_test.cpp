// PDFs that would take the PDF library deeper than a thread's stack: page trees nested level
// after level, and pages that lead through long chains of objects. The stack the program's
// threads reserve holds the limits with room to spare; beyond them a file is damaged, however
// small the stack.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>

#include "pdf_fixtures.hpp"
#include "tamrik/core/page_ranges.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/stack.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/on_stack.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik {
namespace {

namespace fs = std::filesystem;
using testing::on_stack;
using testing::TempDir;

// Less than any system gives a thread by default.
constexpr std::size_t SMALL_STACK = std::size_t{1} << 20;
// What the limits are held to.
constexpr std::size_t HALF_THE_STACK = OPERATION_STACK_BYTES / 2;

OpResult<fs::path> run(const Action& action, const fs::path& input) {
    testing::FakePlatform platform;
    return run_pdf_action(action, input, platform);
}

OpResult<fs::path> merge(std::vector<fs::path> paths) {
    testing::FakePlatform platform;
    return merge_pdfs(paths, platform);
}

struct DeepFile {
    const char* shape;
    std::size_t size;  // levels or links, as the shape counts them
    std::string (*file)(std::size_t);
};

// Every operation and the page count refuse the file as damaged, on a stack smaller than any
// thread's, and leave nothing behind.
void expect_damaged_for_every_operation(const DeepFile& c) {
    SCOPED_TRACE(::testing::Message() << c.shape << " " << c.size);
    TempDir dir;
    const fs::path input = dir.write("deep.pdf", c.file(c.size));
    const OpError damaged = OpError::Read{input, "it is damaged or not a PDF"};
    const fs::path other = dir.write("other.pdf", testing::simple_pdf(1));
    on_stack(SMALL_STACK, [&] {
        EXPECT_EQ(pdf_page_count(input), OpResult<std::uint32_t>(std::unexpected(damaged)));
        for (const Action& action :
             {Action{Action::RemoveMetadata{}}, Action{Action::PdfRotate{90}},
              Action{Action::PdfSplit{SplitMode::EveryPage}}, Action{Action::PdfToText{}}}) {
            SCOPED_TRACE(::testing::PrintToString(action));
            EXPECT_EQ(run(action, input), OpResult<fs::path>(std::unexpected(damaged)));
        }
        EXPECT_EQ(merge({other, input}), OpResult<fs::path>(std::unexpected(damaged)));
        return 0;
    });
    EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"deep.pdf", "other.pdf"}));
}

// The chain of lengths, with the cross-reference entries of all its links pointing at the
// catalog: qpdf finds the links only when it rebuilds the table on the way.
std::string misplaced_length_chain_pdf(std::size_t links) {
    std::string file = testing::length_chain_pdf(links);
    const std::size_t table = file.rfind("xref\n0 ");
    const std::size_t entries = file.find('\n', table + 5) + 1;
    const std::string catalog = fmt::format("{:010}", file.find("1 0 obj"));
    for (std::size_t n = 10; n <= 10 + links; ++n) file.replace(entries + 20 * n, 10, catalog);
    return file;
}

// Two streams, each taking its /Length from the other.
std::string looping_lengths_pdf(std::size_t) {
    const std::string data = "BT /F1 12 Tf 10 10 Td (Page 1) Tj ET";
    return testing::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources " +
                 testing::font_resources() + " /Contents 4 0 R >>"},
         {4, fmt::format("<< /Length 10 0 R >>\nstream\n{}\nendstream", data)},
         {10, "<< /Length 4 0 R >>\nstream\nx\nendstream"}},
        "/Root 1 0 R");
}

// The same chains, started by what qpdf resolves while it opens the file, before it gives
// anything back to be measured: the /Size of a cross-reference table's trailer, the /Encrypt of
// a cross-reference stream's dictionary.
std::string lengths_behind_size_pdf(std::size_t links) {
    std::string file = testing::length_chain_pdf(links);
    file.insert(file.rfind(" >>\nstartxref"), " /Size 10 0 R");
    return file;
}

std::string object_streams_behind_encrypt_pdf(std::size_t levels) {
    std::string file = testing::nested_object_streams_pdf(levels);
    file.insert(file.rfind(" >>\nstream\n"), " /Encrypt 5 0 R");
    return file;
}

}  // namespace

// Each file is a test case of its own, so that CTest runs them side by side: every case forks a
// worker for each operation, which takes long in a sanitizer build.
class DamagedForEveryOperation : public ::testing::TestWithParam<DeepFile> {};

TEST_P(DamagedForEveryOperation, OnTheSmallStack) {
    expect_damaged_for_every_operation(GetParam());
}

// The case's name for CTest: its shape and size in letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<DeepFile>& info) {
    std::string name = fmt::format("{}_{}", info.param.shape, info.param.size);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// A tree nested level after level, and one only two levels deep whose first path goes through
// every node, as qpdf walks it: first kid first, into kids it meets again.
INSTANTIATE_TEST_SUITE_P(
    DeepPageTree, DamagedForEveryOperation,
    ::testing::Values(DeepFile{"nested", MAX_PAGE_TREE_DEPTH + 1, testing::deep_tree_pdf},
                      DeepFile{"nested", 22'000, testing::deep_tree_pdf},
                      DeepFile{"revisiting", MAX_PAGE_TREE_DEPTH, testing::revisiting_tree_pdf},
                      DeepFile{"revisiting", 60'000, testing::revisiting_tree_pdf}),
    case_name);

// Resolving one object makes qpdf resolve the next before it returns: a stream's /Length kept
// in another stream's /Length (also one found only where qpdf rebuilds a broken table, and one
// that leads back to itself), object streams kept in object streams, an object stream's
// /Length kept in an object stream, which PDF forbids however short the chain, and an object
// stream whose data passes through filter after filter.
INSTANTIATE_TEST_SUITE_P(
    ResolveChain, DamagedForEveryOperation,
    ::testing::Values(
        DeepFile{"lengths", MAX_RESOLVE_DEPTH - 1, testing::length_chain_pdf},
        DeepFile{"lengths", 30'000, testing::length_chain_pdf},
        DeepFile{"lengths found by rebuilding the table", 30'000, misplaced_length_chain_pdf},
        DeepFile{"lengths in a loop", 2, looping_lengths_pdf},
        DeepFile{"object streams", MAX_RESOLVE_DEPTH / 2, testing::nested_object_streams_pdf},
        DeepFile{"object streams", 30'000, testing::nested_object_streams_pdf},
        DeepFile{"object stream lengths", 1, testing::length_in_object_stream_pdf},
        DeepFile{"object stream lengths", 30'000, testing::length_in_object_stream_pdf},
        DeepFile{"object stream filters", MAX_STREAM_FILTERS + 1,
                 testing::filtered_object_stream_pdf},
        DeepFile{"object stream filters", 20'000, testing::filtered_object_stream_pdf}),
    case_name);

// Opening a document runs where it can be stopped, so a chain that opening alone goes down is
// damaged like the others, however long.
INSTANTIATE_TEST_SUITE_P(ChainWhileOpening, DamagedForEveryOperation,
                         ::testing::Values(DeepFile{"lengths behind the trailer's /Size", 30'000,
                                                    lengths_behind_size_pdf},
                                           DeepFile{"object streams behind /Encrypt", 30'000,
                                                    object_streams_behind_encrypt_pdf}),
                         case_name);

// Within the limit the chains resolve on half the stack, and the file's own object streams
// (an ordinary stream's /Length among them) are read as always.
TEST(ResolveChain, WithinTheLimitWorksOnHalfTheStack) {
    TempDir dir;
    const std::vector<std::pair<const char*, std::string>> files = {
        {"lengths.pdf", testing::length_chain_pdf(MAX_RESOLVE_DEPTH - 2)},
        {"filters.pdf", testing::filtered_object_stream_pdf(MAX_STREAM_FILTERS)},
        {"stored.pdf",
         testing::build_xref_stream_pdf(
             {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
              {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
              {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources " +
                      testing::font_resources() + " /Contents 4 0 R /Rotate 6 0 R >>"},
              {4, "<< /Length 5 0 R >>\nstream\nBT /F1 12 Tf 10 10 Td (Page 1) Tj ET\nendstream"},
              {7, testing::object_stream({{5, "36"}, {6, "90"}})}},
             {{5, 7, 0}, {6, 7, 1}}, "/Root 1 0 R")},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path input = dir.write(name, bytes);
        testing::run_on_stack(HALF_THE_STACK, [&] {
            auto rotated = run(Action::PdfRotate{90}, input);
            ASSERT_TRUE(rotated) << rotated.error().display_text();
            EXPECT_EQ(testing::pdf_page_texts(*rotated), std::vector<std::string>{"Page 1"});
            // What the program writes has object streams of its own.
            auto again = run(Action::PdfRotate{90}, *rotated);
            EXPECT_TRUE(again) << again.error().display_text();
        });
    }
}

std::string extension_chain_pdf(std::size_t n) { return testing::extensions_pdf(n, false); }
std::string doubling_extensions_pdf(std::size_t n) { return testing::extensions_pdf(n, true); }

// Writing makes what the catalog's extension entry leads to direct, path by path: a long chain
// would run the thread out of stack, a short one that doubles its paths at each link out of
// time and memory.
INSTANTIATE_TEST_SUITE_P(ExtensionChain, DamagedForEveryOperation,
                         ::testing::Values(DeepFile{"chain", MAX_EXTENSION_CALLS,
                                                    extension_chain_pdf},
                                           DeepFile{"chain", 30'000, extension_chain_pdf},
                                           DeepFile{"doubling", 40, doubling_extensions_pdf}),
                         case_name);

TEST(ExtensionChain, WithinTheLimitIsWrittenDirect) {
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice);
        TempDir dir;
        // The chain's own calls and the extension dictionary's three.
        const std::size_t links = twice ? 7 : MAX_EXTENSION_CALLS - 3;
        const fs::path input = dir.write("extended.pdf", testing::extensions_pdf(links, twice));
        testing::run_on_stack(HALF_THE_STACK, [&] {
            auto rotated = run(Action::PdfRotate{90}, input);
            ASSERT_TRUE(rotated) << rotated.error().display_text();
            EXPECT_EQ(testing::pdf_page_texts(*rotated), std::vector<std::string>{"Page 1"});
        });
    }
}

// At the limit every operation works, on half the stack the program's threads get, also those
// that push inherited values down the tree.
TEST(DeepPageTree, AtTheLimitWorksOnHalfTheStack) {
    TempDir dir;
    const fs::path input = dir.write("deep.pdf", testing::deep_tree_pdf(MAX_PAGE_TREE_DEPTH));
    const fs::path other = dir.write("other.pdf", testing::simple_pdf(1));
    on_stack(HALF_THE_STACK, [&] {
        EXPECT_EQ(pdf_page_count(input), OpResult<std::uint32_t>(1));
        for (const Action& action : {Action{Action::PdfRotate{90}},
                                     Action{Action::PdfPages{*parse_page_ranges("1", true)}}}) {
            SCOPED_TRACE(::testing::PrintToString(action));
            auto out = run(action, input);
            EXPECT_TRUE(out) << out.error().display_text();
        }
        auto merged = merge({input, other});
        EXPECT_TRUE(merged) << merged.error().display_text();
        if (merged) {
            EXPECT_EQ(testing::pdf_page_texts(*merged).size(), 2u);
        }
        return 0;
    });
}

// Within the limit qpdf walks the first path to the end and then fails on a node it meets
// again, all on half the stack.
TEST(DeepPageTree, ANodeMetAgainWithinTheLimitIsDamaged) {
    TempDir dir;
    const fs::path input =
        dir.write("deep.pdf", testing::revisiting_tree_pdf(MAX_PAGE_TREE_DEPTH - 1));
    on_stack(HALF_THE_STACK, [&] {
        EXPECT_EQ(pdf_page_count(input), OpResult<std::uint32_t>(std::unexpected(
                                             OpError::Read{input, "it is damaged or not a PDF"})));
        return 0;
    });
}

struct CopyChainCase {
    bool from_page;
    std::size_t links;
};

class LongCopyChain : public ::testing::TestWithParam<CopyChainCase> {};

// The chain leads from the page's resources.
TEST_P(LongCopyChain, IsADamagedPageOfTheMerge) {
    const auto [from_page, links] = GetParam();
    TempDir dir;
    const fs::path input = dir.write("chain.pdf", testing::chain_pdf(links, from_page));
    const fs::path other = dir.write("other.pdf", testing::simple_pdf(1));
    on_stack(SMALL_STACK, [&] {
        EXPECT_EQ(merge({other, input}), OpResult<fs::path>(std::unexpected(
                                             OpError::Write{"a page of the document is damaged"})));
        // Nothing else copies objects between documents.
        auto rotated = run(Action::PdfRotate{90}, input);
        EXPECT_TRUE(rotated) << rotated.error().display_text();
        return 0;
    });
    EXPECT_EQ(testing::names_in(dir.path()),
              (std::vector<std::string>{"chain-rotated.pdf", "chain.pdf", "other.pdf"}));
}

std::string copy_chain_name(const ::testing::TestParamInfo<CopyChainCase>& info) {
    return fmt::format("{}_{}", info.param.from_page ? "FromThePage" : "Unreferenced",
                       info.param.links);
}

INSTANTIATE_TEST_SUITE_P(CopyChain, LongCopyChain,
                         ::testing::Values(CopyChainCase{true, MAX_COPY_DEPTH + 10},
                                           CopyChainCase{true, 100'000}),
                         copy_chain_name);

// A chain that nothing refers to is no part of the merged document: it is neither followed nor
// written, on a small stack too.
TEST(CopyChain, AChainNothingReachesIsLeftOutOfTheMerge) {
    TempDir dir;
    const fs::path input = dir.write("chain.pdf", testing::chain_pdf(100'000, false));
    const fs::path other = dir.write("other.pdf", testing::simple_pdf(1));
    auto merged = on_stack(SMALL_STACK, [&] { return merge({other, input}); });
    ASSERT_TRUE(merged) << merged.error().display_text();
    EXPECT_EQ(testing::pdf_page_texts(*merged), (std::vector<std::string>{"Page 1", "Page 1"}));
    EXPECT_LT(fs::file_size(*merged), fs::file_size(input) / 100);
}

// The page's resources lead first to a chain just within the limit, then along another path
// into the chain's start again: copying goes into an object once, however many paths lead to
// it, so the chain counts once, from where it was first met.
std::string chain_met_twice_pdf(std::size_t links) {
    const int chain = 10;
    const int last = chain + static_cast<int>(links);
    // the second path: a hundred objects, then the chain's start
    const int second = last + 1;
    constexpr int SECOND_LINKS = 100;
    std::vector<testing::PdfObject> objects{
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources 5 0 R /Contents 4 "
            "0 R >>"},
        {4, testing::page_content("1")},
        {5, fmt::format("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                        ">> /Properties << /A {} 0 R /B [{} 0 R] >> >>",
                        chain, second)},
    };
    for (int n = chain; n < last; ++n) {
        objects.push_back({n, fmt::format("<< /Next {} 0 R >>", n + 1)});
    }
    objects.push_back({last, "<< >>"});
    for (int n = 0; n < SECOND_LINKS; ++n) {
        const int to = n + 1 < SECOND_LINKS ? second + n + 1 : chain;
        objects.push_back({second + n, fmt::format("<< /Next {} 0 R >>", to)});
    }
    return testing::build_pdf(objects, "/Root 1 0 R");
}

TEST(CopyChain, AnObjectMetAgainCountsOnce) {
    TempDir dir;
    const fs::path input = dir.write("chain.pdf", chain_met_twice_pdf(MAX_COPY_DEPTH - 20));
    const fs::path other = dir.write("other.pdf", testing::simple_pdf(1));
    auto merged = on_stack(HALF_THE_STACK, [&] { return merge({other, input}); });
    ASSERT_TRUE(merged) << merged.error().display_text();
    EXPECT_EQ(testing::pdf_page_texts(*merged), (std::vector<std::string>{"Page 1", "Page 1"}));
}

TEST(CopyChain, BelowTheLimitMergesOnHalfTheStack) {
    for (bool from_page : {true, false}) {
        SCOPED_TRACE(from_page);
        TempDir dir;
        const fs::path input =
            dir.write("chain.pdf", testing::chain_pdf(MAX_COPY_DEPTH - 10, from_page));
        const fs::path other = dir.write("other.pdf", testing::simple_pdf(1));
        auto merged = on_stack(HALF_THE_STACK, [&] { return merge({input, other}); });
        ASSERT_TRUE(merged) << merged.error().display_text();
        EXPECT_EQ(testing::pdf_page_texts(*merged), (std::vector<std::string>{"Page 1", "Page 1"}));
    }
}

}  // namespace tamrik
