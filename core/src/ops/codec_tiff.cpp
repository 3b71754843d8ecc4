// TIFF: reading through libtiff (the first page), writing with a small streaming writer of our
// own, since libtiff must seek back over what it wrote and the output is a forward-only stream.

#include <tiffio.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "codec.hpp"

namespace tamrik::codec {

namespace {

// --- reading ----------------------------------------------------------------------------------

struct TiffInput {
    Source* in;
    std::string error;
};

tsize_t read_proc(thandle_t h, tdata_t into, tsize_t n) {
    auto* io = static_cast<TiffInput*>(h);
    return static_cast<tsize_t>(io->in->read(into, static_cast<std::size_t>(n)));
}
tsize_t write_proc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
    auto* io = static_cast<TiffInput*>(h);
    std::uint64_t to = offset;
    if (whence == SEEK_CUR) to = io->in->tell() + offset;
    if (whence == SEEK_END) to = io->in->size() + offset;
    return io->in->seek(to) ? to : static_cast<toff_t>(-1);
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<TiffInput*>(h)->in->size(); }
int map_proc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_proc(thandle_t, tdata_t, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* io = static_cast<TiffInput*>(user);
    if (io->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        io->error = text;
    }
    return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    std::uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
    std::uint16_t extras = 0;  // samples a pixel beyond its colours, as the file declares them
    bool associated_alpha = false;
    // What a decoder inside libtiff holds beside the picture and the strip or tile buffers.
    std::uint64_t inner_bytes = 0;
};

// The picture's own limits first, then the picture with the buffers the library decodes into.
std::optional<std::string> exceeds_limits_with(const Layout& l, ColorType type, std::uint64_t buffer) {
    if (auto why = exceeds_limits(l.width, l.height, type)) return why;
    return exceeds_memory(
        std::uint64_t{l.width} * l.height * channels(type) * bytes_per_sample(type),
        buffer + l.inner_bytes);
}

// One strip's or tile's bytes of the file.
class WindowSource final : public Source {
public:
    WindowSource(Source& in, std::uint64_t start, std::uint64_t length)
        : in(in), start(start), length(length) {}
    std::size_t read(void* into, std::size_t n) override {
        if (position >= length || !in.seek(start + position)) return 0;
        const std::size_t got =
            in.read(into, static_cast<std::size_t>(std::min<std::uint64_t>(n, length - position)));
        position += got;
        return got;
    }
    bool seek(std::uint64_t to) override {
        if (to > length) return false;
        position = to;
        return true;
    }
    std::uint64_t tell() const override { return position; }
    std::uint64_t size() const override { return length; }

private:
    Source& in;
    std::uint64_t start, length, position = 0;
};

// libtiff's JPEG codec decodes each strip or tile with libjpeg, which keeps every coefficient of
// a stream of several scans (a progressive one) while it reads that stream, for the size that
// the stream itself declares; nothing else counts it. The largest such buffer of any strip or
// tile, as libjpeg computes it from the header of that stream, which libtiff reads the same way
// before it decodes. (libtiff seeks before every strip it reads, so the source may move.)
std::uint64_t jpeg_inner_bytes(TIFF* tif, const Layout& l, Source& in) {
    if (l.compression != COMPRESSION_JPEG) return 0;
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // Strips that share their bytes one after the other are measured once; a set of all would
    // grow with the number of strips that the sides declare, and measuring costs less than the
    // decode that follows.
    std::pair<std::uint64_t, std::uint64_t> last{~std::uint64_t{0}, 0};
    std::uint64_t most = 0;
    for (std::uint32_t s = 0; s < count; ++s) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, s);
        if (offset >= in.size()) continue;
        std::uint64_t length = TIFFGetStrileByteCount(tif, s);
        if (length == 0 || length > in.size() - offset) length = in.size() - offset;
        if (std::pair{offset, length} == last) continue;
        last = {offset, length};
        WindowSource stream(in, offset, length);
        most = std::max(most, jpeg_stream_working_bytes(stream));
    }
    return most;
}

