/*
 * Builds small PDF files as strings for tests. build_pdf writes numbered objects with a classic
 * cross-reference table and trailer, and build_xref_stream_pdf writes them with a cross-reference
 * stream that can also place objects inside object streams. The other builders assemble object
 * lists of particular shapes and hand them to one of these two writers: plain page sets, deep or
 * revisiting page trees, chains of references, nested or filtered object streams, and pages tied
 * by links, bookmarks, fields or a structure tree. object_stream, page_content and font_resources
 * give the bodies these builders share.
 */
#include "tamrik/testing/pdf_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>

namespace tamrik::testing {

// Each object is written as "N 0 obj" at a recorded offset; `comment` inserts exactly that many
// bytes after the two header lines, and `trailer` adds its keys after /Size.
std::string build_pdf(const std::vector<PdfObject>& objects, std::string_view trailer,
                      std::string_view version, std::size_t comment) {
    std::string out = fmt::format("%PDF-{}\n%\xE2\xE3\xCF\xD3\n", version);
    if (comment == 1) out += "\n";
    // "%" plus comment-2 letters plus a newline is exactly `comment` bytes: 5 gives "%xxx\n",
    // while 0 adds nothing and 1 a lone newline.
    if (comment >= 2) out += "%" + std::string(comment - 2, 'x') + "\n";
    std::map<int, std::size_t> offsets;
    int highest = 0;
    for (const PdfObject& object : objects) {
        // A repeated number keeps the offset of its last copy, though the body of every copy is
        // still written.
        offsets[object.number] = out.size();
        highest = std::max(highest, object.number);
        out += fmt::format("{} 0 obj\n{}\nendobj\n", object.number, object.body);
    }
    // startxref must give the offset of the "xref" keyword, so that offset is taken before the
    // table is written.
    const std::size_t xref = out.size();
    // The table covers 0 up to the highest number, and entry 0 is the head of the free list with
    // generation 65535; with no objects /Size is 1 and only that entry is written.
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", highest + 1);
    for (int n = 1; n <= highest; ++n) {
        const auto at = offsets.find(n);
        // Numbers with no object are written as free entries. Every entry is 20 bytes, with the
        // offset padded to ten digits.
        out += at == offsets.end() ? std::string("0000000000 65535 f \n")
                                   : fmt::format("{:010} 00000 n \n", at->second);
    }
    out += fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", highest + 1, trailer,
                       xref);
    return out;
}

// Type 1 entries give an object's offset in the file; type 2 entries give the number of the object
// stream holding it and its index there. The bodies of stored objects are not written here.
std::string build_xref_stream_pdf(const std::vector<PdfObject>& objects,
                                  const std::vector<StoredObject>& stored,
                                  std::string_view trailer) {
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    struct Entry {
        int type = 0;
        std::size_t field2 = 0;
        int field3 = 0;
    };
    std::map<int, Entry> entries;
    for (const PdfObject& object : objects) {
        entries[object.number] = {1, out.size(), 0};
        out += fmt::format("{} 0 obj\n{}\nendobj\n", object.number, object.body);
    }
    for (const StoredObject& object : stored) {
        // Stored objects are handled after the plain ones, so a stored entry replaces a plain
        // entry of the same number in the table.
        entries[object.number] = {2, static_cast<std::size_t>(object.stream), object.index};
    }
    // The cross-reference stream takes the number after the highest entry (1 when there are none),
    // and its own offset is where it is about to be written.
    const int self = entries.empty() ? 1 : entries.rbegin()->first + 1;
    entries[self] = {1, out.size(), 0};
    std::string data;
    // Each row is 7 bytes to match /W [1 4 2]: a type byte, then field 2 in 4 bytes big-endian,
    // then field 3 in 2 bytes, so only the low 32 and 16 bits of those fields are kept. Missing
    // numbers, 0 among them, get an all-zero row.
    for (int n = 0; n <= self; ++n) {
        const auto at = entries.find(n);
        const Entry entry = at == entries.end() ? Entry{} : at->second;
        data += static_cast<char>(entry.type);
        for (int shift = 24; shift >= 0; shift -= 8) {
            data += static_cast<char>((entry.field2 >> shift) & 0xFF);
        }
        data += static_cast<char>((entry.field3 >> 8) & 0xFF);
        data += static_cast<char>(entry.field3 & 0xFF);
    }
    const std::size_t xref = out.size();
    // The data is unfiltered, so /Length is its byte count; the trailer keys go in this stream's
    // dictionary, since no separate trailer is written.
    out += fmt::format(
        "{} 0 obj\n<< /Type /XRef /W [1 4 2] /Size {} /Length {} {} >>\nstream\n{}\nendstream\n"
        "endobj\nstartxref\n{}\n%%EOF\n",
        self, self + 1, data.size(), trailer, data, xref);
    return out;
}

