// "Save the text" on files that would keep the text library busy for ever: the job fails
// with its own text once the bounds are reached, leaves nothing behind, and the next job works.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "pdf/pdf_internal.hpp"
#include "pdf_fixtures.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/pdf_files.hpp"
#include "tamrik/testing/system.hpp"

namespace tamrik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Input = testing::UnchangedInput;
using Texts = std::vector<std::string>;

std::string stream(std::string_view dictionary, std::string_view data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dictionary, data.size(), data);
}

// One page whose form draws the next form twice, `levels` deep: 2^levels drawings of the text
// at the bottom from a file of a few kilobytes.
std::string forms_drawing_forms(int levels) {
    std::vector<testing::PdfObject> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources "
         "<< /XObject << /X 10 0 R >> >> >>"},
        {4, stream("", "/X Do")},
    };
    for (int i = 0; i < levels; ++i) {
        const int number = 10 + i;
        const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 200]";
        if (i + 1 < levels) {
            objects.push_back(
                {number, stream(fmt::format("{} /Resources << /XObject << /X {} 0 R >> >>", form,
                                            number + 1),
                                "/X Do /X Do")});
        } else {
            objects.push_back({number, stream(form + " /Resources " + testing::font_resources(),
                                              "BT /F1 12 Tf 10 10 Td (Hello world) Tj ET")});
        }
    }
    return testing::build_pdf(objects, "/Root 1 0 R");
}

// One page that shows the same words `times` times at the same place.
std::string text_over_itself(int times) {
    std::string content = "BT /F1 12 Tf\n";
    for (int i = 0; i < times; ++i) content += "1 0 0 1 10 10 Tm (Hello world) Tj\n";
    content += "ET";
    return testing::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources " +
                    testing::font_resources() + " >>"},
            {4, stream("", content)},
        },
        "/Root 1 0 R");
}

OpResult<fs::path> save_text(const fs::path& input) {
    testing::FakePlatform platform;
    return run_pdf_action(Action{Action::PdfToText{}}, input, platform);
}

