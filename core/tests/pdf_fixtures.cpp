#include "pdf_fixtures.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>

namespace tamrik::testing {

std::string encrypted_pdf(std::string_view user_password) {
    const std::string plain = simple_pdf(2);
    QPDF pdf;
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    std::string out;
    Pl_String pipe("encrypted", nullptr, out);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipe);
    const std::string user(user_password);
    writer.setR6EncryptionParameters(user.c_str(), "owner secret", true, true, true, true, true,
                                     true, qpdf_r3p_full, true);
    writer.write();
    return out;
}

std::string misparented_pdf(bool listed_twice) {
    const auto font = [](std::string_view name) {
        return fmt::format("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /{} >> >> >>",
                           name);
    };
    if (listed_twice) {
        return build_pdf(
            {
                {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 /MediaBox [0 0 612 792] "
                    "/Resources " + font("Helvetica") + " >>"},
                {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 /MediaBox [0 0 300 "
                    "300] /Rotate 90 /Resources " + font("Courier") + " >>"},
                {10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>"},
                {11, page_content("1")},
            },
            "/Root 1 0 R");
    }
    return build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 300 300] /Resources " +
                    font("Courier") + " >>"},
            {10, "<< /Type /Page /Parent 12 0 R /Contents 11 0 R >>"},
            {11, page_content("1")},
            {12, "<< /Type /Pages /Parent 10 0 R >>"},
        },
        "/Root 1 0 R");
}

std::string shown_text(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::string data;
    if (contents.isStream()) {
        auto buffer = contents.getStreamData(qpdf_dl_generalized);
        data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }
    const auto open = data.find('(');
    const auto close = data.find(')', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return data.substr(open + 1, close - open - 1);
}

std::vector<PageFacts> pdf_pages(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("written", bytes.data(), bytes.size());
    std::vector<PageFacts> facts;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        PageFacts f;
        f.text = shown_text(page);
        if (page.hasKey("/MediaBox")) f.media_box = page.getKey("/MediaBox").unparseResolved();
        if (page.hasKey("/Rotate")) f.rotate = page.getKey("/Rotate").unparseResolved();
        f.has_resources = page.getKey("/Resources").isDictionary();
        QPDFObjectHandle font = page.getKey("/Resources").getKey("/Font").getKey("/F1");
        if (font.getKey("/BaseFont").isName()) f.font = font.getKey("/BaseFont").getName();
        facts.push_back(std::move(f));
    }
    return facts;
}

std::vector<std::string> pdf_page_texts(const std::filesystem::path& path) {
    std::vector<std::string> texts;
    for (const PageFacts& f : pdf_pages(path)) texts.push_back(f.text);
    return texts;
}

