#include "tamrik/testing/pdf_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace tamrik::testing {

std::string build_pdf(const std::vector<PdfObject>& objects, std::string_view trailer,
                      std::string_view version, std::size_t comment) {
    std::string out = fmt::format("%PDF-{}\n%\xE2\xE3\xCF\xD3\n", version);
    if (comment == 1) out += "\n";
    if (comment >= 2) out += "%" + std::string(comment - 2, 'x') + "\n";
    std::map<int, std::size_t> offsets;
    int highest = 0;
    for (const PdfObject& object : objects) {
        offsets[object.number] = out.size();
        highest = std::max(highest, object.number);
        out += fmt::format("{} 0 obj\n{}\nendobj\n", object.number, object.body);
    }
    const std::size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", highest + 1);
    for (int n = 1; n <= highest; ++n) {
        const auto at = offsets.find(n);
        out += at == offsets.end() ? std::string("0000000000 65535 f \n")
                                   : fmt::format("{:010} 00000 n \n", at->second);
    }
    out += fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", highest + 1, trailer,
                       xref);
    return out;
}

std::string page_content(std::string_view label) {
    const std::string data = fmt::format("BT /F1 12 Tf 10 10 Td (Page {}) Tj ET", label);
    return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", data.size(), data);
}

std::string font_resources() {
    return "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
}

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
    objects.push_back({page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 100 200] "
                                         "/Resources {} /Contents {} 0 R >>",
                                         page - 1, font_resources(), page + 1)});
    objects.push_back({page + 1, page_content("1")});
    return build_pdf(objects, "/Root 1 0 R");
}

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

}  // namespace tamrik::testing
