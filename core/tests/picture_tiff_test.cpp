// TIFF layouts read sample by sample: every layout the reader takes, in strips and tiles,
// contiguous and planar, written here with libtiff's own writer and read back, compared with
// what the file's samples say and, where Python's imaging library is at hand, with its reading.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "deflate_fixtures.hpp"
#include "picture_fixtures.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t WIDTH = 37,
                        HEIGHT = 29;  // partial tiles of 16 x 16, partial strips of 5 rows

// A layout to write: the colour model, bits and samples a pixel, the kind of the sample after
// the colours (none, unassociated or associated alpha), how they are stored, and the colour type
// the reader is to make of it.
struct Sheet {
    const char* name;
    std::uint16_t photometric, bits, samples;
    std::uint16_t alpha = 0;  // 0: none, else EXTRASAMPLE_UNASSALPHA or EXTRASAMPLE_ASSOCALPHA
    bool planar = false, tiled = false;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    ColorType type = ColorType::Grey8;
};

unsigned colours_of(const Sheet& s) {
    switch (s.photometric) {
        case PHOTOMETRIC_RGB:
            return 3;
        case PHOTOMETRIC_SEPARATED:
            return 4;
        default:
            return 1;
    }
}

// Each sample's value as a fraction of its largest, every one different from its neighbours;
// alpha never below a quarter.
double unit(std::uint32_t x, std::uint32_t y, unsigned s, bool alpha) {
    if (alpha) return 0.25 + 0.75 * ((x + 2 * y) % 7) / 6.0;
    return ((x * 37 + y * 91 + s * 53) % 251) / 250.0;
}

double most_of(const Sheet& s) { return std::ldexp(1.0, s.bits) - 1; }

// The stored value of sample `s` of a pixel, as an integer of the sheet's bits or a float:
// premultiplied colours are the colour times the alpha. Floats of 16 and 24 bits hold
// multiples of 1/1024, which both hold exactly.
double stored(const Sheet& sheet, std::uint32_t x, std::uint32_t y, unsigned s) {
    const unsigned colours = colours_of(sheet);
    const bool is_alpha = sheet.alpha != 0 && s == colours;
    double v = unit(x, y, s, is_alpha);
    if (sheet.photometric == PHOTOMETRIC_PALETTE && !is_alpha)
        return (x + 3 * y) % (1u << sheet.bits);
    if (sheet.alpha == EXTRASAMPLE_ASSOCALPHA && !is_alpha) v *= unit(x, y, colours, true);
    if (sheet.format == SAMPLEFORMAT_IEEEFP) {
        if (sheet.bits < 32) return std::round(v * 1024) / 1024;
        return sheet.bits == 32 ? static_cast<float>(v) : v;
    }
    return std::round(v * most_of(sheet));
}

// The bits that a file of the sheet's format holds for a stored value: the float's own
// encoding (a 24-bit float is a 32-bit one with 7 bits of exponent and the first 16 of its
// fraction), or the integer.
std::uint64_t bits_of(const Sheet& sheet, double v) {
    if (sheet.format != SAMPLEFORMAT_IEEEFP) return static_cast<std::uint64_t>(v);
    switch (sheet.bits) {
        case 16:
            return std::bit_cast<std::uint16_t>(static_cast<_Float16>(v));
        case 24: {
            const auto f = std::bit_cast<std::uint32_t>(static_cast<float>(v));
            const std::uint32_t exponent = (f >> 23) & 0xFF;
            return (f >> 31) << 23 | (exponent == 0 ? 0 : exponent - 127 + 63) << 16 |
                   (f >> 7 & 0xFFFF);
        }
        case 32:
            return std::bit_cast<std::uint32_t>(static_cast<float>(v));
        default:
            return std::bit_cast<std::uint64_t>(v);
    }
}

// Sample `i` of a row of samples of `bits`: whole bytes in the machine's order (libtiff turns
// them into the file's), other widths packed from the highest bit down.
void pack(std::uint8_t* row, std::size_t i, unsigned bits, std::uint64_t value) {
    if (bits % 8 == 0) {
        static_assert(std::endian::native == std::endian::little);
        std::memcpy(row + i * (bits / 8), &value, bits / 8);
        return;
    }
    for (unsigned b = 0; b < bits; ++b) {
        const std::size_t bit = i * bits + b;
        if ((value >> (bits - 1 - b)) & 1) row[bit / 8] |= 0x80 >> (bit % 8);
    }
}

std::array<std::uint16_t, 3> palette_entry(unsigned i) {
    return {static_cast<std::uint16_t>(((i * 40) % 256) * 257),
            static_cast<std::uint16_t>((255 - i * 20 % 256) * 257),
            static_cast<std::uint16_t>(((i * 7 + 100) % 256) * 257)};
}

// The picture the sheet's samples stand for, as RGBA fractions.
std::array<double, 4> expected(const Sheet& sheet, std::uint32_t x, std::uint32_t y) {
    const unsigned colours = colours_of(sheet);
    const double most = sheet.format == SAMPLEFORMAT_IEEEFP ? 1.0 : most_of(sheet);
    const auto sample = [&](unsigned s) { return stored(sheet, x, y, s) / most; };
    std::array<double, 4> rgba{0, 0, 0, 1};
    if (sheet.photometric == PHOTOMETRIC_PALETTE) {
        const auto e = palette_entry(static_cast<unsigned>(stored(sheet, x, y, 0)));
        for (int k = 0; k < 3; ++k) rgba[k] = e[k] / 65535.0;
    } else if (sheet.photometric == PHOTOMETRIC_SEPARATED) {
        // The inks the sheet was made of: premultiplied ones were stored times the alpha.
        const auto ink = [&](unsigned s) {
            return sheet.alpha == EXTRASAMPLE_ASSOCALPHA ? std::min(1.0, sample(s) / sample(4))
                                                         : sample(s);
        };
        for (int k = 0; k < 3; ++k) rgba[k] = (1 - ink(k)) * (1 - ink(3));
    } else if (colours == 3) {
        for (int k = 0; k < 3; ++k) rgba[k] = sample(k);
    } else {
        const double g = sheet.photometric == PHOTOMETRIC_MINISWHITE ? 1 - sample(0) : sample(0);
        rgba[0] = rgba[1] = rgba[2] = g;
    }
    if (sheet.alpha != 0) {
        rgba[3] = sample(colours);
        if (sheet.alpha == EXTRASAMPLE_ASSOCALPHA && sheet.photometric != PHOTOMETRIC_SEPARATED) {
            for (int k = 0; k < 3; ++k) rgba[k] = std::min(1.0, rgba[k] / rgba[3]);
        }
    }
    return rgba;
}

