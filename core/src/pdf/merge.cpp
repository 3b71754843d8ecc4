// PdfMerge: every page of every input, in drop order, in one new document.

#include <algorithm>
#include <exception>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pdf/pdf_internal.hpp"
#include "pdf/pdf_worker.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/core/stack.hpp"

namespace fs = std::filesystem;

namespace tamrik {
namespace {

// A picture goes in as the one-page PDF that converting it would write, which the worker opens
// like any other input.
OpResult<PdfInput> picture_page(const fs::path& path, Platform& platform) {
    auto picture = load_picture(path, picture_kind(path), platform);
    if (!picture) return std::unexpected(std::move(picture.error()));
    auto page = encode_jpeg_default(*picture);
    if (!page) return std::unexpected(std::move(page.error()));
    std::vector<std::uint8_t> bytes;
    build_jpeg_pdf({&*page, 1}, 0.75f, bytes);
    return PdfInput{path, std::string(bytes.begin(), bytes.end()), true};
}

OpResult<PdfInput> merge_input(const fs::path& path, Platform& platform) {
    if (!is_pdf(path)) return picture_page(path, platform);
    auto request = pdf_request(PdfWork::Merge, path);
    if (!request) return std::unexpected(std::move(request.error()));
    return std::move(request->inputs.front());
}

std::string type_of(QPDFObjectHandle object) {
    QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
    if (!dictionary.isDictionary()) return {};
    QPDFObjectHandle type = dictionary.getKey("/Type");
    return type.isName() ? type.getName() : std::string();
}

// Every object of `input` that is no page, page-tree node, catalog or outline goes into
// `merged`, also what nothing refers to. A reference to a catalog or an outline becomes null
// rather than bringing it along; qpdf itself never copies page-tree nodes, and pages come only
// through the page tree. Fails when a copy would recurse too deep.
OpResult<void> carry_other_objects(QPDF& merged, QPDF& input, CopyDepth& depth) {
    std::vector<QPDFObjectHandle> kept;
    for (QPDFObjectHandle object : input.getAllObjects()) {
        const std::string type = type_of(object);
        if (type == "/Catalog" || type == "/Outline" || type == "/Outlines") {
            input.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
        } else if (type != "/Page" && type != "/Pages" && !object.isNull()) {
            kept.push_back(object);
        }
    }
    for (QPDFObjectHandle object : kept) {
        if (depth.deeper_than(object, MAX_COPY_DEPTH)) return std::unexpected(damaged_page());
    }
    for (QPDFObjectHandle object : kept) merged.copyForeignObject(object);
    return {};
}

}  // namespace

OpResult<void> merge_documents(std::vector<PdfDocument>& inputs, PdfOutputs& out) {
    PdfDocument merged;
    merged.version = "1.7";
    merged.keep_unreferenced = true;
    std::size_t page_count = 0;
    try {
        merged.pdf = QPDF::create();
        merged.pdf->setSuppressWarnings(true);
        merged.pdf->emptyPDF();
        QPDFPageDocumentHelper pages(*merged.pdf);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            PdfDocument& input = inputs[i];
            out.working_on(i);
            report_progress(static_cast<float>(i) / static_cast<float>(inputs.size()));
            // Copying reads nothing from the page's own tree: all it inherits is set on it
            // first, as the tree gives it walked from its root (a page's /Parent may name
            // another node, or lead round in a loop), which qpdf also does before it copies the
            // first page. A page with no resources anywhere gets empty ones.
            std::vector<QPDFObjectHandle> own = input.pdf->getAllPages();
            for (QPDFObjectHandle page : own) {
                if (!page.isDictionary()) return std::unexpected(damaged_page());
            }
            input.pdf->pushInheritedAttributesToPage();
            for (QPDFObjectHandle page : own) {
                if (!page.hasKey("/Resources")) {
                    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
                }
            }
            // Copying recurses through what a page leads to: a path longer than any real
            // file's would run the thread out of stack.
            CopyDepth depth;
            for (QPDFObjectHandle page : own) {
                if (depth.deeper_than(page, MAX_COPY_DEPTH)) return std::unexpected(damaged_page());
            }
            for (QPDFObjectHandle page : own) {
                pages.addPage(QPDFPageObjectHelper(page), false);
                ++page_count;
            }
            if (auto carried = carry_other_objects(*merged.pdf, *input.pdf, depth); !carried) {
                return std::unexpected(std::move(carried.error()));
            }
            merged.sources.push_back(input.pdf);
        }
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    if (page_count == 0) return std::unexpected(OpError::Write{"there were no pages to merge"});
    return out.pdf(merged, "Merged");
}

OpResult<fs::path> merge_pdfs(std::span<const fs::path> paths, Platform& platform) {
    if (paths.empty()) return std::unexpected(OpError::Write{"there were no pages to merge"});
    PdfRequest request;
    request.work = PdfWork::Merge;
    request.stem = "Merged";
    for (const fs::path& path : paths) {
        auto input = merge_input(path, platform);
        if (!input) return std::unexpected(std::move(input.error()));
        request.inputs.push_back(std::move(*input));
    }
    auto merged = run_pdf_work(request, paths.front());
    if (!merged) return std::unexpected(std::move(merged.error()));
    return std::move(merged->made);
}

}  // namespace tamrik
