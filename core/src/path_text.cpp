#include "tamrik/core/path_text.hpp"

#include <cstdint>
#include <string_view>

namespace tamrik {

namespace fs = std::filesystem;

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// One decoded character, or none for an invalid sequence; `length` units are consumed either
// way, so that an invalid sequence is replaced by one U+FFFD as a whole.
struct Decoded {
    std::optional<char32_t> c;
    std::size_t length;
};

// UTF-8 bytes: POSIX paths, and names inside files.
Decoded decode(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1};
    std::size_t need;
    char32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return {std::nullopt, k};
        unsigned char b = byte(i + k);
        unsigned char first_lo = k == 1 ? lo : 0x80, first_hi = k == 1 ? hi : 0xBF;
        if (b < first_lo || b > first_hi) return {std::nullopt, k};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, need + 1};
}

// Windows paths are UTF-16 in wchar_t units (unused where paths are bytes).
[[maybe_unused]] Decoded decode(std::wstring_view s, std::size_t i) {
    char32_t u = static_cast<std::uint16_t>(s[i]);
    if (u < 0xD800 || u > 0xDFFF) return {u, 1};
    if (u <= 0xDBFF && i + 1 < s.size()) {
        char32_t v = static_cast<std::uint16_t>(s[i + 1]);
        if (v >= 0xDC00 && v <= 0xDFFF) return {0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), 2};
    }
    return {std::nullopt, 1};
}

using Native = std::basic_string_view<fs::path::value_type>;

// The native units as UTF-8; with `lossy` unset, none at the first invalid sequence.
std::optional<std::string> to_utf8(Native s, bool lossy) {
    static_assert(sizeof(fs::path::value_type) == 1 || sizeof(fs::path::value_type) == 2,
                  "paths are UTF-8 bytes or UTF-16 units");
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode(s, i);
        if (!d.c && !lossy) return std::nullopt;
        append_utf8(out, d.c.value_or(REPLACEMENT));
        i += d.length;
    }
    return out;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string display_text(const fs::path& path) { return *to_utf8(path.native(), true); }

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (!d.c) return false;
        i += d.length;
    }
    return true;
}

std::optional<std::string> extension_of(const fs::path& path) {
    // filename() is a new path; keep it alive while its native text is looked at.
    const fs::path name_path = path.filename();
    const Native name = name_path.native();
    const fs::path::value_type dot = '.';
    const bool dot_dot = name.size() == 2 && name[0] == dot && name[1] == dot;
    if (name.empty() || dot_dot) return std::nullopt;
    const auto at = name.rfind(dot);
    if (at == Native::npos || at == 0) return std::nullopt;
    return to_utf8(name.substr(at + 1), false);
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace tamrik