// Writes the sheet with libtiff: strips of 5 rows or tiles of 16 x 16, one for each plane when
// the samples are planar, the edge tiles padded.
void write_sheet(const fs::path& path, const Sheet& sheet) {
    TIFF* tif = TIFFOpen(path.string().c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, WIDTH);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, HEIGHT);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, sheet.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, sheet.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sheet.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, sheet.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, sheet.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 sheet.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (sheet.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (sheet.alpha != 0) {
        const std::uint16_t kind = sheet.alpha;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<std::uint16_t> red, green, blue;
    if (sheet.photometric == PHOTOMETRIC_PALETTE) {
        for (unsigned i = 0; i < (1u << sheet.bits); ++i) {
            const auto e = palette_entry(i);
            red.push_back(e[0]), green.push_back(e[1]), blue.push_back(e[2]);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    const std::uint32_t bw = sheet.tiled ? 16 : WIDTH, bh = sheet.tiled ? 16 : 5;
    if (sheet.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, bw);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, bh);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bh);
    }
    const unsigned planes = sheet.planar ? sheet.samples : 1;
    const unsigned per_pixel = sheet.planar ? 1 : sheet.samples;
    const std::size_t row = (std::size_t{bw} * per_pixel * sheet.bits + 7) / 8;
    for (unsigned plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y0 = 0; y0 < HEIGHT; y0 += bh) {
            for (std::uint32_t x0 = 0; x0 < WIDTH; x0 += bw) {
                const std::uint32_t rows = sheet.tiled ? bh : std::min(bh, HEIGHT - y0);
                Bytes block(row * rows, 0);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    for (std::uint32_t c = 0; c < bw; ++c) {
                        const std::uint32_t x = std::min(x0 + c, WIDTH - 1),
                                            y = std::min(y0 + r, HEIGHT - 1);
                        for (unsigned k = 0; k < per_pixel; ++k) {
                            const unsigned s = sheet.planar ? plane : k;
                            pack(block.data() + r * row, std::size_t{c} * per_pixel + k, sheet.bits,
                                 bits_of(sheet, stored(sheet, x, y, s)));
                        }
                    }
                }
                const tmsize_t n = static_cast<tmsize_t>(block.size());
                const auto p = static_cast<tsample_t>(plane);
                const tmsize_t wrote =
                    sheet.tiled
                        ? TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, p),
                                               block.data(), n)
                        : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, p), block.data(), n);
                ASSERT_EQ(wrote, n);
            }
        }
    }
    TIFFClose(tif);
}

// Sample `k` of a pixel of the picture as RGBA fractions (grey in all three colours).
std::array<double, 4> rgba_of(const Picture& p, std::uint32_t x, std::uint32_t y) {
    const std::size_t ch = channels(p.color);
    const std::size_t i = (std::size_t{y} * p.width + x) * ch;
    std::array<double, 4> out{0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) out[k] = get_sample(p, i + (ch >= 3 ? k : 0));
    if (has_alpha(p.color)) out[3] = get_sample(p, i + ch - 1);
    return out;
}

// Half a level of the picture's depth, and a little more for rounding.
double tolerance_of(ColorType c) {
    switch (bytes_per_sample(c)) {
        case 1:
            return 0.51 / 255;
        case 2:
            return 0.51 / 65535;
        default:
            return 1e-6;
    }
}

constexpr auto UNASSOC = EXTRASAMPLE_UNASSALPHA, ASSOC = EXTRASAMPLE_ASSOCALPHA;
constexpr auto GREY = PHOTOMETRIC_MINISBLACK, WHITE = PHOTOMETRIC_MINISWHITE, RGB = PHOTOMETRIC_RGB,
               PALETTE = PHOTOMETRIC_PALETTE, CMYK = PHOTOMETRIC_SEPARATED;
constexpr auto ZIP = COMPRESSION_ADOBE_DEFLATE, LZW = COMPRESSION_LZW;
constexpr auto FLOAT = SAMPLEFORMAT_IEEEFP, UINT = SAMPLEFORMAT_UINT;
using C = ColorType;

