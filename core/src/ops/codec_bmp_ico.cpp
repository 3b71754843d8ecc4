// BMP and ICO, read and written by our own code: Windows bitmaps (palettes, 16-, 24- and 32-bit,
// bit fields, RLE) and icons, whose images are bitmaps with a mask or PNG files.

#include <array>
#include <bit>
#include <cstring>

#include "codec.hpp"
#include "tamrik/core/resample.hpp"

namespace tamrik::codec {

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

struct Dib {
    std::uint32_t width = 0, height = 0;  // height of the colour image (half the icon's)
    bool top_down = false;
    std::uint16_t bpp = 0;
    std::uint32_t compression = BI_RGB;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::vector<std::array<std::uint8_t, 3>> palette;  // RGB
};

using DibResult = std::expected<Dib, std::string>;

// Reads the header, the masks and the palette from the source's position; `icon` halves the
// height, which counts the mask too.
DibResult read_dib_header(Source& in, bool icon) {
    std::uint8_t head[124] = {};
    if (!in.read_exact(head, 4)) return std::unexpected("the file ends before the picture does");
    const std::uint32_t size = le32(head);
    const bool core = size == 12;
    if (!core && (size < 40 || size > 124)) return std::unexpected("unknown bitmap header size");
    if (!in.read_exact(head + 4, size - 4)) return std::unexpected("the file ends before the picture does");
    Dib d;
    std::int64_t w, h;
    if (core) {
        w = le16(head + 4), h = le16(head + 6), d.bpp = le16(head + 10);
    } else {
        w = static_cast<std::int32_t>(le32(head + 4));
        h = static_cast<std::int32_t>(le32(head + 8));
        d.bpp = le16(head + 14);
        d.compression = le32(head + 16);
    }
    if (h < 0) d.top_down = true, h = -h;
    if (icon) h /= 2;
    if (w <= 0 || h <= 0) return std::unexpected("the bitmap has no pixels");
    if (auto why = exceeds_limits(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), ColorType::Rgb8)) {
        return std::unexpected(*why);
    }
    d.width = static_cast<std::uint32_t>(w), d.height = static_cast<std::uint32_t>(h);
    if (d.top_down && (d.compression == BI_RLE4 || d.compression == BI_RLE8)) {
        return std::unexpected("the bitmap is damaged");
    }

    switch (d.bpp) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return std::unexpected("unsupported bitmap depth " + std::to_string(d.bpp));
    }
    const bool fields = d.compression == BI_BITFIELDS || d.compression == BI_ALPHABITFIELDS;
    if (fields && d.bpp != 16 && d.bpp != 32) return std::unexpected("the bitmap is damaged");
    if (d.compression == BI_RLE8 && d.bpp != 8) return std::unexpected("the bitmap is damaged");
    if (d.compression == BI_RLE4 && d.bpp != 4) return std::unexpected("the bitmap is damaged");
    if (!fields && d.compression != BI_RGB && d.compression != BI_RLE8 && d.compression != BI_RLE4) {
        return std::unexpected("unsupported bitmap compression");
    }
    if (fields) {
        if (size >= 52) {
            for (int i = 0; i < 3; ++i) d.masks[i] = le32(head + 40 + 4 * i);
            if (size >= 56) d.masks[3] = le32(head + 52);
        } else {
            // A plain header keeps the masks right after it.
            const int n = d.compression == BI_ALPHABITFIELDS ? 4 : 3;
            std::uint8_t m[16];
            if (!in.read_exact(m, 4 * n)) return std::unexpected("the file ends before the picture does");
            for (int i = 0; i < n; ++i) d.masks[i] = le32(m + 4 * i);
        }
    } else if (d.bpp == 16) {
        d.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (d.bpp >= 24) {
        d.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    }

    if (d.bpp <= 8) {
        std::uint32_t count = core ? 0 : le32(head + 32);
        if (count == 0 || count > (1u << d.bpp)) count = 1u << d.bpp;
        const std::size_t entry = core ? 3 : 4;
        std::vector<std::uint8_t> raw(count * entry);
        if (!in.read_exact(raw.data(), raw.size())) return std::unexpected("the file ends before the picture does");
        d.palette.resize(1u << d.bpp);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* e = raw.data() + i * entry;
            d.palette[i] = {e[2], e[1], e[0]};
        }
    }
    return d;
}

// One channel out of a masked pixel value, scaled to 8 bits to the nearest: a mask of any width
// from 1 to 32 bits, its highest value 255. A channel without a mask is 0, or opaque for alpha.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;
    std::uint8_t missing = 0;
    Channel(std::uint32_t m, std::uint8_t absent) : mask(m), missing(absent) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    std::uint8_t operator()(std::uint32_t v) const {
        if (mask == 0) return missing;
        const std::uint64_t value = (v & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    }
};