// Offsets in the header count from the start of the body, and /First is the header's length. For
// the member 5 "90" the header is "5 0 " and the body "90\n", giving /First 4 and /Length 7.
std::string object_stream(const std::vector<PdfObject>& members, std::string_view length) {
    std::string header;
    std::string body;
    for (const PdfObject& member : members) {
        header += fmt::format("{} {} ", member.number, body.size());
        body += member.body + "\n";
    }
    const std::string data = header + body;
    // An empty `length` gives the true byte count; any other text, such as an indirect reference,
    // is written as it stands.
    return fmt::format("<< /Type /ObjStm /N {} /First {} /Length {} >>\nstream\n{}\nendstream",
                       members.size(), header.size(),
                       length.empty() ? std::to_string(data.size()) : std::string(length), data);
}

std::string page_content(std::string_view label) {
    // /Length is the exact byte count of the text operators that show "Page <label>".
    const std::string data = fmt::format("BT /F1 12 Tf 10 10 Td (Page {}) Tj ET", label);
    return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", data.size(), data);
}

std::string font_resources() {
    return "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
}

// The catalog is 1 and the page tree 2; page n is object 2n+1 with its content in 2n+2, and it is
// 100+n wide, so each page's width differs. For 2 pages the kids are 3 and 5 and the contents 4
// and 6.
std::string simple_pdf(int pages, std::string_view version, std::size_t comment) {
    std::vector<PdfObject> objects;
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    std::string kids;
    for (int n = 1; n <= pages; ++n) kids += fmt::format("{} 0 R ", 2 * n + 1);
    objects.push_back({2, fmt::format("<< /Type /Pages /Kids [ {}] /Count {} >>", kids, pages)});
    for (int n = 1; n <= pages; ++n) {
        objects.push_back({2 * n + 1, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} "
                                                  "200] /Resources {} /Contents {} 0 R >>",
                                                  100 + n, font_resources(), 2 * n + 2)});
        objects.push_back({2 * n + 2, page_content(std::to_string(n))});
    }
    return build_pdf(objects, "/Root 1 0 R", version, comment);
}

// Each Pages node from 2 to levels+1 has the next number as its only kid and the node before it as
// parent, while node 2 has no parent; the page follows the last node. With levels 3 the nodes are
// 2, 3 and 4, the page 5 and its content 6.
std::string deep_tree_pdf(std::size_t levels) {
    std::vector<PdfObject> objects;
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    const int page = static_cast<int>(levels) + 2;
    for (int n = 2; n < page; ++n) {
        const std::string parent = n == 2 ? "" : fmt::format(" /Parent {} 0 R", n - 1);
        objects.push_back(
            {n, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1{} >>", n + 1, parent)});
    }
    objects.push_back({page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 100 200] "
                                         "/Resources {} /Contents {} 0 R >>",
                                         page - 1, font_resources(), page + 1)});
    objects.push_back({page + 1, page_content("1")});
    return build_pdf(objects, "/Root 1 0 R");
}

