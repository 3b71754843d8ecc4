// A developer's driver for benchmarks/compare: runs one operation of the core on one input as a
// whole process, the way the side-by-side table times every tool.
//
//   tamrik_do OPERATION INPUT
//   tamrik_do merge INPUT INPUT...
//   tamrik_do pick RANGES INPUT            (the chosen pages in one file, "2-4, 9")
//
// OPERATION: png, webp-lossless, jpeg-q70, resize-50, long-edge-1920, rotate-1.5, rotate-right
// (a quarter turn), crop-16x9, split-pages,
// split-halves, pdf-rotate, pdf-lossless, page-count (printed instead of a path), zip, extract,
// read (the picture is read and nothing written); make-photo OUTPUT.jpg, the 6000 x 4000
// photo-like JPEG the table starts from; make-fax-page OUTPUT.tif ROWS, a 20000 x 20000 Group 4
// page in strips of ROWS rows; and
// make-tagged-pdf OUTPUT.pdf PAGES, a tagged PDF whose structure tree leads to every page. The
// output lands beside the (first) input under a free name; its path is printed. Its own peak
// memory and that of its largest worker process go to standard error as "peaks: program N MB,
// worker M MB", also after a failure.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "fax_page.hpp"
#include "photo.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/ops.hpp"
#include "tamrik/core/page_ranges.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/pdf_files.hpp"

using namespace tamrik;
namespace fs = std::filesystem;

namespace {

void print_peaks() {
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::fprintf(stderr, "peaks: program %ld MB, worker %ld MB\n", self.ru_maxrss / 1024,
                 children.ru_maxrss / 1024);
}

// Ends the process once its result is out. The operation is over by then (its files are on
// disk under their names), and the product keeps running after it: what taking the libraries
// apart at exit costs here (some 50 of them, gnutls and the thread pool among them, a few
// milliseconds) is no part of the operation the table times.
[[noreturn]] void end_now(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    const bool several = std::string_view(argv[argc > 1 ? 1 : 0]) == "merge" ||
                         (argc == 4 && (std::string_view(argv[1]) == "make-tagged-pdf" ||
                                        std::string_view(argv[1]) == "make-fax-page" ||
                                        std::string_view(argv[1]) == "pick"));
    if (argc < 3 || (argc > 3 && !several)) {
        std::fprintf(stderr, "usage: tamrik_do OPERATION INPUT | tamrik_do merge INPUT...\n");
        return 2;
    }
    const std::string_view op = argv[1];
    const fs::path input = argv[2];
    const std::pair<std::string_view, Action> actions[] = {
        {"png", Action::Convert{ImageFormat::Png}},
        {"webp-lossless", Action::Convert{ImageFormat::WebP}},
        {"jpeg-q70", Action::Compress{CompressTarget::Quality{70}}},
        {"resize-50", Action::Resize{ResizeMode::Percent{50}}},
        {"long-edge-1920", Action::Resize{ResizeMode::LongEdge{1920}}},
        {"rotate-1.5", Action::Rotate{RotateMode::Tenths{15}}},
        {"rotate-right", Action::Rotate{RotateMode::Right{}}},
        {"crop-16x9", Action::Crop{16, 9}},
        {"split-pages", Action::PdfSplit{SplitMode::EveryPage}},
        {"split-halves", Action::PdfSplit{SplitMode::Halves}},
        {"pdf-rotate", Action::PdfRotate{90}},
        {"pdf-lossless", Action::PdfCompress{PdfCompressMode::Lossless{}}},
        {"pdf-text", Action::PdfToText{}},
        {"extract", Action::Extract{}},
    };
    OpResult<fs::path> out = std::unexpected(OpError::Unsupported{std::string(op)});
    if (op == "make-photo") {
        bench::make_photo(input);
        return 0;
    }
    if (op == "make-tagged-pdf") {
        const int pages = argc == 4 ? std::atoi(argv[3]) : 1500;
        std::ofstream(input, std::ios::binary)
            << testing::linked_pdf(pages, testing::PageLinks::StructureTree);
        return 0;
    }
    if (op == "make-fax-page") {
        return bench::make_fax_page(input, argc == 4 ? std::atoi(argv[3]) : 64) ? 0 : 1;
    }
    if (op == "read") {
        testing::FakePlatform platform;
        const auto picture = load_picture(input, picture_kind(input), platform);
        if (!picture) {
            std::fprintf(stderr, "%s\n", picture.error().display_text().c_str());
            return 1;
        }
        print_peaks();
        return 0;
    }
    if (op == "page-count") {
        const auto count = pdf_page_count(input);
        if (!count) {
            std::fprintf(stderr, "%s\n", count.error().display_text().c_str());
            return 1;
        }
        std::printf("%u\n", *count);
        return 0;
    }
    if (op == "pick") {
        const auto ranges = parse_page_ranges(argv[2], true);
        if (!ranges || argc != 4) {
            std::fprintf(stderr, "usage: tamrik_do pick RANGES INPUT\n");
            return 2;
        }
        testing::FakePlatform platform;
        out = run_one(Action::PdfPages{*ranges}, argv[3], platform);
    } else if (op == "merge") {
        const std::vector<fs::path> paths(argv + 2, argv + argc);
        testing::FakePlatform platform;
        out = merge_pdfs(paths, platform);
    } else if (op == "zip") {
        const fs::path paths[] = {input};
        out = zip_paths(paths);
    } else {
        for (const auto& [name, action] : actions) {
            if (name != op) continue;
            testing::FakePlatform platform;
            out = run_one(action, input, platform);
        }
    }
    if (!out) {
        std::fprintf(stderr, "%s\n", out.error().display_text().c_str());
        // How much a refusal took counts too.
        print_peaks();
        end_now(1);
    }
    std::printf("%s\n", out->string().c_str());
    print_peaks();
    end_now(0);
}
