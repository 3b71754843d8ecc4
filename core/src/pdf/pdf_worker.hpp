#pragma once
// The PDF operations run whole in a worker process (isolation.hpp): it opens the documents, runs
// the checks and the page work and writes the outputs, which come back to the program one
// piece at a time and are saved there through the usual saving procedure. The program never
// holds a document of its own.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrik/core/isolation.hpp"
#include "tamrik/core/model.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

enum class PdfWork : std::uint8_t {
    PageCount,
    RemoveMetadata,
    Rotate,
    Split,
    Pages,
    Lossless,
    TextCopy,  // the document as plain bytes for the text reader, and its page count
    Merge,
};

// One input as the worker gets it: its path, from which the worker reads it (and which names it
// in failures), or, for a picture made into a page by the program (a merge's), its bytes.
struct PdfInput {
    std::filesystem::path path;
    std::string bytes;
    // Such a picture's page is opened from `bytes`, without the checks.
    bool picture = false;
};

struct PdfRequest {
    PdfWork work = PdfWork::PageCount;
    std::int32_t degrees = 0;
    SplitMode split = SplitMode::EveryPage;
    PageRanges ranges{};
    // The name the outputs are made from (the first input's stem, or "Merged").
    std::string stem;
    std::vector<PdfInput> inputs;
};

// What the worker answered: the path of what it made (or of the folder the outputs went into),
// or, for the page count and the text copy, what it found.
struct PdfWorkResult {
    std::filesystem::path made;
    std::uint32_t pages = 0;
    std::string bytes;
};

// A request for `work` on the one input.
OpResult<PdfRequest> pdf_request(PdfWork work, const std::filesystem::path& input);

// Runs the request in the worker and saves what it sends beside the first input (outputs_beside).
// The program holds the input files open meanwhile (on Windows, no one may write to them), and
// Io when one can't be opened. Every failure of a document (a crash, the deadline, the memory
// limit included) is the document's, in words that say which; what was saved before a failure
// is removed.
OpResult<PdfWorkResult> run_pdf_work(const PdfRequest& request,
                                     const std::filesystem::path& outputs_beside);

// The failure of a child that ended as `end` (not CannotStart) while it worked on `path`, in
// words that say why: stopped from outside, at its deadline (`granted`'s time) or at its memory
// bound, unable to read the file from its drive; any other end is the file's damage.
OpError stopped_worker(IsolationEnd end, const IsolationLimits& granted,
                       const std::filesystem::path& path);

// The bounds of one operation, far beyond what real documents need, so that only a file that
// drives the library into endless work or memory out of all proportion meets them: a base and
// so much per byte of all its inputs, and once the pages are counted, so much more time a page.
// Measured: a merge of two PDFs of 100,000 pages each (36 MB each) takes about 1.5 GB and 20 s
// of processor time; splitting one of them into its pages about 500 MB and 3 ms a page, most of
// it saving.
inline constexpr int WORK_SECONDS_BASE = 30;
inline constexpr int WORK_SECONDS_PER_MIB = 1;
inline constexpr int WORK_MILLISECONDS_PER_PAGE = 100;
inline constexpr std::uint64_t WORK_MEMORY_BASE_MIB = 256;
inline constexpr std::uint64_t WORK_MEMORY_PER_BYTE = 64;
// And once a document is open, so much more for what it really holds (ObjectsHeld), which a
// file of small objects kept in object streams shows far less of on disk: qpdf takes about
// 2.7 KB for each object of such a file while it rotates it.
inline constexpr std::uint64_t WORK_MEMORY_PER_OBJECT = 4096;
inline constexpr std::uint64_t WORK_MEMORY_PER_DECODED_BYTE = 16;
// But never more than the base and so much per byte of the inputs, whatever the objects say:
// a file of a few kilobytes can decode to hundreds of megabytes of tiny objects, which qpdf
// cannot hold in any case (it takes over 100 bytes for each byte of them), and the bound
// would only let it take gigabytes first. The densest real files stay far below: a valid file of 2.2 MB that keeps
// 150,000 small objects in object streams takes 619 MiB to rotate (qpdf 617 MiB), about 290
// bytes a byte on disk. A file of 100 KiB is never given more than 356 MiB.
inline constexpr std::uint64_t WORK_MEMORY_MOST_PER_BYTE = 1024;
// The memory bound of a work on inputs of `bytes` in all whose documents hold `held`.
std::uint64_t work_memory_for(std::uint64_t bytes, const ObjectsHeld& held);
IsolationLimits work_limits(std::size_t bytes);

// Where the operations send their outputs, in the worker.
class PdfOutputs {
public:
    // The outputs that follow go into a new folder of this name beside the input.
    OpResult<void> folder(std::string_view name);
    // A file "{base}.pdf" of the document as save_pdf writes it.
    OpResult<void> pdf(PdfDocument& document, std::string_view base);
    // A file "{base}.{ext}" of these bytes.
    OpResult<void> bytes(std::string_view base, std::string_view ext, std::string_view content);
    // Failures from here on are the input's of this number (a merge's).
    void working_on(std::size_t input);
};

// The operations, in the worker, on documents already loaded; their outputs go to `out`.
OpResult<void> remove_metadata(PdfDocument& document, std::string_view stem, PdfOutputs& out);
OpResult<void> rotate(PdfDocument& document, std::string_view stem, std::int32_t degrees,
                      PdfOutputs& out);
OpResult<void> split(PdfDocument& document, std::string_view stem, SplitMode mode, PdfOutputs& out);
OpResult<void> choose_pages(PdfDocument& document, std::string_view stem, const PageRanges& ranges,
                            PdfOutputs& out);
OpResult<void> compress_lossless(PdfDocument& document, std::string_view stem,
                                 std::size_t input_size, PdfOutputs& out);
// One file per non-empty page list, "{stem}-p{first}" or "{stem}-p{first}-{last}", in the new
// folder "{stem} split" beside the input. The document is parsed once and each part is a new
// document its pages are copied into (see keep_pages), so a part holds only its own pages and
// the whole split takes time in proportion to the pages written.
OpResult<void> split_pdf(PdfDocument& document, std::string_view stem,
                         std::span<const std::vector<std::uint32_t>> page_lists, PdfOutputs& out);
OpResult<void> merge_documents(std::vector<PdfDocument>& inputs, PdfOutputs& out);

}  // namespace tamrik