// An uncompressed strip or tile holds its pixels as they are, so the bytes that each one has in
// the file must hold what it declares; the file is refused before its picture is allocated when
// one falls short (the library would find out only at that strip, with the picture in memory).
// Strips and tiles are at most one a row or a tile of the picture and a plane, so this costs
// little beside the decode.
std::optional<std::string> short_of_its_picture(TIFF* tif, const Layout& l, std::uint64_t file) {
    if (l.compression != COMPRESSION_NONE) return std::nullopt;
    const bool tiled = TIFFIsTiled(tif);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint32_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
    if (count == 0 || count % planes != 0) return "the TIFF data is damaged";
    std::uint32_t rows = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    rows = std::clamp<std::uint32_t>(rows, 1, l.height);
    const std::uint32_t per_plane = count / planes;
    const std::uint64_t tile = tiled ? static_cast<std::uint64_t>(TIFFTileSize64(tif)) : 0;
    for (std::uint32_t s = 0; s < count; ++s) {
        // The last strip of a plane holds only the rows left.
        const std::uint32_t first_row = (s % per_plane) * rows;
        const std::uint64_t need =
            tiled ? tile
                  : TIFFVStripSize64(tif, std::min(rows, l.height - std::min(first_row, l.height)));
        const std::uint64_t offset = TIFFGetStrileOffset(tif, s);
        const std::uint64_t held =
            offset >= file ? 0
                           : std::min<std::uint64_t>(TIFFGetStrileByteCount(tif, s), file - offset);
        if (held < need) {
            return std::string("the TIFF data is damaged: its ") + (tiled ? "tiles" : "strips") +
                   " hold fewer bytes than its picture of " + std::to_string(l.width) + " x " +
                   std::to_string(l.height) + " pixels needs";
        }
    }
    return std::nullopt;
}

// How the samples of a layout read here become the picture's. The first sample beyond a pixel's
// colours is its alpha (premultiplied when the file says so); any further ones are left out.
struct Plan {
    // Grey (also when white is zero), RGB, palette or CMYK.
    std::uint16_t model = PHOTOMETRIC_MINISBLACK;
    unsigned colours = 1;
    bool alpha = false, invert = false, floats = false;
    ColorType type = ColorType::Grey8;
    // The colour type that 8-bit (or 16-bit) samples of this model take.
    static ColorType of(std::uint16_t model, bool alpha, bool deep) {
        if (model == PHOTOMETRIC_MINISBLACK) {
            return deep ? (alpha ? ColorType::GreyAlpha16 : ColorType::Grey16)
                        : (alpha ? ColorType::GreyAlpha8 : ColorType::Grey8);
        }
        return deep ? (alpha ? ColorType::Rgba16 : ColorType::Rgb16)
                    : (alpha ? ColorType::Rgba8 : ColorType::Rgb8);
    }
};

