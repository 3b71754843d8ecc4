// The PDF worker as the program sees it: the inputs are read from their files by the worker,
// the bounds grow with what a document really holds, a worker stopped at a bound says which,
// and a split's folder shows only once it is complete.

#include "pdf/pdf_worker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "deflate_fixtures.hpp"
#include "os/files.hpp"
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
using namespace std::chrono_literals;
using testing::names_in;
using testing::TempDir;
using Texts = std::vector<std::string>;

OpResult<fs::path> run(const Action& action, const fs::path& input) {
    testing::FakePlatform platform;
    return run_pdf_action(action, input, platform);
}

// `pages` pages, each showing "Page n" in a content stream of `filler` bytes of comment, and
// each with `annotations` small annotations of its own: a file of many small objects.
std::string dense_pdf(int pages, int annotations, std::size_t filler = 0) {
    std::vector<testing::PdfObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids;
    int next = 3;
    for (int p = 1; p <= pages; ++p) {
        const int page = next++;
        const int content = next++;
        std::string annots;
        for (int a = 0; a < annotations; ++a) {
            const int number = next++;
            annots += fmt::format("{} 0 R ", number);
            objects.push_back({number, fmt::format("<< /Type /Annot /Subtype /Square /Rect [{} {} "
                                                   "{} {}] /C [1 0 0] /P {} 0 R >>",
                                                   a % 90, p, a % 90 + 5, p + 5, page)});
        }
        kids += fmt::format("{} 0 R ", page);
        objects.push_back(
            {page, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources "
                               "{} /Contents {} 0 R /Annots [{}] >>",
                               testing::font_resources(), content, annots)});
        const std::string show = fmt::format("BT /F1 12 Tf 10 10 Td (Page {}) Tj ET\n", p) + "%" +
                                 std::string(filler, 'x') + "\n";
        objects.push_back(
            {content, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", show.size(), show)});
    }
    objects.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages)});
    return testing::build_pdf(objects, "/Root 1 0 R");
}

// Tamrik's own lossless output of a file of 30,000 small objects keeps them in deflated object
// streams, a tenth of the input's size: the bound grows with the objects it holds, so that it
// opens and rotates under the bound the input itself needs; one page node listing the same page
// a hundred thousand times, or a table of two million objects kept in an object stream that
// holds one, holds a few objects, and stops at the bound with words that say so.
TEST(PdfWorker, TheMemoryBoundGrowsWithTheObjectsADocumentHolds) {
    if (!testing::child_memory_limits_hold()) GTEST_SKIP() << "no memory limit for a child here";
    TempDir dir;
    const fs::path plain = dir.write("dense.pdf", dense_pdf(100, 300));
    auto compressed = run(Action::PdfCompress{PdfCompressMode::Lossless{}}, plain);
    ASSERT_TRUE(compressed.has_value()) << compressed.error().display_text();
    ASSERT_LT(fs::file_size(*compressed) * 5, fs::file_size(plain));

    const IsolationLimitsForTests tight(PDF_OPERATION_WORK, {60s, 48ull << 20});
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's allocator takes several times what a build without it takes.)
    auto rotated = run(Action::PdfRotate{90}, *compressed);
    ASSERT_TRUE(rotated.has_value()) << rotated.error().display_text();
    EXPECT_EQ(testing::pdf_pages(*rotated).size(), 100u);
#endif

    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"repeated.pdf", testing::repeated_kids_pdf(100'000)},
             {"stored.pdf", testing::crowded_xref_pdf(2'000'000, true)}}) {
        SCOPED_TRACE(name);
        const fs::path input = dir.write(name, bytes);
        const auto refused = run(Action::PdfRotate{90}, input);
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(testing::refused_for_memory(refused.error(), input))
            << refused.error().display_text();
    }
}

// One page whose /Rotate, 90, is object 5 of an object stream that also holds object 6, an
// array of `numbers` zeros: the stream deflates to about a thousandth of what it decodes to,
// and qpdf parses the whole stream when it resolves the /Rotate.
std::string small_numbers_pdf(std::uint64_t numbers) {
    const std::string header = "5 0 6 3 ";
    const auto data = testing::deflated_repeats(header + "90 [", "0 ", numbers, "]\n");
    const std::string stream = fmt::format(
        "<< /Type /ObjStm /N 2 /First {} /Filter /FlateDecode /Length {} >>\nstream\n{}\n"
        "endstream",
        header.size(), data.size(), std::string(data.begin(), data.end()));
    return testing::build_xref_stream_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources " +
                 testing::font_resources() + " /Contents 4 0 R /Rotate 5 0 R >>"},
         {4, testing::page_content("1")},
         {10, stream}},
        {{5, 10, 0}, {6, 10, 1}}, "/Root 1 0 R");
}