// Every layout the reader takes, in strips and tiles, contiguous and planar.
const Sheet SHEETS[] = {
    {"grey1", GREY, 1, 1},
    {"grey2-tiles", GREY, 2, 1, 0, false, true},
    {"grey4", GREY, 4, 1, 0, false, false, LZW},
    {"grey8-tiles", GREY, 8, 1, 0, false, true, ZIP},
    {"grey16", GREY, 16, 1, 0, false, false, ZIP, UINT, C::Grey16},
    {"grey16-tiles", GREY, 16, 1, 0, false, true, ZIP, UINT, C::Grey16},
    {"grey32", GREY, 32, 1, 0, false, false, COMPRESSION_NONE, UINT, C::Grey16},
    {"grey32-float-tiles", GREY, 32, 1, 0, false, true, ZIP, FLOAT, C::Rgb32F},
    {"white1", WHITE, 1, 1},
    {"white8", WHITE, 8, 1, 0, false, false, LZW},
    {"white16", WHITE, 16, 1, 0, false, false, COMPRESSION_NONE, UINT, C::Grey16},
    {"white16-tiles", WHITE, 16, 1, 0, false, true, ZIP, UINT, C::Grey16},
    {"grey-alpha1", GREY, 1, 2, UNASSOC, false, false, COMPRESSION_NONE, UINT, C::GreyAlpha8},
    {"grey-alpha2-tiles", GREY, 2, 2, UNASSOC, false, true, COMPRESSION_NONE, UINT, C::GreyAlpha8},
    {"grey-alpha4-planes", GREY, 4, 2, UNASSOC, true, false, COMPRESSION_NONE, UINT, C::GreyAlpha8},
    {"grey-alpha8", GREY, 8, 2, UNASSOC, false, false, LZW, UINT, C::GreyAlpha8},
    {"grey-alpha8-planes-premultiplied", GREY, 8, 2, ASSOC, true, false, ZIP, UINT, C::GreyAlpha8},
    {"grey-alpha16-tiles", GREY, 16, 2, UNASSOC, false, true, ZIP, UINT, C::GreyAlpha16},
    {"white-alpha8-tiles", WHITE, 8, 2, UNASSOC, false, true, ZIP, UINT, C::GreyAlpha8},
    {"white-alpha16-planar-tiles", WHITE, 16, 2, UNASSOC, true, true, COMPRESSION_NONE, UINT,
     C::GreyAlpha16},
    {"rgb8", RGB, 8, 3, 0, false, false, LZW, UINT, C::Rgb8},
    {"rgb8-tiles", RGB, 8, 3, 0, false, true, COMPRESSION_NONE, UINT, C::Rgb8},
    {"rgb8-planes", RGB, 8, 3, 0, true, false, ZIP, UINT, C::Rgb8},
    {"rgb16-planes", RGB, 16, 3, 0, true, false, COMPRESSION_NONE, UINT, C::Rgb16},
    {"rgb16-planar-tiles", RGB, 16, 3, 0, true, true, ZIP, UINT, C::Rgb16},
    {"rgb32-float", RGB, 32, 3, 0, false, false, COMPRESSION_NONE, FLOAT, C::Rgb32F},
    {"rgb32-float-planes", RGB, 32, 3, 0, true, false, ZIP, FLOAT, C::Rgb32F},
    {"rgba8", RGB, 8, 4, UNASSOC, false, false, LZW, UINT, C::Rgba8},
    {"rgba8-planes", RGB, 8, 4, UNASSOC, true, false, COMPRESSION_NONE, UINT, C::Rgba8},
    {"rgba8-planar-tiles", RGB, 8, 4, UNASSOC, true, true, ZIP, UINT, C::Rgba8},
    {"rgba8-premultiplied", RGB, 8, 4, ASSOC, false, false, ZIP, UINT, C::Rgba8},
    {"rgba8-premultiplied-planes", RGB, 8, 4, ASSOC, true, false, COMPRESSION_NONE, UINT, C::Rgba8},
    {"rgba8-premultiplied-tiles", RGB, 8, 4, ASSOC, false, true, ZIP, UINT, C::Rgba8},
    {"rgba16-tiles", RGB, 16, 4, UNASSOC, false, true, ZIP, UINT, C::Rgba16},
    {"rgba16-premultiplied-planes", RGB, 16, 4, ASSOC, true, false, ZIP, UINT, C::Rgba16},
    {"rgba32-float-planes", RGB, 32, 4, UNASSOC, true, false, ZIP, FLOAT, C::Rgba32F},
    {"palette2", PALETTE, 2, 1, 0, false, false, COMPRESSION_NONE, UINT, C::Rgb8},
    {"palette4-tiles", PALETTE, 4, 1, 0, false, true, ZIP, UINT, C::Rgb8},
    {"palette8", PALETTE, 8, 1, 0, false, false, LZW, UINT, C::Rgb8},
    {"cmyk8", CMYK, 8, 4, 0, false, false, LZW, UINT, C::Rgb8},
    {"cmyk8-planar-tiles", CMYK, 8, 4, 0, true, true, ZIP, UINT, C::Rgb8},
    {"cmyk16", CMYK, 16, 4, 0, false, false, ZIP, UINT, C::Rgb16},
    {"cmyk16-planes", CMYK, 16, 4, 0, true, false, COMPRESSION_NONE, UINT, C::Rgb16},
    {"cmyk-alpha8", CMYK, 8, 5, UNASSOC, false, false, ZIP, UINT, C::Rgba8},
    {"cmyk-alpha8-planes", CMYK, 8, 5, UNASSOC, true, false, COMPRESSION_NONE, UINT, C::Rgba8},
    {"cmyk-alpha16-tiles", CMYK, 16, 5, UNASSOC, false, true, ZIP, UINT, C::Rgba16},
    {"cmyk-alpha8-premultiplied", CMYK, 8, 5, ASSOC, false, false, LZW, UINT, C::Rgba8},
    {"palette-alpha8", PALETTE, 8, 2, UNASSOC, false, false, LZW, UINT, C::Rgba8},
    {"palette-alpha4-tiles", PALETTE, 4, 2, UNASSOC, false, true, ZIP, UINT, C::Rgba8},
    {"palette-alpha2-planes", PALETTE, 2, 2, UNASSOC, true, false, COMPRESSION_NONE, UINT,
     C::Rgba8},
    {"grey6", GREY, 6, 1, 0, false, false, ZIP},
    {"grey10", GREY, 10, 1, 0, false, false, COMPRESSION_NONE, UINT, C::Grey16},
    {"grey12-tiles", GREY, 12, 1, 0, false, true, ZIP, UINT, C::Grey16},
    {"grey14", GREY, 14, 1, 0, false, false, LZW, UINT, C::Grey16},
    {"grey24", GREY, 24, 1, 0, false, false, ZIP, UINT, C::Grey16},
    {"white12", WHITE, 12, 1, 0, false, false, LZW, UINT, C::Grey16},
    {"grey-alpha12-planes", GREY, 12, 2, UNASSOC, true, false, ZIP, UINT, C::GreyAlpha16},
    {"rgb10-planes", RGB, 10, 3, 0, true, false, COMPRESSION_NONE, UINT, C::Rgb16},
    {"rgb12", RGB, 12, 3, 0, false, false, LZW, UINT, C::Rgb16},
    {"rgb14-planar-tiles", RGB, 14, 3, 0, true, true, ZIP, UINT, C::Rgb16},
    {"rgba12-tiles", RGB, 12, 4, UNASSOC, false, true, ZIP, UINT, C::Rgba16},
    {"cmyk12", CMYK, 12, 4, 0, false, false, ZIP, UINT, C::Rgb16},
    {"grey16-float", GREY, 16, 1, 0, false, false, ZIP, FLOAT, C::Rgb32F},
    {"rgb16-float-tiles", RGB, 16, 3, 0, false, true, COMPRESSION_NONE, FLOAT, C::Rgb32F},
    {"rgba16-float-planes", RGB, 16, 4, UNASSOC, true, false, ZIP, FLOAT, C::Rgba32F},
    {"grey24-float-tiles", GREY, 24, 1, 0, false, true, ZIP, FLOAT, C::Rgb32F},
    {"rgb24-float", RGB, 24, 3, 0, false, false, LZW, FLOAT, C::Rgb32F},
    {"grey64-float", GREY, 64, 1, 0, false, false, ZIP, FLOAT, C::Rgb32F},
    {"rgba64-float-planar-tiles", RGB, 64, 4, UNASSOC, true, true, ZIP, FLOAT, C::Rgba32F},
    {"cmyk-alpha16-premultiplied-planes", CMYK, 16, 5, ASSOC, true, false, ZIP, UINT, C::Rgba16},
};

// Each sheet written and read back: the picture's colour type and every pixel.
class TiffSheets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        for (const Sheet& s : SHEETS) write_sheet(path_of(s), s);
    }
    static void TearDownTestSuite() { delete dir, dir = nullptr; }
    static fs::path path_of(const Sheet& s) { return *dir / (std::string(s.name) + ".tif"); }
    static TempDir* dir;
};
TempDir* TiffSheets::dir = nullptr;

// The worst difference between a picture and RGBA fractions from elsewhere, with where it is.
struct Difference {
    double most = 0;
    std::uint32_t x = 0, y = 0;
    int channel = 0;
};
template <class Other>
Difference compare(const Picture& p, Other other) {
    Difference d;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const auto ours = rgba_of(p, x, y);
            const std::array<double, 4> theirs = other(x, y);
            // A pixel that is wholly transparent has no colour to compare.
            for (int k = ours[3] == 0 && theirs[3] == 0 ? 3 : 0; k < 4; ++k) {
                const double diff = std::abs(ours[k] - theirs[k]);
                if (diff > d.most) d = {diff, x, y, k};
            }
        }
    }
    return d;
}

std::string where(const Difference& d) {
    return "off by " + std::to_string(d.most) + " at " + std::to_string(d.x) + ", " +
           std::to_string(d.y) + " in channel " + std::to_string(d.channel);
}

}  // namespace

TEST_F(TiffSheets, ReadWhatTheirSamplesSay) {
    for (const Sheet& s : SHEETS) {
        SCOPED_TRACE(s.name);
        const auto r = load(path_of(s));
        if (!r) {
            ADD_FAILURE() << r.error().display_text();
            continue;
        }
        EXPECT_EQ(r->color, s.type);
        if (r->width != WIDTH || r->height != HEIGHT) {
            ADD_FAILURE() << r->width << " x " << r->height;
            continue;
        }
        const Difference d =
            compare(*r, [&](std::uint32_t x, std::uint32_t y) { return expected(s, x, y); });
        EXPECT_LE(d.most, tolerance_of(r->color)) << where(d);
    }
}

namespace {

bool windows_paths() { return fs::path::preferred_separator == '\\'; }

bool runs(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Debian's Python, which has the imaging library when python3-pil is installed; the first
// python3 on the path may be another.
std::string python_with_pil() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (runs(std::string(python) + " -c 'import PIL'")) return python;
    }
    return {};
}