// The root lists every node from 3 to nodes+2 as a kid, and each node also has the next number as
// its only kid, so a walk from the root reaches later nodes again through each earlier one. With 3
// nodes the root holds 3, 4 and 5, while 3 leads to 4, 4 to 5 and 5 to page 6.
std::string revisiting_tree_pdf(std::size_t nodes) {
    std::vector<PdfObject> objects;
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    const int first = 3;
    const int page = first + static_cast<int>(nodes);
    std::string kids;
    for (int n = first; n < page; ++n) kids += fmt::format("{} 0 R ", n);
    objects.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", kids)});
    for (int n = first; n < page; ++n) {
        objects.push_back(
            {n, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 /Parent 2 0 R >>", n + 1)});
    }
    // The page's parent is the last node, which every node's chain of kids reaches.
    objects.push_back({page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 100 200] "
                                         "/Resources {} /Contents {} 0 R >>",
                                         page - 1, font_resources(), page + 1)});
    objects.push_back({page + 1, page_content("1")});
    return build_pdf(objects, "/Root 1 0 R");
}

namespace {

// Catalog 1, page tree 2, page 3 showing "Page 1" from its content 4, with `page_keys` added to
// the page's dictionary.
std::vector<PdfObject> one_page(std::string_view page_keys) {
    return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources {} "
                            "/Contents 4 0 R {} >>",
                            font_resources(), page_keys)},
            {4, page_content("1")}};
}

}  // namespace

std::string length_in_object_stream_pdf(std::size_t links) {
    // S_i is object 10 + 2i; the /Length of S_i is object 11 + 2i, stored in S_i+1.
    auto s = [](std::size_t i) { return 10 + 2 * static_cast<int>(i); };
    std::vector<PdfObject> objects = one_page("/Rotate 5 0 R");
    // Object 5, the page's /Rotate, lives in S_1. Each S_i's /Length is a reference to an object
    // stored in S_i+1, and the last stream's /Length is a plain number. With links 1, S_1 is
    // object 12, holding 5 as 90 with /Length 13 0 R, and 13 is stored in S_2, object 14, as 100.
    std::vector<StoredObject> stored{{5, s(1), 0}};
    for (std::size_t i = 1; i <= links + 1; ++i) {
        const PdfObject member = i == 1 ? PdfObject{5, "90"} : PdfObject{s(i - 1) + 1, "100"};
        // An empty length lets object_stream write the true byte count.
        const std::string length = i <= links ? fmt::format("{} 0 R", s(i) + 1) : "";
        objects.push_back({s(i), object_stream({member}, length)});
        if (i <= links) stored.push_back({s(i) + 1, s(i + 1), 0});
    }
    return build_xref_stream_pdf(objects, stored, "/Root 1 0 R");
}

std::string nested_object_streams_pdf(std::size_t levels) {
    // The page's /Rotate, 5, is stored in S_1, each S_i in S_i+1 (object 10 + i), and only the
    // last is a stream in the file.
    std::vector<PdfObject> objects = one_page("/Rotate 5 0 R");
    const int last = 10 + static_cast<int>(levels) + 1;
    std::vector<StoredObject> stored{{5, 11, 0}};
    for (int n = 11; n < last; ++n) stored.push_back({n, n + 1, 0});
    // The one stream in the file holds object last-1 as an empty dictionary at index 0; every
    // other stored entry points into a stream that exists only as a stored entry. With levels 2: 5
    // is in 11, 11 in 12, 12 in 13, and only 13 is written out.
    objects.push_back({last, object_stream({{last - 1, "<< >>"}})});
    return build_xref_stream_pdf(objects, stored, "/Root 1 0 R");
}

namespace {

// `data` as a zlib stream of stored blocks, which /FlateDecode gives back unchanged.
std::string stored_zlib(std::string_view data) {
    // This is the Adler-32 of the whole input, the checksum that zlib appends after the blocks.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::string out = "\x78\x01";
    std::size_t at = 0;
    // A do-while, so empty input still gets one final empty block. Longer input is split into
    // blocks of at most 65535 bytes, and only the last block's first byte is 1.
    do {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 0xFFFF);
        out += static_cast<char>(at + n == data.size() ? 1 : 0);
        const auto len = static_cast<std::uint16_t>(n);
        // Each block's length and its ones' complement follow, low byte first.
        for (std::uint16_t v : {len, static_cast<std::uint16_t>(~len)}) {
            out += static_cast<char>(v & 0xFF);
            out += static_cast<char>(v >> 8);
        }
        out += data.substr(at, n);
        at += n;
    } while (at < data.size());
    const std::uint32_t adler = b << 16 | a;
    // The checksum is written high byte first.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
    return out;
}

}  // namespace

