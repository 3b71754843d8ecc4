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

// One page showing "Page 1" and a chain of `links` dictionaries, each referring to the next
// ("<< /Next n 0 R >>"); the page's /Resources lead into it when `from_page`, else nothing
// refers to it.
std::string chain_pdf(std::size_t links, bool from_page);

}  // namespace tamrik::testing