// A reader's pixels as RGBA fractions, and how far from ours they may be.
struct Reading {
    std::vector<float> rgba;
    double tolerance = 0;
    std::string error;
};

// What Python's imaging library reads, for each file: its mode, and its pixels as RGBA fractions
// (32-bit floats) in a file beside it; "error" where it cannot read the file.
std::map<std::string, Reading> pil_readings(const std::string& python, const TempDir& dir,
                                            const std::vector<fs::path>& files) {
    const fs::path script =
        dir.write("read.py",
                  "import sys, array\n"
                  "from PIL import Image\n"
                  "for path in sys.argv[1:]:\n"
                  "    try:\n"
                  "        im = Image.open(path)\n"
                  "        im.load()\n"
                  "        mode = im.mode\n"
                  "        if mode.startswith('I;16'):\n"
                  "            px = [c for v in im.getdata() for c in (v / 65535,) * 3 + (1.0,)]\n"
                  "        elif mode == 'I':\n"
                  "            px = [c for v in im.getdata() for c in ((v % 4294967296) / "
                  "4294967295,) * 3 + (1.0,)]\n"
                  "        elif mode == 'F':\n"
                  "            px = [c for v in im.getdata() for c in (v,) * 3 + (1.0,)]\n"
                  "        else:\n"
                  "            px = [b / 255 for b in im.convert('RGBA').tobytes()]\n"
                  "        with open(path + '.pil', 'wb') as f:\n"
                  "            array.array('f', px).tofile(f)\n"
                  "        print(path, mode)\n"
                  "    except Exception as e:\n"
                  "        print(path, 'error')\n");
    std::string command = python + " '" + script.string() + "'";
    for (const fs::path& f : files) command += " '" + f.string() + "'";
    const fs::path out = dir / "pil.txt";
    std::map<std::string, Reading> readings;
    if (std::system((command + " > '" + out.string() + "' 2>&1").c_str()) != 0) return readings;
    std::ifstream lines(out);
    std::string path, mode;
    while (lines >> path >> mode) {
        Reading& r = readings[path];
        if (mode == "error") {
            r.error = "it cannot read the file";
            continue;
        }
        const Bytes raw = file_bytes(path + ".pil");
        r.rgba.resize(raw.size() / 4);
        std::memcpy(r.rgba.data(), raw.data(), r.rgba.size() * 4);
        // A level of its own depth: it reads 16 bits into 8 by the high byte, and converts CMYK
        // with a rounding of its own.
        r.tolerance = mode == "F"                                 ? 1e-6
                      : mode == "I" || mode.rfind("I;16", 0) == 0 ? 1.01 / 65535
                                                                  : 1.01 / 255;
    }
    return readings;
}

// ImageMagick by its own name, so that nothing else called convert on the path stands in for it.
constexpr const char* MAGICK = "/usr/bin/convert-im6.q16";

// What ImageMagick reads, as 16-bit RGBA.
Reading magick_reading(const fs::path& file) {
    const fs::path out = file.string() + ".rgba";
    Reading r;
    if (!runs(std::string(MAGICK) + " '" + file.string() +
              "[0]' -endian LSB -depth 16 'rgba:" + out.string() + "'")) {
        r.error = "it cannot read the file";
        return r;
    }
    const Bytes raw = file_bytes(out);
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
        r.rgba.push_back((raw[i] | raw[i + 1] << 8) / 65535.0f);
    r.tolerance = 1.01 / 65535;
    return r;
}

// What libtiff's RGBA reader makes of a file, through its tool tiff2rgba: 8-bit RGBA, with any
// alpha premultiplied, read back here (a layout read as it is stored).
Reading libtiff_reading(const fs::path& file) {
    const fs::path out = file.string() + ".rgba.tif";
    Reading r;
    if (!runs("tiff2rgba -c none '" + file.string() + "' '" + out.string() + "'")) {
        r.error = "it cannot read the file";
        return r;
    }
    const auto picture = load(out);
    if (!picture) {
        r.error = picture.error().display_text();
        return r;
    }
    for (std::uint32_t y = 0; y < picture->height; ++y) {
        for (std::uint32_t x = 0; x < picture->width; ++x) {
            for (const double v : rgba_of(*picture, x, y)) r.rgba.push_back(static_cast<float>(v));
        }
    }
    // Premultiplied into 8 bits and back, with alpha at least a quarter.
    r.tolerance = 2.01 / 255;
    return r;
}

}  // namespace

// The same sheets as other readers read them, natively, where they are installed: ImageMagick
// reads them all, a few wrongly (below); the imaging library of Debian 12's Python (9.4) only
// some, and 16-bit planes, 16-bit grey with white as zero and 12-bit grey wrongly.
TEST_F(TiffSheets, ReadAsOtherReadersReadThem) {
    const std::string python = windows_paths() ? "" : python_with_pil();
    const bool magick = !windows_paths() && runs(std::string(MAGICK) + " -version");
    if (python.empty() && !magick)
        GTEST_SKIP() << "neither ImageMagick nor Python's imaging library (python3-pil) is here";
    const std::set<std::string> pil_reads_right = {"grey1",
                                                   "grey2-tiles",
                                                   "grey4",
                                                   "grey8-tiles",
                                                   "grey16",
                                                   "grey16-tiles",
                                                   "grey32",
                                                   "grey32-float-tiles",
                                                   "white1",
                                                   "white8",
                                                   "grey-alpha8",
                                                   "rgb8",
                                                   "rgb8-tiles",
                                                   "rgb8-planes",
                                                   "rgb16-planar-tiles",
                                                   "rgba8",
                                                   "rgba8-planes",
                                                   "rgba8-planar-tiles",
                                                   "rgba8-premultiplied",
                                                   "rgba8-premultiplied-tiles",
                                                   "rgba16-tiles",
                                                   "palette2",
                                                   "palette4-tiles",
                                                   "palette8",
                                                   "cmyk8",
                                                   "cmyk8-planar-tiles",
                                                   "palette-alpha8"};
    // ImageMagick 6.9 leaves out the alpha of grey planes, reads white as zero with alpha as
    // black as zero, and 1-bit grey with alpha inverted; libtiff's RGBA reader stands in for it
    // where it is right. It is not for white as zero with alpha in tiles, where it draws the last
    // column of tiles from the wrong pixels, nor for 16-bit white as zero in planes, which it
    // does not invert. It also reads 24-bit integers out of step, 12-bit white as zero as black
    // as zero, and the alpha of 2-bit palette planes wrongly. The sheets that no reader here
    // reads right are compared with their samples alone, above: grey-alpha1, grey-alpha4-planes,
    // white-alpha8-tiles, white-alpha16-planar-tiles, palette-alpha2-planes, grey24, white12 and
    // grey-alpha12-planes.
    const std::set<std::string> magick_reads_wrong = {"grey-alpha1",
                                                      "grey-alpha4-planes",
                                                      "grey-alpha8-planes-premultiplied",
                                                      "white-alpha8-tiles",
                                                      "white-alpha16-planar-tiles",
                                                      "palette-alpha2-planes",
                                                      "grey24",
                                                      "white12",
                                                      "grey-alpha12-planes"};
    const std::set<std::string> libtiff_reads_right = {"grey-alpha8-planes-premultiplied"};
    const bool tiff2rgba = !windows_paths() && runs("command -v tiff2rgba");
    std::vector<fs::path> files;
    for (const Sheet& s : SHEETS) files.push_back(path_of(s));
    const auto pil =
        python.empty() ? std::map<std::string, Reading>{} : pil_readings(python, *dir, files);
    if (!python.empty()) {
        ASSERT_FALSE(pil.empty()) << "the imaging library's script failed";
    }
    for (const Sheet& s : SHEETS) {
        SCOPED_TRACE(s.name);
        const fs::path path = path_of(s);
        const auto r = load(path);
        if (!r || r->width != WIDTH || r->height != HEIGHT) {
            ADD_FAILURE() << (r ? "another size" : r.error().display_text());
            continue;
        }
        std::vector<std::pair<const char*, Reading>> peers;
        if (magick && !magick_reads_wrong.contains(s.name))
            peers.emplace_back("ImageMagick", magick_reading(path));
        if (tiff2rgba && libtiff_reads_right.contains(s.name))
            peers.emplace_back("tiff2rgba", libtiff_reading(path));
        if (!python.empty() && pil_reads_right.contains(s.name))
            peers.emplace_back("PIL", pil.at(path.string()));
        for (const auto& [peer, reading] : peers) {
            SCOPED_TRACE(peer);
            ASSERT_EQ(reading.error, "");
            ASSERT_EQ(reading.rgba.size(), std::size_t{WIDTH} * HEIGHT * 4);
            const Difference d = compare(*r, [&](std::uint32_t x, std::uint32_t y) {
                const float* f = reading.rgba.data() + (std::size_t{y} * WIDTH + x) * 4;
                return std::array<double, 4>{f[0], f[1], f[2], f[3]};
            });
            EXPECT_LE(d.most, tolerance_of(r->color) + reading.tolerance) << where(d);
        }
    }
}

