/*
 * Trims Unicode white space from both ends of UTF-8 text and returns a view into the same bytes.
 * trim_white_space decodes one whole sequence at each end, asks is_white_space about its code
 * point, and stops at the first sequence that is not white space or does not decode.
 */
#include "tamrik/core/white_space.hpp"

#include <algorithm>
#include <optional>

namespace tamrik {

namespace {

// The code point encoded by `bytes` (one whole UTF-8 sequence), or none when it is malformed.
std::optional<char32_t> decode(std::string_view bytes) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1) {
        return b0 < 0x80 ? std::optional<char32_t>(b0) : std::nullopt;
    }
    // The lead byte keeps 5, 4 or 3 bits for sequences of 2, 3 or 4 bytes; for example, C2 A0
    // gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    const unsigned lead_bits = bytes.size() == 2 ? 0x1F : bytes.size() == 3 ? 0x0F : 0x07;
    char32_t c = b0 & lead_bits;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    return c;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

// These are the code points of Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        // The length is capped at what remains, so a sequence cut off at the end of the text is
        // decoded short rather than read past it.
        const std::size_t n =
            std::min(sequence_length(static_cast<unsigned char>(text.front())), text.size());
        const auto c = decode(text.substr(0, n));
        if (!c || !is_white_space(*c)) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Walks back over at most three continuation bytes, so the last sequence is taken as at
        // most four bytes.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto c = decode(text.substr(start));
        // Bytes that do not decode stop the trimming and stay in the result.
        if (!c || !is_white_space(*c)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace tamrik
