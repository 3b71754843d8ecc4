#include "archive/zip_names.hpp"

#include <zlib.h>

#include <optional>

#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace {

constexpr std::uint16_t UTF8_FLAG = 0x0800;
constexpr std::uint16_t UNICODE_PATH = 0x7075;

std::uint32_t le16(std::string_view s, std::size_t at) {
    return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8);
}
std::uint32_t le32(std::string_view s, std::size_t at) {
    return le16(s, at) | (le16(s, at + 2) << 16);
}

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The Unicode Path fields, walked as the reader walks the extra field: fields of 4 header bytes
// and their length, as long as a whole header fits, stopping at a field that runs past the end.
// For each field: its checksum and its name.
template <typename Visit>
void unicode_paths(std::string_view extra, const Visit& visit) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint32_t id = le16(extra, at);
        const std::size_t length = le16(extra, at + 2);
        at += 4;
        if (length > extra.size() - at) return;
        // A version byte and the checksum, then the name.
        if (id == UNICODE_PATH && length >= 5) {
            visit(le32(extra, at + 1), extra.substr(at + 5, length - 5));
        }
        at += length;
    }
}

// The IBM PC character set: ASCII below 0x80, then these.
constexpr std::u16string_view CP437_HIGH =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌"
    u"█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(CP437_HIGH.size() == 128);

std::string cp437(std::string_view raw) {
    std::string out;
    for (const char c : raw) {
        const auto byte = static_cast<std::uint8_t>(c);
        append_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{CP437_HIGH[byte - 0x80]});
    }
    return out;
}

}  // namespace

std::optional<std::string> zip_name(std::string_view raw, std::uint16_t flags,
                                    std::optional<std::uint8_t> system, std::string_view extra) {
    constexpr auto npos = std::string_view::npos;
    bool nul = raw.find('\0') != npos;
    std::optional<std::string_view> path;
    const std::uint32_t crc = crc_of(raw);
    // The reader checks a field against the name as it converted it, which is not always the
    // name's bytes: any field it might take counts.
    unicode_paths(extra, [&](std::uint32_t checksum, std::string_view name) {
        nul = nul || name.find('\0') != npos;
        if (checksum == crc) path = name;
    });
    if (nul) return std::nullopt;
    if (path && is_utf8(*path)) return std::string(*path);
    const bool utf8_writer = (flags & UTF8_FLAG) || !system || *system == ZIP_SYSTEM_UNIX ||
                             *system == ZIP_SYSTEM_DARWIN;
    if (utf8_writer && is_utf8(raw)) return std::string(raw);
    return cp437(raw);
}

}  // namespace tamrik