// Grey (black or white as zero) and RGB of 1 to 32 bits or 32-bit floats, palettes of up to
// 8 bits and CMYK of 8 or 16 bits, each with or without alpha (but palettes), contiguous or
// planar, in strips or tiles. Samples of up to 8 bits are read as 8-bit, of 16 and 32 as 16-bit,
// floats as floats (grey too, in RGB, the only floating-point types there are).
std::optional<Plan> plan_for(const Layout& l) {
    Plan p;
    p.floats = l.format == SAMPLEFORMAT_IEEEFP;
    if (p.floats ? l.bps != 32
                 : (l.format != SAMPLEFORMAT_UINT && l.format != SAMPLEFORMAT_VOID) ||
                       (l.bps != 1 && l.bps != 2 && l.bps != 4 && l.bps != 8 && l.bps != 16 &&
                        l.bps != 32)) {
        return std::nullopt;
    }
    switch (l.photometric) {
        case PHOTOMETRIC_MINISWHITE:
            p.invert = true;
            [[fallthrough]];
        case PHOTOMETRIC_MINISBLACK:
            p.model = PHOTOMETRIC_MINISBLACK;
            break;
        case PHOTOMETRIC_RGB:
            p.model = PHOTOMETRIC_RGB, p.colours = 3;
            break;
        case PHOTOMETRIC_PALETTE:
            if (p.floats || l.bps > 8 || l.spp != 1) return std::nullopt;
            p.model = PHOTOMETRIC_PALETTE;
            break;
        case PHOTOMETRIC_SEPARATED:
            if (l.inkset != INKSET_CMYK || p.floats || (l.bps != 8 && l.bps != 16))
                return std::nullopt;
            p.model = PHOTOMETRIC_SEPARATED, p.colours = 4;
            break;
        default:
            return std::nullopt;
    }
    if (l.spp < p.colours) return std::nullopt;
    p.alpha = l.spp > p.colours;
    if (p.floats) {
        p.type = p.alpha ? ColorType::Rgba32F : ColorType::Rgb32F;
    } else {
        p.type = Plan::of(p.model == PHOTOMETRIC_MINISBLACK ? p.model : PHOTOMETRIC_RGB, p.alpha,
                          l.bps >= 16);
    }
    return p;
}

// Samples `first`, `first + step`, ... of a row of samples of `bits` each (packed from the highest
// bit down when fewer than 8; 16 and 32 bits in the machine's order, as libtiff leaves them).
void unpack(const std::uint8_t* row, std::size_t first, std::size_t step, std::uint32_t n,
            unsigned bits, std::uint32_t* out) {
    switch (bits) {
        case 8:
            for (std::uint32_t i = 0; i < n; ++i) out[i] = row[first + i * step];
            return;
        case 16:
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint16_t v;
                std::memcpy(&v, row + 2 * (first + i * step), 2);
                out[i] = v;
            }
            return;
        case 32:
            for (std::uint32_t i = 0; i < n; ++i)
                std::memcpy(&out[i], row + 4 * (first + i * step), 4);
            return;
        default:
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::size_t bit = (first + i * step) * bits;
                out[i] = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            }
    }
}

// Turns rows of the file's samples (one row for each plane when they are stored apart) into rows
// of the picture.
class RowConverter {
public:
    RowConverter(const Layout& l, const Plan& p, std::uint32_t width)
        : l(l), p(p), used(p.colours + (p.alpha ? 1 : 0)), values(std::size_t{used} * width) {
        if (l.bps <= 8) {
            const unsigned most = (1u << l.bps) - 1;
            for (unsigned v = 0; v <= most; ++v)
                level[v] = static_cast<std::uint8_t>(v * 255 / most);
        }
    }
    // Palette entries of 16 bits, as the file gives them; some writers store 8-bit values:
    // libtiff takes a palette without any entry above 255 as such.
    void set_palette(const std::uint16_t* red, const std::uint16_t* green,
                     const std::uint16_t* blue) {
        const unsigned count = 1u << l.bps;
        bool wide = false;
        for (unsigned i = 0; i < count; ++i)
            wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint16_t c[3] = {red[i], green[i], blue[i]};
            for (int k = 0; k < 3; ++k)
                colour[i][k] = static_cast<std::uint8_t>(wide ? c[k] >> 8 : c[k]);
        }
    }

    void operator()(const std::uint8_t* const* rows, std::uint32_t n, std::uint8_t* out) {
        const bool planar = l.planar == PLANARCONFIG_SEPARATE;
        for (unsigned s = 0; s < used; ++s) {
            unpack(rows[planar ? s : 0], planar ? 0 : s, planar ? 1 : l.spp, n, l.bps,
                   values.data() + std::size_t{s} * n);
        }
        if (p.floats) return floats(n, reinterpret_cast<float*>(out));
        if (bytes_per_sample(p.type) == 1) return integers<std::uint8_t>(n, out);
        integers<std::uint16_t>(n, out);
    }

