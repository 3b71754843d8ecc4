// The PDF of JPEG pages, written by hand: the layout is small and fixed, so no PDF library is
// needed, and every reader accepts it.

#include "tamrik/core/jpeg_pdf.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tamrik/core/kinds.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik {

namespace {

// Appends the characters of `text` as raw bytes, with no terminator.
void append(std::vector<std::uint8_t>& file, std::string_view text) {
    file.insert(file.end(), text.begin(), text.end());
}

// The span views the bytes of `text` without copying, so it is valid only while `text` lives; a
// temporary from fmt::format lasts until the end of the call it is passed to.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct PageSize {
    float width, height;
};

// The longer side at most 14400 points (200 inches), both at least 1, in 32-bit floats.
PageSize page_size(const JpegPage& page, float p) {
    // Page sides in points. For example, an 800 by 600 pixel page at 0.75 gives 600 by 450, and s
    // stays 1; a 40000 by 10000 page gives 30000 by 7500, s is 0.48, and the page is 14400 by
    // 3600.
    const float g = static_cast<float>(page.width) * p;
    const float k = static_cast<float>(page.height) * p;
    const float s = std::min(1.0f, 14400.0f / std::max(g, k));
    return {std::max(1.0f, g * s), std::max(1.0f, k * s)};
}

}  // namespace

// The object number is the object's position in `offsets`, starting at 1, so objects must be
// pushed in the order the references expect: catalog 1, page tree 2, then for page i its page
// 3+3i, contents 4+3i and image 5+3i.
void push_pdf_object(std::vector<std::uint64_t>& offsets, std::vector<std::uint8_t>& file,
                     std::span<const std::uint8_t> body) {
    offsets.push_back(file.size());
    append(file, fmt::format("{} 0 obj\n", offsets.size()));
    file.insert(file.end(), body.begin(), body.end());
    append(file, "\nendobj\n");
}

void build_jpeg_pdf(std::span<const JpegPage> pages, float points_per_pixel,
                    std::vector<std::uint8_t>& bytes) {
    // Offsets count from the start of the file, so a list that already holds bytes gets the
    // file built apart and appended.
    std::vector<std::uint8_t> apart;
    // An empty `bytes` is built in place, and no copy is needed at the end.
    std::vector<std::uint8_t>& file = bytes.empty() ? bytes : apart;
    std::size_t jpeg_bytes = 0;
    for (const auto& page : pages) jpeg_bytes += page.jpeg.size();
    file.reserve(1024 + 600 * pages.size() + jpeg_bytes);
    // The second line is a comment of bytes above 127, which marks the file as binary for tools
    // that check.
    append(file, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    std::string kids;
    // Page references follow the fixed numbering; two pages give "3 0 R 6 0 R".
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) kids += ' ';
        kids += fmt::format("{} 0 R", 3 + 3 * i);
    }
    std::vector<std::uint64_t> offsets;
    push_pdf_object(offsets, file, bytes_of("<< /Type /Catalog /Pages 2 0 R >>"));
    push_pdf_object(offsets, file,
                    bytes_of(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size())));

    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const JpegPage& page = pages[i];
        const PageSize size = page_size(page, points_per_pixel);
        push_pdf_object(offsets, file,
                        bytes_of(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.2f} {:.2f}] "
                                             "/Resources << /XObject << /Im0 {} 0 R >> >> /Contents {} 0 R >>",
                                             size.width, size.height, 5 + 3 * i, 4 + 3 * i)));
        // The cm matrix stretches the image's unit square to the whole page, so the picture fills
        // the MediaBox exactly.
        const std::string content =
            fmt::format("q {:.2f} 0 0 {:.2f} 0 0 cm /Im0 Do Q", size.width, size.height);
        push_pdf_object(offsets, file,
                        bytes_of(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)));
        // One buffer serves every page's image object, so its capacity is kept from page to page.
        body.clear();
        // The JPEG bytes go in unchanged under /DCTDecode; /Length counts only those bytes, not
        // the newlines around them.
        append(body, fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace "
                                 "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length {} >>\nstream\n",
                                 page.width, page.height, page.jpeg.size()));
        body.insert(body.end(), page.jpeg.begin(), page.jpeg.end());
        append(body, "\nendstream");
        push_pdf_object(offsets, file, body);
    }

    // The xref offset counts from the start of the file, which is why a file with earlier bytes is
    // built apart.
    const std::size_t xref = file.size();
    // Entry 0 is the required free entry, so the count is one more than the objects; each entry is
    // exactly 20 bytes.
    append(file, fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1));
    for (const std::uint64_t offset : offsets) append(file, fmt::format("{:010} 00000 n \n", offset));
    append(file, fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                             offsets.size() + 1, xref));
    if (&file != &bytes) bytes.insert(bytes.end(), file.begin(), file.end());
}

OpResult<void> write_jpeg_pdf(std::span<const JpegPage> pages, ByteSink& out) {
    std::vector<std::uint8_t> file;
    // At 0.75 points per pixel, an 800-pixel wide picture gives a 600-point page.
    build_jpeg_pdf(pages, 0.75f, file);
    return out.write(file);
}

OpResult<void> pdf_from_jpegs(std::span<const JpegPage> pages, ByteSink& out) {
    auto written = write_jpeg_pdf(pages, out);
    // Only write failures pass through unchanged; any other error becomes a write error that keeps
    // its display text.
    if (!written && !written.error().is<OpError::Write>()) {
        return std::unexpected(OpError::Write{written.error().display_text()});
    }
    return written;
}

OpResult<void> write_jpeg_pdf(std::span<const JpegPage> pages, Writer& out) {
    WriterSink sink(out);
    return write_jpeg_pdf(pages, sink);
}

OpResult<void> pdf_from_jpegs(std::span<const JpegPage> pages, Writer& out) {
    WriterSink sink(out);
    return pdf_from_jpegs(pages, sink);
}

OpResult<std::filesystem::path> combine_pdf(std::span<const std::filesystem::path> inputs,
                                            Platform& platform) {
    // Empty input fails here, before inputs[0] is read for the name and folder.
    if (inputs.empty()) return std::unexpected(OpError::Unsupported{"These"});
    // Each decoded picture goes as soon as its JPEG is made; only the JPEG bytes are kept.
    std::vector<JpegPage> pages;
    pages.reserve(inputs.size());
    for (const auto& input : inputs) {
        // The first input that fails to load or encode ends the combine with its error, and
        // nothing is saved.
        auto picture = load_picture(input, picture_kind(input), platform);
        if (!picture) return std::unexpected(std::move(picture.error()));
        auto page = encode_jpeg_default(*picture);
        if (!page) return std::unexpected(std::move(page.error()));
        pages.push_back(std::move(*page));
    }
    // A single input names the output through output_stem; several inputs are saved as "Combined"
    // in the first input's folder.
    const std::string base = inputs.size() == 1 ? output_stem(inputs[0], "Combined") : "Combined";
    return save_through_temp(output_folder(inputs[0]), base, "pdf",
                             [&](Writer& out) { return pdf_from_jpegs(pages, out); });
}

}  // namespace tamrik