namespace {

// A TIFF of one strip written with libtiff from the samples as the file is to hold them, pixel
// by pixel: each a value of `bits` (a bit pattern for floats) as `pack` lays it out, contiguous
// or one plane a sample.
struct Fixture {
    std::uint32_t width, height;
    std::uint16_t photometric, bits, samples;
    std::vector<std::uint16_t> extras = {};  // the ExtraSamples tag, left out when empty
    bool planar = false;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    std::vector<std::uint16_t> colormap = {};  // every red, then every green, then every blue
    bool big_endian = false;
    // Separated pictures: the ink set, the names of the inks (each ended by a NUL) and the
    // NumberOfInks tag, each left out when 0 or empty.
    std::uint16_t inkset = INKSET_CMYK;
    std::string ink_names = {};
    std::uint16_t inks = 0;
};

void write_fixture(const fs::path& path, const Fixture& f, const std::vector<std::uint64_t>& v) {
    ASSERT_EQ(v.size(), std::size_t{f.width} * f.height * f.samples);
    TIFF* tif = TIFFOpen(path.string().c_str(), f.big_endian ? "wb" : "wl");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, f.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.height);
    if (f.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, f.inkset);
    if (f.inks != 0) TIFFSetField(tif, TIFFTAG_NUMBEROFINKS, f.inks);
    if (!f.ink_names.empty()) {
        TIFFSetField(tif, TIFFTAG_INKNAMES, static_cast<std::uint16_t>(f.ink_names.size()),
                     f.ink_names.c_str());
    }
    if (!f.extras.empty()) {
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(f.extras.size()),
                     f.extras.data());
    }
    if (!f.colormap.empty()) {
        const std::size_t n = f.colormap.size() / 3;
        std::vector<std::uint16_t> map = f.colormap;
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    const unsigned planes = f.planar ? f.samples : 1, per_pixel = f.planar ? 1 : f.samples;
    const std::size_t row = (std::size_t{f.width} * per_pixel * f.bits + 7) / 8;
    for (unsigned plane = 0; plane < planes; ++plane) {
        Bytes strip(row * f.height, 0);
        for (std::uint32_t y = 0; y < f.height; ++y) {
            for (std::size_t i = 0; i < std::size_t{f.width} * per_pixel; ++i) {
                const std::size_t pixel = std::size_t{y} * f.width + i / per_pixel;
                pack(strip.data() + y * row, i, f.bits,
                     v[pixel * f.samples + (f.planar ? plane : i % per_pixel)]);
            }
        }
        const auto n = static_cast<tmsize_t>(strip.size());
        ASSERT_EQ(
            TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, 0, static_cast<tsample_t>(plane)),
                                  strip.data(), n),
            n);
    }
    TIFFClose(tif);
}

// The samples of a picture as integers of its depth.
std::vector<std::uint32_t> integer_samples(const Picture& p) {
    std::vector<std::uint32_t> out;
    const std::size_t bytes = bytes_per_sample(p.color);
    for (std::size_t i = 0; i < p.samples.size() / bytes; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, p.samples.data() + i * bytes, bytes);
        out.push_back(v);
    }
    return out;
}

}  // namespace

// Premultiplied inks are inks times the alpha: black ink at a quarter and at half coverage is
// black there, red ink (magenta and yellow) is red, in 8 bits contiguous and 16 bits in planes.
TEST(TiffPremultipliedInks, AreTheirInksAtTheirAlpha) {
    TempDir dir;
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "16 bits in planes" : "8 bits");
        const std::uint64_t quarter = deep ? 16384 : 64, half = deep ? 32768 : 128;
        const std::uint32_t full = deep ? 65535 : 255;
        // C, M, Y, K, alpha: black at a quarter, red at a quarter, black at half, red at half.
        const std::vector<std::uint64_t> samples = {
            0, 0, 0, quarter, quarter, 0, quarter, quarter, 0, quarter,
            0, 0, 0, half,    half,    0, half,    half,    0, half};
        const fs::path path = dir / (deep ? "inks16.tif" : "inks8.tif");
        write_fixture(path,
                      {4,
                       1,
                       PHOTOMETRIC_SEPARATED,
                       static_cast<std::uint16_t>(deep ? 16 : 8),
                       5,
                       {EXTRASAMPLE_ASSOCALPHA},
                       deep},
                      samples);
        const auto r = load(path);
        ASSERT_TRUE(r) << r.error().display_text();
        EXPECT_EQ(r->color, deep ? ColorType::Rgba16 : ColorType::Rgba8);
        const auto q = static_cast<std::uint32_t>(quarter), h = static_cast<std::uint32_t>(half);
        EXPECT_EQ(integer_samples(*r), (std::vector<std::uint32_t>{0, 0, 0, q, full, 0, 0, q,  //
                                                                   0, 0, 0, h, full, 0, 0, h}));
    }
}

