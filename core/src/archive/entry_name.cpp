#include "archive/entry_name.hpp"

#include <archive_entry.h>

#include <cstdint>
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

std::optional<std::string> entry_hardlink(archive_entry* entry) {
    const wchar_t* wide = archive_entry_hardlink_w(entry);
    if (!wide) return std::nullopt;
    return utf8_of(wide);
}

std::string windows_1252(std::string_view raw) {
    static constexpr std::u16string_view HIGH =
        u"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D"
        u"\u017D\u008F\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A"
        u"\u0153\u009D\u017E\u0178";
    static_assert(HIGH.size() == 32);
    std::string out;
    for (const char c : raw) {
        const auto byte = static_cast<std::uint8_t>(c);
        // From 0xA0 on, the code page is Latin-1, whose bytes are their code points.
        append_utf8(out,
                    byte >= 0x80 && byte < 0xA0 ? char32_t{HIGH[byte - 0x80]} : char32_t{byte});
    }
    return out;
}

std::optional<std::string> tar_entry_name(std::optional<std::string> read,
                                          std::optional<std::string> stored) {
    // UTF-8 as it is stored: the reader's reading normalises it (to NFC), which would make the
    // two spellings of "café" one name and rename every name written on a Mac (NFD).
    if (stored && is_utf8(*stored)) return stored;
    constexpr std::string_view REPLACEMENT = "\uFFFD";
    const bool replaced = read && stored && read->find(REPLACEMENT) != std::string::npos;
    if (read && !replaced) return read;
    if (!stored) return std::nullopt;
    return windows_1252(*stored);
}

}  // namespace tamrik