// What a document holds raises the worker's bound only up to a ceiling in the bytes of the
// file, 256 MiB and 1 KiB a byte: 100 KB of arrays of small numbers in an object stream, which
// decode to 100 MB and would take qpdf gigabytes, raise the bound to that ceiling and no
// further (16 bytes for each decoded one would be 1.6 GB), and the worker stops there.
TEST(PdfWorker, WhatAFileIsGrantedHasACeilingInItsSize) {
    if (!testing::child_memory_limits_hold()) GTEST_SKIP() << "no memory limit for a child here";
    constexpr std::uint64_t NUMBERS = 50'000'000;
    constexpr std::uint64_t MiB = 1 << 20;
    TempDir dir;
    const fs::path bomb = dir.write("numbers.pdf", small_numbers_pdf(NUMBERS));
    const std::uint64_t size = fs::file_size(bomb);
    ASSERT_LT(size, 120'000u);
    const auto loaded = load_pdf(bomb);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display_text();
    EXPECT_GT(loaded->held.object_stream_bytes, 2 * NUMBERS);
    EXPECT_EQ(work_memory_for(size, loaded->held), 256 * MiB + 1024 * size);

    const auto measured = testing::run_in_child([&] {
        const auto refused = run(Action::PdfRotate{90}, bomb);
        return !refused.has_value() && testing::refused_for_memory(refused.error(), bomb) ? 0 : 1;
    });
    if (!measured) {
        const auto refused = run(Action::PdfRotate{90}, bomb);
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(testing::refused_for_memory(refused.error(), bomb))
            << refused.error().display_text();
        return;
    }
    EXPECT_EQ(measured->exit_code, 0);
    // The worker came to its bound of about 356 MiB, far from what the objects would ask for.
    EXPECT_LT(measured->children_peak_bytes, 512 * MiB)
        << measured->children_peak_bytes / MiB << " MiB";
}

// A worker stopped at its deadline says how long it had.
TEST(PdfWorker, AWorkerOutOfTimeSaysHowLongItHad) {
    TempDir dir;
    const fs::path input = dir.write("slow.pdf", testing::repeated_kids_pdf(200'000));
    const IsolationLimitsForTests quick(PDF_OPERATION_WORK, {1s, 8ull << 30});
    const auto refused = run(Action::PdfRotate{90}, input);
    ASSERT_FALSE(refused.has_value());
    const auto* read = refused.error().get_if<OpError::Read>();
    ASSERT_NE(read, nullptr) << refused.error().display_text();
    EXPECT_TRUE(read->message.starts_with("it took longer than ") && read->message.ends_with(" s"))
        << read->message;
    EXPECT_EQ(names_in(dir.path()), Texts{"slow.pdf"});
}

// Saves as usual, but calls `on_create` before each temporary file is made, and records the
// folder's names when each saved part takes its name.
struct WatchingFiles : os::FileSystem {
    fs::path folder;
    std::function<void(int)> on_create;
    int created = 0;
    std::vector<Texts> seen_at_moves;
    std::expected<os::File, std::error_code> create_new(const fs::path& path) override {
        if (on_create) on_create(++created);
        return FileSystem::create_new(path);
    }
    std::error_code move_no_replace(const fs::path& from, const fs::path& to) override {
        seen_at_moves.push_back(names_in(folder));
        return FileSystem::move_no_replace(from, to);
    }
};

// A split's folder takes its name only when its last part is saved, so that a split stopped
// halfway (the program or the worker killed) never leaves what looks like the whole result; a
// failure leaves nothing, also where the parts saved so far are still open (Windows removes no
// folder that holds an open file).
TEST(PdfWorker, ASplitsFolderShowsOnlyWhenComplete) {
    TempDir dir;
    const fs::path input = dir.write("report.pdf", testing::simple_pdf(20));
    {
        WatchingFiles files;
        files.folder = dir.path();
        const os::ScopedFileSystem scoped(files);
        auto out = run(Action::PdfSplit{SplitMode::EveryPage}, input);
        ASSERT_TRUE(out.has_value()) << out.error().display_text();
        EXPECT_EQ(*out, dir.path() / "report split");
        EXPECT_EQ(names_in(*out).size(), 20u);
        ASSERT_FALSE(files.seen_at_moves.empty());
        for (const Texts& seen : files.seen_at_moves) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), "report split"), 0)
                << ::testing::PrintToString(seen);
        }
    }
    EXPECT_EQ(names_in(dir.path()), (Texts{"report split", "report.pdf"}));

    // The disk fills up while the eighteenth part is written: sixteen parts are saved, the
    // seventeenth is open and the eighteenth fails.
    struct DiskFull : os::FileSystem {
        int creates = 0;
        std::expected<os::File, std::error_code> create_new(const fs::path& path) override {
            if (++creates == 18)
                return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
            return FileSystem::create_new(path);
        }
    } full;
    {
        const os::ScopedFileSystem scoped(full);
        auto failed = run(Action::PdfSplit{SplitMode::EveryPage}, input);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(),
                  OpError(OpError::Io{std::make_error_code(std::errc::no_space_on_device)}));
    }
    EXPECT_EQ(names_in(dir.path()), (Texts{"report split", "report.pdf"}));
}

