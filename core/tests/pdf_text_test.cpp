// "Save the text" on files that would keep the text library busy for ever: the job fails
// with its own text once the bounds are reached, leaves nothing behind, and the next job works.

#include <fmt/format.h>
#include <gtest/gtest.h>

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
        EXPECT_EQ(out.error(), OpError(OpError::Write{"couldn't read text from this PDF"}));
        EXPECT_EQ(testing::names_in(input.dir.path()), Texts{c.name});
    }
    // The same program reads the next file's text as before.
    Input next("fine.pdf", forms_drawing_forms(3));
    const auto out = save_text(next.path);
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_NE(testing::read_file(*out).find("Hello world"), std::string::npos);
}

}  // namespace
}  // namespace tamrik
