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