// The worker reads the input from its file, which the program holds open meanwhile: on Windows
// no one may write to it then; elsewhere an input cut short while it is read says so.
TEST(PdfWorker, AnInputCutWhileItIsReadSaysSo) {
    TempDir dir;
    // Parts of about 200 KB each, so that the worker is still reading when the second arrives.
    const std::string bytes = dense_pdf(20, 0, 200'000);
    const fs::path input = dir.write("long.pdf", bytes);
    WatchingFiles files;
    files.folder = dir.path();
    bool cut = false;
    files.on_create = [&](int n) {
        if (n != 2) return;
        std::error_code ec;
        fs::resize_file(input, 1000, ec);
        cut = !ec;
    };
    const os::ScopedFileSystem scoped(files);
    auto out = run(Action::PdfSplit{SplitMode::EveryPage}, input);
#if defined(_WIN32)
    EXPECT_FALSE(cut) << "the input could be written while the worker read it";
    ASSERT_TRUE(out.has_value()) << out.error().display_text();
    EXPECT_EQ(names_in(*out).size(), 20u);
#else
    ASSERT_TRUE(cut);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(),
              OpError(OpError::Read{input, "it became shorter while it was being read"}));
    EXPECT_EQ(names_in(dir.path()), Texts{"long.pdf"});
#endif
}

// An input that is no file to read, or one another program keeps to itself, says why at once,
// whatever the operation, instead of giving the system's bare words or waiting for ever in the
// open (a FIFO waits for a writer): a folder named like a PDF, a FIFO, and on Windows a PDF held
// open for writing and shared with no one. Nothing is written beside them.
TEST(PdfWorker, AnInputThatCannotBeOpenedSaysWhy) {
    TempDir dir;
    const fs::path folder = dir.mkdir("folder.pdf");
    const fs::path fifo = dir / "fifo.pdf";
    const bool made_fifo = testing::make_fifo(fifo);
    const fs::path held = dir.write("held.pdf", testing::simple_pdf(2));
    const testing::HeldOpen hold(held, testing::Hold::ForWritingAlone);
#if defined(_WIN32)
    ASSERT_TRUE(hold.held()) << "the PDF could not be held open";
#else
    ASSERT_TRUE(made_fifo);
#endif
    struct Case {
        fs::path input;
        bool made;
        std::string message;
    };
    const std::vector<Case> cases = {
        {folder, true, "it is a folder, not a file"},
        {fifo, made_fifo, "it is a pipe or a device, not a file"},
        {held, hold.held(), "it is open in another program: close it there and try again"},
    };
    const std::vector<Action> actions = {
        Action::PdfRotate{90},
        Action::PdfSplit{SplitMode::EveryPage},
        Action::PdfToText{},
        Action::PdfToImages{ImageFormat::Png},
        Action::PdfCompress{PdfCompressMode::Images{150, 80}},
    };
    for (const Case& c : cases) {
        if (!c.made) continue;
        for (const Action& action : actions) {
            SCOPED_TRACE(testing::utf8(c.input.filename()) + " " + ::testing::PrintToString(action));
            const auto refused = run(action, c.input);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), OpError(OpError::Read{c.input, c.message}))
                << refused.error().display_text();
        }
    }
    Texts expected{"folder.pdf", "held.pdf"};
    if (made_fifo) expected.insert(expected.begin(), "fifo.pdf");
    EXPECT_EQ(names_in(dir.path()), expected);
}

}  // namespace
}  // namespace tamrik