private:
    const std::uint32_t* sample(unsigned s, std::uint32_t n) const {
        return values.data() + std::size_t{s} * n;
    }

    // A sample at the picture's depth: 8 bits from up to 8, 16 from 16 or 32 (rounded).
    std::uint32_t scaled(std::uint32_t v) const {
        if (l.bps <= 8) return level[v];
        if (l.bps == 16) return v;
        return static_cast<std::uint32_t>((std::uint64_t{v} + 32768) / 65537);
    }

    template <class T>
    void integers(std::uint32_t n, std::uint8_t* bytes) const {
        constexpr std::uint32_t most = sizeof(T) == 1 ? 255 : 65535;
        const std::size_t ch = channels(p.type);
        T px[4];
        for (std::uint32_t i = 0; i < n; ++i, bytes += ch * sizeof(T)) {
            std::uint32_t c[4] = {};
            std::size_t k = 0;
            if (p.model == PHOTOMETRIC_PALETTE) {
                const std::uint8_t* e = colour[sample(0, n)[i]];
                c[0] = e[0], c[1] = e[1], c[2] = e[2], k = 3;
            } else if (p.model == PHOTOMETRIC_SEPARATED) {
                // Each ink takes its share of what the black leaves.
                const std::uint32_t black = most - scaled(sample(3, n)[i]);
                for (; k < 3; ++k)
                    c[k] = ((most - scaled(sample(k, n)[i])) * black + most / 2) / most;
            } else {
                for (; k < p.colours; ++k) c[k] = scaled(sample(k, n)[i]);
                if (p.invert) c[0] = most - c[0];
            }
            if (p.alpha) {
                const std::uint32_t a = scaled(sample(p.colours, n)[i]);
                if (l.associated_alpha) {
                    for (std::size_t j = 0; j < k; ++j)
                        c[j] = a == 0 ? 0 : std::min(most, (c[j] * most + a / 2) / a);
                }
                c[k++] = a;
            }
            for (std::size_t j = 0; j < k; ++j) px[j] = static_cast<T>(c[j]);
            std::memcpy(bytes, px, ch * sizeof(T));
        }
    }

    void floats(std::uint32_t n, float* out) const {
        for (std::uint32_t i = 0; i < n; ++i) {
            float c[4];
            for (unsigned k = 0; k < used; ++k) std::memcpy(&c[k], &sample(k, n)[i], 4);
            const float a = p.alpha ? c[p.colours] : 1.0f;
            if (p.invert) c[0] = 1.0f - c[0];
            if (p.colours == 1) c[2] = c[1] = c[0];
            if (p.alpha) {
                if (l.associated_alpha) {
                    for (int k = 0; k < 3; ++k) c[k] = a > 0 ? c[k] / a : 0.0f;
                }
            }
            std::memcpy(out, c, 12);
            out += 3;
            if (p.alpha) *out++ = a;
        }
    }

    const Layout& l;
    const Plan& p;
    unsigned used;
    std::vector<std::uint32_t> values;
    std::uint8_t level[256] = {};
    std::uint8_t colour[256][3] = {};
};

Decoded damaged(const TiffInput& io) {
    return std::unexpected(io.error.empty() ? "the TIFF data is damaged" : io.error);
}

