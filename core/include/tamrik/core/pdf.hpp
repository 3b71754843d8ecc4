#pragma once
// PDF documents as the core edits them: loaded whole into qpdf's object model, changed there and
// written back through the saving procedure with compressed streams and object streams. Nothing
// here changes an input file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrik/core/model.hpp"
#include "tamrik/core/platform.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

// A document in memory.
// What a document really holds, which its size on disk may not show: the objects its
// cross-reference data names at distinct places of the file that hold one or inside object
// streams that hold them, and the bytes its object streams decode to.
struct ObjectsHeld {
    std::uint64_t objects = 0;
    std::uint64_t object_stream_bytes = 0;
};

struct PdfDocument {
    std::shared_ptr<QPDF> pdf;
    // The version written out ("1.4", "1.7", ...); saving raises it to at least "1.5".
    std::string version;
    // Documents whose pages were copied in; qpdf reads their stream data only when this one is
    // written, so they live as long as it does.
    std::vector<std::shared_ptr<QPDF>> sources;
    // Measured when it was opened.
    ObjectsHeld held;
};

// The whole file read and parsed, a damaged cross-reference table rebuilt as qpdf does it.
// Fails with Unsupported ("Password-protected PDFs like {name}") for an encrypted document,
// Io when the file can't be read, Read with "it is damaged or not a PDF" or "it has no pages".
OpResult<PdfDocument> load_pdf(const std::filesystem::path& path);

// Writes "{base}.pdf" (or the first free "{base} (n).pdf") in `folder`: unfiltered streams
// deflated, objects packed into object streams, version raised to "1.5" when it is lower. The
// document is changed on the way; callers drop it afterwards.
OpResult<std::filesystem::path> save_pdf(PdfDocument& document, const std::filesystem::path& folder,
                                         std::string_view base);

// The bytes save_pdf would write. Fails with Write and the writer's message.
OpResult<std::string> write_pdf_to_memory(PdfDocument& document);

// load_pdf, then the number of pages (never 0).
OpResult<std::uint32_t> pdf_page_count(const std::filesystem::path& path);

// The file name without its extension ("b.tar" for b.tar.pdf, ".pdf" for .pdf), "document"
// without a file name. Every PDF operation names its outputs after it.
std::string pdf_stem(const std::filesystem::path& path);

// The value of `key` ("/Rotate", "/MediaBox", ...) on the page or its nearest ancestor in the
// page tree, as it stands there: a reference stays a reference into the same document. Nothing
// when no node on the way has it, or the way breaks off (a "Parent" that is no reference, an
// object that is no dictionary, a cycle).
std::optional<QPDFObjectHandle> inherited_attribute(QPDF& document, QPDFObjGen page,
                                                    std::string_view key);

// A new document of only the listed pages (numbered from 1), in the list's order: a page listed
// twice stands where it is first listed, numbers past the end change nothing. The pages are
// copied into it, so it holds nothing that only other pages use; see split_pdf. The input keeps
// its pages and what they show (what each inherits is set on it) and lives as long as the copy.
// Every page listed in document order is a copy of the whole document.
OpResult<PdfDocument> keep_pages(PdfDocument& document, std::span<const std::uint32_t> pages);

// The actions on one PDF: RemoveMetadata, PdfToImages, PdfToText, PdfCompress (Lossless),
// PdfRotate, PdfSplit and PdfPages. Any other action is Unsupported with "PDF".
OpResult<std::filesystem::path> run_pdf_action(const Action& action,
                                               const std::filesystem::path& input,
                                               Platform& platform);

// PdfCompress Images: every page redrawn by the platform at `dpi` (at least 36) and stored as a
// JPEG at `quality` (kept within 20..95); written as "{stem}-compressed.pdf" only when smaller.
OpResult<std::filesystem::path> compress_by_redrawing(const std::filesystem::path& input,
                                                      std::uint16_t dpi, std::uint8_t quality,
                                                      Platform& platform);

// PdfMerge: the PDFs and pictures in order, each picture as one page, as "Merged.pdf" beside the
// first input. Bookmarks, catalogs and document information of the inputs are left out.
OpResult<std::filesystem::path> merge_pdfs(std::span<const std::filesystem::path> paths,
                                           Platform& platform);

}  // namespace tamrik
