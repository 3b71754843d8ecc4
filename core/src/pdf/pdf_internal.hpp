#pragma once
// What the PDF sources share beyond the public header.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrik/core/isolation.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik {

// load_pdf on bytes already in memory; `path` names the input in failures, `description` the
// bytes in qpdf's own messages.
OpResult<PdfDocument> load_pdf_bytes(std::unique_ptr<Buffer> bytes,
                                     const std::filesystem::path& path,
                                     std::string_view description);

// load_pdf_bytes without the child that opens the bytes first, for bytes that need none: what
// qpdf wrote in this program from a document that passed every check.
OpResult<PdfDocument> open_pdf_here(std::unique_ptr<Buffer> bytes,
                                    const std::filesystem::path& path,
                                    std::string_view description);

// Whether listing the pages would take qpdf more than `limit` nested calls, one a level of
// /Pages nodes; measured without recursion.
bool page_tree_deeper_than(QPDF& pdf, std::size_t limit);

// What qpdf would meet while it resolves objects, measured from the cross-reference table and
// the file's bytes without resolving any: resolving an object reads the /Length of its stream
// and, for an object stored in an object stream, the stream and what its dictionary refers
// to, each one call deeper.
enum class ResolveCheck {
    Shallow,
    // An object stream's /Length is itself stored in an object stream, which PDF forbids.
    LengthInObjectStream,
    // Some object leads back to itself.
    Loop,
    // Some object would take more than the limit of nested calls.
    TooDeep,
    // An object stream is decoded through more than the limit of filters, one call each.
    TooManyFilters,
};
ResolveCheck resolving_deeper_than(QPDF& pdf, Buffer& file, std::size_t limit,
                                   std::size_t filter_limit);

// Whether the object streams of the document decode to more than `budget` bytes in all, decoded
// as qpdf decodes them but counted without being kept. qpdf decodes an object stream whole
// in memory when it first needs an object of it, and a few hundred kilobytes of deflated
// data can decode to a gigabyte; real object streams decode to a few times their size. An
// object stream whose dictionary refers to an object kept in an object stream counts as beyond
// any budget, as qpdf would decode that other stream first.
// Measured so, what the document holds (ObjectsHeld): the objects of `file` (the document's
// bytes) at the places the table names that hold one, and those of its object streams.
inline constexpr std::uint64_t OBJECT_STREAMS_BASE_MIB = 256;
inline constexpr std::uint64_t OBJECT_STREAMS_PER_BYTE = 16;
enum class UncountedObjects {
    BeyondBudget,
    ReferIntoObjectStream,  // an object stream's dictionary does, which PDF has no use for
};
std::expected<ObjectsHeld, UncountedObjects> objects_held_within(QPDF& pdf, std::string_view file,
                                                                 std::uint64_t budget);

// Whether the content streams of `pages` and of the forms they draw decode to more than
// `budget` bytes in all, counted without being kept, or one of them does not decode. Finding which resources a page uses makes
// qpdf decode and parse each of them whole in memory, and a few kilobytes can decode to
// gigabytes.
inline constexpr std::uint64_t PAGE_CONTENTS_BUDGET_MIB = 64;
bool page_contents_beyond(std::span<const QPDFObjectHandle> pages, std::uint64_t budget);

// Whether writing the document would take qpdf more than `limit` calls to make the catalog's
// /Extensions /ADBE direct (it copies what that leads to, path by path); measured without
// recursion.
bool extensions_deeper_than(QPDF& pdf, std::size_t limit);

// Whether copying objects of one document into another would take qpdf more than `limit`
// nested calls, measured without recursion. Copies from the same document share what they
// copied, so one CopyDepth follows all copies from one document, asked in the order they are
// made, each object before it is copied.
class CopyDepth {
public:
    bool deeper_than(QPDFObjectHandle object, std::size_t limit);

private:
    std::set<QPDFObjGen> met_;
};

// Why a file is refused when working on it would take more memory than its bounds give: the
// worker came to its memory limit, or its object streams decode beyond their budget.
inline constexpr std::string_view NEEDS_MORE_MEMORY =
    "it needs more memory than Tamrik gives a file of its size";

