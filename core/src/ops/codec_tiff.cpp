// TIFF: reading through libtiff (the first page), writing with a small streaming writer of our
// own, since libtiff must seek back over what it wrote and the output is a forward-only stream.

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec.hpp"

namespace tamrik::codec {

namespace {

// --- reading ----------------------------------------------------------------------------------

// libtiff's first error, its text and the part of the library that gave it; never shown as it is,
// but read for what it says of the file.
struct TiffInput {
    Source* in;
    std::string error, module;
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

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* io = static_cast<TiffInput*>(user);
    if (io->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        // Some of libtiff's warnings about tags come this way too.
        if (std::strncmp(text, "Warning", 7) == 0) return 1;
        io->error = text;
        io->module = module != nullptr ? module : "";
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
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t extras = 0;  // samples a pixel beyond its colours, as the file declares them
    // What the first of them is: associated (premultiplied) or unassociated alpha, or
    // unspecified, as libtiff also declares the samples beyond the colours that a file leaves out.
    std::uint16_t first_extra = EXTRASAMPLE_UNSPECIFIED;
    bool associated_alpha = false;
    // Separated pictures: how many of the samples are inks (NumberOfInks, or the samples before
    // the extra ones), their names as the file gives them, and whether they are cyan, magenta,
    // yellow and black (InkSet 1, or InkSet 2 with those four names).
    std::uint16_t inks = 0;
    std::vector<std::string> ink_names;
    bool cmyk_inks = true;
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

// At most how many bytes one byte of a strip or tile decodes to, where the compression bounds
// it: an uncompressed one holds its pixels as they are, deflate codes at most 258 bytes in two
// bits, LZW at most 4096 in a code of 12 bits, PackBits 128 in two bytes. None for the
// compressions without such a bound (the fax codes, JPEG and the others).
std::optional<std::uint64_t> most_decoded_per_byte(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        case COMPRESSION_LZW:
            return (4096 * 8 + 11) / 12;
        case COMPRESSION_PACKBITS:
            return 64;
        default:
            return std::nullopt;
    }
}

// The bytes that each strip or tile has in the file must hold what it declares, uncompressed or
// decoded at the most its compression can: libtiff fails a strip that decodes short, but only
// when it reaches that strip, with the picture in memory. The file is refused before its picture
// is allocated when one falls short, so that a few bytes that declare a large picture fail at the
// cost of what they hold. Strips and tiles are at most one a row or a tile of the picture and a
// plane, so this costs little beside the decode.
std::optional<std::string> short_of_its_picture(TIFF* tif, const Layout& l, std::uint64_t file) {
    const auto most = most_decoded_per_byte(l.compression);
    if (!most) return std::nullopt;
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
        if (held * *most < need) {
            const std::string blocks = tiled ? "tiles" : "strips";
            const std::string size = std::to_string(l.width) + " x " + std::to_string(l.height);
            if (*most == 1) {
                return "the TIFF data is damaged: its " + blocks +
                       " hold fewer bytes than its picture of " + size + " pixels needs";
            }
            return "the TIFF data is damaged: its " + blocks +
                   " hold too few compressed bytes for its picture of " + size + " pixels";
        }
    }
    return std::nullopt;
}

// How the samples of a layout read here become the picture's. The first sample beyond a pixel's
// colours is its alpha (premultiplied when the file says so) when the file declares it alpha; an
// unspecified one is alpha beside RGB and CMYK, as every other reader takes it, and left out
// beside grey and a palette, as libtiff's RGBA reader draws those; further ones are left out.
struct Plan {
    // Grey (also when white is zero), RGB, palette or CMYK.
    std::uint16_t model = PHOTOMETRIC_MINISBLACK;
    unsigned colours = 1;
    bool alpha = false, invert = false, floats = false;
    // The sample of the file that is the alpha: the first one the file declares extra, else the
    // one after the colours (or the inks).
    unsigned alpha_at = 1;
    // Signed integers, drawn from their least (black, no ink) to their most, as ImageMagick
    // draws 16-bit ones: the sign bit flipped makes them unsigned in that order.
    bool is_signed = false;
    ColorType type = ColorType::Grey8;
    // The colour type that 8-bit (or 16-bit) samples of this model take.
    // The file's sample that slot `s` of a converted pixel takes: the colours, then the alpha.
    unsigned sample_of(unsigned s) const { return s < colours ? s : alpha_at; }
    static ColorType of(std::uint16_t model, bool alpha, bool deep) {
        if (model == PHOTOMETRIC_MINISBLACK) {
            return deep ? (alpha ? ColorType::GreyAlpha16 : ColorType::Grey16)
                        : (alpha ? ColorType::GreyAlpha8 : ColorType::Grey8);
        }
        return deep ? (alpha ? ColorType::Rgba16 : ColorType::Rgb16)
                    : (alpha ? ColorType::Rgba8 : ColorType::Rgb8);
    }
};

// Grey (black or white as zero), RGB and CMYK of integers of 1 to 32 bits, signed or not, or
// floats of 16, 24, 32 or 64 bits (but CMYK), palettes of up to 8 bits, each with or without
// alpha, contiguous or planar, in strips or tiles. Integers of up to 8 bits are read as 8-bit
// samples, deeper ones as 16-bit, floats of every width as 32-bit floats (grey too, in RGB, the
// only floating-point types there are).
std::optional<Plan> plan_for(const Layout& l) {
    Plan p;
    p.floats = l.format == SAMPLEFORMAT_IEEEFP;
    p.is_signed = l.format == SAMPLEFORMAT_INT;
    const bool integers = l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_VOID ||
                          p.is_signed;
    if (p.floats ? l.bps != 16 && l.bps != 24 && l.bps != 32 && l.bps != 64
                 : !integers || l.bps < 1 || l.bps > 32) {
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
            // An index has no sign.
            if (p.floats || p.is_signed || l.bps > 8) return std::nullopt;
            p.model = PHOTOMETRIC_PALETTE;
            break;
        case PHOTOMETRIC_SEPARATED:
            if (!l.cmyk_inks || p.floats) return std::nullopt;
            p.model = PHOTOMETRIC_SEPARATED, p.colours = 4;
            break;
        default:
            return std::nullopt;
    }
    if (l.spp < p.colours) return std::nullopt;
    const bool declared_alpha =
        l.first_extra == EXTRASAMPLE_ASSOCALPHA || l.first_extra == EXTRASAMPLE_UNASSALPHA;
    // Every ink the file declares is an ink, drawn or not: a fifth one is never alpha.
    const unsigned colours = p.model == PHOTOMETRIC_SEPARATED
                                 ? std::max<unsigned>(p.colours, l.inks)
                                 : p.colours;
    p.alpha_at = l.extras > 0 ? std::max<unsigned>(colours, l.spp - std::min(l.extras, l.spp))
                              : colours;
    p.alpha = l.spp > p.alpha_at && (declared_alpha || p.colours > 1);
    if (p.floats) {
        p.type = p.alpha ? ColorType::Rgba32F : ColorType::Rgb32F;
    } else {
        p.type = Plan::of(p.model == PHOTOMETRIC_MINISBLACK ? p.model : PHOTOMETRIC_RGB, p.alpha,
                          l.bps > 8);
    }
    return p;
}

// A float of 16 bits (IEEE half) or 24 (a sign, 7 bits of exponent and 16 of fraction, as
// Adobe's writers make it) as a 32-bit float.
float small_float(std::uint32_t v, unsigned exponent_bits, unsigned fraction_bits) {
    const int bias = (1 << (exponent_bits - 1)) - 1;
    const std::uint32_t top = (1u << exponent_bits) - 1;
    const std::uint32_t exponent = (v >> fraction_bits) & top;
    const std::uint32_t fraction = v & ((1u << fraction_bits) - 1);
    const bool negative = (v >> (exponent_bits + fraction_bits)) & 1;
    float f;
    if (exponent == top) {
        f = fraction != 0 ? std::numeric_limits<float>::quiet_NaN()
                          : std::numeric_limits<float>::infinity();
    } else if (exponent == 0) {
        f = std::ldexp(static_cast<float>(fraction), 1 - bias - static_cast<int>(fraction_bits));
    } else {
        f = std::ldexp(static_cast<float>(fraction | 1u << fraction_bits),
                       static_cast<int>(exponent) - bias - static_cast<int>(fraction_bits));
    }
    return negative ? -f : f;
}

// Samples `first`, `first + step`, ... of a row of samples of `bits` each: those of whole bytes
// (16, 24, 32 and 64 bits) in the machine's order, as libtiff leaves them, the others packed from
// the highest bit down; floats of every width become the bits of a 32-bit float.
void unpack(const std::uint8_t* row, std::size_t first, std::size_t step, std::uint32_t n,
            unsigned bits, bool floats, std::uint32_t* out) {
    const auto at = [&](std::uint32_t i) { return row + (first + i * step) * (bits / 8); };
    const auto as_bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    switch (bits) {
        case 8:
            for (std::uint32_t i = 0; i < n; ++i) out[i] = row[first + i * step];
            return;
        case 16:
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint16_t v;
                std::memcpy(&v, at(i), 2);
                out[i] = floats ? as_bits(small_float(v, 5, 10)) : v;
            }
            return;
        case 24:
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint8_t b[3];
                std::memcpy(b, at(i), 3);
                if constexpr (std::endian::native == std::endian::big) std::swap(b[0], b[2]);
                const std::uint32_t v = b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16;
                out[i] = floats ? as_bits(small_float(v, 7, 16)) : v;
            }
            return;
        case 32:
            for (std::uint32_t i = 0; i < n; ++i) std::memcpy(&out[i], at(i), 4);
            return;
        case 64:
            for (std::uint32_t i = 0; i < n; ++i) {
                double d;
                std::memcpy(&d, at(i), 8);
                out[i] = as_bits(static_cast<float>(d));
            }
            return;
        case 1:
        case 2:
        case 4:
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::size_t bit = (first + i * step) * bits;
                out[i] = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            }
            return;
        default:
            // Other widths cross bytes: the bytes that hold the sample, highest first.
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::size_t bit = (first + i * step) * bits;
                const std::size_t last = (bit + bits - 1) / 8;
                std::uint64_t v = 0;
                for (std::size_t b = bit / 8; b <= last; ++b) v = v << 8 | row[b];
                out[i] = static_cast<std::uint32_t>((v >> (7 - (bit + bits - 1) % 8)) &
                                                    ((std::uint64_t{1} << bits) - 1));
            }
    }
}