std::string pdf_header_version(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    if (bytes.rfind("%PDF-", 0) != 0) return {};
    const auto end = bytes.find_first_of("\r\n");
    return bytes.substr(5, end - 5);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto u8 = entry.path().filename().u8string();
        names.emplace_back(u8.begin(), u8.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The start of a one-page document: the catalog 1, the page tree 2, the page 3 showing "Page 1",
// its content 4 and an object stream 5 that holds object 6; where each of them starts.
std::string one_page_head(std::vector<std::size_t>& offsets) {
    std::string out = "%PDF-1.5\n";
    const std::string page = "BT /F1 12 Tf 10 10 Td (Page 1) Tj ET";
    for (const std::string& body :
         {std::string("<< /Type /Catalog /Pages 2 0 R >>"),
          std::string("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources " + font_resources() +
              " /Contents 4 0 R >>",
          fmt::format("<< /Length {} >>\nstream\n{}\nendstream", page.size(), page),
          object_stream({{6, "0"}})}) {
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
    }
    return out;
}

// The end of such a document at `xref`: its cross-reference stream, object `number` (so /Size
// number + 1), of `rows` of widths `widths`, deflated, with `more` in its dictionary.
std::string xref_stream_tail(std::size_t number, std::size_t xref, std::string_view widths,
                             const std::string& rows, std::string_view more = "") {
    std::string data(compressBound(rows.size()), '\0');
    uLongf size = data.size();
    compress2(reinterpret_cast<Bytef*>(data.data()), &size,
              reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 9);
    data.resize(size);
    return fmt::format(
        "{} 0 obj\n<< /Type /XRef /W {} /Size {} /Root 1 0 R /Filter /FlateDecode {}/Length {} "
        ">>\nstream\n{}\nendstream\nendobj\nstartxref\n{}\n%%EOF\n",
        number, widths, number + 1, more, data.size(), data, xref);
}

}  // namespace

// A one-page document whose compressed cross-reference stream lists `objects` objects, all but
// the first five at the stream itself: a few kilobytes that qpdf holds as so many entries.
std::string crowded_xref_pdf(std::size_t objects, bool in_object_streams) {
    std::vector<std::size_t> offsets;
    std::string out = one_page_head(offsets);
    const std::size_t xref = out.size();
    std::string entries(3, '\0');
    for (std::size_t n = 1; n < objects; ++n) {
        const std::size_t at = n <= offsets.size() ? offsets[n - 1] : xref;
        if (in_object_streams && n > offsets.size() && n != objects - 1) {
            // Kept in the object stream 5.
            entries += {'\2', 0, 5};
        } else {
            entries += {'\1', static_cast<char>(at >> 8), static_cast<char>(at & 0xFF)};
        }
    }
    return out + xref_stream_tail(objects - 1, xref, "[1 2 0]", entries);
}

std::string scattered_xref_pdf(std::size_t listed) {
    std::vector<std::size_t> offsets;
    std::string out = one_page_head(offsets);
    offsets[1] -= 1;
    constexpr std::size_t COMMENT = 4000;
    const std::size_t comment = out.size() + 1;
    out += "%" + std::string(COMMENT, 'x') + "\n";
    const std::size_t xref = out.size();
    std::string rows;
    unsigned char above[4] = {};
    for (std::size_t n = 0; n < listed; ++n) {
        std::size_t at = 0;
        if (n >= 1 && n <= offsets.size()) {
            at = offsets[n - 1];
        } else if (n == listed - 1) {
            at = xref;
        } else if (n > offsets.size()) {
            const std::size_t k = n - offsets.size() - 1;
            at = k < COMMENT ? comment + k : (std::size_t{1} << 23) + k;
        }
        const unsigned char row[4] = {static_cast<unsigned char>(n == 0 ? 0 : 1),
                                      static_cast<unsigned char>(at >> 16),
                                      static_cast<unsigned char>(at >> 8),
                                      static_cast<unsigned char>(at)};
        // PNG's Up predictor: each byte less the one above it.
        rows += '\2';
        for (int i = 0; i < 4; ++i) rows += static_cast<char>(row[i] - above[i]);
        std::copy(row, row + 4, above);
    }
    return out + xref_stream_tail(listed - 1, xref, "[1 3 0]", rows,
                                  "/DecodeParms << /Predictor 12 /Columns 4 >> ");
}

// One page node listing the same page `repeats` times; qpdf lists a copy of the page for each.
std::string repeated_kids_pdf(std::size_t repeats) {
    std::string kids;
    for (std::size_t i = 0; i < repeats; ++i) kids += "3 0 R ";
    return build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, repeats)},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Resources " +
                              font_resources() + " /Contents 4 0 R >>"},
                      {4, page_content("1")}},
                     "/Root 1 0 R");
}

std::string named_links_pdf(NamedLinks style) {
    const bool shared = style == NamedLinks::TreeShared;
    const bool tree = style == NamedLinks::TreeGoTo || style == NamedLinks::TreeDest || shared;
    const bool go_to = style == NamedLinks::TreeGoTo || style == NamedLinks::DictionaryGoTo;
    // A name as the style writes it: a string in a tree, a name object in the dictionary.
    auto name = [&](std::string_view text) {
        return tree ? fmt::format("({})", text) : fmt::format("/{}", text);
    };
    auto destination = [&](int page) {
        if (shared) return fmt::format("{} 0 R", 10 * page + 5);
        const std::string where = fmt::format("[{} 0 R /XYZ 0 200 null]", 10 * page);
        return style == NamedLinks::TreeDest ? "<< /D " + where + " >>" : where;
    };
    std::vector<PdfObject> objects;
    std::string kids, page_names, section_names;
    for (int n = 1; n <= 4; ++n) {
        const int next = n % 4 + 1;
        const int after = next % 4 + 1;
        kids += fmt::format("{} 0 R ", 10 * n);
        objects.push_back(
            {10 * n, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 "
                                 "200] /Resources {} /Contents {} 0 R /Annots [{} "
                                 "0 R {} 0 R] >>",
                                 font_resources(), 10 * n + 1, 10 * n + 2, 10 * n + 3)});
        objects.push_back({10 * n + 1, page_content(std::to_string(n))});
        if (shared)
            objects.push_back({10 * n + 5, fmt::format("[{} 0 R /XYZ 0 200 null]", 10 * n)});
        int rect = 0;
        for (const std::string& target :
             {fmt::format("page.{}", next), fmt::format("sec:{}", after)}) {
            const std::string link =
                go_to ? "/A << /S /GoTo /D " + name(target) + " >>" : "/Dest " + name(target);
            objects.push_back({10 * n + 2 + rect, fmt::format("<< /Type /Annot /Subtype /Link "
                                                              "/Rect [{} 0 {} 20] /Border [0 0 "
                                                              "0] {} >>",
                                                              40 * rect, 40 * rect + 30, link)});
            ++rect;
        }
        page_names += name(fmt::format("page.{}", n)) + " " + destination(n) + " ";
        section_names += name(fmt::format("sec:{}", n)) + " " + destination(n) + " ";
    }
    const std::string nowhere =
        name("nowhere") + (shared ? " [null /XYZ 0 0 8 0 R] " : " [null /Fit] ");
    if (shared) objects.push_back({8, "1"});
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
    if (tree) {
        catalog += " /Names << /Dests 5 0 R >> >>";
        objects.push_back({5, "<< /Kids [6 0 R 7 0 R] >>"});
        objects.push_back(
            {6, "<< /Limits [(nowhere) (page.4)] /Names [" + nowhere + page_names + "] >>"});
        objects.push_back({7, "<< /Limits [(sec:1) (sec:4)] /Names [" + section_names + "] >>"});
    } else {
        catalog += " /Dests 5 0 R >>";
        objects.push_back({5, "<< " + nowhere + page_names + section_names + ">>"});
    }
    objects.push_back({1, catalog});
    objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>"});
    return build_pdf(objects, "/Root 1 0 R");
}

