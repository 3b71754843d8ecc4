#pragma once
// Small PDFs written by hand for the PDF tests, and ways to look into what the core wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

#include "tamrik/testing/temp_dir.hpp"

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

// The same document encrypted by qpdf (AES-256): with an empty user password it opens without
// one.
std::string encrypted_pdf(std::string_view user_password);

// What a written file holds, page by page.
struct PageFacts {
    std::string text;       // the "(...)" shown by the content, "" when none
    std::string media_box;  // e.g. "[ 0 0 101 200 ]", "" when the page has none of its own
    std::string rotate;     // the page's own /Rotate as qpdf unparses it, "" when none
    bool has_resources = false;
};
// The "(...)" a page's content shows, "" when none.
std::string shown_text(QPDFObjectHandle page);
std::vector<PageFacts> pdf_pages(const std::filesystem::path& path);
std::vector<std::string> pdf_page_texts(const std::filesystem::path& path);
// The header's version text, e.g. "1.5".
std::string pdf_header_version(const std::filesystem::path& path);

std::string read_file(const std::filesystem::path& path);

// An input in a folder of its own; checks when it goes that the operations left it unchanged.
struct UnchangedInput {
    TempDir dir;
    std::string bytes;
    std::filesystem::path path;
    UnchangedInput(std::string_view name, std::string content) : bytes(std::move(content)) {
        path = dir.write(name, bytes);
    }
    ~UnchangedInput() { EXPECT_EQ(read_file(path), bytes) << "the input changed"; }
};

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace tamrik::testing