// The data "5 0 90\n" puts object 5 at offset 0 after a 4-byte header. It is wrapped once by
// stored_zlib for each filter and named by one /Fl per layer; 0 filters leaves it plain with an
// empty /Filter array.
std::string filtered_object_stream_pdf(std::size_t filters) {
    std::vector<PdfObject> objects = one_page("/Rotate 5 0 R");
    const std::string header = "5 0 ";
    std::string data = header + "90\n";
    std::string names;
    for (std::size_t i = 0; i < filters; ++i) {
        data = stored_zlib(data);
        names += " /Fl";
    }
    objects.push_back({10, fmt::format("<< /Type /ObjStm /N 1 /First {} /Filter [{} ] /Length {} "
                                       ">>\nstream\n{}\nendstream",
                                       header.size(), names, data.size(), data)});
    // Only object 5 is stored, at index 0 of stream 10.
    return build_xref_stream_pdf(objects, {{5, 10, 0}}, "/Root 1 0 R");
}

std::string length_chain_pdf(std::size_t links) {
    // The page's content 4 has its /Length in stream 10, whose /Length is in stream 11, ...
    std::vector<PdfObject> objects = one_page("");
    const std::string data = "BT /F1 12 Tf 10 10 Td (Page 1) Tj ET";
    // objects[3] is object 4 from one_page; it keeps the same text but gets an indirect /Length.
    objects[3] = {4, fmt::format("<< /Length 10 0 R >>\nstream\n{}\nendstream", data)};
    const int last = 10 + static_cast<int>(links);
    // Objects 10 to last-1 each hold "x", with a /Length that points at the next object, and the
    // last has a literal /Length 1. With links 0, object 10 is itself the last.
    for (int n = 10; n < last; ++n) {
        objects.push_back({n, fmt::format("<< /Length {} 0 R >>\nstream\nx\nendstream", n + 1)});
    }
    objects.push_back({last, "<< /Length 1 >>\nstream\nx\nendstream"});
    return build_pdf(objects, "/Root 1 0 R");
}

// The catalog's /Extensions entry reaches the extension dictionary only through a chain of objects
// from 10 to 9+links. With `twice`, each link is an array naming the next object two times, so the
// number of paths to the end doubles at each step: 3 links give 8 paths.
std::string extensions_pdf(std::size_t links, bool twice) {
    std::vector<PdfObject> objects = one_page("");
    objects[0].body = "<< /Type /Catalog /Pages 2 0 R /Extensions << /ADBE 10 0 R >> >>";
    const int last = 10 + static_cast<int>(links);
    for (int n = 10; n < last; ++n) {
        objects.push_back({n, twice ? fmt::format("[{0} 0 R {0} 0 R]", n + 1)
                                    : fmt::format("<< /Next {} 0 R >>", n + 1)});
    }
    objects.push_back({last, "<< /BaseVersion /1.7 /ExtensionLevel 3 >>"});
    return build_pdf(objects, "/Root 1 0 R");
}

// Objects 5 to 4+links each hold a /Next to the following one, and the last holds the font
// resources. With `from_page` the page's /Resources is 5 0 R, so its font is found only at the
// chain's end; otherwise the page has inline fonts and nothing refers to object 5.
std::string chain_pdf(std::size_t links, bool from_page) {
    std::vector<PdfObject> objects;
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    objects.push_back({2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"});
    objects.push_back({3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] "
                                      "/Resources {} /Contents 4 0 R >>",
                                      from_page ? "5 0 R" : font_resources())});
    objects.push_back({4, page_content("1")});
    const int last = 5 + static_cast<int>(links);
    for (int n = 5; n < last; ++n) objects.push_back({n, fmt::format("<< /Next {} 0 R >>", n + 1)});
    objects.push_back({last, font_resources()});
    return build_pdf(objects, "/Root 1 0 R");
}

