// The PDF outputs that the platform draws: pages as pictures, and pages redrawn as JPEGs.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "pdf/pdf_internal.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/save.hpp"

namespace fs = std::filesystem;

namespace tamrik {
namespace {

constexpr std::string_view DAMAGED_PAGE = "the system's renderer gave a damaged page";

std::size_t decimal_digits(std::uint32_t n) { return std::to_string(n).size(); }

// Saves each page as it arrives; what it saved and why it stopped wait in slots its caller owns.
struct PageImageSink {
    const fs::path& input;
    std::uint32_t page_count;  // as the document itself gives it
    std::string stem;
    std::size_t digits;
    fs::path folder;
    ImageFormat format;
    std::optional<fs::path>& first_saved;
    std::optional<OpError>& error;

    PlatformResult<void> operator()(std::uint32_t index, std::uint32_t count,
                                    RgbaPicture page) const {
        report_progress(static_cast<float>(index + 1) / static_cast<float>(std::max(count, 1u)));
        auto saved = save_page(index, page);
        if (!saved) {
            error = std::move(saved.error());
            return std::unexpected(error->display_text());
        }
        if (!first_saved) first_saved = std::move(*saved);
        return {};
    }

    OpResult<fs::path> save_page(std::uint32_t index, RgbaPicture& page) const {
        auto picture = picture_from_rgba(std::move(page));
        if (!picture) return std::unexpected(OpError::Read{input, std::string(DAMAGED_PAGE)});
        const std::string base =
            page_count == 1 ? stem
                            : fmt::format("{}-page-{:0{}}", stem, std::uint64_t{index} + 1, digits);
        return save_through_temp(folder, base, extension(format), [&](Writer& out) {
            return encode_picture(*picture, format, 92, out);
        });
    }
};

// Encodes each page as a JPEG as it arrives, so that only JPEG bytes are held between pages.
struct RedrawPageSink {
    std::uint8_t quality;
    std::vector<JpegPage>& pages;

    PlatformResult<void> operator()(std::uint32_t index, std::uint32_t count,
                                    RgbaPicture page) const {
        report_progress(static_cast<float>(index + 1) / static_cast<float>(std::max(count, 1u)) *
                        0.95f);
        auto picture = picture_from_rgba(std::move(page));
        if (!picture) return std::unexpected(std::string(DAMAGED_PAGE));
        JpegPage jpeg{{}, picture->width, picture->height};
        if (auto encoded = encode_jpeg(*picture, quality, jpeg.jpeg); !encoded) {
            const auto* write = encoded.error().get_if<OpError::Write>();
            return std::unexpected(write ? write->message : encoded.error().display_text());
        }
        pages.push_back(std::move(jpeg));
        return {};
    }
};

}  // namespace

OpResult<fs::path> pdf_to_images(const fs::path& input, ImageFormat format, Platform& platform) {
    auto count = pdf_page_count(input);
    if (!count) return std::unexpected(std::move(count.error()));
    const std::uint32_t n = *count;
    const std::string stem = pdf_stem(input);

    // Pages go into a folder filled hidden, under a temporary name, and named once they are in.
    std::optional<TempFolder> pages_folder;
    fs::path folder = output_folder(input);
    if (n > 1) {
        auto made = TempFolder::create(folder);
        if (!made) return std::unexpected(std::move(made.error()));
        pages_folder = std::move(*made);
        folder = pages_folder->path();
    }

    std::optional<fs::path> first_saved;
    std::optional<OpError> sink_error;
    const PageImageSink sink{input,  n,      stem,        decimal_digits(n),
                             folder, format, first_saved, sink_error};
    auto rendered = platform.render_pdf(input, 150.0f, sink);

    // Pages saved before the sink failed stay: only the one being written is lost.
    if (sink_error) {
        if (pages_folder) (void)pages_folder->claim(stem + " pages");
        return std::unexpected(std::move(*sink_error));
    }
    if (!rendered) return std::unexpected(OpError::Read{input, std::move(rendered.error())});
    if (pages_folder) return pages_folder->claim(stem + " pages");
    return first_saved ? *first_saved : folder;
}

OpResult<fs::path> compress_by_redrawing(const fs::path& input, std::uint16_t dpi,
                                         std::uint8_t quality, Platform& platform) {
    // A damaged, locked or empty document, or one that is no file, fails here with its own
    // text, not the renderer's nor the system's.
    if (auto count = pdf_page_count(input); !count)
        return std::unexpected(std::move(count.error()));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(input, ec);
    if (ec) return std::unexpected(OpError::Io{ec});

    const std::uint16_t d = std::max<std::uint16_t>(dpi, 36);
    std::vector<JpegPage> pages;
    const RedrawPageSink sink{std::clamp<std::uint8_t>(quality, 20, 95), pages};
    if (auto rendered = platform.render_pdf(input, static_cast<float>(d), sink); !rendered) {
        return std::unexpected(OpError::Read{input, std::move(rendered.error())});
    }

    // At 72 / d points per pixel every page keeps its size in points.
    std::vector<std::uint8_t> file;
    build_jpeg_pdf(pages, 72.0f / static_cast<float>(d), file);
    pages.clear();
    if (file.size() >= size) {
        return std::unexpected(
            OpError::Write{"redrawing the pages would make it bigger, so it was left as it is"});
    }
    return save_bytes(output_folder(input), pdf_stem(input) + "-compressed", file, "pdf");
}

}  // namespace tamrik
