#pragma once
// PDF pages drawn by Windows' PDF renderer (Windows.Data.Pdf) into pictures.

#include <cstdint>
#include <filesystem>
#include <string>

#include "services/winrt.hpp"
#include "services/winrt_media_abi.hpp"
#include "tamrik/core/platform.hpp"

namespace tamrik::app {

// The document at `path`, or the message for why it cannot be opened.
std::expected<ComPtr<IPdfDocument>, std::string> open_pdf(const std::filesystem::path& path);

// Every page to the sink in order, drawn at `dpi`; the sink's message stops it.
PlatformResult<void> render_pdf_file(const std::filesystem::path& path, float dpi,
                                     const PageSink& sink);

// The size in pixels at which a page of w × h device-independent pixels is drawn at `dpi`.
struct PageSize {
    std::uint32_t width, height;
    friend bool operator==(const PageSize&, const PageSize&) = default;
};
PageSize drawn_page_size(float w, float h, float dpi);

// One page (index from 0) drawn at `dpi`, at most about 40,000,000 pixels.
WinResult<RgbaPicture> render_pdf_page(IPdfDocument* document, std::uint32_t index, float dpi);

// Its steps: the page, its size as the renderer measures it (in device-independent pixels, with
// its crop box, rotation and user unit), and the page drawn at a size in pixels.
WinResult<ComPtr<IPdfPage>> pdf_page(IPdfDocument* document, std::uint32_t index);
WinResult<WinSize> pdf_page_size(IPdfPage* page);
WinResult<RgbaPicture> render_page(IPdfPage* page, PageSize drawn);

// A float as a 32-bit unsigned, the way a saturating conversion gives it: negative or not a
// number is 0, above 4,294,967,040 is 4,294,967,295.
std::uint32_t saturating_u32(float value);

inline constexpr HRESULT WRONG_PASSWORD = static_cast<HRESULT>(0x8007052B);

}  // namespace tamrik::app