// A named destination: its name as the catalog's /Dests dictionary keys it (a name) or as the
// /Names /Dests tree does (a string), and what it says.
struct NamedDestination {
    bool in_tree = false;
    std::string key;
    QPDFObjectHandle value;
};
using DestinationsByPage = std::map<QPDFObjGen, std::vector<NamedDestination>>;

// The named destinations of the document that lead to one of `pages`, filed under the page; a
// name met again keeps where it first led, as a reader looking it up finds the first.
DestinationsByPage named_destinations(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages);

// Copies the values of `destinations`, which are `from`'s and lead to pages already copied into
// `to`, so that each leads to its page's copy. False when a copy would recurse too deep.
bool copy_destinations(QPDF& from, QPDF& to, std::vector<NamedDestination>& destinations,
                       CopyDepth& depth);

// Gives the document's catalog these destinations (their values the document's own): the names
// in a /Dests dictionary, the strings in a /Names /Dests tree of one node, sorted as a tree's
// keys are.
void set_named_destinations(QPDF& pdf, std::vector<NamedDestination> destinations);

// The form fields of a document as its form lists them: from /Fields down the /Kids, each field
// where it is first listed (a field's /Parent is not followed, so a loop in it is no loop
// here), and the form's calculation order. Made once for a document that gives pages to
// several outputs.
class FieldTree {
public:
    explicit FieldTree(QPDF& pdf);

private:
    friend class KeptFields;
    friend class OutputForm;
    struct Node {
        QPDFObjectHandle field;
        std::size_t parent;  // the node whose /Kids list it; none for a top field
    };
    QPDF& pdf_;
    QPDFObjectHandle form_;
    // Numbered as met: a node's kids after it, in the order of its /Kids.
    std::vector<Node> nodes_;
    std::map<QPDFObjGen, std::size_t> index_;
    // For a node listed in /CO, its place there.
    std::map<std::size_t, std::size_t> calculation_place_;
};

// The fields of a FieldTree that have a widget among `annotations` (the /Annots of pages to be
// copied) and the fields above them, cut loose in their document from their /Parent and /Kids
// while this lives: copying a widget then copies it alone, not the whole form its parent and
// kids lead to, so that an output costs the fields it keeps. Widgets the form does not list are
// kept apart.
class KeptFields {
public:
    KeptFields(FieldTree& source, std::span<const QPDFObjectHandle> annotations);
    ~KeptFields();
    KeptFields(const KeptFields&) = delete;
    KeptFields& operator=(const KeptFields&) = delete;

private:
    friend class OutputForm;
    struct Cut {
        QPDFObjectHandle field, parent, kids;
        bool had_parent, had_kids;
    };
    FieldTree& source_;
    std::set<std::size_t> kept_;
    std::vector<QPDFObjectHandle> unlisted_;
    std::vector<Cut> cut_;
};

// The form of an output that pages of one or more inputs were copied into: each input gives the
// fields that have a widget on one of its copied pages, one field however many of its widgets
// came along (each field's kids those that lead to such a widget), with the widgets' copies
// those the pages' copied annotations hold. A field's name that an earlier input took is
// renamed; the calculation order keeps the fields kept, input after input.
class OutputForm {
public:
    explicit OutputForm(QPDF& output);
    // Takes the fields kept, whose widgets were copied with the pages' annotations while they
    // were cut loose. Fails when a copy would recurse too deep.
    OpResult<void> take(KeptFields& fields, CopyDepth& depth);

private:
    bool take_form_entries(FieldTree& source, const std::vector<QPDFObjectHandle>& tops,
                           CopyDepth& depth);
    static void rename_fonts(const std::vector<QPDFObjectHandle>& tops,
                             const std::map<std::string, std::string>& fonts);
    void rename_across_inputs(const std::vector<QPDFObjectHandle>& tops);

    QPDF& output_;
    QPDFObjectHandle form_;
    bool needs_appearances_ = false;
    // The first parts of the full names of the fields of earlier inputs, and for each the
    // suffix to try next.
    std::set<std::string> names_taken_;
    std::map<std::string, std::size_t> next_suffix_;
};

// Write with "a page of the document is damaged": what a page leads to is beyond any real file.
OpError damaged_page();

// Unsupported with "Password-protected PDFs like {file name}".
OpError password_protected(const std::filesystem::path& path);

// Before the document is written: its trailer becomes /Root, /Info and /ID with a /Size for the
// writer to fill in, so that a damaged input's trailer (a misspelt /Size, say) never makes the
// written file unreadable.
void keep_needed_trailer_keys(QPDF& pdf);

