// The actions on one PDF: cleaning, rotating, splitting, choosing pages, lossless compression
// and text; the platform's renderer serves the picture outputs in render_ops.cpp.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>

#include "pdf/pdf_internal.hpp"
#include "pdf/pdf_worker.hpp"
#include "tamrik/core/page_ranges.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/core/stack.hpp"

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
        // Each page's rotation as the tree gives it walked from its root, not through its
        // /Parent, which may name another node than the one it is listed under.
        pdf.pushInheritedAttributesToPage();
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

    // The ranges joined in the order typed; keep_pages keeps a page typed twice where it first
    // stands.
    std::vector<std::uint32_t> pages;
    for (const auto& list : *lists) pages.insert(pages.end(), list.begin(), list.end());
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
        keep_filtered_streams_as_stored(*document.pdf);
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

// The page numbers (from 1) of `wanted` that the document has, in the order wanted, each once
// where it first stands.
std::vector<std::uint32_t> pages_in_order(std::span<const std::uint32_t> wanted,
                                          std::size_t count) {
    std::vector<std::uint32_t> pages;
    pages.reserve(std::min(wanted.size(), count));
    std::vector<bool> taken(count + 1, false);
    for (std::uint32_t n : wanted) {
        if (n >= 1 && n <= count && !taken[n]) {
            taken[n] = true;
            pages.push_back(n);
        }
    }
    return pages;
}

// Whether `pages` (from pages_in_order) are every page of the document in document order.
bool whole_document(std::span<const std::uint32_t> pages, std::size_t count) {
    if (pages.size() != count) return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i] != i + 1) return false;
    }
    return true;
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

namespace {

// Whether pages share what their resources hold, so that a page copied on its own would bring
// along what only the others use: resources on a node of the tree, or one resources or XObject
// dictionary met twice among the pages and the forms they draw. Such files are worth the
// reading of every content stream that finds what each page uses.
bool resources_shared(QPDF& pdf) {
    std::set<QPDFObjGen> met;
    std::set<QPDFObjGen> nodes;
    std::vector<QPDFObjectHandle> ahead{pdf.getRoot().getKey("/Pages")};
    auto seen_before = [&](QPDFObjectHandle object) {
        return object.isIndirect() && !met.insert(object.getObjGen()).second;
    };
    while (!ahead.empty()) {
        QPDFObjectHandle node = ahead.back();
        ahead.pop_back();
        if (node.isIndirect() && !nodes.insert(node.getObjGen()).second) continue;
        QPDFObjectHandle dictionary = node.isStream() ? node.getDict() : node;
        if (!dictionary.isDictionary()) continue;
        QPDFObjectHandle resources = dictionary.getKey("/Resources");
        QPDFObjectHandle kids = dictionary.getKey("/Kids");
        if (kids.isArray()) {
            if (!resources.isNull()) return true;
            for (const auto& kid : kids.getArrayAsVector()) ahead.push_back(kid);
            continue;
        }
        if (seen_before(resources)) return true;
        if (!resources.isDictionary()) continue;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (seen_before(xobjects)) return true;
        if (!xobjects.isDictionary()) continue;
        for (auto [name, xobject] : xobjects.getDictAsMap()) {
            if (xobject.isFormXObject()) ahead.push_back(xobject);
        }
    }
    return false;
}

// White space and the delimiters, which end a name in content.
bool ends_name(char c) {
    return std::string_view("\0\t\n\f\r ()<>[]{}/%", 16).find(c) != std::string_view::npos;
}

// Prunes the resources of the page as qpdf's pruning does (QPDFPageObjectHelper::
// removeUnreferencedResources), but without parsing a content that names every resource, as
// most pages' content does: qpdf prunes only fonts and XObjects, those the content does not
// name, and parsing costs many times the reading. Every "/" of the content starts a name here,
// in a string or a comment too, where a resource then counts as named and stays (the page draws
// the same). A page that draws a form is left to qpdf, which prunes the form's resources too,
// and so is a name the content writes with # escapes, which is not found here. Linear in the
// content and the resources.
void prune_resources(QPDFObjectHandle page) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    std::set<std::string, std::less<>> unnamed;
    bool forms = !resources.isDictionary();
    for (const char* kind : {"/Font", "/XObject"}) {
        QPDFObjectHandle held = forms ? QPDFObjectHandle::newNull() : resources.getKey(kind);
        if (!held.isDictionary()) continue;
        for (auto [name, value] : held.getDictAsMap()) {
            forms = forms || value.isFormXObject();
            unnamed.insert(name);
        }
    }
    std::string content;
    try {
        Pl_String pipe("tamrik page content", nullptr, content);
        if (!forms) QPDFPageObjectHelper(page).pipeContents(&pipe);
    } catch (const std::exception&) {
        forms = true;
    }
    const std::string_view text = content;
    for (std::size_t at = text.find('/'); at != std::string_view::npos && !unnamed.empty();
         at = text.find('/', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && !ends_name(text[end])) ++end;
        if (const auto found = unnamed.find(text.substr(at, end - at)); found != unnamed.end()) {
            unnamed.erase(found);
        }
    }
    if (forms || !unnamed.empty()) {
        QPDFPageObjectHelper(page).removeUnreferencedResources();
        return;
    }
    // What qpdf's pruning leaves of a page it removes nothing from: the page's own copy of its
    // resources, holding its own copies of their fonts and XObjects.
    if (resources.isIndirect()) {
        resources = page.replaceKeyAndGetNew("/Resources", resources.shallowCopy());
    }
    for (const char* kind : {"/Font", "/XObject"}) {
        QPDFObjectHandle held = resources.getKey(kind);
        if (held.isDictionary()) resources.replaceKey(kind, held.shallowCopy());
    }
}