// Samples beyond the colours that the file does not declare alpha are unspecified: beside grey
// and a palette they are left out, as libtiff's RGBA reader draws them; beside RGB they are
// alpha, as libtiff, ImageMagick and Python's imaging library all take them. Declared alpha is
// alpha beside every model.
TEST(TiffExtraSamples, AreAlphaOnlyWhereReadersTakeThemSo) {
    const std::vector<std::uint16_t> two_colours = {65535, 0, 0, 65535, 0, 0};  // red, green
    const struct {
        const char* name;
        Fixture fixture;
        std::vector<std::uint64_t> samples;
        ColorType color;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"grey and one",
         {2, 1, PHOTOMETRIC_MINISBLACK, 8, 2},
         {200, 0, 100, 255},
         ColorType::Grey8,
         {200, 100}},
        {"grey and three",
         {1, 1, PHOTOMETRIC_MINISBLACK, 8, 4},
         {100, 128, 7, 9},
         ColorType::Grey8,
         {100}},
        {"grey and an unspecified one",
         {2, 1, PHOTOMETRIC_MINISBLACK, 8, 2, {EXTRASAMPLE_UNSPECIFIED}},
         {200, 0, 100, 255},
         ColorType::Grey8,
         {200, 100}},
        {"grey and alpha",
         {2, 1, PHOTOMETRIC_MINISBLACK, 8, 2, {EXTRASAMPLE_UNASSALPHA}},
         {200, 0, 100, 255},
         ColorType::GreyAlpha8,
         {200, 0, 100, 255}},
        {"palette and one",
         {2,
          1,
          PHOTOMETRIC_PALETTE,
          1,
          2,
          {},
          false,
          SAMPLEFORMAT_UINT,
          COMPRESSION_NONE,
          two_colours},
         {0, 1, 1, 0},
         ColorType::Rgb8,
         {255, 0, 0, 0, 255, 0}},
        {"palette and alpha",
         {2,
          1,
          PHOTOMETRIC_PALETTE,
          1,
          2,
          {EXTRASAMPLE_UNASSALPHA},
          false,
          SAMPLEFORMAT_UINT,
          COMPRESSION_NONE,
          two_colours},
         {0, 1, 1, 0},
         ColorType::Rgba8,
         {255, 0, 0, 255, 0, 255, 0, 0}},
        {"RGB and one",
         {1, 1, PHOTOMETRIC_RGB, 8, 4},
         {100, 50, 20, 128},
         ColorType::Rgba8,
         {100, 50, 20, 128}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "extra.tif";
        write_fixture(path, c.fixture, c.samples);
        const auto r = load(path);
        ASSERT_TRUE(r) << r.error().display_text();
        EXPECT_EQ(r->color, c.color);
        EXPECT_EQ(integer_samples(*r), c.expected);
    }
}

// Floats of 16 bits (IEEE half), 24 bits (a sign, 7 bits of exponent biased by 63 and 16 of
// fraction) and 64 bits, in either byte order, read as 32-bit floats: 1, 0.5, 0.75 and -2 as
// each format writes them.
TEST(TiffFloats, OfEveryWidthReadAsTheirValues) {
    const std::vector<float> values = {1.0f, 0.5f, 0.75f, -2.0f};
    const struct {
        std::uint16_t bits;
        std::vector<std::uint64_t> patterns;
    } cases[] = {
        {16, {0x3C00, 0x3800, 0x3A00, 0xC000}},
        {24, {0x3F0000, 0x3E0000, 0x3E8000, 0xC00000}},
        {64, {0x3FF0000000000000, 0x3FE0000000000000, 0x3FE8000000000000, 0xC000000000000000}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        for (const bool big_endian : {false, true}) {
            SCOPED_TRACE(std::to_string(c.bits) + (big_endian ? " bits, big-endian" : " bits"));
            const fs::path path = dir / "floats.tif";
            Fixture f{4, 1, PHOTOMETRIC_MINISBLACK, c.bits, 1};
            f.format = SAMPLEFORMAT_IEEEFP, f.big_endian = big_endian;
            write_fixture(path, f, c.patterns);
            const auto r = load(path);
            ASSERT_TRUE(r) << r.error().display_text();
            ASSERT_EQ(r->color, ColorType::Rgb32F);
            std::vector<float> grey;
            for (std::size_t i = 0; i < 4; ++i) {
                float rgb[3];
                std::memcpy(rgb, r->samples.data() + 12 * i, 12);
                EXPECT_EQ(rgb[0], rgb[2]);
                grey.push_back(rgb[0]);
            }
            EXPECT_EQ(grey, values);
        }
    }
}

// What is still refused says how many bits each sample has and what kind of number it is.
TEST(TiffRefusals, NameTheBitsOfASampleAndItsFormat) {
    const struct {
        Fixture fixture;
        const char* message;
    } cases[] = {
        {{1, 1, PHOTOMETRIC_MINISBLACK, 64, 1},
         "TIFF pictures in grey of 1 sample of 64 bits a sample (unsigned integers) are not "
         "supported"},
        // An index into a palette has no sign.
        {{1, 1, PHOTOMETRIC_PALETTE, 1, 1, {}, false, SAMPLEFORMAT_INT, COMPRESSION_NONE,
          {0, 65535, 0, 65535, 0, 65535}},
         "TIFF pictures in palette of 1 sample of 1 bits a sample (signed integers) are not "
         "supported"},
        {{1, 1, PHOTOMETRIC_MINISBLACK, 16, 1, {}, false, SAMPLEFORMAT_COMPLEXINT},
         "TIFF pictures in grey of 1 sample of 16 bits a sample (complex integers) are not "
         "supported"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const fs::path path = dir / "refused.tif";
        write_fixture(path, c.fixture, std::vector<std::uint64_t>(c.fixture.samples, 1));
        const auto r = load(path);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<OpError::Read>());
        EXPECT_EQ(r.error().get_if<OpError::Read>()->message, c.message);
    }
}

namespace {

// The samples of a 1-row fixture whose values are signed integers of `bits`, as the file holds
// them (two's complement).
std::vector<std::uint64_t> twos_complement(const std::vector<std::int64_t>& values, unsigned bits) {
    std::vector<std::uint64_t> out;
    for (const std::int64_t v : values)
        out.push_back(static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << bits) - 1));
    return out;
}

}  // namespace