// The pages inherit /MediaBox, /Resources and, for object 9, /Rotate 270 from the root. Kids are
// listed as 9, 5, 7, so the pages in order show "Page 1", "Page 2" and "Page 3". Object 5's
// /Rotate is a reference to 12, which holds 90, and object 7's is the real 90.0. Numbers 4 and 11
// have no object and become free entries.
std::string tree_pdf() {
    return build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2,
             "<< /Type /Pages /Kids [3 0 R] /Count 3 /MediaBox [0 0 300 400] /Rotate 270 "
             "/Resources " +
                 font_resources() + " >>"},
            {3, "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 5 0 R 7 0 R] /Count 3 >>"},
            {5, "<< /Type /Page /Parent 3 0 R /Rotate 12 0 R /Contents 6 0 R >>"},
            {6, page_content("2")},
            {7, "<< /Type /Page /Parent 3 0 R /Rotate 90.0 /Contents 8 0 R >>"},
            {8, page_content("3")},
            {9, "<< /Type /Page /Parent 3 0 R /Contents 10 0 R >>"},
            {10, page_content("1")},
            {12, "90"},
        },
        "/Root 1 0 R");
}

// Page n's objects sit at 10n: the page itself, its content at +1, image +2, annotation +3,
// outline item +5 and structure element +6. Shared objects are the catalog 1, the tree 2, the font
// 3 and the shared resources 4; objects 5 to 8 (outlines, name tree, Document element and
// structure tree root) exist only under the kinds of `links` that use them.
std::string linked_pdf(int pages, PageLinks links) {
    using L = PageLinks;
    auto ref = [](int n) { return fmt::format("{} 0 R", n); };
    auto page_of = [](int n) { return 10 * n; };
    const bool tagged = links == L::StructureTree;
    std::string kids, names, elements, parents, fields, all_images;
    std::vector<PdfObject> objects;
    for (int n = 1; n <= pages; ++n) {
        const int page = page_of(n);
        kids += ref(page) + " ";
        all_images += fmt::format("/Im{} {} ", n, ref(page + 2));
        std::string shown = fmt::format(
            "q 50 0 0 40 0 0 cm /Im{} Do Q BT /F1 12 Tf 10 100 Td (Page {}) Tj ET", n, n);
        // Tagged pages wrap the content in marked content with MCID 0, which the element's /K 0
        // and the parent tree entry for /StructParents n-1 point back to.
        if (tagged) shown = "/P << /MCID 0 >> BDC " + shown + " EMC";
        std::string noise = fmt::format("Secret {} ", n);
        // The image data starts with "Secret n" and is filled with bytes from a generator seeded
        // by n, so each page's bytes are the same on every run. It stops at 2000 bytes, which is
        // 50 by 40 gray pixels at 8 bits each.
        std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(n);
        while (noise.size() < 2000) {
            x = x * 1103515245u + 12345u;
            noise += static_cast<char>(x >> 24);
        }
        std::string extra;
        if (links == L::Links || links == L::FormFields) {
            extra += fmt::format(" /Annots [{}]", ref(page + 3));
        }
        if (tagged) extra += fmt::format(" /StructParents {}", n - 1);
        // SharedResources points every page at object 4, which names the image of every page; the
        // other kinds give each page its own font and image.
        const std::string resources =
            links == L::SharedResources
                ? ref(4)
                : fmt::format("<< /Font << /F1 3 0 R >> /XObject << /Im{} {} >> >>", n,
                              ref(page + 2));
        objects.push_back({page, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 "
                                             "200] /Contents {} /Resources {}{} >>",
                                             ref(page + 1), resources, extra)});
        objects.push_back({page + 1, fmt::format("<< /Length {} >>\nstream\n{}\nendstream",
                                                 shown.size(), shown)});
        objects.push_back({page + 2, fmt::format("<< /Type /XObject /Subtype /Image /Width 50 "
                                                 "/Height 40 /ColorSpace /DeviceGray "
                                                 "/BitsPerComponent 8 /Length {} >>\nstream\n{}"
                                                 "\nendstream",
                                                 noise.size(), noise)});
        if (links == L::Links) {
            // Each page's link goes to the next page and the last page's to the first: with 3
            // pages, page 3's link targets page_of(1), which is object 10.
            objects.push_back({page + 3, fmt::format("<< /Type /Annot /Subtype /Link /Rect [0 0 "
                                                     "20 20] /Border [0 0 0] /Dest [{} /Fit] >>",
                                                     ref(page_of(n % pages + 1)))});
        }
        if (links == L::FormFields) {
            objects.push_back(
                {page + 3, fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field {}) "
                                       "/V (value {}) /F 4 /Rect [100 0 190 20] /P {} >>",
                                       n, n, ref(page))});
            fields += ref(page + 3) + " ";
        }
        // These are built for every page but used only by outline items; the first item has no
        // /Prev and the last no /Next.
        const std::string prev = n > 1 ? " /Prev " + ref(page_of(n - 1) + 5) : "";
        const std::string next = n < pages ? " /Next " + ref(page_of(n + 1) + 5) : "";
        if (links == L::Bookmarks) {
            objects.push_back({page + 5, fmt::format("<< /Title (Page {}) /Parent 5 0 R /Dest [{} "
                                                     "/Fit]{}{} >>",
                                                     n, ref(page), prev, next)});
        }
        // The names are built under every kind but written only under NamedDestinations.
        names += fmt::format("(page{}) [{} /Fit] ", n, ref(page));
        if (tagged) {
            objects.push_back({page + 6, fmt::format("<< /Type /StructElem /S /P /P 7 0 R /Pg {} "
                                                     "/K 0 >>",
                                                     ref(page))});
            elements += ref(page + 6) + " ";
            parents += fmt::format("{} [{}] ", n - 1, ref(page + 6));
        }
    }
    // Page labels start at 5 in decimal, so page 1 is labeled 5.
    std::string catalog =
        "<< /Type /Catalog /Pages 2 0 R /Lang (en) /PageLabels << /Nums [0 << /S /D /St 5 >>] >>";
    if (links == L::Bookmarks) catalog += " /Outlines 5 0 R /PageMode /UseOutlines";
    if (links == L::NamedDestinations) catalog += " /Names << /Dests 6 0 R >>";
    if (tagged) catalog += " /MarkInfo << /Marked true >> /StructTreeRoot 8 0 R";
    if (links == L::FormFields) {
        catalog += " /AcroForm << /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >>";
    }
    catalog += " >>";
    objects.push_back({1, catalog});
    objects.push_back(
        {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages)});
    objects.push_back({3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    // Object 4 is written under every kind, though only SharedResources refers to it.
    objects.push_back({4, "<< /Font << /F1 3 0 R >> /XObject << " + all_images + ">> >>"});
    if (links == L::Bookmarks) {
        // The outline's /First and /Last are the items of the first and last pages, object 15 and
        // object 10*pages+5.
        objects.push_back({5, fmt::format("<< /Type /Outlines /First {} /Last {} /Count {} >>",
                                          ref(page_of(1) + 5), ref(page_of(pages) + 5), pages)});
    }
    if (links == L::NamedDestinations) objects.push_back({6, "<< /Names [" + names + "] >>"});
    if (tagged) {
        objects.push_back({7, "<< /Type /StructElem /S /Document /P 8 0 R /K [" + elements + "] >>"});
        objects.push_back(
            {8, "<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [" + parents + "] >> >>"});
    }
    return build_pdf(objects, "/Root 1 0 R /Info << /Title (Linked pages) >>");
}

}  // namespace tamrik::testing
