// The PDF outputs that the platform draws: pages as pictures, and pages redrawn as JPEGs.

#include "pdf/pdf_internal.hpp"

namespace fs = std::filesystem;

namespace tamrik {

OpResult<fs::path> pdf_to_images(const fs::path&, ImageFormat, Platform&) {
    return std::unexpected(OpError::Unsupported{"PDF"});
}

OpResult<fs::path> compress_by_redrawing(const fs::path&, std::uint16_t, std::uint8_t, Platform&) {
    return std::unexpected(OpError::Unsupported{"PDF"});
}

OpResult<PdfDocument> load_picture_page(const fs::path&, Platform&) {
    return std::unexpected(OpError::Unsupported{"PDF"});
}

}  // namespace tamrik
