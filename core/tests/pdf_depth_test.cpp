// PDFs that would take the PDF library deeper than a thread's stack: page trees nested level
// after level, and pages that lead through long chains of objects. The stack the program's
// threads reserve holds the limits with room to spare; beyond them a file is damaged, however
// small the stack.

#include <gtest/gtest.h>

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

}  // namespace

// A tree nested level after level, and one only two levels deep whose first path goes through
// every node, as qpdf walks it: first kid first, into kids it meets again.
TEST(DeepPageTree, BeyondTheLimitIsDamagedForEveryOperation) {
    for (const DeepFile& c : std::vector<DeepFile>{
             {"nested", MAX_PAGE_TREE_DEPTH + 1, testing::deep_tree_pdf},
             {"nested", 22'000, testing::deep_tree_pdf},
             {"revisiting", MAX_PAGE_TREE_DEPTH, testing::revisiting_tree_pdf},
             {"revisiting", 60'000, testing::revisiting_tree_pdf},
         }) {
        expect_damaged_for_every_operation(c);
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
        EXPECT_EQ(pdf_page_count(input), OpResult<std::uint32_t>(std::unexpected(OpError::Read{
                                             input, "it is damaged or not a PDF"})));
        return 0;
    });
}

// The chain leads from the page's resources, or from nothing at all (every object is carried
// over).
TEST(CopyChain, BeyondTheLimitIsADamagedPageOfTheMerge) {
    for (bool from_page : {true, false}) {
        for (std::size_t links : {MAX_COPY_DEPTH + 10, std::size_t{100'000}}) {
            SCOPED_TRACE(::testing::Message() << links << (from_page ? " from the page" : ""));
            TempDir dir;
            const fs::path input = dir.write("chain.pdf", testing::chain_pdf(links, from_page));
            const fs::path other = dir.write("other.pdf", testing::simple_pdf(1));
            on_stack(SMALL_STACK, [&] {
                EXPECT_EQ(merge({other, input}), OpResult<fs::path>(std::unexpected(OpError::Write{
                                                     "a page of the document is damaged"})));
                // Nothing else copies objects between documents.
                auto rotated = run(Action::PdfRotate{90}, input);
                EXPECT_TRUE(rotated) << rotated.error().display_text();
                return 0;
            });
            EXPECT_EQ(testing::names_in(dir.path()),
                      (std::vector<std::string>{"chain-rotated.pdf", "chain.pdf", "other.pdf"}));
        }
    }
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