// What a part takes from the catalog: how the document is shown and what it says of itself.
// Bookmarks, the structure tree, threads, actions and attachments lead to every page or to
// content of the whole document, so parts leave them out; named destinations are kept for the
// part's own pages (PartMaker).
// The output intents go with the metadata, where a PDF/A file claims the conformance they are
// part of.
constexpr std::array<const char*, 7> CATALOG_KEYS_KEPT = {
    "/Lang",     "/PageLayout",    "/PageMode",    "/ViewerPreferences",
    "/Metadata", "/OutputIntents", "/OCProperties"};

// The parts of one document, each a new document into which its pages are copied, as qpdf
// copies pages from one document to another: what a page refers to comes along, but another
// page never does (a link to one becomes null, a field keeps only its widgets on kept pages),
// so a part holds its own pages only. Form fields come along with the widgets on the kept
// pages, one field for all of its widgets there, in the form's calculation order; page labels are
// those the kept pages had, the named destinations are those that lead to the kept pages (so
// that a link by name between them still works), and the document information and the
// catalog's entries above are kept.
class PartMaker {
public:
    // The parts will hold the pages of `lists` (numbers within the document): only theirs are
    // made ready, so that a few pages chosen from a long document cost a few pages' work.
    PartMaker(PdfDocument& source, std::span<const std::vector<std::uint32_t>> lists)
        : source_(source), pages_(source.pdf->getAllPages()), labels_(*source.pdf) {
        std::vector<bool> used(pages_.size() + 1, false);
        for (const auto& list : lists) {
            for (std::uint32_t n : list) {
                if (n >= 1 && n <= pages_.size() && !used[n]) {
                    used[n] = true;
                    used_.push_back(pages_[n - 1]);
                }
            }
        }
    }

