// The one Exif field the core reads: the orientation (tag 0x0112 of the first IFD).

#include <cstring>

#include "codec.hpp"

namespace tamrik::codec {

int exif_orientation(std::span<const std::uint8_t> exif) {
    static constexpr std::uint8_t PREFIX[] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= 6 && std::memcmp(exif.data(), PREFIX, 6) == 0) exif = exif.subspan(6);
    if (exif.size() < 8) return 1;
    bool big;
    if (exif[0] == 'I' && exif[1] == 'I') {
        big = false;
    } else if (exif[0] == 'M' && exif[1] == 'M') {
        big = true;
    } else {
        return 1;
    }
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return big ? (exif[at] << 8) | exif[at + 1] : exif[at] | (exif[at + 1] << 8);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return big ? (u16(at) << 16) | u16(at + 2) : u16(at) | (u16(at + 2) << 16);
    };
    if (u16(2) != 42) return 1;
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > exif.size()) return 1;
    const std::uint32_t entries = u16(ifd);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = ifd + 2 + 12ull * i;
        if (at + 12 > exif.size()) return 1;
        if (u16(at) != 0x0112) continue;
        // SHORT, one value, kept in the first two bytes of the value field.
        if (u16(at + 2) != 3 || u32(at + 4) != 1) return 1;
        const std::uint32_t value = u16(at + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

}  // namespace tamrik::codec