std::size_t stride_of(std::uint32_t width, std::uint32_t bpp) {
    return ((std::size_t{width} * bpp + 31) / 32) * 4;
}

// Decodes one row of stored bits into RGBA.
void unpack_row(const Dib& d, const std::uint8_t* raw, std::uint8_t* rgba) {
    const Channel r(d.masks[0], 0), g(d.masks[1], 0), b(d.masks[2], 0), a(d.masks[3], 255);
    for (std::uint32_t x = 0; x < d.width; ++x, rgba += 4) {
        if (d.bpp <= 8) {
            const std::size_t bit = std::size_t{x} * d.bpp;
            const unsigned index = (raw[bit / 8] >> (8 - d.bpp - bit % 8)) & ((1u << d.bpp) - 1);
            const auto& c = d.palette[index];
            rgba[0] = c[0], rgba[1] = c[1], rgba[2] = c[2], rgba[3] = 255;
            continue;
        }
        std::uint32_t v;
        if (d.bpp == 16) {
            v = le16(raw + 2 * x);
        } else if (d.bpp == 24) {
            v = raw[3 * x] | (raw[3 * x + 1] << 8) | (std::uint32_t{raw[3 * x + 2]} << 16);
        } else {
            v = le32(raw + 4 * x);
        }
        rgba[0] = r(v), rgba[1] = g(v), rgba[2] = b(v), rgba[3] = a(v);
    }
}

// Run-length coded 8- and 4-bit bitmaps, drawn straight into the picture: pixels that the codes
// skip keep palette entry 0, which fills the picture first. Each code costs the pixels it draws
// inside the picture and no more: a run past the end of its row, or a row above the picture,
// only moves the position, which stops at the row's end, so that the codes of a large file can
// neither take time in proportion to the pixels they describe nor wrap the position around.
std::optional<std::string> unpack_rle(const Dib& d, std::span<const std::uint8_t> data, Picture& out) {
    const auto& background = d.palette[0];
    for (std::uint32_t row = 0; row < d.height; ++row) {
        std::uint8_t* o = out.row(row);
        for (std::uint32_t col = 0; col < d.width; ++col, o += 3)
            std::memcpy(o, background.data(), 3);
    }
    std::size_t i = 0;
    std::uint32_t x = 0, y = 0;  // y counts rows from the bottom; x is at most the width
    // `n` pixels from x on, pixel k of them palette entry value(k).
    const auto draw = [&](unsigned n, auto value) {
        const std::uint32_t inside = y < d.height ? std::min<std::uint32_t>(n, d.width - x) : 0;
        std::uint8_t* o = inside > 0 ? out.row(d.height - 1 - y) + 3 * std::size_t{x} : nullptr;
        for (std::uint32_t k = 0; k < inside; ++k, o += 3)
            std::memcpy(o, d.palette[value(k)].data(), 3);
        x += std::min<std::uint32_t>(n, d.width - x);
    };
    const bool four = d.compression == BI_RLE4;
    while (i + 1 < data.size()) {
        const unsigned n = data[i], v = data[i + 1];
        i += 2;
        if (n > 0) {
            draw(n, [&](unsigned k) { return four ? (k % 2 == 0 ? v >> 4 : v & 15) : v; });
            continue;
        }
        if (v == 0) {
            x = 0, ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (i + 1 >= data.size()) return "the bitmap is damaged";
            x += std::min<std::uint32_t>(data[i], d.width - x);
            y += data[i + 1];
            i += 2;
        } else {
            const std::size_t bytes = four ? (v + 1) / 2 : v;
            if (i + bytes > data.size()) return "the bitmap is damaged";
            const std::uint8_t* literal = data.data() + i;
            draw(v, [&](unsigned k) -> unsigned {
                return four ? (k % 2 == 0 ? literal[k / 2] >> 4 : literal[k / 2] & 15) : literal[k];
            });
            i += (bytes + 1) & ~std::size_t{1};  // runs are padded to whole words
        }
        if (y >= d.height) break;
    }
    return std::nullopt;
}