    // A new document of the pages `numbers` (each within the document, each once), in that
    // order.
    OpResult<PdfDocument> part(std::span<const std::uint32_t> numbers) {
        if (!prepared_) prepare();
        PdfDocument part;
        part.version = source_.version;
        part.sources = source_.sources;
        part.sources.push_back(source_.pdf);
        part.pdf = QPDF::create();
        part.pdf->setSuppressWarnings(true);
        part.pdf->emptyPDF();
        // Copying recurses through what a page leads to: a path longer than any real file's
        // would run the thread out of stack. The depths are measured on the objects in the
        // order they are copied.
        CopyDepth depth;
        // The pages go first and their annotations after, so that a link from a kept page to a
        // later one leads to its copy rather than becoming null.
        std::vector<QPDFObjectHandle> annotations;
        annotations.reserve(numbers.size());
        for (std::uint32_t n : numbers) {
            QPDFObjectHandle page = pages_[n - 1];
            annotations.push_back(page.getKey("/Annots"));
            page.removeKey("/Annots");
            const bool deep = depth.deeper_than(page, MAX_COPY_DEPTH);
            if (!deep) part.pdf->addPage(page, false);
            if (!annotations.back().isNull()) page.replaceKey("/Annots", annotations.back());
            if (deep) return std::unexpected(damaged_page());
        }
        if (auto copied = copy_annotations(part, numbers, annotations, depth); !copied) {
            return std::unexpected(std::move(copied.error()));
        }
        if (depth.deeper_than(carried_, MAX_COPY_DEPTH)) return std::unexpected(damaged_page());
        QPDFObjectHandle carried = part.pdf->copyForeignObject(carried_);
        QPDFObjectHandle root = part.pdf->getRoot();
        for (std::size_t i = 0; i < carried_keys_.size(); ++i) {
            root.replaceKey(carried_keys_[i], carried.getArrayItem(static_cast<int>(i)));
        }
        if (info_) part.pdf->getTrailer().replaceKey("/Info", carried.getArrayItem(
                                                                  static_cast<int>(info_index_)));
        if (labels_.hasPageLabels()) root.replaceKey("/PageLabels", labels_for(numbers));
        if (!keep_destinations(numbers, depth, *part.pdf)) return std::unexpected(damaged_page());
        return part;
    }

private:
    // Gives the copies of the pages `numbers` the copies of their `annotations`, and the part
    // the form fields of their widgets.
    OpResult<void> copy_annotations(PdfDocument& part, std::span<const std::uint32_t> numbers,
                                    std::vector<QPDFObjectHandle>& annotations, CopyDepth& depth) {
        KeptFields fields(*fields_, annotations);
        QPDFObjectHandle held =
            source_.pdf->makeIndirectObject(QPDFObjectHandle::newArray(annotations));
        if (depth.deeper_than(held, MAX_COPY_DEPTH)) return std::unexpected(damaged_page());
        QPDFObjectHandle copied = part.pdf->copyForeignObject(held);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (annotations[i].isNull()) continue;
            QPDFObjectHandle copy = part.pdf->copyForeignObject(pages_[numbers[i] - 1]);
            copy.replaceKey("/Annots", copied.getArrayItem(static_cast<int>(i)));
        }
        return OutputForm(*part.pdf).take(fields, depth);
    }

    void prepare() {
        prepared_ = true;
        QPDF& pdf = *source_.pdf;
        // What each page inherits goes on it first, as the tree gives it walked from its root:
        // finding what a page uses would otherwise follow its /Parent, which may name another
        // node than the one it is listed under, or lead round in a loop.
        pdf.pushInheritedAttributesToPage();
        // Finding what each page uses reads its content and that of the forms it draws, for
        // the pages the parts hold; beyond a bound that no real file comes near, the parts
        // keep the shared resources whole instead. Each page gets resources of its own, made
        // from its content alone, so the other pages need not be read.
        if (resources_shared(pdf) &&
            !page_contents_beyond(used_, PAGE_CONTENTS_BUDGET_MIB * (std::uint64_t{1} << 20))) {
            for (QPDFObjectHandle page : used_) prune_resources(page);
        }
        // What the catalog and the trailer give every part, in one holder so that it is copied
        // in one go (qpdf copies only objects that stand on their own).
        std::vector<QPDFObjectHandle> values;
        QPDFObjectHandle catalog = pdf.getRoot();
        for (const char* key : CATALOG_KEYS_KEPT) {
            if (!catalog.hasKey(key)) continue;
            // Opening on the bookmarks or attachments, which parts leave out, opens on nothing.
            QPDFObjectHandle value = catalog.getKey(key);
            if (std::string_view(key) == "/PageMode" &&
                (value.isNameAndEquals("/UseOutlines") || value.isNameAndEquals("/UseAttachments")))
                continue;
            carried_keys_.push_back(key);
            values.push_back(catalog.getKey(key));
        }
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        info_ = info.isDictionary();
        if (info_) {
            info_index_ = values.size();
            values.push_back(info.isIndirect() ? info : pdf.makeIndirectObject(info));
        }
        carried_ = pdf.makeIndirectObject(QPDFObjectHandle::newArray(values));
        fields_.emplace(pdf);
        destinations_ = named_destinations(pdf, pages_);
    }

    // Gives the part the named destinations that lead to its pages, copied after the pages so
    // that they lead to the copies. False when copying them would recurse too deep.
    bool keep_destinations(std::span<const std::uint32_t> numbers, CopyDepth& depth, QPDF& part) {
        std::vector<NamedDestination> kept;
        for (std::uint32_t n : numbers) {
            const auto found = destinations_.find(pages_[n - 1].getObjGen());
            if (found == destinations_.end()) continue;
            kept.insert(kept.end(), found->second.begin(), found->second.end());
        }
        if (kept.empty()) return true;
        if (!copy_destinations(*source_.pdf, part, kept, depth)) return false;
        set_named_destinations(part, std::move(kept));
        return true;
    }

    // The labels the pages had, for each run of consecutive pages.
    QPDFObjectHandle labels_for(std::span<const std::uint32_t> numbers) {
        std::vector<QPDFObjectHandle> nums;
        for (std::size_t at = 0; at < numbers.size();) {
            std::size_t end = at + 1;
            while (end < numbers.size() && numbers[end] == numbers[end - 1] + 1) ++end;
            labels_.getLabelsForPageRange(numbers[at] - 1, numbers[end - 1] - 1,
                                          static_cast<long long>(at), nums);
            at = end;
        }
        QPDFObjectHandle labels = QPDFObjectHandle::newDictionary();
        labels.replaceKey("/Nums", QPDFObjectHandle::newArray(nums));
        return labels;
    }

    PdfDocument& source_;
    std::vector<QPDFObjectHandle> pages_;
    // The pages the parts hold, each once.
    std::vector<QPDFObjectHandle> used_;
    QPDFPageLabelDocumentHelper labels_;
    std::optional<FieldTree> fields_;
    bool prepared_ = false;
    QPDFObjectHandle carried_;
    std::vector<std::string> carried_keys_;
    bool info_ = false;
    std::size_t info_index_ = 0;
    // The named destinations that lead to each page, by the page's object.
    DestinationsByPage destinations_;
};

}  // namespace

