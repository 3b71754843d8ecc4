// The actions on one PDF: cleaning, rotating, splitting, choosing pages, lossless compression
// and text; the platform's renderer serves the picture outputs in render_ops.cpp.

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <numeric>
#include <optional>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/pdf_internal.hpp"
#include "pdf/pdf_worker.hpp"
#include "tamrik/core/page_ranges.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/save.hpp"

namespace fs = std::filesystem;

namespace tamrik {
namespace {

std::int64_t turn_into_circle(std::int64_t degrees) { return ((degrees % 360) + 360) % 360; }

// A page's rotation as viewers read it: an integer on the page or its nearest ancestor, an
// indirect one included; anything else (a real, a name) counts as none.
std::int64_t current_rotation(QPDF& pdf, QPDFObjectHandle page) {
    auto value = inherited_attribute(pdf, page.getObjGen(), "/Rotate");
    if (!value || !value->isInteger()) return 0;
    return value->getIntValue();
}

}  // namespace

OpResult<void> remove_metadata(PdfDocument& document, std::string_view stem, PdfOutputs& out) {
    try {
        QPDF& pdf = *document.pdf;
        pdf.getTrailer().removeKey("/Info");
        QPDFObjectHandle root = pdf.getTrailer().getKey("/Root");
        if (root.isDictionary()) {
            root.removeKey("/Metadata");
            root.removeKey("/PieceInfo");
        }
        for (QPDFObjectHandle page : pdf.getAllPages()) {
            if (!page.isDictionary()) continue;
            page.removeKey("/Metadata");
            page.removeKey("/PieceInfo");
        }
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    // What only the removed entries used is not written: qpdf writes what the trailer reaches.
    return out.pdf(document, std::string(stem) + "-clean");
}

OpResult<void> rotate(PdfDocument& document, std::string_view stem, std::int32_t degrees,
                      PdfOutputs& out) {
    try {
        QPDF& pdf = *document.pdf;
        for (QPDFObjectHandle page : pdf.getAllPages()) {
            if (!page.isDictionary()) continue;
            // Each turn within a circle first: a page may say any 64-bit rotation.
            const std::int64_t turned = turn_into_circle(
                turn_into_circle(current_rotation(pdf, page)) + turn_into_circle(degrees));
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(turned));
        }
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    const std::int64_t turn = turn_into_circle(degrees);
    const char* suffix = turn == 90 ? "-rotated" : turn == 270 ? "-rotated-left" : "-rotated-180";
    return out.pdf(document, std::string(stem) + suffix);
}

OpResult<void> split(PdfDocument& document, std::string_view stem, SplitMode mode,
                     PdfOutputs& out) {
    const auto n = static_cast<std::uint32_t>(document.pdf->getAllPages().size());
    if (n < 2) return std::unexpected(OpError::Write{"it has only one page"});
    std::vector<std::vector<std::uint32_t>> lists;
    if (mode == SplitMode::EveryPage) {
        for (std::uint32_t p = 1; p <= n; ++p) lists.push_back({p});
    } else {
        const std::uint32_t h = n - n / 2;
        lists.resize(2);
        for (std::uint32_t p = 1; p <= n; ++p) lists[p <= h ? 0 : 1].push_back(p);
    }
    return split_pdf(document, stem, lists, out);
}

OpResult<void> choose_pages(PdfDocument& document, std::string_view stem, const PageRanges& ranges,
                            PdfOutputs& out) {
    const auto n = static_cast<std::uint32_t>(document.pdf->getAllPages().size());
    auto lists = resolve_page_ranges(ranges, n);
    if (!lists) return std::unexpected(OpError::Write{std::move(lists.error())});
    if (!ranges.one_file) return split_pdf(document, stem, *lists, out);

    std::vector<std::uint32_t> pages;
    for (const auto& list : *lists) pages.insert(pages.end(), list.begin(), list.end());
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    auto kept = keep_pages(document, pages);
    if (!kept) return std::unexpected(std::move(kept.error()));
    return out.pdf(*kept, fmt::format("{}-pages-{}", stem, page_ranges_label(ranges)));
}

OpResult<void> compress_lossless(PdfDocument& document, std::string_view stem,
                                 std::size_t input_size, PdfOutputs& out) {
    // Unreferenced objects are never written, so writing is pruning too.
    auto bytes = write_pdf_to_memory(document);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (bytes->size() >= input_size * 98 / 100) {
        return std::unexpected(
            OpError::Write{"it's already as small as it can get without losing quality"});
    }
    return out.bytes(std::string(stem) + "-compressed", "pdf", *bytes);
}

std::expected<std::string, std::string> copy_bytes(const PdfDocument& document) {
    std::string out;
    try {
        keep_needed_trailer_keys(*document.pdf);
        keep_filtered_streams_as_stored(*document.pdf, document.keep_unreferenced);
        QPDFWriter writer(*document.pdf);
        Pl_String pipe("tamrik copy", nullptr, out);
        writer.setOutputPipeline(&pipe);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return out;
}

namespace {

// The page numbers (from 1) of `wanted` that the document has, in document order, each once.
std::vector<std::uint32_t> pages_in_order(std::span<const std::uint32_t> wanted,
                                          std::size_t count) {
    std::vector<std::uint32_t> pages;
    pages.reserve(wanted.size());
    for (std::uint32_t n : wanted) {
        if (n >= 1 && n <= count) pages.push_back(n);
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// A document whose page tree can be cut down to any choice of its pages, over and over: the
// pages become the direct kids of the tree's root with everything they inherit set on each
// of them, as qpdf arranges a tree before it removes a page, and a choice replaces the kids.
// The writer reaches only what the catalog and the chosen pages need, so each write holds
// exactly one part.
class PageChoice {
public:
    explicit PageChoice(QPDF& pdf) : pdf_(pdf), pages_(pdf.getAllPages()) {}

    std::size_t count() const { return pages_.size(); }

    // Keeps only `numbers` (sorted, within the document): from then on the document shows them.
    void keep(std::span<const std::uint32_t> numbers) {
        if (!flat_) flatten();
        std::vector<QPDFObjectHandle> kids;
        kids.reserve(numbers.size());
        for (std::uint32_t n : numbers) kids.push_back(pages_[n - 1]);
        QPDFObjectHandle tree = pdf_.getRoot().getKey("/Pages");
        tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
        tree.replaceKey("/Count",
                        QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
        pdf_.updateAllPagesCache();
    }

private:
    void flatten() {
        pdf_.pushInheritedAttributesToPage();
        QPDFObjectHandle tree = pdf_.getRoot().getKey("/Pages");
        for (QPDFObjectHandle& page : pages_) page.replaceKey("/Parent", tree);
        flat_ = true;
    }

    QPDF& pdf_;
    std::vector<QPDFObjectHandle> pages_;
    bool flat_ = false;
};

}  // namespace

void flatten_page_tree(QPDF& pdf) {
    PageChoice choice(pdf);
    std::vector<std::uint32_t> every(choice.count());
    std::iota(every.begin(), every.end(), 1u);
    choice.keep(every);
}

OpResult<PdfDocument> keep_pages(const PdfDocument& document,
                                 std::span<const std::uint32_t> pages) {
    // A copy through the writer is a whole, independent document; qpdf has no other deep copy.
    auto bytes = copy_bytes(document);
    if (!bytes) return std::unexpected(OpError::Write{std::move(bytes.error())});
    PdfDocument copy;
    try {
        copy.pdf = QPDF::create();
        copy.pdf->setSuppressWarnings(true);
        copy.pdf->processInputSource(
            std::make_shared<BufferInputSource>("copy", std::move(*bytes)));
        copy.version = document.version;
        PageChoice choice(*copy.pdf);
        const auto kept = pages_in_order(pages, choice.count());
        // Keeping every page leaves the tree as it was.
        if (kept.size() != choice.count()) choice.keep(kept);
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    return copy;
}

OpResult<void> split_pdf(PdfDocument& document, std::string_view stem,
                         std::span<const std::vector<std::uint32_t>> page_lists, PdfOutputs& out) {
    if (auto folder = out.folder(std::string(stem) + " split"); !folder) return folder;
    std::optional<PageChoice> choice;
    std::vector<std::vector<std::uint32_t>> kept(page_lists.size());
    try {
        choice.emplace(*document.pdf);
        for (std::size_t i = 0; i < page_lists.size(); ++i) {
            kept[i] = pages_in_order(page_lists[i], choice->count());
        }
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    // A part of every page is the document as it is, so those parts go before the tree changes.
    std::vector<std::size_t> order;
    for (bool whole : {true, false}) {
        for (std::size_t i = 0; i < page_lists.size(); ++i) {
            if (!page_lists[i].empty() && (kept[i].size() == choice->count()) == whole) {
                order.push_back(i);
            }
        }
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        report_progress(static_cast<float>(k) / static_cast<float>(order.size()));
        const std::size_t i = order[k];
        const auto& list = page_lists[i];
        if (kept[i].size() != choice->count()) {
            try {
                choice->keep(kept[i]);
            } catch (const std::exception& e) {
                return std::unexpected(OpError::Write{e.what()});
            }
        }
        const std::string label = list.size() == 1
                                      ? fmt::format("p{}", list.front())
                                      : fmt::format("p{}-{}", list.front(), list.back());
        if (auto sent = out.pdf(document, std::string(stem) + "-" + label); !sent) return sent;
    }
    return {};
}

namespace {

// The request for one PDF's action; what the worker saved is the action's result.
OpResult<fs::path> run_in_worker(PdfRequest request, const fs::path& input) {
    auto done = run_pdf_work(request, input);
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(done->made);
}

OpResult<fs::path> worker_action(PdfWork work, const fs::path& input,
                                 const std::function<void(PdfRequest&)>& set = nullptr) {
    auto request = pdf_request(work, input);
    if (!request) return std::unexpected(std::move(request.error()));
    if (set) set(*request);
    return run_in_worker(std::move(*request), input);
}

}  // namespace

OpResult<fs::path> run_pdf_action(const Action& action, const fs::path& input, Platform& platform) {
    return action.visit(Overloaded{
        [&](const Action::RemoveMetadata&) {
            return worker_action(PdfWork::RemoveMetadata, input);
        },
        [&](const Action::PdfToImages& a) { return pdf_to_images(input, a.format, platform); },
        [&](const Action::PdfToText&) { return pdf_to_text(input); },
        [&](const Action::PdfCompress& a) -> OpResult<fs::path> {
            if (const auto* images = a.mode.get_if<PdfCompressMode::Images>()) {
                return compress_by_redrawing(input, images->dpi, images->quality, platform);
            }
            return worker_action(PdfWork::Lossless, input);
        },
        [&](const Action::PdfRotate& a) {
            return worker_action(PdfWork::Rotate, input,
                                 [&](PdfRequest& r) { r.degrees = a.degrees; });
        },
        [&](const Action::PdfSplit& a) {
            return worker_action(PdfWork::Split, input, [&](PdfRequest& r) { r.split = a.mode; });
        },
        [&](const Action::PdfPages& a) {
            return worker_action(PdfWork::Pages, input,
                                 [&](PdfRequest& r) { r.ranges = a.ranges; });
        },
        [&](const auto&) -> OpResult<fs::path> {
            return std::unexpected(OpError::Unsupported{"PDF"});
        },
    });
}

}  // namespace tamrik
