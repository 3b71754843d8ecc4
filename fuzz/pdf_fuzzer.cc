// PDF loading and the page operations: whatever the bytes, load_pdf refuses them or gives a
// document with pages; every operation on it either fails leaving nothing behind or writes
// files that open again as PDFs with the pages it promised. The input is never changed.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "pdf/pdf_internal.hpp"
#include "tamrik/core/model.hpp"
#include "tamrik/core/page_ranges.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/testing/fake_platform.hpp"

using namespace tamrik;
using namespace tamrik::fuzz;
namespace fs = std::filesystem;

namespace {

// Splitting writes one file per page: keep it cheap per input.
constexpr std::uint32_t MAX_PAGES_TO_SPLIT = 40;

// For a user each operation runs in a worker process, and the text is read in another; here
// they run in the fuzzer's own process, so that its coverage sees them and its own limits of
// time and memory hold them (a worker's start would also cost more than most inputs).
const IsolationInThisProcess IN_THIS_PROCESS;

// What the program wrote opens with every check but the opening child: it is qpdf's own
// writing of a document that passed them all, and opening it here also shows that qpdf does so
// without a crash. (A child for each written file would cost far more than the operations.)
std::uint32_t pages_of(const fs::path& pdf, std::string_view what) {
    const auto bytes = read_file(pdf);
    auto buffer = std::make_unique<Buffer>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer->getBuffer());
    const auto document = open_pdf_here(std::move(buffer), pdf, "written");
    check(document.has_value(), what, document ? "" : document.error().display_text());
    return static_cast<std::uint32_t>(document->pdf->getAllPages().size());
}

// What an operation left in the folder besides the input.
std::vector<std::string> outputs(const fs::path& folder) {
    auto names = names_in(folder);
    std::erase(names, "input.pdf");
    return names;
}

void check_clean(const fs::path& folder, std::string_view action) {
    check(outputs(folder).empty(), "a failed operation leaves nothing behind", action);
}

void remove_outputs(const fs::path& folder) {
    for (const auto& name : outputs(folder)) fs::remove_all(folder / name);
}

// The pages written under `result`: one file, or every file of a folder.
std::uint32_t pages_written(const fs::path& result, std::string_view action) {
    if (!fs::is_directory(result)) return pages_of(result, action);
    std::uint32_t total = 0;
    for (const auto& entry : fs::directory_iterator(result))
        total += pages_of(entry.path(), action);
    return total;
}

void run(const Action& action, const fs::path& input, std::uint32_t pages,
         std::optional<std::uint32_t> expected_pages) {
    const fs::path folder = input.parent_path();
    const std::string name = log_form(action);
    testing::FakePlatform platform;
    const auto result = run_pdf_action(action, input, platform);
    if (!result) {
        check_clean(folder, name);
        return;
    }
    check(result->parent_path() == folder, "the result is beside the input", name);
    check(outputs(folder).size() == 1, "an operation writes one file or folder", name);
    if (!action.is<Action::PdfToText>()) {
        const auto written = pages_written(*result, name + ": every written PDF opens");
        if (expected_pages) {
            check(
                written == *expected_pages, "the written pages are the promised ones",
                name + " of " + std::to_string(pages) + " pages wrote " + std::to_string(written));
        }
    }
    remove_outputs(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = fresh_folder();
    const auto input = write_file(folder, "input.pdf", {data, size});
    const std::vector<std::uint8_t> original(data, data + size);
    const auto pages = pdf_page_count(input);
    if (!pages) return 0;
    check(*pages >= 1, "a loaded document has pages");

    run(Action::RemoveMetadata{}, input, *pages, *pages);
    run(Action::PdfRotate{90}, input, *pages, *pages);
    run(Action::PdfCompress{PdfCompressMode::Lossless{}}, input, *pages, std::nullopt);
    run(Action::PdfToText{}, input, *pages, std::nullopt);
    run(Action::PdfSplit{SplitMode::Halves}, input, *pages,
        *pages > 1 ? std::optional(*pages) : std::nullopt);
    if (*pages <= MAX_PAGES_TO_SPLIT)
        run(Action::PdfSplit{SplitMode::EveryPage}, input, *pages, *pages);
    const auto ranges = parse_page_ranges("2-3, 1", true);
    check(ranges.has_value(), "a fixed range list parses");
    run(Action::PdfPages{*ranges}, input, *pages, *pages >= 3 ? std::optional(3u) : std::nullopt);
    check(read_file(input) == original, "no operation changes the input");
    return 0;
}
