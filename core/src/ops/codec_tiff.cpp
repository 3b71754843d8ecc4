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
    bool associated_alpha = false;
    // What a decoder inside libtiff holds beside the picture and the strip or tile buffers.
    std::uint64_t inner_bytes = 0;
};

// The colour type that the file's samples can be copied into as they are, if any.
std::optional<ColorType> direct_type(const Layout& l) {
    if (l.planar != PLANARCONFIG_CONTIG && l.spp > 1) return std::nullopt;
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK && (l.spp == 1 || l.spp == 2);
    const bool rgb = l.photometric == PHOTOMETRIC_RGB && (l.spp == 3 || l.spp == 4);
    if (l.format == SAMPLEFORMAT_UINT && l.bps == 8) {
        if (grey) return l.spp == 1 ? ColorType::Grey8 : ColorType::GreyAlpha8;
        if (rgb) return l.spp == 3 ? ColorType::Rgb8 : ColorType::Rgba8;
    }
    if (l.format == SAMPLEFORMAT_UINT && l.bps == 16) {
        if (grey) return l.spp == 1 ? ColorType::Grey16 : ColorType::GreyAlpha16;
        if (rgb) return l.spp == 3 ? ColorType::Rgb16 : ColorType::Rgba16;
    }
    if (l.format == SAMPLEFORMAT_IEEEFP && l.bps == 32 && rgb) {
        return l.spp == 3 ? ColorType::Rgb32F : ColorType::Rgba32F;
    }
    return std::nullopt;
}

// Copies a decoded block (a strip or a tile) of `block_w` x `rows` pixels into the picture at
// (x0, y0), clipped to the picture.
void place(Picture& p, const std::uint8_t* block, std::uint32_t block_w, std::uint32_t rows,
           std::uint32_t x0, std::uint32_t y0) {
    const std::size_t px = p.pixel_bytes();
    const std::uint32_t w = std::min(block_w, p.width - x0);
    for (std::uint32_t r = 0; r < rows && y0 + r < p.height; ++r) {
        std::memcpy(p.row(y0 + r) + x0 * px, block + r * block_w * px, w * px);
    }
}

// The picture's own limits first, then the picture with the buffer the library decodes into.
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

// Reads every strip or tile into a buffer of its own and hands each row of it to
// `convert`(packed samples, the picture's pixels, pixel count).
template <class Convert>
Decoded read_converted(TIFF* tif, const Layout& l, ColorType type, TiffInput& io, Convert convert) {
    auto failed = [&]() -> Decoded {
        return std::unexpected(io.error.empty() ? "the TIFF data is damaged" : io.error);
    };
    const bool tiled = TIFFIsTiled(tif);
    std::uint32_t bw = l.width, bh = l.height;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &bw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &bh);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bh);
        bh = std::clamp<std::uint32_t>(bh, 1, l.height);
    }
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const tmsize_t row = tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif);
    if (bw == 0 || bh == 0 || size <= 0 || row <= 0 ||
        static_cast<std::uint64_t>(size) < std::uint64_t{bh} * static_cast<std::uint64_t>(row) ||
        static_cast<std::uint64_t>(row) * 8 < std::uint64_t{bw} * l.spp * l.bps) {
        return failed();
    }
    if (auto why = exceeds_limits_with(l, type, static_cast<std::uint64_t>(size))) {
        return std::unexpected(std::move(*why));
    }
    auto picture = allocate(l.width, l.height, type);
    if (!picture) return picture;
    const std::size_t pixel = picture->pixel_bytes();
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    for (std::uint32_t y = 0, strip = 0; y < l.height; y += bh, ++strip) {
        const std::uint32_t rows = std::min(bh, l.height - y);
        for (std::uint32_t x = 0; x < l.width; x += bw) {
            if (tiled) {
                if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), block.data(), size) <
                    0) {
                    return failed();
                }
            } else {
                const tmsize_t need = static_cast<tmsize_t>(rows) * row;
                if (TIFFReadEncodedStrip(tif, strip, block.data(), need) < need) return failed();
            }
            const std::uint32_t n = std::min(bw, l.width - x);
            for (std::uint32_t r = 0; r < rows; ++r) {
                convert(block.data() + r * static_cast<std::size_t>(row),
                        picture->row(y + r) + x * pixel, n);
            }
        }
    }
    return picture;
}