// Reads the samples of any layout that `plan_for` takes: tiles one at a time (one for each plane
// that is used), planar strips likewise, and contiguous strips a scanline at a time, so that
// however many rows a strip has, only one of them is held beside the picture.
Decoded read_samples(TIFF* tif, const Layout& l, const Plan& p, TiffInput& io) {
    RowConverter convert(l, p, l.width);
    if (p.model == PHOTOMETRIC_PALETTE) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
            return std::unexpected(std::string("the TIFF palette is missing"));
        }
        convert.set_palette(red, green, blue);
    }
    const bool tiled = TIFFIsTiled(tif);
    const bool planar = l.planar == PLANARCONFIG_SEPARATE && l.spp > 1;
    const unsigned planes = planar ? p.colours + (p.alpha ? 1 : 0) : 1;
    const bool scanlines = !tiled && !planar;
    std::uint32_t bw = l.width, bh = 1;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &bw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &bh);
    } else if (!scanlines) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bh);
        bh = std::clamp<std::uint32_t>(bh, 1, l.height);
    }
    const tmsize_t row = tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif);
    const tmsize_t size = tiled ? TIFFTileSize(tif) : scanlines ? row : TIFFStripSize(tif);
    if (bw == 0 || bh == 0 || size <= 0 || row <= 0 ||
        static_cast<std::uint64_t>(size) < std::uint64_t{bh} * static_cast<std::uint64_t>(row) ||
        static_cast<std::uint64_t>(row) * 8 < std::uint64_t{bw} * (planar ? 1 : l.spp) * l.bps) {
        return damaged(io);
    }
    if (auto why = exceeds_limits_with(l, p.type, planes * static_cast<std::uint64_t>(size))) {
        return std::unexpected(std::move(*why));
    }
    auto picture = allocate(l.width, l.height, p.type);
    if (!picture) return picture;
    const std::size_t pixel = picture->pixel_bytes();
    std::vector<std::uint8_t> blocks(planes * static_cast<std::size_t>(size));
    const std::uint8_t* rows[5];
    if (scanlines) {
        rows[0] = blocks.data();
        for (std::uint32_t y = 0; y < l.height; ++y) {
            if (TIFFReadScanline(tif, blocks.data(), y, 0) < 0) return damaged(io);
            convert(rows, l.width, picture->row(y));
        }
        return picture;
    }
    for (std::uint32_t y = 0; y < l.height; y += bh) {
        const std::uint32_t height = std::min(bh, l.height - y);
        for (std::uint32_t x = 0; x < l.width; x += bw) {
            for (unsigned s = 0; s < planes; ++s) {
                std::uint8_t* block = blocks.data() + s * static_cast<std::size_t>(size);
                const auto plane = static_cast<tsample_t>(s);
                if (tiled) {
                    if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, plane), block,
                                            size) < 0)
                        return damaged(io);
                } else {
                    const tmsize_t need = static_cast<tmsize_t>(height) * row;
                    if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, plane), block, need) <
                        need)
                        return damaged(io);
                }
            }
            const std::uint32_t n = std::min(bw, l.width - x);
            for (std::uint32_t r = 0; r < height; ++r) {
                for (unsigned s = 0; s < planes; ++s)
                    rows[s] = blocks.data() + s * static_cast<std::size_t>(size) +
                              r * static_cast<std::size_t>(row);
                convert(rows, n, picture->row(y + r) + x * pixel);
            }
        }
    }
    return picture;
}

std::string photometric_name(std::uint16_t p) {
    switch (p) {
        case PHOTOMETRIC_MINISWHITE:
            return "grey (white is zero)";
        case PHOTOMETRIC_MINISBLACK:
            return "grey";
        case PHOTOMETRIC_RGB:
            return "RGB";
        case PHOTOMETRIC_PALETTE:
            return "palette";
        case PHOTOMETRIC_MASK:
            return "transparency mask";
        case PHOTOMETRIC_SEPARATED:
            return "CMYK";
        case PHOTOMETRIC_YCBCR:
            return "YCbCr";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB:
            return "L*a*b*";
        case PHOTOMETRIC_LOGL:
            return "LogL";
        case PHOTOMETRIC_LOGLUV:
            return "LogLuv";
        default:
            return "colour model " + std::to_string(p);
    }
}

// libtiff's refusal of a layout ("Sorry, can not handle ...") in our words.
std::string refusal(const Layout& l, const std::string& library) {
    if (library.rfind("Sorry, requested compression", 0) == 0) {
        return "TIFF pictures compressed with scheme " + std::to_string(l.compression) +
               " are not supported";
    }
    if (library.rfind("Sorry, can not handle", 0) != 0) return library;
    return "TIFF pictures in " + photometric_name(l.photometric) + " of " + std::to_string(l.spp) +
           (l.spp == 1 ? " sample" : " samples") + " of " + std::to_string(l.bps) +
           " bits a pixel are not supported";
}

