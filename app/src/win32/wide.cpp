/*
 * Converts between UTF-8 and UTF-16 by hand, putting U+FFFD in place of malformed input instead of
 * failing, and cuts wide text to a count of units.
 */
#include "win32/wide.hpp"

#include <cstdint>

namespace tamrik::app {

std::wstring to_wide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    auto replace = [&] { out.push_back(L'\xFFFD'); };
    while (i < utf8.size()) {
        auto b = static_cast<std::uint8_t>(utf8[i]);
        // The lead byte gives the number of continuation bytes: 0 below 0x80, then 1, 2 or 3 for
        // the 110, 1110 and 11110 prefixes; a stray continuation byte or a byte from 0xF8 up gives
        // -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A bad lead or a sequence running past the end costs one U+FFFD and one byte, so the
        // following bytes are read again as leads.
        if (extra < 0 || i + extra >= utf8.size()) {
            replace();
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        std::uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<std::uint8_t>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Values above U+10FFFF or in the surrogate range are replaced too, again skipping only
        // the lead byte.
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            replace();
            ++i;
            continue;
        }
        i += extra + 1;
        // Example: U+1F600 leaves 0xF600, giving the pair 0xD83D, 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

std::string to_utf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t cp = static_cast<std::uint16_t>(wide[i]);
        // A high surrogate joins only a following low one: 0xD83D 0xDE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() &&
            static_cast<std::uint16_t>(wide[i + 1]) >= 0xDC00 &&
            static_cast<std::uint16_t>(wide[i + 1]) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) +
                 (static_cast<std::uint16_t>(wide[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // UTF-8 length by range: one byte below 0x80, two below 0x800, three below 0x10000, else
        // four.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::wstring cut_units(std::wstring text, std::size_t units) {
    if (text.size() > units) text.resize(units);
    return text;
}

}  // namespace tamrik::app