// Makes the writer copy every stream that has a filter exactly as it is stored: qpdf would
// otherwise decode and deflate again every filtered stream but one whose /Filter is the single
// name /FlateDecode (a one-element [/FlateDecode] included), and decode every metadata stream
// whole, and a few kilobytes of filters in a row can stand for gigabytes. A stream that qpdf
// rewrites on the way (a token filter added to it) is left to be decoded and deflated again.
// Looks at what the writer reaches from the trailer, in one walk.
// With `take_off_letter_encodings`, an ASCIIHexDecode or ASCII85Decode filter in front of a
// stream's filters is taken off first: what stays is what the other filters read, or plain data
// that the writer deflates. Both filters decode to less than their own size but for ASCII85's
// "z" (four zero bytes), so this is bounded by the data.
void keep_filtered_streams_as_stored(QPDF& pdf, bool take_off_letter_encodings = false);

// Writes the document as save_pdf does, into `out`. Fails with the writer's own failure, or
// Write with qpdf's message.
OpResult<void> write_pdf(PdfDocument& document, Writer& out);
OpResult<void> write_pdf_into(PdfDocument& document, Pipeline& out);

// The document as plain bytes (streams as they are), for a copy or another reader.
std::expected<std::string, std::string> copy_bytes(const PdfDocument& document);

// Makes every page, in qpdf's order, a direct kid of the tree's root, with what it inherits
// set on it and a /Count that is the true one, so that another reader finds the same pages.
void flatten_page_tree(QPDF& pdf);

OpResult<std::filesystem::path> pdf_to_text(const std::filesystem::path& input);

// The works that run in a child process (see isolation.hpp): qpdf opening a document, which
// reads its cross-reference data and resolves what that names on the way, and poppler reading
// its text.
inline constexpr std::string_view PDF_OPEN_WORK = "pdf-open";
inline constexpr std::string_view PDF_TEXT_WORK = "pdf-text";
// The whole of a PDF operation (pdf_worker.hpp).
inline constexpr std::string_view PDF_OPERATION_WORK = "pdf-work";

// The bounds of opening a document: a base and so much per byte, far beyond what real documents
// need (qpdf reads the cross-reference data of a large document in milliseconds and holds about
// a hundred bytes for each object, which takes at least ten bytes of the file), so that only a
// file that drives it deeper than the stack, into endless work or into memory out of all
// proportion meets them: a compressed table of 15 KB that lists five million objects keeps qpdf
// busy for 14 s and takes 770 MB.
inline constexpr int OPEN_SECONDS_BASE = 30;
inline constexpr int OPEN_SECONDS_PER_MIB = 1;
inline constexpr std::uint64_t OPEN_MEMORY_BASE_MIB = 256;
inline constexpr std::uint64_t OPEN_MEMORY_PER_BYTE = 16;
IsolationLimits opening_limits(std::size_t bytes);

// The bounds of one text extraction: a base and so much per page and per byte of the document,
// far beyond what real documents need (poppler reads a page of text in milliseconds and holds
// a few times the file), so that only a file that drives it into endless work meets them. What
// the pages add has a ceiling in the bytes that hold them, since a page takes only a few dozen
// bytes: a 32 KB file of 2,000 bare pages gets a minute, not half an hour, and a 142 KB file
// about 1.1 GiB, not 5 GiB.
inline constexpr int TEXT_SECONDS_BASE = 30;
inline constexpr int TEXT_MILLISECONDS_PER_PAGE = 250;
inline constexpr int TEXT_MILLISECONDS_MOST_PER_KIB = 1000;
inline constexpr std::uint64_t TEXT_MEMORY_BASE_MIB = 1024;
inline constexpr std::uint64_t TEXT_MEMORY_PER_PAGE_MIB = 2;
inline constexpr std::uint64_t TEXT_MEMORY_PER_BYTE = 8;
inline constexpr std::uint64_t TEXT_MEMORY_MOST_PER_BYTE = 1024;
IsolationLimits text_extraction_limits(std::uint32_t pages, std::size_t bytes);

OpResult<std::filesystem::path> pdf_to_images(const std::filesystem::path& input,
                                              ImageFormat format, Platform& platform);

}  // namespace tamrik