TEST(PdfToText, AFileThatKeepsTheTextLibraryBusyFailsAtItsBounds) {
    struct Case {
        const char* name;
        std::string bytes;
        IsolationLimits limits;
    };
    // The first two would run for many minutes (2^22 drawings of the words, the words over
    // themselves 64,000 times); the third ends within seconds, but only after taking 150 MB.
    const std::vector<Case> cases = {
        {"forms.pdf", forms_drawing_forms(22), {2s, 1ull << 30}},
        {"overdrawn.pdf", text_over_itself(64000), {2s, 1ull << 30}},
        {"greedy.pdf", forms_drawing_forms(15), {120s, 48ull << 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bound_by_memory = c.limits.memory_bytes < (1ull << 30);
        if (bound_by_memory && !testing::child_memory_limits_hold()) continue;
        Input input(c.name, c.bytes);
        const IsolationLimitsForTests tight(PDF_TEXT_WORK, c.limits);
        const auto out = save_text(input.path);
        ASSERT_FALSE(out.has_value()) << *out;
        // The refusal names the file and the bound it came to.
        if (bound_by_memory) {
            EXPECT_TRUE(testing::refused_for_memory(out.error(), input.path))
                << out.error().display_text();
        } else {
            EXPECT_EQ(out.error(), OpError(OpError::Read{input.path, "it took longer than 2 s"}));
        }
        EXPECT_EQ(testing::names_in(input.dir.path()), Texts{c.name});
    }
    // The same program reads the next file's text as before.
    Input next("fine.pdf", forms_drawing_forms(3));
    const auto out = save_text(next.path);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_NE(testing::read_file(*out).find("Hello world"), std::string::npos);
}

// What a document's pages add to the bounds has a ceiling in its bytes: a file of a few dozen
// kilobytes that lists thousands of bare pages gets about a minute and about 1 GiB, where a
// real document of that many pages, whose bytes are many more, keeps what its pages need.
TEST(PdfToText, TheBoundsHaveACeilingInTheBytes) {
    constexpr std::uint64_t MiB = 1 << 20;
    struct Case {
        std::uint32_t pages;
        std::size_t bytes;
        std::chrono::seconds most_time, least_time;
        std::uint64_t most_memory_mib, least_memory_mib;
    };
    const std::vector<Case> cases = {
        // bare pages: 32 KB of 2,000, 142 KB of 2,000
        {2000, 32'000, 62s, 30s, 1100, 1024},
        {2000, 142'000, 170s, 30s, 1200, 1024},
        // a text document of 2,400 pages of 10 MB
        {2400, 10'000'000, 3600s, 600s, 8192, 4800},
        // one page
        {1, 2'000, 31s, 30s, 1100, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} pages, {} bytes", c.pages, c.bytes));
        const IsolationLimits limits = text_extraction_limits(c.pages, c.bytes);
        EXPECT_LE(limits.time, c.most_time);
        EXPECT_GE(limits.time, c.least_time);
        EXPECT_LE(limits.memory_bytes, c.most_memory_mib * MiB);
        EXPECT_GE(limits.memory_bytes, c.least_memory_mib * MiB);
    }
}

// `pages` pages showing "Page n", each under one of `nodes` inner nodes in turn, with the counts
// the tree states given as text: the root's, and each inner node's ("" for the true ones).
std::string miscounted_tree_pdf(int pages, int nodes, std::string_view root_count,
                                std::string_view node_count) {
    std::vector<testing::PdfObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    const int first_page = 3 + nodes;
    std::vector<std::string> kids(nodes);
    for (int n = 1; n <= pages; ++n) {
        const int node = (n - 1) * nodes / pages;
        kids[node] += fmt::format("{} 0 R ", first_page + 2 * (n - 1));
        objects.push_back(
            {first_page + 2 * (n - 1),
             fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 200 200] "
                         "/Resources {} /Contents {} 0 R >>",
                         3 + node, testing::font_resources(), first_page + 2 * (n - 1) + 1)});
        objects.push_back({first_page + 2 * (n - 1) + 1, testing::page_content(std::to_string(n))});
    }
    std::string node_refs;
    for (int i = 0; i < nodes; ++i) {
        const auto held = std::count(kids[i].begin(), kids[i].end(), 'R');
        objects.push_back(
            {3 + i, fmt::format("<< /Type /Pages /Parent 2 0 R /Kids [ {}] /Count {} >>", kids[i],
                                node_count.empty() ? std::to_string(held) : node_count)});
        node_refs += fmt::format("{} 0 R ", 3 + i);
    }
    objects.push_back({2, fmt::format("<< /Type /Pages /Kids [ {}] /Count {} >>", node_refs,
                                      root_count.empty() ? std::to_string(pages) : root_count)});
    return testing::build_pdf(objects, "/Root 1 0 R");
}

// The text covers the pages the PDF library lists, in their order, whatever the page tree's
// counts say: a text library that believed them would lose pages, or find none.
TEST(PdfToText, TakesEveryPageThatTheOtherOperationsSee) {
    struct Case {
        const char* name;
        int pages;
        int nodes;
        const char* root_count;
        const char* node_count;
    };
    const std::vector<Case> cases = {
        {"too few.pdf", 3, 1, "2", ""},
        {"none.pdf", 3, 1, "0", ""},
        {"two to the 31.pdf", 3, 1, "2147483648", ""},
        {"beyond 32 bits.pdf", 3, 1, "4294967297", ""},
        {"negative.pdf", 3, 1, "-5", ""},
        {"too many.pdf", 3, 1, "4", ""},
        {"inner nodes wrong.pdf", 5000, 50, "5", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Input input(c.name, miscounted_tree_pdf(c.pages, c.nodes, c.root_count, c.node_count));
        ASSERT_EQ(pdf_page_count(input.path), OpResult<std::uint32_t>(c.pages));
        const auto out = save_text(input.path);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        const std::string text = testing::read_file(*out);
        std::size_t at = 0;
        for (int n = 1; n <= c.pages; ++n) {
            at = text.find(fmt::format("Page {}\r\n", n), at);
            ASSERT_NE(at, std::string::npos) << "page " << n;
        }
    }
}

}  // namespace
}  // namespace tamrik