// Turns rows of the file's samples (one row for each plane when they are stored apart) into rows
// of the picture.
class RowConverter {
public:
    RowConverter(const Layout& l, const Plan& p, std::uint32_t width)
        : l(l), p(p), used(p.colours + (p.alpha ? 1 : 0)), values(std::size_t{used} * width) {
        if (p.is_signed) sign = 1u << (l.bps - 1);
        if (l.bps <= 8) {
            const unsigned most = (1u << l.bps) - 1;
            for (unsigned v = 0; v <= most; ++v)
                level[v] = static_cast<std::uint8_t>((v * 255 + most / 2) / most);
        }
        grey_bytes = p.model == PHOTOMETRIC_MINISBLACK && !p.alpha && !p.floats &&
                     8 % l.bps == 0 && (l.spp == 1 || l.planar == PLANARCONFIG_SEPARATE);
        if (grey_bytes) {
            const unsigned per = 8 / l.bps, mask = (1u << l.bps) - 1;
            for (unsigned b = 0; b < 256; ++b) {
                for (unsigned j = 0; j < per; ++j) {
                    const std::uint8_t g = level[((b >> (8 - l.bps * (j + 1))) & mask) ^ sign];
                    grey[b][j] = p.invert ? static_cast<std::uint8_t>(255 - g) : g;
                }
            }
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
        if (grey_bytes) {
            switch (l.bps) {
                case 1:
                    return grey_row<8>(rows[0], n, out);
                case 2:
                    return grey_row<4>(rows[0], n, out);
                case 4:
                    return grey_row<2>(rows[0], n, out);
                default:
                    return grey_row<1>(rows[0], n, out);
            }
        }
        const bool planar = l.planar == PLANARCONFIG_SEPARATE;
        for (unsigned s = 0; s < used; ++s) {
            unpack(rows[planar ? s : 0], planar ? 0 : p.sample_of(s), planar ? 1 : l.spp, n,
                   l.bps, p.floats, values.data() + std::size_t{s} * n);
        }
        if (sign != 0) {
            for (std::uint32_t& v : values) v ^= sign;
        }
        if (p.floats) return floats(n, reinterpret_cast<float*>(out));
        if (bytes_per_sample(p.type) == 1) return integers<std::uint8_t>(n, out);
        integers<std::uint16_t>(n, out);
    }

private:
    // Grey of whole bytes, a scanned page's above all: each byte of the row is its `per` pixels
    // from one table, without a pass over single samples.
    template <unsigned per>
    void grey_row(const std::uint8_t* row, std::uint32_t n, std::uint8_t* out) const {
        const std::uint32_t whole = n / per;
        for (std::uint32_t j = 0; j < whole; ++j) std::memcpy(out + j * per, grey[row[j]], per);
        for (std::uint32_t i = whole * per; i < n; ++i) out[i] = grey[row[i / per]][i % per];
    }

    const std::uint32_t* sample(unsigned s, std::uint32_t n) const {
        return values.data() + std::size_t{s} * n;
    }

    // A sample at the picture's depth: 8 bits from up to 8, 16 from more (rounded).
    std::uint32_t scaled(std::uint32_t v) const {
        if (l.bps <= 8) return level[v];
        if (l.bps == 16) return v;
        const std::uint64_t most = (std::uint64_t{1} << l.bps) - 1;
        return static_cast<std::uint32_t>((std::uint64_t{v} * 65535 + most / 2) / most);
    }

    template <class T>
    void integers(std::uint32_t n, std::uint8_t* bytes) const {
        constexpr std::uint32_t most = sizeof(T) == 1 ? 255 : 65535;
        const std::size_t ch = channels(p.type);
        for (std::uint32_t i = 0; i < n; ++i, bytes += ch * sizeof(T)) {
            std::uint32_t c[4] = {};
            std::size_t k = 0;
            if (p.model == PHOTOMETRIC_PALETTE) {
                const std::uint8_t* e = colour[sample(0, n)[i]];
                c[0] = e[0], c[1] = e[1], c[2] = e[2], k = 3;
            } else if (p.model == PHOTOMETRIC_SEPARATED) {
                // Each ink takes its share of what the black leaves, at the file's depth and
                // rounded once. Premultiplied inks are inks times the alpha, so they are taken as
                // shares of the alpha: their colour is what they cover, however little.
                const double full =
                    l.associated_alpha && p.alpha ? sample(4, n)[i] : std::ldexp(1.0, l.bps) - 1;
                const auto left = [&](unsigned s) {
                    return full - std::min<double>(sample(s, n)[i], full);
                };
                const double black = left(3), scale = full == 0 ? 0 : most / (full * full);
                for (; k < 3; ++k) c[k] = static_cast<std::uint32_t>(left(k) * black * scale + 0.5);
            } else {
                for (; k < p.colours; ++k) c[k] = scaled(sample(k, n)[i]);
                if (p.invert) c[0] = most - c[0];
            }
            if (p.alpha) {
                const std::uint32_t a = scaled(sample(p.colours, n)[i]);
                if (l.associated_alpha && p.model != PHOTOMETRIC_SEPARATED) {
                    for (std::size_t j = 0; j < k; ++j)
                        c[j] = a == 0 ? 0 : std::min(most, (c[j] * most + a / 2) / a);
                }
                c[k++] = a;
            }
            // A sample at a time, each a copy of a known size that the compiler makes a store.
            for (std::size_t j = 0; j < k; ++j) {
                const auto v = static_cast<T>(c[j]);
                std::memcpy(bytes + j * sizeof(T), &v, sizeof(T));
            }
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
    std::uint32_t sign = 0;  // the sign bit of signed samples
    std::vector<std::uint32_t> values;
    std::uint8_t level[256] = {};
    std::uint8_t colour[256][3] = {};
    bool grey_bytes = false;
    std::uint8_t grey[256][8] = {};
};

std::string compression_name(std::uint16_t c) {
    switch (c) {
        case COMPRESSION_NONE: return "no compression";
        case COMPRESSION_CCITTRLE: return "CCITT RLE";
        case COMPRESSION_CCITTFAX3: return "CCITT Group 3";
        case COMPRESSION_CCITTFAX4: return "CCITT Group 4";
        case COMPRESSION_LZW: return "LZW";
        case COMPRESSION_OJPEG: return "old-style JPEG";
        case COMPRESSION_JPEG: return "JPEG";
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return "deflate";
        case COMPRESSION_CCITTRLEW: return "CCITT RLEW";
        case COMPRESSION_PACKBITS: return "PackBits";
        case COMPRESSION_NEXT: return "NeXT";
        case COMPRESSION_THUNDERSCAN: return "ThunderScan";
        case COMPRESSION_PIXARFILM: return "Pixar film";
        case COMPRESSION_PIXARLOG: return "PixarLog";
        case COMPRESSION_JBIG: return "JBIG";
        case COMPRESSION_SGILOG: return "SGI LogLuv";
        case COMPRESSION_SGILOG24: return "SGI LogLuv 24";
        case COMPRESSION_JP2000: return "JPEG 2000";
        case COMPRESSION_LERC: return "LERC";
        case COMPRESSION_LZMA: return "LZMA";
        case COMPRESSION_ZSTD: return "ZSTD";
        case COMPRESSION_WEBP: return "WebP";
        case COMPRESSION_JXL: return "JPEG XL";
        default: return "scheme " + std::to_string(c);
    }
}

std::string unsupported_compression(const Layout& l) {
    return "TIFF pictures compressed with " + compression_name(l.compression) + " are not supported";
}

std::string sample_format_name(std::uint16_t f);
std::string unsupported_layout(const Layout& l);

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// What libtiff's first error says of the file, in our words: a buffer beyond the memory limit,
// a predictor or a layout that the file's compression cannot decode (each named by what the file
// holds), or else data that does not decode.
std::string in_our_words(const TiffInput& io, const Layout& l) {
    const std::string& e = io.error;
    unsigned long long bytes = 0;
    if (std::sscanf(e.c_str(), "Memory allocation of %llu bytes is beyond", &bytes) == 1) {
        return "the TIFF decoder would need " + std::to_string(bytes) +
               " bytes for a buffer of its own, more than the limit of 1 GiB";
    }
    if (io.module == "PredictorSetup") {
        const std::string bits = std::to_string(l.bps) + " bits a sample";
        if (l.predictor == PREDICTOR_HORIZONTAL) {
            return "TIFF pictures of " + bits + " with horizontal differencing are not supported";
        }
        if (l.predictor == PREDICTOR_FLOATINGPOINT) {
            return "TIFF pictures of " + sample_format_name(l.format) + " of " + bits +
                   " with the floating-point predictor are not supported";
        }
        return "TIFF pictures with predictor " + std::to_string(l.predictor) + " are not supported";
    }
    const bool setup = io.module.size() >= 11 &&
                       io.module.compare(io.module.size() - 11, 11, "SetupDecode") == 0;
    if (setup || io.module == "NeXTPreDecode" || contains(e, "support") ||
        contains(e, "not implemented") || contains(e, "requires")) {
        std::string layout = unsupported_layout(l);
        const std::string tail = " are not supported";
        layout.insert(layout.size() - tail.size(), " compressed with " + compression_name(l.compression));
        return layout;
    }
    if (l.compression == COMPRESSION_NONE) return "the TIFF data is damaged";
    return "the TIFF data is damaged: its " + compression_name(l.compression) +
           " data does not decode";
}

Decoded damaged(const TiffInput& io, const Layout& l) {
    return std::unexpected(in_our_words(io, l));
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
    // libtiff's JBIG codec decodes whole strips only.
    const bool scanlines = !tiled && !planar && l.compression != COMPRESSION_JBIG;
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
        return damaged(io, l);
    }
    if (auto why = exceeds_limits_with(l, p.type, planes * static_cast<std::uint64_t>(size))) {
        return std::unexpected(std::move(*why));
    }
    auto picture = allocate(l.width, l.height, p.type);
    if (!picture) return picture;
    const std::size_t pixel = picture->pixel_bytes();
    // Untouched until decoded into, as the picture: a strip of the whole picture that fails
    // early costs what it decoded.
    Samples blocks(planes * static_cast<std::size_t>(size));
    const std::uint8_t* rows[5];
    RowsAhead ahead(*picture);
    if (scanlines) {
        rows[0] = blocks.data();
        for (std::uint32_t y = 0; y < l.height; ++y) {
            ahead.reach(y + 1);
            if (TIFFReadScanline(tif, blocks.data(), y, 0) < 0) return damaged(io, l);
            convert(rows, l.width, picture->row(y));
        }
        return picture;
    }
    for (std::uint32_t y = 0; y < l.height; y += bh) {
        const std::uint32_t height = std::min(bh, l.height - y);
        ahead.reach(y + height);
        for (std::uint32_t x = 0; x < l.width; x += bw) {
            for (unsigned s = 0; s < planes; ++s) {
                std::uint8_t* block = blocks.data() + s * static_cast<std::size_t>(size);
                const auto plane = static_cast<tsample_t>(p.sample_of(s));
                if (tiled) {
                    if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, plane), block,
                                            size) < 0)
                        return damaged(io, l);
                } else {
                    const tmsize_t need = static_cast<tmsize_t>(height) * row;
                    if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, plane), block, need) <
                        need)
                        return damaged(io, l);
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

std::string sample_format_name(std::uint16_t f) {
    switch (f) {
        case SAMPLEFORMAT_UINT:
        case SAMPLEFORMAT_VOID:
            return "unsigned integers";
        case SAMPLEFORMAT_INT:
            return "signed integers";
        case SAMPLEFORMAT_IEEEFP:
            return "floating point";
        case SAMPLEFORMAT_COMPLEXINT:
            return "complex integers";
        case SAMPLEFORMAT_COMPLEXIEEEFP:
            return "complex floating point";
        default:
            return "sample format " + std::to_string(f);
    }
}

// The inks of a separated picture. libtiff keeps NumberOfInks equal to the names it holds, each
// of them ended by a NUL within the value.
void read_inks(TIFF* tif, Layout& l) {
    std::uint16_t inks = 0;
    l.inks = TIFFGetField(tif, TIFFTAG_NUMBEROFINKS, &inks)
                 ? inks
                 : static_cast<std::uint16_t>(l.spp - std::min(l.extras, l.spp));
    const char* names = nullptr;
    if (TIFFGetField(tif, TIFFTAG_INKNAMES, &names) && names != nullptr) {
        for (std::uint16_t i = 0; i < l.inks; ++i) {
            l.ink_names.emplace_back(names);
            names += l.ink_names.back().size() + 1;
        }
    }
    const auto named = [](const std::string& name, const char* ink) {
        return name.size() == std::strlen(ink) &&
               std::equal(name.begin(), name.end(), ink, [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    static const char* const CMYK_NAMES[] = {"cyan", "magenta", "yellow", "black"};
    l.cmyk_inks = l.inkset == INKSET_CMYK;
    if (l.inkset == INKSET_MULTIINK && l.ink_names.size() == 4) {
        l.cmyk_inks = std::equal(l.ink_names.begin(), l.ink_names.end(), CMYK_NAMES, named);
    }
}

// Inks other than cyan, magenta, yellow and black, by their names where the file gives them.
std::string unsupported_inks(const Layout& l) {
    std::string names;
    for (std::size_t i = 0; i < l.ink_names.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == l.ink_names.size() ? " and " : ", ") +
                 (l.ink_names[i].empty() ? std::string("(unnamed)") : l.ink_names[i]);
    }
    const std::string inks =
        names.empty() ? std::to_string(l.inks) + (l.inks == 1 ? " ink" : " inks") + " without names"
                      : "the inks " + names;
    return "TIFF pictures separated into " + inks +
           " are not supported: only cyan, magenta, yellow and black are read";
}

std::string unsupported_layout(const Layout& l) {
    return "TIFF pictures in " + photometric_name(l.photometric) + " of " + std::to_string(l.spp) +
           (l.spp == 1 ? " sample" : " samples") + " of " + std::to_string(l.bps) +
           " bits a sample (" + sample_format_name(l.format) + ") are not supported";
}

// libtiff's refusal of a layout ("Sorry, can not handle ...") in our words.
std::string refusal(const Layout& l, const TiffInput& io, const std::string& library) {
    if (library.rfind("Sorry, requested compression", 0) == 0) return unsupported_compression(l);
    if (library.rfind("Sorry, can not handle", 0) == 0) return unsupported_layout(l);
    return in_our_words(io.error.empty() ? TiffInput{io.in, library, {}} : io, l);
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
        return damaged(io, l);
    }
    RowsAhead ahead(*picture);
    for (std::uint32_t y = 0, s = 0; y < l.height; y += rows_per_strip, ++s) {
        const std::uint32_t rows = std::min(rows_per_strip, l.height - y);
        ahead.reach(y + rows);
        const tmsize_t need = static_cast<tmsize_t>(std::size_t{rows} * picture->row_bytes());
        if (TIFFReadEncodedStrip(tif, s, picture->row(y), need) < need) return damaged(io, l);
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
    if (!TIFFRGBAImageOK(tif, message)) return std::unexpected(refusal(l, io, message));
    // The RGBA reader decodes a strip or a tile at a time into a buffer of its own, one for each
    // of up to four planes when they are stored apart; it counts toward the limit.
    const tmsize_t block = TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::uint64_t planes = l.planar == PLANARCONFIG_SEPARATE ? 4 : 1;
    if (block <= 0) return damaged(io, l);
    if (auto why = exceeds_limits_with(l, ColorType::Rgba8, planes * static_cast<std::uint64_t>(block))) {
        return std::unexpected(std::move(*why));
    }
    auto picture = allocate(l.width, l.height, ColorType::Rgba8);
    if (!picture) return picture;
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 0, message)) return std::unexpected(refusal(l, io, message));
    image.req_orientation = l.orientation;
    const bool alpha = image.alpha != 0;
    static_assert(sizeof(std::uint32_t) == 4);
    // Each pixel is one 32-bit word with red in its lowest byte.
    const int ok = TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(picture->samples.data()),
                                    l.width, l.height);
    TIFFRGBAImageEnd(&image);
    if (!ok) return damaged(io, l);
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
    if (!tif) return std::unexpected(std::string("the TIFF data is damaged"));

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
    if (!TIFFIsCODECConfigured(l.compression)) return std::unexpected(unsupported_compression(l));
    // Only the compressions that know a predictor have the tag.
    if (!TIFFGetField(tif.get(), TIFFTAG_PREDICTOR, &l.predictor)) l.predictor = PREDICTOR_NONE;
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &l.photometric)) {
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    std::uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &l.extras, &extra_types);
    if (l.extras > 0 && extra_types != nullptr) l.first_extra = extra_types[0];
    l.associated_alpha = l.extras > 0 && l.first_extra == EXTRASAMPLE_ASSOCALPHA;
    if (l.photometric == PHOTOMETRIC_SEPARATED) read_inks(tif.get(), l);
    orientation = l.orientation >= 1 && l.orientation <= 8 ? l.orientation : 1;
    l.orientation = static_cast<std::uint16_t>(orientation);

    if (auto why = short_of_its_picture(tif.get(), l, in.size()))
        return std::unexpected(std::move(*why));
    l.inner_bytes = jpeg_inner_bytes(tif.get(), l, in);

    if (l.photometric == PHOTOMETRIC_SEPARATED && !l.cmyk_inks)
        return std::unexpected(unsupported_inks(l));
    const auto plan = plan_for(l);
    // libtiff's RGBA reader takes every integer for an unsigned one, but for LogL and LogLuv,
    // whose signed samples it decodes itself into colours.
    const bool logluv = l.photometric == PHOTOMETRIC_LOGL || l.photometric == PHOTOMETRIC_LOGLUV;
    if (!plan && !logluv && l.format != SAMPLEFORMAT_UINT && l.format != SAMPLEFORMAT_VOID)
        return std::unexpected(unsupported_layout(l));
    if (!plan) return read_rgba(tif.get(), l, io);
    const bool as_stored = !plan->invert && !plan->is_signed && plan->model != PHOTOMETRIC_PALETTE &&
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
