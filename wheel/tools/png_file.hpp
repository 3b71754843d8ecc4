/*
 * Inline helpers for the picture tools. utf8_path turns UTF-8 text into a path. load_font_file
 * reads a whole file into font_from_bytes and returns nullopt if the file cannot be opened.
 * write_png converts premultiplied pixels back to straight alpha, encodes them in memory with
 * libpng, then writes the file.
 */
#pragma once
// What the picture tools share: fonts read from files and canvases written as PNG files.

#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tamrik/wheel/canvas.hpp"
#include "tamrik/wheel/text.hpp"

namespace tamrik::tools {

// Building the path from a char8_t string makes the filesystem library read the bytes as UTF-8
// rather than in the native narrow encoding.
inline std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::optional<Font> load_font_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return font_from_bytes({std::istreambuf_iterator<char>(in), {}});
}

// PNG wants straight alpha.
inline bool write_png(const Canvas& canvas, const std::filesystem::path& path) {
    // Divides each colour by alpha with rounding, for example (100 * 255 + 100) / 200 = 128.
    // Pixels with alpha 0 get colour 0.
    std::vector<std::uint8_t> straight(canvas.pixels);
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        for (std::size_t k = 0; k < 3; ++k) {
            straight[i + k] =
                a == 0 ? 0 : static_cast<std::uint8_t>((straight[i + k] * 255 + a / 2) / a);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = canvas.width;
    image.height = canvas.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this call only stores the encoded size in `size`; the second call fills a
    // buffer of exactly that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr)) {
        return false;
    }
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, straight.data(), 0, nullptr)) {
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    // False if the file could not be opened or written.
    return static_cast<bool>(out);
}

}  // namespace tamrik::tools