std::vector<std::pair<int, int>> working_links(const std::filesystem::path& file) {
    const std::string bytes = read_file(file);
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("links", bytes.data(), bytes.size());
    QPDFObjectHandle root = pdf.getRoot();
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    std::map<QPDFObjGen, int> numbers;
    for (const QPDFObjectHandle& page : pages) {
        numbers.emplace(page.getObjGen(), static_cast<int>(numbers.size()) + 1);
    }
    std::vector<std::pair<int, int>> links;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        QPDFObjectHandle annots = pages[i].getKey("/Annots");
        if (!annots.isArray()) continue;
        for (QPDFObjectHandle link : annots.getArrayAsVector()) {
            QPDFObjectHandle to = link.getKey("/Dest");
            if (to.isNull() && link.getKey("/A").getKey("/S").isNameAndEquals("/GoTo")) {
                to = link.getKey("/A").getKey("/D");
            }
            if (to.isName()) {
                to = root.getKey("/Dests").getKey(to.getName());
            } else if (to.isString()) {
                QPDFObjectHandle tree = root.getKey("/Names").getKey("/Dests");
                QPDFObjectHandle found = QPDFObjectHandle::newNull();
                if (tree.isDictionary()) {
                    QPDFNameTreeObjectHelper(tree, pdf).findObject(to.getUTF8Value(), found);
                }
                to = found;
            }
            if (to.isDictionary()) to = to.getKey("/D");
            if (!to.isArray()) continue;
            const auto page = numbers.find(to.getArrayItem(0).getObjGen());
            if (page == numbers.end()) continue;
            links.emplace_back(static_cast<int>(i) + 1, page->second);
        }
    }
    return links;
}

std::optional<std::vector<std::string>> drawn_pages(const std::filesystem::path& pdf, int dpi,
                                                    Viewer viewer) {
    const char* tool = viewer == Viewer::Poppler ? "pdftoppm" : "mutool";
    if (std::filesystem::path::preferred_separator == '\\' ||
        std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) != 0) {
        return std::nullopt;
    }
    TempDir dir;
    // page-1.ppm ... page-N.ppm with the numbers padded to one width, or page-0001.pnm ...
    const std::string command =
        viewer == Viewer::Poppler
            ? fmt::format("pdftoppm -q -r {} '{}' '{}'", dpi, pdf.string(),
                          (dir.path() / "page").string())
            : fmt::format("mutool draw -q -c rgb -r {} -o '{}' '{}' 2>/dev/null", dpi,
                          (dir.path() / "page-%06d.pnm").string(), pdf.string());
    std::vector<std::string> pages;
    if (std::system(command.c_str()) != 0) return pages;
    for (const std::string& name : names_in(dir.path())) pages.push_back(read_file(dir / name));
    return pages;
}

namespace {

struct Ppm {
    std::size_t width = 0, height = 0;
    std::string_view pixels;
};

// The header of an RGB picture as both viewers write it: "P6\n<width> <height>\n255\n".
Ppm parse_ppm(const std::string& picture) {
    Ppm ppm;
    std::istringstream in(picture);
    std::string magic;
    int depth = 0;
    in >> magic >> ppm.width >> ppm.height >> depth;
    if (magic != "P6" || !in) return {};
    const auto start = static_cast<std::size_t>(in.tellg()) + 1;
    if (picture.size() < start + ppm.width * ppm.height * 3) return {};
    ppm.pixels = std::string_view(picture).substr(start, ppm.width * ppm.height * 3);
    return ppm;
}

}  // namespace

std::size_t pixels_differing(const std::string& a, const std::string& b) {
    const Ppm pa = parse_ppm(a);
    const Ppm pb = parse_ppm(b);
    if (pa.width != pb.width || pa.height != pb.height) {
        return std::max({pa.width * pa.height, pb.width * pb.height, std::size_t{1}});
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pa.pixels.size(); i += 3) {
        if (pa.pixels.substr(i, 3) != pb.pixels.substr(i, 3)) ++differing;
    }
    return differing;
}

bool refused_for_memory(const OpError& error, const std::filesystem::path& input) {
    if (error == OpError(OpError::Read{
                     input, "it needs more memory than Tamrik gives a file of its size"})) {
        return true;
    }
#if defined(__SANITIZE_ADDRESS__)
    return error == OpError(OpError::Read{input, "it is damaged or not a PDF"});
#else
    return false;
#endif
}

}  // namespace tamrik::testing