// Contiguous strips whose samples are the picture's as they are: each strip is decoded straight
// into its place, so that however large a strip, nothing but the picture holds its pixels.
Decoded read_direct(TIFF* tif, const Layout& l, ColorType type, TiffInput& io) {
    if (auto why = exceeds_limits_with(l, type, 0)) return std::unexpected(std::move(*why));
    auto picture = allocate(l.width, l.height, type);
    if (!picture) return picture;
    std::uint32_t rows_per_strip = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, l.height);
    const tmsize_t size = TIFFStripSize(tif);
    if (size <= 0 ||
        static_cast<std::uint64_t>(size) < std::uint64_t{rows_per_strip} * picture->row_bytes()) {
        return damaged(io);
    }
    for (std::uint32_t y = 0, s = 0; y < l.height; y += rows_per_strip, ++s) {
        const std::uint32_t rows = std::min(rows_per_strip, l.height - y);
        const tmsize_t need = static_cast<tmsize_t>(std::size_t{rows} * picture->row_bytes());
        if (TIFFReadEncodedStrip(tif, s, picture->row(y), need) < need) return damaged(io);
    }
    return picture;
}

// Premultiplied ("associated") alpha back to straight alpha.
void unpremultiply(Picture& p) {
    if (!has_alpha(p.color)) return;
    const std::size_t ch = channels(p.color);
    const std::size_t n = std::size_t{p.width} * p.height;
    if (bytes_per_sample(p.color) == 1) {
        std::uint8_t* s = p.samples.data();
        for (std::size_t i = 0; i < n; ++i, s += ch) {
            const unsigned a = s[ch - 1];
            for (std::size_t c = 0; c + 1 < ch; ++c) {
                s[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (s[c] * 255u + a / 2) / a));
            }
        }
        return;
    }
    if (bytes_per_sample(p.color) == 2) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t v[4];
            std::memcpy(v, p.samples.data() + i * ch * 2, ch * 2);
            const std::uint32_t a = v[ch - 1];
            for (std::size_t c = 0; c + 1 < ch; ++c) {
                v[c] = a == 0 ? 0 : static_cast<std::uint16_t>(std::min<std::uint32_t>(65535, (v[c] * 65535u + a / 2) / a));
            }
            std::memcpy(p.samples.data() + i * ch * 2, v, ch * 2);
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        float v[4];
        std::memcpy(v, p.samples.data() + i * ch * 4, ch * 4);
        const float a = v[ch - 1];
        for (std::size_t c = 0; c + 1 < ch; ++c) v[c] = a > 0 ? v[c] / a : 0.0f;
        std::memcpy(p.samples.data() + i * ch * 4, v, ch * 4);
    }
}

// An opaque RGBA picture as RGB in the same memory, without a second picture beside it.
void drop_alpha_in_place(Picture& p) {
    const std::size_t n = std::size_t{p.width} * p.height;
    std::uint8_t* s = p.samples.data();
    for (std::size_t i = 0; i < n; ++i) {
        s[3 * i] = s[4 * i], s[3 * i + 1] = s[4 * i + 1], s[3 * i + 2] = s[4 * i + 2];
    }
    p.samples.resize(3 * n);
    p.color = ColorType::Rgb8;
}