// Sample i of a row of packed samples of `bits` (1, 2, 4 or 8) each, the first in the highest bits.
unsigned packed(const std::uint8_t* row, std::size_t i, unsigned bits) {
    const std::size_t bit = i * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Layouts that libtiff's RGBA reader would widen to 8-bit RGBA, or cannot read, decoded here in
// the colour type they have, as the other readers do: grey of 1, 2, 4 or 8 bits (black or white
// as zero) as 8-bit grey, a palette of up to 8 bits as 8-bit RGB, 16-bit CMYK as 16-bit RGB.
std::optional<Decoded> read_own_type(TIFF* tif, const Layout& l, TiffInput& io) {
    if (l.format != SAMPLEFORMAT_UINT) return std::nullopt;
    const bool small = l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8;
    const unsigned bits = l.bps;
    if (l.spp == 1 && small &&
        (l.photometric == PHOTOMETRIC_MINISWHITE || l.photometric == PHOTOMETRIC_MINISBLACK)) {
        // A sample's value v of at most m stands for v / m of white, as libtiff maps it.
        std::uint8_t level[256];
        const unsigned most = (1u << bits) - 1;
        for (unsigned v = 0; v <= most; ++v) {
            const unsigned grey = v * 255 / most;
            level[v] = static_cast<std::uint8_t>(
                l.photometric == PHOTOMETRIC_MINISWHITE ? 255 - grey : grey);
        }
        return read_converted(tif, l, ColorType::Grey8, io,
                              [&](const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
                                  for (std::uint32_t i = 0; i < n; ++i)
                                      out[i] = level[packed(in, i, bits)];
                              });
    }
    if (l.spp == 1 && small && l.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
            return std::unexpected(std::string("the TIFF palette is missing"));
        }
        // Entries are 16-bit, but some writers store 8-bit values: libtiff takes a palette
        // without any entry above 255 as such.
        const unsigned count = 1u << bits;
        bool wide = false;
        for (unsigned i = 0; i < count; ++i)
            wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        std::uint8_t colour[256][3];
        for (unsigned i = 0; i < count; ++i) {
            const std::uint16_t c[3] = {red[i], green[i], blue[i]};
            for (int k = 0; k < 3; ++k)
                colour[i][k] = static_cast<std::uint8_t>(wide ? c[k] >> 8 : c[k]);
        }
        return read_converted(tif, l, ColorType::Rgb8, io,
                              [&](const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
                                  for (std::uint32_t i = 0; i < n; ++i, out += 3)
                                      std::memcpy(out, colour[packed(in, i, bits)], 3);
                              });
    }
    if (l.spp == 4 && l.bps == 16 && l.photometric == PHOTOMETRIC_SEPARATED &&
        l.inkset == INKSET_CMYK && l.planar == PLANARCONFIG_CONTIG) {
        // Each ink takes its share of what the black leaves, as for 8-bit CMYK.
        return read_converted(tif, l, ColorType::Rgb16, io,
                              [](const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
                                  for (std::uint32_t i = 0; i < n; ++i, in += 8, out += 6) {
                                      std::uint16_t ink[4], rgb[3];
                                      std::memcpy(ink, in, 8);
                                      const std::uint32_t k = 65535u - ink[3];
                                      for (int c = 0; c < 3; ++c)
                                          rgb[c] = static_cast<std::uint16_t>(
                                              ((65535u - ink[c]) * k + 32767) / 65535);
                                      std::memcpy(out, rgb, 6);
                                  }
                              });
    }
    return std::nullopt;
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

Decoded read_direct(TIFF* tif, const Layout& l, ColorType type, TiffInput& io) {
    auto failed = [&]() -> Decoded {
        return std::unexpected(io.error.empty() ? "the TIFF data is damaged" : io.error);
    };
    if (TIFFIsTiled(tif)) {
        // A tile is decoded whole into a buffer of its own, which counts toward the limit.
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t size = TIFFTileSize(tif);
        const std::size_t pixel = channels(type) * bytes_per_sample(type);
        if (tw == 0 || th == 0 || size <= 0 ||
            static_cast<std::uint64_t>(size) < std::uint64_t{tw} * th * pixel) {
            return failed();
        }
        if (auto why = exceeds_limits_with(l, type, static_cast<std::uint64_t>(size))) {
            return std::unexpected(std::move(*why));
        }
        auto picture = allocate(l.width, l.height, type);
        if (!picture) return picture;
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(size));
        for (std::uint32_t y = 0; y < l.height; y += th) {
            for (std::uint32_t x = 0; x < l.width; x += tw) {
                if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), tile.data(), size) < 0) {
                    return failed();
                }
                place(*picture, tile.data(), tw, th, x, y);
            }
        }
        return picture;
    }
    // A strip's rows are the picture's rows, so each strip is decoded straight into its place:
    // however large a strip, nothing but the picture holds its pixels.
    if (auto why = exceeds_limits_with(l, type, 0)) return std::unexpected(std::move(*why));
    auto picture = allocate(l.width, l.height, type);
    if (!picture) return picture;
    std::uint32_t rows_per_strip = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, l.height);
    const tmsize_t size = TIFFStripSize(tif);
    if (size <= 0 ||
        static_cast<std::uint64_t>(size) < std::uint64_t{rows_per_strip} * picture->row_bytes()) {
        return failed();
    }
    for (std::uint32_t y = 0, s = 0; y < l.height; y += rows_per_strip, ++s) {
        const std::uint32_t rows = std::min(rows_per_strip, l.height - y);
        const tmsize_t need = static_cast<tmsize_t>(std::size_t{rows} * picture->row_bytes());
        if (TIFFReadEncodedStrip(tif, s, picture->row(y), need) < need) return failed();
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

// Any other layout (palettes, bilevel, CMYK, YCbCr, ...) through libtiff's RGBA reader, in the
// file's own row order so that the orientation is applied once, by the caller.
Decoded read_rgba(TIFF* tif, const Layout& l, TiffInput& io, bool with_alpha) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return std::unexpected(refusal(l, message));
    // The RGBA reader decodes a strip or a tile at a time into a buffer of its own, one for each
    // of up to four planes when they are stored apart; it counts toward the limit.
    const tmsize_t block = TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::uint64_t planes = l.planar == PLANARCONFIG_SEPARATE ? 4 : 1;
    if (block <= 0) return std::unexpected(io.error.empty() ? "the TIFF data is damaged" : io.error);
    if (auto why = exceeds_limits_with(l, ColorType::Rgba8, planes * static_cast<std::uint64_t>(block))) {
        return std::unexpected(std::move(*why));
    }
    auto picture = allocate(l.width, l.height, ColorType::Rgba8);
    if (!picture) return picture;
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 0, message)) return std::unexpected(refusal(l, message));
    image.req_orientation = l.orientation;
    static_assert(sizeof(std::uint32_t) == 4);
    // Each pixel is one 32-bit word with red in its lowest byte.
    const int ok = TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(picture->samples.data()),
                                    l.width, l.height);
    TIFFRGBAImageEnd(&image);
    if (!ok) return std::unexpected(io.error.empty() ? "the TIFF data is damaged" : io.error);
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < picture->samples.size(); i += 4) {
            std::reverse(picture->samples.begin() + i, picture->samples.begin() + i + 4);
        }
    }
    if (!with_alpha) drop_alpha_in_place(*picture);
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
    if (!tif) return std::unexpected(io.error.empty() ? "the TIFF data is damaged" : io.error);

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
    std::uint16_t extra_count = 0;
    std::uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
    l.associated_alpha = extra_count > 0 && extra_types != nullptr &&
                         extra_types[0] == EXTRASAMPLE_ASSOCALPHA;
    orientation = l.orientation >= 1 && l.orientation <= 8 ? l.orientation : 1;
    l.orientation = static_cast<std::uint16_t>(orientation);

    l.inner_bytes = jpeg_inner_bytes(tif.get(), l, in);

    if (const auto type = direct_type(l)) {
        auto picture = read_direct(tif.get(), l, *type, io);
        if (picture && l.associated_alpha) unpremultiply(*picture);
        return picture;
    }
    if (extra_count == 0) {
        if (auto picture = read_own_type(tif.get(), l, io)) return std::move(*picture);
    }
    return read_rgba(tif.get(), l, io, extra_count > 0);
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