// Signed integers are drawn from their least (black) to their most (white), as ImageMagick
// draws 16-bit ones: -32768 black, 0 just above the middle, 32767 white, and the heights of an
// elevation model (-1044 to 896) in the greys about the middle; samples of 8 bits and of 32
// bits alike, in grey and in RGB, where taking their bits as unsigned drew -1 white.
TEST(TiffSignedSamples, AreDrawnFromTheirLeastToTheirMost) {
    const struct {
        const char* name;
        std::uint16_t photometric, bits, samples;
        std::vector<std::int64_t> values;
        ColorType color;
    } cases[] = {
        {"grey 8", PHOTOMETRIC_MINISBLACK, 8, 1, {-128, -1, 0, 1, 127}, ColorType::Grey8},
        {"grey 16", PHOTOMETRIC_MINISBLACK, 16, 1, {-32768, -1044, -1, 0, 896, 32767},
         ColorType::Grey16},
        {"grey 32", PHOTOMETRIC_MINISBLACK, 32, 1,
         {-2147483648LL, -65536, -1, 0, 65536, 2147483647LL}, ColorType::Grey16},
        {"grey 4", PHOTOMETRIC_MINISBLACK, 4, 1, {-8, -1, 0, 7}, ColorType::Grey8},
        {"RGB 16", PHOTOMETRIC_RGB, 16, 3, {-32768, 0, 32767, 100, -100, -32767},
         ColorType::Rgb16},
        {"RGB 8", PHOTOMETRIC_RGB, 8, 3, {-128, 0, 127, 5, -5, -127}, ColorType::Rgb8},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto width = static_cast<std::uint32_t>(c.values.size() / c.samples);
        const fs::path path = dir / "signed.tif";
        write_fixture(path, {width, 1, c.photometric, c.bits, c.samples, {}, false, SAMPLEFORMAT_INT},
                      twos_complement(c.values, c.bits));
        const auto r = load(path);
        ASSERT_TRUE(r) << r.error().display_text();
        ASSERT_EQ(r->color, c.color);
        const double least = -std::ldexp(1.0, c.bits - 1), most = std::ldexp(1.0, c.bits - 1) - 1;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            SCOPED_TRACE(c.values[i]);
            EXPECT_NEAR(get_sample(*r, i), (c.values[i] - least) / (most - least),
                        tolerance_of(r->color));
        }
    }
    // ImageMagick's reading of the elevations, where it is installed.
    if (windows_paths() || !runs(std::string("test -x ") + MAGICK)) return;
    const std::vector<std::int64_t> heights = {-1044, -500, -1, 0, 1, 250, 896};
    const fs::path path = dir / "heights.tif";
    write_fixture(path, {7, 1, PHOTOMETRIC_MINISBLACK, 16, 1, {}, false, SAMPLEFORMAT_INT},
                  twos_complement(heights, 16));
    const auto r = load(path);
    ASSERT_TRUE(r) << r.error().display_text();
    const Reading magick = magick_reading(path);
    ASSERT_EQ(magick.error, "");
    ASSERT_EQ(magick.rgba.size(), 7u * 4);
    for (std::size_t i = 0; i < heights.size(); ++i)
        EXPECT_NEAR(get_sample(*r, i), magick.rgba[4 * i], 0.5 / 65535) << heights[i];
}

namespace {

// A row of six pixels in LogLuv (or LogL, their luminance alone) of 16-bit signed samples, as
// libtiff's own test image logluv-3c-16b.tiff holds them: the luminance Y as 256 (log2 Y + 64),
// the chromaticity u', v' times 2^15. Y of 1, 0.25 and 0.01 at the white point of daylight,
// then red, green and blue of Rec. 709 primaries at their luminance.
void write_logluv(const fs::path& path, bool luminance_only) {
    const double pixels[6][3] = {{1.0, 0.1978, 0.4683},    {0.25, 0.1978, 0.4683},
                                 {0.01, 0.1978, 0.4683},   {0.2126, 0.4507, 0.5229},
                                 {0.7152, 0.1250, 0.5625}, {0.0722, 0.1754, 0.1579}};
    TIFF* tif = TIFFOpen(path.string().c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const std::uint16_t samples = luminance_only ? 1 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 6);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 luminance_only ? PHOTOMETRIC_LOGL : PHOTOMETRIC_LOGLUV);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_16BIT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<std::int16_t> row;
    for (const auto& p : pixels) {
        row.push_back(static_cast<std::int16_t>(std::floor(256 * (std::log2(p[0]) + 64))));
        if (!luminance_only) {
            row.push_back(static_cast<std::int16_t>(p[1] * 32768));
            row.push_back(static_cast<std::int16_t>(p[2] * 32768));
        }
    }
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), 0, 0), 1);
    TIFFClose(tif);
}

}  // namespace

// LogLuv and LogL of signed 16-bit samples read through libtiff's own RGBA reader: LogLuv exactly
// as ImageMagick and tiff2rgba read it (each primary in its own channel, white a little short
// of full red), LogL as tiff2rgba does (ImageMagick 6.9 reads it as a flat grey).
TEST(TiffLogLuv, ReadsAsTheReadersOfLibtiffDo) {
    const struct {
        bool luminance_only;
        Bytes rgb;
    } cases[] = {
        {false, {235, 255, 255, 117, 131, 135, 23, 26, 27, 233, 7, 0, 17, 255, 11, 0, 7, 255}},
        {true, {255, 255, 255, 128, 128, 128, 25, 25, 25, 118, 118, 118, 216, 216, 216, 68, 68, 68}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.luminance_only ? "LogL" : "LogLuv");
        const fs::path path = dir / "logluv.tif";
        write_logluv(path, c.luminance_only);
        const auto r = load(path);
        ASSERT_TRUE(r) << r.error().display_text();
        ASSERT_EQ(r->color, ColorType::Rgb8);
        EXPECT_EQ(Bytes(r->samples.begin(), r->samples.end()), c.rgb);
    }
}

// Inks: InkSet 2 whose four inks are named cyan, magenta, yellow and black (in any case) reads
// as InkSet 1 does; every ink a file declares is an ink, so a fifth one is never taken for
// alpha (libtiff's tiff2rgba draws such a separation opaque), and the alpha that follows the
// inks is the sample the file declares extra. Other ink sets are refused by their inks' names.
TEST(TiffInks, ReadWhatTheInksAreAndRefuseOtherInksByName) {
    // C, M, Y, K (and more): white, cyan, black, red (magenta and yellow), a fifth of black.
    const std::vector<std::uint64_t> four = {0, 0,   0,   0,   255, 0, 0, 0, 0, 0,
                                             0, 255, 0,   255, 255, 0, 0, 0, 0, 51};
    const Bytes drawn = {255, 255, 255, 0, 255, 255, 0, 0, 0, 255, 0, 0, 204, 204, 204};
    const auto with_fifth = [&](std::initializer_list<std::uint64_t> fifth) {
        std::vector<std::uint64_t> v;
        auto extra = fifth.begin();
        for (std::size_t i = 0; i < four.size(); i += 4) {
            v.insert(v.end(), four.begin() + static_cast<std::ptrdiff_t>(i),
                     four.begin() + static_cast<std::ptrdiff_t>(i) + 4);
            for (std::size_t k = 0; k < fifth.size() / 5; ++k) v.push_back(*extra++);
        }
        return v;
    };
    // The InkNames value: each name ended by a NUL.
    const auto names = [](std::initializer_list<const char*> inks) {
        std::string value;
        for (const char* ink : inks) value += std::string(ink) + '\0';
        return value;
    };
    const std::string cmyk_names = names({"cyan", "magenta", "yellow", "black"});
    const std::string capital_names = names({"Cyan", "Magenta", "Yellow", "Black"});
    const auto separated = [](std::uint16_t samples, std::uint16_t inkset, std::string ink_names,
                              std::uint16_t inks, std::vector<std::uint16_t> extras = {}) {
        Fixture f{5, 1, PHOTOMETRIC_SEPARATED, 8, samples, std::move(extras)};
        f.inkset = inkset, f.ink_names = std::move(ink_names), f.inks = inks;
        return f;
    };
    const struct {
        const char* name;
        Fixture fixture;
        std::vector<std::uint64_t> samples;
        ColorType color;
        Bytes expected;
    } reads[] = {
        {"InkSet 1", separated(4, INKSET_CMYK, {}, 0), four, ColorType::Rgb8, drawn},
        {"InkSet 2 named cyan, magenta, yellow, black", separated(4, INKSET_MULTIINK, cmyk_names, 0),
         four, ColorType::Rgb8, drawn},
        {"InkSet 2 named Cyan, Magenta, Yellow, Black",
         separated(4, INKSET_MULTIINK, capital_names, 0), four, ColorType::Rgb8, drawn},
        {"five inks", separated(5, INKSET_CMYK, {}, 5), with_fifth({255, 0, 128, 7, 255}),
         ColorType::Rgb8, drawn},
        {"five inks and alpha",
         separated(6, INKSET_CMYK, {}, 5, {EXTRASAMPLE_UNASSALPHA}),
         with_fifth({9, 255, 9, 128, 9, 64, 9, 32, 9, 0}), ColorType::Rgba8,
         {255, 255, 255, 255, 0, 255, 255, 128, 0, 0, 0, 64, 255, 0, 0, 32, 204, 204, 204, 0}},
    };
    TempDir dir;
    for (const auto& c : reads) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "inks.tif";
        write_fixture(path, c.fixture, c.samples);
        const auto r = load(path);
        ASSERT_TRUE(r) << r.error().display_text();
        EXPECT_EQ(r->color, c.color);
        EXPECT_EQ(Bytes(r->samples.begin(), r->samples.end()), c.expected);
    }
    const struct {
        const char* name;
        Fixture fixture;
        const char* message;
    } refused[] = {
        {"other names", separated(4, INKSET_MULTIINK, names({"orange", "green", "cyan", "black"}), 0),
         "TIFF pictures separated into the inks orange, green, cyan and black are not supported: "
         "only cyan, magenta, yellow and black are read"},
        {"no names", separated(4, INKSET_MULTIINK, {}, 4),
         "TIFF pictures separated into 4 inks without names are not supported: only cyan, "
         "magenta, yellow and black are read"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "other-inks.tif";
        write_fixture(path, c.fixture, four);
        const auto r = load(path);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<OpError::Read>());
        EXPECT_EQ(r.error().get_if<OpError::Read>()->message, c.message);
    }
}

