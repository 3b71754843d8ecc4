// The dispatcher hands PDFs, archives and whole-list actions to their own operations: each one
// here writes its own kind of output beside the input.

#include <gtest/gtest.h>

#include "archive_fixtures.hpp"
#include "pdf_fixtures.hpp"
#include "tamrik/core/batch.hpp"
#include "tamrik/core/ops.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::TempDir;

// Each case starts from a fresh folder and platform, so no earlier output can take a name and push
// the next result to a numbered name. The expected names show how each action names its output:
// "SCAN.PDF" keeps its stem but gets "-clean.pdf" in lower case, a merge of one PDF still gives
// "Merged.pdf", text extraction swaps the extension for ".txt", and extracting "bundle.zip" gives
// a folder named "bundle".
TEST(RunOneRoutes, PdfAndArchiveActionsWriteTheirOwnOutputs) {
    struct Case {
        Action action;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {Action::RemoveMetadata{}, "report.pdf", "report-clean.pdf"},
        {Action::RemoveMetadata{}, "SCAN.PDF", "SCAN-clean.pdf"},
        {Action::PdfRotate{90}, "report.pdf", "report-rotated.pdf"},
        {Action::PdfToText{}, "report.pdf", "report.txt"},
        {Action::PdfMerge{}, "report.pdf", "Merged.pdf"},
        {Action::Zip{}, "notes.txt", "notes.zip"},
        {Action::Extract{}, "bundle.zip", "bundle"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        FakePlatform platform;
        // All four inputs are written for every case, even though each case reads only one of
        // them.
        dir.write("report.pdf", testing::simple_pdf(2));
        dir.write("SCAN.PDF", testing::simple_pdf(1));
        dir.write("notes.txt", "hello");
        dir.write("bundle.zip", testing::make_zip({{.name = "inside.txt", .data = "hi"}}));
        // On success run_one returns the path it wrote, which must be the expected name in the
        // input's own folder and must exist on disk.
        auto r = run_one(c.action, dir.path() / c.input, platform);
        ASSERT_TRUE(r) << log_form(c.action) << ": " << r.error().display_text();
        EXPECT_EQ(*r, dir.path() / c.output) << log_form(c.action);
        EXPECT_TRUE(fs::exists(*r)) << log_form(c.action);
    }
}

// A zip over a list goes through run_batch as one action: it gives a single result named
// "Archive.zip" holding both files, rather than one archive per input.
TEST(RunOneRoutes, ZipOfAListIsOneArchive) {
    TempDir dir;
    FakePlatform platform;
    const std::vector<fs::path> paths{dir.write("a.txt", "a"), dir.write("b.txt", "b")};
    const auto results = run_batch(Action::Zip{}, paths, platform);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].outcome) << results[0].outcome.error().display_text();
    EXPECT_EQ(results[0].outcome->filename(), "Archive.zip");
    const auto entries = testing::read_zip(*results[0].outcome);
    ASSERT_EQ(entries.size(), 2u);
}

}  // namespace
}  // namespace tamrik
