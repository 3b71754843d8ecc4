/*
 * Shows an RGBA canvas in a layered window. The pixels are converted to BGRA inside a 32-bit
 * top-down DIB section selected into a memory DC, and UpdateLayeredWindow blends it with per-pixel
 * alpha at (x, y). DeviceContexts releases the screen DC and deletes the memory DC on every
 * return, and the bitmap is deselected and deleted after the update.
 */
#include "shell/layered.hpp"

#include <algorithm>
#include <cstring>

namespace tamrik::app {
namespace {

// The screen and memory device contexts of one presentation, released on every path.
struct DeviceContexts {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ~DeviceContexts() {
        if (memory) DeleteDC(memory);
        if (screen) ReleaseDC(nullptr, screen);
    }
};

}  // namespace

void copy_as_bgra(std::span<std::uint8_t> bgra, std::span<const std::uint8_t> rgba) {
    // Example: 10 bytes and 8 bytes give 2 whole pixels; leftover bytes are untouched.
    const std::size_t count = std::min(bgra.size(), rgba.size()) / 4;
    for (std::size_t i = 0; i < count; ++i) {
        // Only red and blue swap; green and alpha keep their places.
        bgra[i * 4 + 0] = rgba[i * 4 + 2];
        bgra[i * 4 + 1] = rgba[i * 4 + 1];
        bgra[i * 4 + 2] = rgba[i * 4 + 0];
        bgra[i * 4 + 3] = rgba[i * 4 + 3];
    }
}

AppResult<void> present_layered(HWND window, std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> pixels, int x, int y) {
    DeviceContexts dc;
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    // 40 is the size of BITMAPINFOHEADER.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc.memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return std::unexpected(Error::last("CreateDIBSection returned no pixels"));
    }
    // The DIB buffer holds exactly width × height × 4 bytes.
    copy_as_bgra({static_cast<std::uint8_t*>(bits), std::size_t{width} * height * 4}, pixels);
    HGDIOBJ previous = SelectObject(dc.memory, bitmap);
    POINT destination{x, y};
    SIZE size{static_cast<LONG>(width), static_cast<LONG>(height)};
    POINT source{0, 0};
    // Constant alpha 255 leaves the pixels' own alpha in control; AC_SRC_ALPHA expects
    // premultiplied colour.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    bool ok = UpdateLayeredWindow(window, dc.screen, &destination, &size, dc.memory, &source, 0,
                                  &blend, ULW_ALPHA);
    // The error is read before the cleanup calls can change the thread's last error.
    auto failure = ok ? std::optional<WindowsError>() : WindowsError::last();
    // The bitmap is put back out of the DC before DeleteObject, because a selected bitmap cannot
    // be deleted.
    SelectObject(dc.memory, previous);
    DeleteObject(bitmap);
    if (failure) return std::unexpected(Error::windows("UpdateLayeredWindow", std::move(*failure)));
    return {};
}

}  // namespace tamrik::app