// The pixels that follow the header (from the source's position). A bitmap file keeps alpha
// only when its masks name an alpha channel; an icon's 32-bit image carries alpha in its fourth
// byte, and any other icon image takes its transparency from the mask after the colours.
Decoded read_dib_pixels(Source& in, Dib d, bool icon) {
    if (d.compression == BI_RLE4 || d.compression == BI_RLE8) {
        auto picture = allocate(d.width, d.height, ColorType::Rgb8);
        if (!picture) return picture;
        auto data = in.read_rest(MAX_DECODED_BYTES);
        if (!data) return std::unexpected(data.error());
        if (auto why = unpack_rle(d, *data, *picture)) return std::unexpected(*why);
        return picture;
    }
    const bool icon_alpha = icon && d.bpp == 32;
    if (icon_alpha && d.masks[3] == 0) d.masks[3] = 0xFF000000u;
    const bool alpha = d.masks[3] != 0 && d.bpp >= 16;
    auto picture = allocate(d.width, d.height, alpha || icon ? ColorType::Rgba8 : ColorType::Rgb8);
    if (!picture) return picture;
    const std::size_t stride = stride_of(d.width, d.bpp);
    std::vector<std::uint8_t> raw(stride), rgba(std::size_t{d.width} * 4);
    for (std::uint32_t r = 0; r < d.height; ++r) {
        if (!in.read_exact(raw.data(), stride)) return std::unexpected("the file ends before the picture does");
        unpack_row(d, raw.data(), rgba.data());
        std::uint8_t* o = picture->row(d.top_down ? r : d.height - 1 - r);
        if (picture->color == ColorType::Rgba8) {
            std::memcpy(o, rgba.data(), rgba.size());
        } else {
            for (std::uint32_t x = 0; x < d.width; ++x) std::memcpy(o + 3 * x, rgba.data() + 4 * x, 3);
        }
    }
    if (!icon) return picture;

    bool any_alpha = false;
    if (icon_alpha) {
        for (std::size_t i = 3; i < picture->samples.size() && !any_alpha; i += 4) any_alpha = picture->samples[i] != 0;
    }
    if (any_alpha) return picture;
    // An icon without alpha: the AND mask, one bit per pixel, 1 for transparent. A missing mask
    // leaves the picture opaque.
    const std::size_t mask_stride = stride_of(d.width, 1);
    std::vector<std::uint8_t> mask(mask_stride);
    for (std::uint32_t r = 0; r < d.height; ++r) {
        const bool have = in.read_exact(mask.data(), mask_stride);
        std::uint8_t* o = picture->row(d.top_down ? r : d.height - 1 - r);
        for (std::uint32_t x = 0; x < d.width; ++x) {
            const bool clear = have && ((mask[x / 8] >> (7 - x % 8)) & 1);
            o[4 * x + 3] = clear ? 0 : 255;
        }
    }
    return picture;
}

std::uint32_t ico_side(std::uint8_t v) { return v == 0 ? 256 : v; }

}  // namespace

Decoded decode_bmp(Source& in) {
    std::uint8_t file[14];
    if (!in.read_exact(file, sizeof file)) return std::unexpected("the file ends before the picture does");
    if (file[0] != 'B' || file[1] != 'M') return std::unexpected("not a bitmap file");
    const std::uint32_t offset = le32(file + 10);
    auto dib = read_dib_header(in, false);
    if (!dib) return std::unexpected(dib.error());
    if (offset < in.tell() || !in.seek(offset)) return std::unexpected("the bitmap is damaged");
    return read_dib_pixels(in, *dib, false);
}

Decoded decode_ico(Source& in) {
    std::uint8_t dir[6];
    if (!in.read_exact(dir, 6)) return std::unexpected("the file ends before the picture does");
    const unsigned count = le16(dir + 4);
    if (le16(dir) != 0 || (le16(dir + 2) != 1 && le16(dir + 2) != 2) || count == 0) {
        return std::unexpected("not an icon file");
    }
    // The largest image, and of equal ones the deepest.
    std::uint32_t best_offset = 0, best_size = 0;
    std::uint64_t best_area = 0;
    unsigned best_bpp = 0;
    for (unsigned i = 0; i < count; ++i) {
        std::uint8_t e[16];
        if (!in.read_exact(e, 16)) return std::unexpected("the file ends before the picture does");
        const std::uint64_t area = std::uint64_t{ico_side(e[0])} * ico_side(e[1]);
        const unsigned bpp = le16(e + 6);
        if (area > best_area || (area == best_area && bpp > best_bpp)) {
            best_area = area, best_bpp = bpp, best_size = le32(e + 8), best_offset = le32(e + 12);
        }
    }
    if (best_size < 8 || std::uint64_t{best_offset} + best_size > in.size() || !in.seek(best_offset)) {
        return std::unexpected("the icon is damaged");
    }
    std::vector<std::uint8_t> image(best_size);
    if (!in.read_exact(image.data(), image.size())) return std::unexpected("the file ends before the picture does");
    MemorySource entry(image);
    if (sniff(image) == ImageFormat::Png) {
        int ignored = 1;
        return decode_png(entry, ignored);
    }
    auto dib = read_dib_header(entry, true);
    if (!dib) return std::unexpected(dib.error());
    return read_dib_pixels(entry, *dib, true);
}

