// PdfToText: poppler reads the text, in a child process held to a deadline and a memory limit
// that grow with the document, because some small files make it work for ever (forms that draw
// forms, text drawn over itself); the program only fixes the line ends and refuses an empty
// result.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "pdf/pdf_internal.hpp"
#include "pdf/pdf_worker.hpp"
#include "saturating.hpp"
#include "tamrik/core/isolation.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/core/white_space.hpp"

namespace fs = std::filesystem;

namespace tamrik {
namespace {

// poppler writes its complaints about damaged files to stderr unless told otherwise.
void quiet_poppler() {
    static std::once_flag once;
    std::call_once(
        once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Every CR LF pair and every lone LF become CR LF; lone CRs stay as they are.
std::string windows_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') out += '\r';
        out += text[i];
    }
    return out;
}

// Runs in the child.
std::optional<std::string> extract_text(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    quiet_poppler();
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document || document->is_locked()) return std::nullopt;
    std::string text;
    const int pages = document->pages();
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) return std::nullopt;
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        // poppler ends each page with its own page break
        text.append(utf8.begin(), utf8.end());
    }
    return text;
}

const IsolatedWorkName PDF_TEXT{PDF_TEXT_WORK, extract_text};

}  // namespace

IsolationLimits text_extraction_limits(std::uint32_t pages, std::size_t bytes) {
    using std::chrono::milliseconds;
    constexpr std::uint64_t MiB = 1 << 20;
    const std::uint64_t page_time =
        std::min<std::uint64_t>(std::uint64_t{TEXT_MILLISECONDS_PER_PAGE} * pages,
                                std::uint64_t{TEXT_MILLISECONDS_MOST_PER_KIB} * (bytes / 1024));
    const std::uint64_t base = TEXT_MEMORY_BASE_MIB * MiB;
    const std::uint64_t memory = saturating_sum(
        saturating_sum(base, TEXT_MEMORY_PER_PAGE_MIB * MiB * pages), TEXT_MEMORY_PER_BYTE * bytes);
    return {std::chrono::seconds(TEXT_SECONDS_BASE) + milliseconds(page_time),
            std::min(memory, saturating_sum(base, TEXT_MEMORY_MOST_PER_BYTE * bytes))};
}

OpResult<fs::path> pdf_to_text(const fs::path& input) {
    auto request = pdf_request(PdfWork::TextCopy, input);
    if (!request) return std::unexpected(std::move(request.error()));
    // poppler reads the document as qpdf understood it, a repaired one included; the copy is
    // made in the PDF worker.
    auto copy = run_pdf_work(*request, input);
    if (!copy) return std::unexpected(std::move(copy.error()));
    IsolationLimits granted{};
    const auto text =
        run_isolated(PDF_TEXT_WORK, copy->bytes,
                     text_extraction_limits(copy->pages, copy->bytes.size()), nullptr, &granted);
    if (!text) {
        switch (text.error()) {
            case IsolationEnd::Failed:
            case IsolationEnd::Stopped:
                return std::unexpected(OpError::Write{"couldn't read text from this PDF"});
            case IsolationEnd::CannotStart:
                return std::unexpected(
                    OpError::Io{std::make_error_code(std::errc::resource_unavailable_try_again)});
            default:
                // Stopped from outside or at a bound: the file and the cause, as for the other
                // PDF operations.
                return std::unexpected(stopped_worker(text.error(), granted, input));
        }
    }
    const std::string crlf = windows_line_ends(*text);
    if (trim_white_space(crlf).empty()) {
        return std::unexpected(OpError::Write{"this PDF has no text to copy (it may be a scan)"});
    }
    return save_bytes(output_folder(input), pdf_stem(input), crlf, "txt");
}

}  // namespace tamrik
