#include "archive/entry_name.hpp"

#include <archive_entry.h>

#include <cwchar>

#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace {

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// wchar_t is UTF-16 on Windows and UTF-32 elsewhere; unpaired surrogates are no name.
std::optional<std::string> utf8_of(const wchar_t* wide) {
    std::string out;
    for (const wchar_t* p = wide; *p; ++p) {
        char32_t c = static_cast<char32_t>(*p);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF) {
                const char32_t low = static_cast<char32_t>(p[1]) & 0xFFFF;
                if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++p;
            } else if (is_surrogate(c)) {
                return std::nullopt;
            }
        } else if (is_surrogate(c) || c > 0x10FFFF) {
            return std::nullopt;
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace

std::optional<std::string> entry_name(archive_entry* entry) {
    const wchar_t* wide = archive_entry_pathname_w(entry);
    if (!wide) return std::nullopt;
    return utf8_of(wide);
}

}  // namespace tamrik
