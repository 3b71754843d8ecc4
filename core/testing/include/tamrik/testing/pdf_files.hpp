#pragma once
// PDF files written by hand for tests: a few lines of generator for each.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamrik::testing {

struct PdfObject {
    int number;
    std::string body;  // what stands between "n 0 obj" and "endobj"
};

// A whole file: header, the objects in the order given (numbers may be in any order), a
// cross-reference table with their true offsets, and a trailer with /Size and `trailer`.
// `comment` bytes of comment after the header make the file larger.
std::string build_pdf(const std::vector<PdfObject>& objects, std::string_view trailer,
                      std::string_view version = "1.4", std::size_t comment = 0);

// An object kept in an object stream: its number, the object stream's, its place there.
struct StoredObject {
    int number;
    int stream;
    int index;
};

// A file whose cross-reference is a stream: `objects` stand in the file in the order given,
// `stored` are kept in object streams (themselves among `objects`), and the cross-reference
// stream, numbered one above the highest, carries `trailer` in its dictionary.
std::string build_xref_stream_pdf(const std::vector<PdfObject>& objects,
                                  const std::vector<StoredObject>& stored,
                                  std::string_view trailer);

// The body of an object stream holding `members`, with `length` as the text of its /Length
// ("" for the true length).
std::string object_stream(const std::vector<PdfObject>& members, std::string_view length = "");

// A content stream object that shows "Page {label}" in Helvetica.
std::string page_content(std::string_view label);
// The resources every fixture page uses (Helvetica as /F1).
std::string font_resources();

// `pages` pages, each page n of MediaBox [0 0 100+n 200] showing "Page n", all direct kids of the
// root. Catalog 1, page tree 2, page n is object 2n+1 with its content 2n+2. `comment` as for
// build_pdf.
std::string simple_pdf(int pages, std::string_view version = "1.4", std::size_t comment = 0);

// Three pages under an intermediate node under the root, numbered out of page order in the file
// (pages 1, 2, 3 are objects 9, 5, 7). Only the root has MediaBox [0 0 300 400], the font
// resources and Rotate 270; page 2's own Rotate refers to object 12 (90), page 3's is the real
// 90.0, page 1 inherits.
std::string tree_pdf();

// One page showing "Page 1" under a page tree of `levels` /Pages nodes, each the only kid of
// the one above.
std::string deep_tree_pdf(std::size_t levels);

// One page under a root whose kids are `nodes` /Pages nodes C1...Cn, where each Ci's only kid
// is Ci+1 and Cn holds the page: a tree two levels deep whose first path goes through every
// node, so that the nodes after C1 are met again.
std::string revisiting_tree_pdf(std::size_t nodes);

// One page showing "Page 1" whose /Rotate 90 is stored in object stream S1, with a chain of
// `links` object streams behind it: the /Length of each S_i is stored in S_i+1.
std::string length_in_object_stream_pdf(std::size_t links);

// One page showing "Page 1" whose /Rotate is stored in object stream S1, S1 in S2, and so on
// `levels` deep.
std::string nested_object_streams_pdf(std::size_t levels);

// One page showing "Page 1" whose /Rotate 90 is stored in an object stream decoded through
// `filters` /FlateDecode filters in a row (each undoing a stored block, so every filter's
// output is the next one's input).
std::string filtered_object_stream_pdf(std::size_t filters);

// One page showing "Page 1" whose content stream takes its /Length from another stream, that
// one from the next, `links` streams in all.
std::string length_chain_pdf(std::size_t links);

// One page showing "Page 1" whose catalog's /Extensions /ADBE leads through `links` objects to
// the extension dictionary: each refers to the next once, or `twice` (so that the paths double
// with each link).
std::string extensions_pdf(std::size_t links, bool twice);

// One page showing "Page 1" and a chain of `links` dictionaries, each referring to the next
// ("<< /Next n 0 R >>"); the page's /Resources lead into it when `from_page`, else nothing
// refers to it.
std::string chain_pdf(std::size_t links, bool from_page);

// How the pages of linked_pdf lead to one another, beside the page tree.
enum class PageLinks {
    None,
    Bookmarks,          // /Outlines, an item for each page
    NamedDestinations,  // /Names /Dests, a name for each page
    StructureTree,      // a tagged PDF: /StructTreeRoot, an element for each page (/Pg)
    Links,              // each page a link annotation to the next (the last to the first)
    FormFields,         // each page a text field "field n" of value "value n" (/P its page)
    SharedResources,    // every page draws from one /Resources that holds every page's image
};

// `pages` pages labelled from 5 (/PageLabels), each page n of MediaBox [0 0 200 200] showing
// "Page n" over an image of noise whose data starts with "Secret n" (2000 bytes, which no
// deflating shrinks), led to from elsewhere the way `links` says. The catalog has /Lang (en).
std::string linked_pdf(int pages, PageLinks links);

}  // namespace tamrik::testing
