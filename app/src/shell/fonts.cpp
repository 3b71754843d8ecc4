/*
 * Reads a whole font file into memory and hands its bytes to font_from_bytes, which decides
 * whether it is a font; fonts_folder supplies the usual folder to read from.
 */
#include "shell/fonts.hpp"

#include <fstream>
#include <iterator>
#include <vector>

#include "shell/environment.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {

std::optional<Font> load_font(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path path =
        folder.empty() ? std::filesystem::path(to_wide(name)) : folder / to_wide(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // Reaching the end of the file sets eof and fail but not bad, so a complete read passes; bad
    // means the stream could not read.
    if (in.bad()) return std::nullopt;
    return font_from_bytes(std::move(bytes));
}

std::filesystem::path fonts_folder() {
    auto windir = environment_path(L"WINDIR");
    return windir ? *windir / L"Fonts" : std::filesystem::path();
}

}  // namespace tamrik::app