// The layouts left (YCbCr, which JPEG-compressed files and their subsampling mostly are,
// L*a*b*, LogL and LogLuv, palettes with extra samples) through libtiff's RGBA reader, in the
// file's own row order so that the orientation is applied once, by the caller. The reader
// premultiplies whatever alpha it finds, which is taken back here.
Decoded read_rgba(TIFF* tif, const Layout& l, TiffInput& io) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return std::unexpected(refusal(l, message));
    // The RGBA reader decodes a strip or a tile at a time into a buffer of its own, one for each
    // of up to four planes when they are stored apart; it counts toward the limit.
    const tmsize_t block = TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::uint64_t planes = l.planar == PLANARCONFIG_SEPARATE ? 4 : 1;
    if (block <= 0) return damaged(io);
    if (auto why = exceeds_limits_with(l, ColorType::Rgba8, planes * static_cast<std::uint64_t>(block))) {
        return std::unexpected(std::move(*why));
    }
    auto picture = allocate(l.width, l.height, ColorType::Rgba8);
    if (!picture) return picture;
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 0, message)) return std::unexpected(refusal(l, message));
    image.req_orientation = l.orientation;
    const bool alpha = image.alpha != 0;
    static_assert(sizeof(std::uint32_t) == 4);
    // Each pixel is one 32-bit word with red in its lowest byte.
    const int ok = TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(picture->samples.data()),
                                    l.width, l.height);
    TIFFRGBAImageEnd(&image);
    if (!ok) return damaged(io);
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < picture->samples.size(); i += 4) {
            std::reverse(picture->samples.begin() + i, picture->samples.begin() + i + 4);
        }
    }
    if (alpha) {
        unpremultiply(*picture);
    } else {
        drop_alpha_in_place(*picture);
    }
    return picture;
}

}  // namespace

Decoded decode_tiff(Source& in, int& orientation) {
    TiffInput io{&in, {}};
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                          TIFFOpenOptionsFree);
    if (!options) return std::unexpected("out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &io);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &io);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(MAX_DECODED_BYTES));
    TiffHandle tif(TIFFClientOpenExt("picture", "rm", &io, read_proc, write_proc, seek_proc,
                                     close_proc, size_proc, map_proc, unmap_proc, options.get()));
    if (!tif) return damaged(io);

    Layout l;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &l.height)) {
        return std::unexpected("the TIFF file has no picture size");
    }
    // The sides now, with the fewest bytes a pixel can take; the bytes once the layout is known.
    if (auto why = exceeds_limits(l.width, l.height, ColorType::Grey8)) return std::unexpected(*why);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &l.orientation);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &l.inkset);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &l.photometric)) {
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    std::uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &l.extras, &extra_types);
    l.associated_alpha =
        l.extras > 0 && extra_types != nullptr && extra_types[0] == EXTRASAMPLE_ASSOCALPHA;
    orientation = l.orientation >= 1 && l.orientation <= 8 ? l.orientation : 1;
    l.orientation = static_cast<std::uint16_t>(orientation);

    if (auto why = short_of_its_picture(tif.get(), l, in.size()))
        return std::unexpected(std::move(*why));
    l.inner_bytes = jpeg_inner_bytes(tif.get(), l, in);

    const auto plan = plan_for(l);
    if (!plan) return read_rgba(tif.get(), l, io);
    const bool as_stored = !plan->invert && plan->model != PHOTOMETRIC_PALETTE &&
                           plan->model != PHOTOMETRIC_SEPARATED && l.spp == channels(plan->type) &&
                           l.bps == 8 * bytes_per_sample(plan->type) &&
                           (l.planar == PLANARCONFIG_CONTIG || l.spp == 1) &&
                           !TIFFIsTiled(tif.get());
    if (!as_stored) return read_samples(tif.get(), l, *plan, io);
    auto picture = read_direct(tif.get(), l, plan->type, io);
    if (picture && l.associated_alpha) unpremultiply(*picture);
    return picture;
}

// --- writing ----------------------------------------------------------------------------------