// --- writing ----------------------------------------------------------------------------------

namespace {

class LittleEndian {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { u8(v & 0xFF), u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v & 0xFFFF), u16(static_cast<std::uint16_t>(v >> 16)); }
    std::vector<std::uint8_t> bytes;
};

}  // namespace

OpResult<void> encode_bmp(const Picture& picture, ByteSink& out) {
    // RGB as 24-bit; with transparency, 32-bit with an alpha mask in a version 4 header.
    const bool alpha = !is_opaque(picture);
    const std::uint32_t bpp = alpha ? 32 : 24;
    const std::uint32_t header = alpha ? 108 : 40;
    const std::size_t stride = stride_of(picture.width, bpp);
    const std::uint64_t data = std::uint64_t{stride} * picture.height;
    const std::uint64_t offset = 14 + header;
    if (offset + data > 0xFFFFFFFFull || picture.width > 0x7FFFFFFF || picture.height > 0x7FFFFFFF) {
        return std::unexpected(OpError::Write{"the picture is too large for a BMP file"});
    }
    LittleEndian h;
    h.u8('B'), h.u8('M');
    h.u32(static_cast<std::uint32_t>(offset + data));
    h.u32(0);
    h.u32(static_cast<std::uint32_t>(offset));
    h.u32(header);
    h.u32(picture.width);
    h.u32(picture.height);  // positive: rows bottom-up
    h.u16(1);
    h.u16(static_cast<std::uint16_t>(bpp));
    h.u32(alpha ? BI_BITFIELDS : BI_RGB);
    h.u32(static_cast<std::uint32_t>(data));
    h.u32(3780), h.u32(3780);  // 96 dots per inch
    h.u32(0), h.u32(0);
    if (alpha) {
        h.u32(0x00FF0000), h.u32(0x0000FF00), h.u32(0x000000FF), h.u32(0xFF000000);
        h.u32(0x73524742);  // "sRGB"
        for (int i = 0; i < 12; ++i) h.u32(0);  // end points and gamma, unused for sRGB
    }
    if (auto written = out.write(h.bytes); !written) return written;

    const ColorType eight = alpha ? ColorType::Rgba8 : ColorType::Rgb8;
    std::vector<std::uint8_t> row(stride, 0);
    for (std::uint32_t r = picture.height; r-- > 0;) {
        Picture converted;
        const std::uint8_t* s = picture.row(r);
        if (picture.color != eight) {
            converted = convert(Picture{picture.width, 1, picture.color, {s, s + picture.row_bytes()}}, eight);
            s = converted.samples.data();
        }
        const std::size_t px = alpha ? 4 : 3;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = s + px * x;
            std::uint8_t* o = row.data() + px * x;
            o[0] = p[2], o[1] = p[1], o[2] = p[0];
            if (alpha) o[3] = p[3];
        }
        if (auto written = out.write(row); !written) return written;
    }
    return {};
}

OpResult<void> encode_ico(const Picture& picture, ByteSink& out) {
    constexpr std::uint32_t SIDE = 256;
    Picture fitted;
    const Picture* icon = &picture;
    if (std::max(picture.width, picture.height) > SIDE) {
        const Size size = fit_within(picture.width, picture.height, SIDE, SIDE);
        fitted = resize(picture, size.width, size.height, Filter::Lanczos3);
        icon = &fitted;
    }
    // One image, kept as a PNG file of 8-bit RGBA.
    std::vector<std::uint8_t> png;
    VectorSink sink(png);
    if (auto encoded = encode_png(*icon, sink, ColorType::Rgba8); !encoded) return encoded;
    LittleEndian h;
    h.u16(0), h.u16(1), h.u16(1);
    h.u8(static_cast<std::uint8_t>(icon->width == SIDE ? 0 : icon->width));
    h.u8(static_cast<std::uint8_t>(icon->height == SIDE ? 0 : icon->height));
    h.u8(0), h.u8(0);
    h.u16(1), h.u16(32);
    h.u32(static_cast<std::uint32_t>(png.size()));
    h.u32(6 + 16);
    if (auto written = out.write(h.bytes); !written) return written;
    return out.write(png);
}

}  // namespace tamrik::codec
