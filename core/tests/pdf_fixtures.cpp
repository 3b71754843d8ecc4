#include "pdf_fixtures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>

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

}  // namespace tamrik::testing