namespace {

// Collects the header, the directory and its out-of-line values in the machine's byte order;
// the byte-order mark says which.
class TiffHeader {
public:
    void u16(std::uint16_t v) { put(&v, 2); }
    void u32(std::uint32_t v) { put(&v, 4); }
    void put(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::vector<std::uint8_t> bytes;
};

constexpr std::uint16_t SHORT = 3, LONG = 4, RATIONAL = 5;

}  // namespace

OpResult<void> encode_tiff(const Picture& picture, ByteSink& out) {
    const ColorType layout = png_layout(picture);
    const std::uint32_t spp = static_cast<std::uint32_t>(channels(layout));
    const std::uint32_t bits = is_deep(layout) ? 16 : 8;
    const std::uint64_t row_bytes = std::uint64_t{picture.width} * spp * bits / 8;
    const std::uint32_t rows_per_strip =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, 8192 / std::max<std::uint64_t>(row_bytes, 1)));
    const std::uint32_t strips = (picture.height + rows_per_strip - 1) / rows_per_strip;
    const bool alpha = has_alpha(layout);
    const std::uint16_t entries = alpha ? 14 : 13;

    // Offsets: header (8), directory, then the values that do not fit in an entry, then pixels.
    const std::uint32_t dir = 8;
    const std::uint32_t bits_at = dir + 2 + 12u * entries + 4;
    const std::uint64_t offsets_at = bits_at + 2 * spp;
    const std::uint64_t counts_at = offsets_at + 4ull * strips;
    const std::uint64_t xres_at = counts_at + 4ull * strips;
    const std::uint64_t data_at = xres_at + 16;
    if (data_at + row_bytes * picture.height > 0xFFFFFFFFull || picture.width == 0 || picture.height == 0) {
        return std::unexpected(OpError::Write{"the picture is too large for a TIFF file"});
    }

    TiffHeader h;
    h.put(std::endian::native == std::endian::little ? "II" : "MM", 2);
    h.u16(42);
    h.u32(dir);
    h.u16(entries);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        h.u16(tag), h.u16(type), h.u32(count);
        if (type == SHORT && count == 1) {
            h.u16(static_cast<std::uint16_t>(value)), h.u16(0);
        } else {
            h.u32(value);
        }
    };
    const auto strip_bytes = [&](std::uint32_t s) {
        const std::uint32_t rows = std::min(rows_per_strip, picture.height - s * rows_per_strip);
        return static_cast<std::uint32_t>(row_bytes * rows);
    };
    entry(256, LONG, 1, picture.width);
    entry(257, LONG, 1, picture.height);
    entry(258, SHORT, spp, bits_at);
    entry(259, SHORT, 1, 1);  // no compression
    entry(262, SHORT, 1, 2);  // RGB
    entry(273, LONG, strips, strips == 1 ? static_cast<std::uint32_t>(data_at) : static_cast<std::uint32_t>(offsets_at));
    entry(277, SHORT, 1, spp);
    entry(278, LONG, 1, rows_per_strip);
    entry(279, LONG, strips, strips == 1 ? strip_bytes(0) : static_cast<std::uint32_t>(counts_at));
    entry(282, RATIONAL, 1, static_cast<std::uint32_t>(xres_at));
    entry(283, RATIONAL, 1, static_cast<std::uint32_t>(xres_at + 8));
    entry(284, SHORT, 1, 1);  // samples interleaved
    entry(296, SHORT, 1, 2);  // resolution in inches
    if (alpha) entry(338, SHORT, 1, 2);  // unassociated alpha
    h.u32(0);  // no further directory
    for (std::uint32_t i = 0; i < spp; ++i) h.u16(static_cast<std::uint16_t>(bits));
    std::uint64_t at = data_at;
    for (std::uint32_t s = 0; s < strips; ++s) {
        h.u32(static_cast<std::uint32_t>(at));
        at += strip_bytes(s);
    }
    for (std::uint32_t s = 0; s < strips; ++s) h.u32(strip_bytes(s));
    h.u32(72), h.u32(1), h.u32(72), h.u32(1);
    if (auto written = out.write(h.bytes); !written) return written;

    Picture row;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        std::span<const std::uint8_t> bytes{picture.row(y), picture.row_bytes()};
        if (picture.color != layout) {
            Picture one{picture.width, 1, picture.color, {bytes.begin(), bytes.end()}};
            row = convert(one, layout);
            bytes = row.samples;
        }
        if (auto written = out.write(bytes); !written) return written;
    }
    return {};
}

}  // namespace tamrik::codec
