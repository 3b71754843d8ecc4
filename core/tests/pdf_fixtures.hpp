#pragma once
// Small PDFs written by hand for the PDF tests, and ways to look into what the core wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamrik/core/result.hpp"
#include "tamrik/testing/pdf_files.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::testing {

// Two pages that take what they inherit from where the page tree lists them, not from where
// their /Parent points. `listed_twice`: one page object listed first under a node of MediaBox
// [0 0 300 300], /Rotate 90 and Courier, then again under the root of MediaBox [0 0 612 792]
// and Helvetica, its /Parent the root (readers see two pages: the node's, then the root's).
// Otherwise one page under a root of MediaBox [0 0 300 300] and Courier whose /Parent leads to
// a node whose /Parent leads back to the page.
std::string misparented_pdf(bool listed_twice);

// The same document encrypted by qpdf (AES-256): with an empty user password it opens without
// one.
std::string encrypted_pdf(std::string_view user_password);

// What a written file holds, page by page.
struct PageFacts {
    std::string text;       // the "(...)" shown by the content, "" when none
    std::string media_box;  // e.g. "[ 0 0 101 200 ]", "" when the page has none of its own
    std::string rotate;     // the page's own /Rotate as qpdf unparses it, "" when none
    bool has_resources = false;
    std::string font;  // the /BaseFont name of the page's font /F1 ("/Courier"), "" when none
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

// A one-page document whose compressed cross-reference stream lists `objects` objects, all but
// the first five at the stream itself (or, `in_object_streams`, in an object stream that holds
// one): a few kilobytes that qpdf holds as so many entries.
std::string crowded_xref_pdf(std::size_t objects, bool in_object_streams = false);

// The same document whose cross-reference stream lists `listed` objects: its five at their
// places (the page tree's one byte early, at the end of the line before it), the stream itself
// at its own, and every other at a place of its own that holds no object (in a comment of the
// file, then past its end). Each row is predicted from the one above, so that a million of
// them deflate to a few kilobytes.
std::string scattered_xref_pdf(std::size_t listed);

// One page node listing the same page `repeats` times; qpdf lists a copy of the page for each.
std::string repeated_kids_pdf(std::size_t repeats);

// How a document's links name where they lead, as LaTeX's hyperref and Ghostscript's pdfmark
// write them.
enum class NamedLinks {
    // A /Names /Dests tree of two leaves under /Kids, each with its /Limits, keyed by strings;
    // links /A << /S /GoTo /D (name) >> (hyperref).
    TreeGoTo,
    // The same tree, each destination a dictionary << /D [...] >>; links /Dest (name).
    TreeDest,
    // The catalog's /Dests dictionary, keyed by names; links /Dest /name (pdfmark).
    DictionaryDest,
    // The same dictionary; links /A << /S /GoTo /D /name >>.
    DictionaryGoTo,
    // The tree, where "page.n" and "sec:n" share one destination that is an object of its own
    // and "nowhere" leads by a zoom that is an object too; links /Dest (name).
    TreeShared,
};
// Four pages showing "Page n". Each page n has the names "page.n" and "sec:n" leading to it, and
// two links: to "page.m" for the next page m and to "sec:m" for the one after (after page 4
// comes page 1). A name "nowhere" leads to no page.
std::string named_links_pdf(NamedLinks style);

// The links of a file that lead to one of its pages, as (page of the link, page it leads to),
// pages numbered from 1 in page order: each link's /Dest, or the /D of its GoTo action, looked
// up by a name in the catalog's /Dests and by a string in the /Names /Dests tree, as qpdf's
// name tree reads it.
std::vector<std::pair<int, int>> working_links(const std::filesystem::path& file);

// The two viewers whose drawings the tests compare: poppler's pdftoppm and MuPDF's mutool.
enum class Viewer { Poppler, MuPdf };
// The pages of `pdf` as the viewer draws them at `dpi`, one RGB PPM picture each in page order,
// or none where the viewer does not run (Windows, or not installed); a file it cannot draw
// draws no page.
std::optional<std::vector<std::string>> drawn_pages(const std::filesystem::path& pdf, int dpi,
                                                    Viewer viewer = Viewer::Poppler);
// How many pixels differ between two PPM pictures; every pixel of the larger one when their
// sizes differ.
std::size_t pixels_differing(const std::string& a, const std::string& b);

// Whether `error` is the refusal of `input` by a worker stopped at its memory bound (under
// AddressSanitizer, whose allocator aborts where an allocation fails, a crash is one too).
bool refused_for_memory(const OpError& error, const std::filesystem::path& input);

}  // namespace tamrik::testing