// What libtiff cannot decode is said in our words, by what the file holds: a predictor or a
// layout that its compression does not take, a buffer beyond the memory limit, a compression
// this build does not read, or data that does not decode. Compressions that a build may leave
// out (the Windows one reads only deflate and JPEG of the optional ones) are refused as such
// there.
TEST(TiffRefusals, SayWhatTheFileHoldsInOurWords) {
    const auto grey = [](std::uint32_t side, std::uint32_t bits, std::uint32_t compression,
                         std::uint32_t rows, std::uint32_t bytes) {
        return tiff_strips(side, side, {bits}, compression, 1, rows, bytes);
    };
    const auto with = [](std::vector<TiffEntry> entries, TiffEntry e) {
        entries.push_back(std::move(e));
        return entries;
    };
    const Bytes row_of_12_bits = deflated({}, 6);  // 4 pixels of 12 bits
    const Bytes sixteen_bytes = deflated({}, 16);   // 4 x 4 pixels of 8 bits
    const auto configured = [](std::uint16_t c, std::string text) {
        return TIFFIsCODECConfigured(c) != 0 ? std::move(text)
                                              : "TIFF pictures compressed with " +
                                                    std::string(c == COMPRESSION_ZSTD   ? "ZSTD"
                                                                : c == COMPRESSION_LZMA ? "LZMA"
                                                                : c == COMPRESSION_LERC ? "LERC"
                                                                : c == COMPRESSION_JBIG ? "JBIG"
                                                                : c == COMPRESSION_WEBP ? "WebP"
                                                                                        : "PixarLog") +
                                                    " are not supported";
    };
    const std::string too_much =
        "the TIFF decoder would need 1200000100 bytes for a buffer of its own, more than the "
        "limit of 1 GiB";
    const struct {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"12-bit differences",
         tiff_of(with(grey(4, 12, COMPRESSION_ADOBE_DEFLATE, 1,
                           static_cast<std::uint32_t>(row_of_12_bits.size())),
                      {317, 3, {PREDICTOR_HORIZONTAL}}),
                 row_of_12_bits),
         "TIFF pictures of 12 bits a sample with horizontal differencing are not supported"},
        {"floating-point predictor of integers",
         tiff_of(with(grey(4, 8, COMPRESSION_ADOBE_DEFLATE, 4,
                           static_cast<std::uint32_t>(sixteen_bytes.size())),
                      {317, 3, {PREDICTOR_FLOATINGPOINT}}),
                 sixteen_bytes),
         "TIFF pictures of unsigned integers of 8 bits a sample with the floating-point predictor "
         "are not supported"},
        {"NeXT of 8 bits", tiff_of(grey(16, 8, COMPRESSION_NEXT, 16, 200), junk(200)),
         "TIFF pictures in grey of 1 sample of 8 bits a sample (unsigned integers) compressed "
         "with NeXT are not supported"},
        {"ThunderScan of 8 bits", tiff_of(grey(16, 8, COMPRESSION_THUNDERSCAN, 16, 200), junk(200)),
         "TIFF pictures in grey of 1 sample of 8 bits a sample (unsigned integers) compressed "
         "with ThunderScan are not supported"},
        {"junk as JPEG", tiff_of(grey(30000, 8, COMPRESSION_JPEG, 30000, 200), junk(200)),
         "the TIFF data is damaged: its JPEG data does not decode"},
        {"junk as CCITT RLE",
         tiff_of(tiff_strips(30000, 30000, {1}, COMPRESSION_CCITTRLE, 0, 30000, 200), junk(200)),
         "the TIFF data is damaged: its CCITT RLE data does not decode"},
        {"strips of a row sharing junk as deflate",
         tiff_of(grey(100, 8, COMPRESSION_ADOBE_DEFLATE, 1, 40), junk(40)),
         "the TIFF data is damaged: its deflate data does not decode"},
        {"junk as ZSTD", tiff_of(grey(30000, 8, COMPRESSION_ZSTD, 30000, 200), junk(200)),
         configured(COMPRESSION_ZSTD, "the TIFF data is damaged: its ZSTD data does not decode")},
        {"junk as LZMA", tiff_of(grey(30000, 8, COMPRESSION_LZMA, 30000, 200), junk(200)),
         configured(COMPRESSION_LZMA, "the TIFF data is damaged: its LZMA data does not decode")},
        {"junk as JBIG",
         tiff_of(tiff_strips(30000, 30000, {1}, COMPRESSION_JBIG, 0, 30000, 200), junk(200)),
         configured(COMPRESSION_JBIG, "the TIFF data is damaged: its JBIG data does not decode")},
        {"LERC's buffer of 30000 x 30000 pixels",
         tiff_of(grey(30000, 8, COMPRESSION_LERC, 30000, 200), junk(200)),
         configured(COMPRESSION_LERC, too_much)},
        {"WebP of one sample", tiff_of(grey(16, 8, COMPRESSION_WEBP, 16, 200), junk(200)),
         configured(COMPRESSION_WEBP,
                    "TIFF pictures in grey of 1 sample of 8 bits a sample (unsigned integers) "
                    "compressed with WebP are not supported")},
        {"an unknown compression", tiff_of(grey(16, 8, 12345, 16, 200), junk(200)),
         "TIFF pictures compressed with scheme 12345 are not supported"},
        {"a directory beyond the end", Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0},
         "the TIFF data is damaged"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = load(dir.write("refused.tif", as_text(c.file)));
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<OpError::Read>());
        EXPECT_EQ(r.error().get_if<OpError::Read>()->message, c.message);
    }
}