OpResult<PdfDocument> keep_pages(PdfDocument& document, std::span<const std::uint32_t> pages) {
    try {
        const std::size_t count = document.pdf->getAllPages().size();
        const auto kept = pages_in_order(pages, count);
        if (!whole_document(kept, count)) {
            return PartMaker(document, std::span(&kept, 1)).part(kept);
        }
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    // Every page kept is the whole document, bookmarks and all: a copy through the writer is a
    // whole, independent document, and qpdf has no other deep copy.
    auto bytes = copy_bytes(document);
    if (!bytes) return std::unexpected(OpError::Write{std::move(bytes.error())});
    PdfDocument copy;
    try {
        copy.pdf = QPDF::create();
        copy.pdf->setSuppressWarnings(true);
        copy.pdf->processInputSource(
            std::make_shared<BufferInputSource>("copy", std::move(*bytes)));
        copy.version = document.version;
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    return copy;
}

OpResult<void> split_pdf(PdfDocument& document, std::string_view stem,
                         std::span<const std::vector<std::uint32_t>> page_lists, PdfOutputs& out) {
    if (auto folder = out.folder(std::string(stem) + " split"); !folder) return folder;
    std::optional<PartMaker> parts;
    std::vector<std::vector<std::uint32_t>> kept(page_lists.size());
    std::size_t count = 0;
    // A part of every page in document order is the document as it is, so those parts go
    // before the first copy, which sets on each page what it inherits.
    std::vector<std::size_t> order;
    try {
        count = document.pdf->getAllPages().size();
        for (std::size_t i = 0; i < page_lists.size(); ++i) {
            kept[i] = pages_in_order(page_lists[i], count);
        }
        std::vector<std::vector<std::uint32_t>> copied;
        for (bool whole : {true, false}) {
            for (std::size_t i = 0; i < page_lists.size(); ++i) {
                if (!page_lists[i].empty() && whole_document(kept[i], count) == whole) {
                    order.push_back(i);
                    if (!whole) copied.push_back(kept[i]);
                }
            }
        }
        parts.emplace(document, copied);
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        report_progress(static_cast<float>(k) / static_cast<float>(order.size()));
        const std::size_t i = order[k];
        const auto& list = page_lists[i];
        const std::string label = list.size() == 1
                                      ? fmt::format("p{}", list.front())
                                      : fmt::format("p{}-{}", list.front(), list.back());
        const std::string base = std::string(stem) + "-" + label;
        if (whole_document(kept[i], count)) {
            if (auto sent = out.pdf(document, base); !sent) return sent;
            continue;
        }
        OpResult<PdfDocument> part = std::unexpected(damaged_page());
        try {
            part = parts->part(kept[i]);
        } catch (const std::exception& e) {
            return std::unexpected(OpError::Write{e.what()});
        }
        if (!part) return std::unexpected(std::move(part.error()));
        if (auto sent = out.pdf(*part, base); !sent) return sent;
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
