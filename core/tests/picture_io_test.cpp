#include "tamrik/core/picture_io.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <webp/demux.h>
#include <webp/mux.h>
#include <zlib.h>

#include "ops/codec.hpp"
#include "picture_fixtures.hpp"
#include "tamrik/core/os.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::testing;
namespace fs = std::filesystem;

namespace {

std::string describe(const OpResult<Picture>& r) {
    return r ? "a picture" : r.error().display_text();
}

// The format's file extension, which also names it in test traces.
std::string name_of(ImageFormat f) { return std::string(tamrik::extension(f)); }

}  // namespace

TEST(PictureFile, RoundTripsEveryFormatAndColourType) {
    using C = ColorType;
    using F = ImageFormat;
    struct Case {
        F format;
        C source;
        C decoded;  // the source converted to this is what must come back exactly
    };
    const Case cases[] = {
        {F::Png, C::Rgb8, C::Rgb8},        {F::Png, C::Rgba8, C::Rgba8},
        {F::Png, C::Rgb16, C::Rgb16},      {F::Png, C::Rgba16, C::Rgba16},
        {F::Png, C::Grey8, C::Rgb8},       {F::Png, C::Grey16, C::Rgb16},
        {F::Png, C::GreyAlpha8, C::Rgba8}, {F::Png, C::GreyAlpha16, C::Rgba16},
        {F::Png, C::Rgb32F, C::Rgb16},     {F::Png, C::Rgba32F, C::Rgba16},
        {F::Tiff, C::Rgb8, C::Rgb8},       {F::Tiff, C::Rgba8, C::Rgba8},
        {F::Tiff, C::Rgb16, C::Rgb16},     {F::Tiff, C::Rgba16, C::Rgba16},
        {F::Tiff, C::Grey16, C::Rgb16},    {F::Tiff, C::Rgba32F, C::Rgba16},
        {F::Bmp, C::Rgb8, C::Rgb8},        {F::Bmp, C::Rgba8, C::Rgba8},
        {F::Bmp, C::Grey8, C::Rgb8},       {F::Bmp, C::Rgba16, C::Rgba8},
        {F::WebP, C::Rgba8, C::Rgba8},     {F::WebP, C::Rgb16, C::Rgba8},
        {F::Ico, C::Rgba8, C::Rgba8},      {F::Ico, C::Rgb8, C::Rgba8},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.format)) + " from type " +
                     std::to_string(int(c.source)));
        // Wider than one TIFF strip and odd-sized, so row padding and strip splits are crossed.
        const Picture source = gradient(203, 61, c.source);
        const auto path = dir.write(
            std::string("bild ü ") + std::to_string(int(c.source)) + "." + name_of(c.format),
            as_text(encoded(source, c.format)));
        auto loaded = load(path);
        ASSERT_TRUE(loaded) << describe(loaded);
        Picture expected = convert(source, c.decoded);
        Picture got = *loaded;
        if (c.format == F::WebP) got = to_rgba8(got);  // an opaque WebP may come back as RGB
        EXPECT_EQ(got.color, expected.color);
        EXPECT_TRUE(got == expected);
    }
}

TEST(PictureFile, LossyAndPaletteFormatsKeepFlatColours) {
    TempDir dir;
    const Picture source = quadrants(40, 24);
    for (const ImageFormat f : {ImageFormat::Jpeg, ImageFormat::Gif}) {
        SCOPED_TRACE(name_of(f));
        auto loaded = load(dir.write(std::string("q.") + name_of(f), as_text(encoded(source, f))));
        ASSERT_TRUE(loaded) << describe(loaded);
        EXPECT_EQ(loaded->width, 40u);
        EXPECT_EQ(loaded->height, 24u);
        EXPECT_EQ(quadrant_colours(*loaded), (std::array<int, 4>{0, 1, 2, 3}));
    }
    // Four colours fit any palette, so GIF gives them back exactly.
    auto gif = load(dir.write("exact.gif", as_text(encoded(source, ImageFormat::Gif))));
    ASSERT_TRUE(gif);
    EXPECT_TRUE(*gif == to_rgba8(source));
}

TEST(PictureFile, GifKeepsTransparencyAsOneIndexWithoutLoopSetting) {
    Picture p = solid(8, 8, {10, 200, 30, 255});
    for (std::uint32_t x = 0; x < 8; ++x) p.samples[4 * x + 3] = 0;  // first row clear
    p.samples[4 * 8 + 3] = 100;                                      // mostly clear
    p.samples[4 * 9 + 3] = 180;                                      // mostly opaque
    const Bytes gif = encoded(p, ImageFormat::Gif);
    EXPECT_EQ(as_text(gif).substr(0, 6), "GIF89a");
    EXPECT_EQ(as_text(gif).find("NETSCAPE"), std::string::npos);
    TempDir dir;
    auto loaded = load(dir.write("t.gif", as_text(gif)));
    ASSERT_TRUE(loaded);
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(loaded->samples[4 * x + 3], 0);
    EXPECT_EQ(loaded->samples[4 * 8 + 3], 0);
    EXPECT_EQ(loaded->samples[4 * 9 + 3], 255);
    EXPECT_EQ(loaded->samples[4 * 9 + 1], 200);
    // An opaque picture needs no transparency and stays GIF87a.
    EXPECT_EQ(as_text(encoded(solid(4, 4, {1, 2, 3, 255}), ImageFormat::Gif)).substr(0, 6),
              "GIF87a");
}

TEST(PictureFile, PaletteSpeedSpreadsOverTheLibrarysScale) {
    EXPECT_EQ(codec::palette_speed(1), 1);
    EXPECT_EQ(codec::palette_speed(15), 5);
    EXPECT_EQ(codec::palette_speed(30), 10);
    EXPECT_EQ(codec::palette_speed(0), 1);
    EXPECT_EQ(codec::palette_speed(99), 10);
}

namespace {

// The stored picture as the eight orientations show it: quadrant colours in reading order.
const std::array<int, 4> UPRIGHT[9] = {
    {},           {0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1},
    {0, 2, 1, 3}, {2, 0, 3, 1}, {3, 1, 2, 0}, {1, 3, 0, 2},
};

Bytes webp_with_exif(const Bytes& webp, const Bytes& exif) {
    WebPData image{webp.data(), webp.size()};
    WebPMux* mux = WebPMuxCreate(&image, 1);
    WebPData chunk{exif.data(), exif.size()};
    EXPECT_EQ(WebPMuxSetChunk(mux, "EXIF", &chunk, 1), WEBP_MUX_OK);
    WebPData out;
    EXPECT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
    Bytes bytes(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return bytes;
}

// Our TIFF writer's directory with Orientation in place of ResolutionUnit (tag 296, the 13th
// entry, which readers do not need), moved up to keep the tags ascending.
Bytes tiff_with_orientation(Bytes tiff, int orientation) {
    const auto entry = [&](int i) { return tiff.begin() + 10 + 12 * i; };
    EXPECT_EQ(entry(12)[0] | (entry(12)[1] << 8), 296);
    entry(12)[0] = 0x12, entry(12)[1] = 0x01;  // 274
    entry(12)[8] = static_cast<std::uint8_t>(orientation), entry(12)[9] = 0;
    std::rotate(entry(6), entry(12), entry(13));  // after StripOffsets (273)
    return tiff;
}

}  // namespace

TEST(PictureFile, DeclaredOrientationIsAppliedInEveryFormatThatHasOne) {
    const Picture stored = quadrants(32, 16);
    TempDir dir;
    for (int o = 1; o <= 8; ++o) {
        const Bytes exif = exif_tiff(o, o % 2 == 0);
        const std::pair<const char*, Bytes> files[] = {
            {"jpg", with_exif_app1(encoded(stored, ImageFormat::Jpeg), exif)},
            {"png", with_png_chunk(encoded(stored, ImageFormat::Png), "eXIf", exif)},
            {"webp", webp_with_exif(encoded(stored, ImageFormat::WebP), exif)},
            {"tif", tiff_with_orientation(encoded(stored, ImageFormat::Tiff), o)},
        };
        for (const auto& [ext, bytes] : files) {
            SCOPED_TRACE(std::string(ext) + " orientation " + std::to_string(o));
            auto loaded = load(dir.write("o" + std::to_string(o) + "." + ext, as_text(bytes)));
            ASSERT_TRUE(loaded) << describe(loaded);
            const bool turned = o >= 5;
            EXPECT_EQ(loaded->width, turned ? 16u : 32u);
            EXPECT_EQ(loaded->height, turned ? 32u : 16u);
            EXPECT_EQ(quadrant_colours(*loaded), UPRIGHT[o]);
        }
    }
}

TEST(PictureFile, ExifOrientationReadsOnlyAWellFormedTag) {
    struct Case {
        const char* what;
        Bytes exif;
        int orientation;
    };
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes le6 = exif_tiff(6, false);
    prefixed.insert(prefixed.end(), le6.begin(), le6.end());
    Bytes out_of_range = exif_tiff(9, true);
    Bytes cut = exif_tiff(8, true);
    cut.resize(cut.size() - 10);
    const Case cases[] = {
        {"big-endian", exif_tiff(3, true), 3},
        {"little-endian", exif_tiff(8, false), 8},
        {"with its prefix", prefixed, 6},
        {"value out of range", out_of_range, 1},
        {"cut short", cut, 1},
        {"not TIFF", Bytes{'X', 'X', 0, 42, 0, 0, 0, 8, 0, 0}, 1},
        {"empty", Bytes{}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::exif_orientation(c.exif), c.orientation) << c.what;
    }
}

TEST(PictureFile, ContentDecidesTheFormatOverTheName) {
    TempDir dir;
    const Picture p = gradient(9, 7, ColorType::Rgba8);
    auto png_as_jpg = load(dir.write("photo.jpg", as_text(encoded(p, ImageFormat::Png))));
    ASSERT_TRUE(png_as_jpg) << describe(png_as_jpg);
    EXPECT_TRUE(*png_as_jpg == p);
    auto bmp_as_gif = load(dir.write("x.GIF", as_text(encoded(p, ImageFormat::Bmp))));
    ASSERT_TRUE(bmp_as_gif) << describe(bmp_as_gif);
    EXPECT_TRUE(*bmp_as_gif == p);
}

TEST(PictureFile, NamesThatAreNoPictureAreUnsupported) {
    TempDir dir;
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {
        {"notes.txt", "TXT"}, {"Makefile", "These"}, {".png", "These"}, {"a.tar.gz", "GZ"}};
    for (const auto& c : cases) {
        auto r = load(dir.write(c.name, "data"));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), OpError(OpError::Unsupported{c.kind})) << c.name;
    }
}

TEST(PictureFile, SystemFormatsGoThroughThePlatform) {
    TempDir dir;
    const auto heic = dir.write("IMG_1.HEIC", "not read by the core");
    {
        FakePlatform platform;
        platform.decodable = {"AVIF"};
        auto r = load_picture(heic, picture_kind(heic), platform);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), OpError(OpError::Unsupported{"HEIC"}));
        EXPECT_TRUE(platform.decoded.empty());
    }
    {
        FakePlatform platform;
        platform.picture = solid_picture(3, 2, {1, 2, 3, 4});
        auto r = load_picture(heic, picture_kind(heic), platform);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->color, ColorType::Rgba8);
        EXPECT_EQ(r->samples, platform.picture->pixels);
        EXPECT_EQ(platform.decode_checks, std::vector<std::string>{"HEIC"});
    }
    {
        FakePlatform platform;
        platform.picture = std::unexpected(std::string("Install the HEIF Image Extensions"));
        const auto avif = dir.write("clip.avif");
        auto r = load_picture(avif, picture_kind(avif), platform);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), OpError(OpError::Read{avif, "Install the HEIF Image Extensions"}));
    }
}

namespace {

void put_le16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
    put_le16(b, at, v & 0xFFFF), put_le16(b, at + 2, v >> 16);
}

// The JPEG's SOF0 width field.
Bytes jpeg_with_width(Bytes jpeg, unsigned width) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8),
                     jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no SOF0";
    return jpeg;
}

}  // namespace

// Every reader refuses a side beyond the limit, or a picture beyond the memory limit, in the same
// words, before it allocates or decodes anything: also a PNG, whose library would call it damaged,
// and a GIF whose small screen holds a frame beyond the limit.
TEST(PictureFile, PicturesBeyondTheLimitsFailBeforeTheyAreAllocated) {
    const Picture small = gradient(4, 4, ColorType::Rgb8);
    Bytes bmp = encoded(small, ImageFormat::Bmp);
    put_le32(bmp, 18, 30001);
    const Bytes opaque_gif = encoded(quadrants(4, 4), ImageFormat::Gif);
    Bytes gif = opaque_gif;
    put_le16(gif, 6, 30001);
    // A screen of 1 x 1 and the frame's descriptor after the global colour table.
    Bytes frame_gif = opaque_gif;
    put_le16(frame_gif, 6, 1), put_le16(frame_gif, 8, 1);
    const std::size_t frame = 13 + 3 * (std::size_t{2} << (frame_gif[10] & 7));
    ASSERT_EQ(frame_gif.at(frame), ',');
    put_le16(frame_gif, frame + 5, 65535), put_le16(frame_gif, frame + 7, 65535);
    Bytes tiff = encoded(small, ImageFormat::Tiff);
    put_le32(tiff, 8 + 2 + 8, 30001);  // the ImageWidth entry's value
    const Bytes png = encoded(small, ImageFormat::Png);
    const auto sides = [](const char* size) {
        return std::string("the picture is ") + size +
               " pixels, more than the limit of 30000 per side";
    };
    const struct {
        const char* name;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"wide.png", png_with_size(png, 30001, 4), sides("30001 x 4")},
        {"tall.png", png_with_size(png, 4, 30001), sides("4 x 30001")},
        {"long.png", png_with_size(png, 1, 60000), sides("1 x 60000")},
        {"huge.png",
         png_with_size(encoded(gradient(4, 4, ColorType::Rgba8), ImageFormat::Png), 30000, 30000),
         "the decoded picture would need 3600000000 bytes, more than the limit of 1 GiB"},
        {"wide.jpg", jpeg_with_width(encoded(small, ImageFormat::Jpeg), 30001), sides("30001 x 4")},
        {"wide.bmp", bmp, sides("30001 x 4")},
        {"wide.gif", gif, sides("30001 x 4")},
        {"frame.gif", frame_gif,
         "the GIF frame is 65535 x 65535 pixels, more than the limit of 30000 per side"},
        {"wide.tif", tiff, sides("30001 x 4")},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = load(dir.write(c.name, as_text(c.bytes)));
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<OpError::Read>()) << r.error().display_text();
        EXPECT_EQ(r.error().get_if<OpError::Read>()->message, c.message);
    }
}

namespace {

// An uncompressed grey 8-bit TIFF whose strips, one row each, all point at the same row of
// zeros: a large picture in a small file.
Bytes grey_tiff_of_one_shared_row(std::uint32_t width, std::uint32_t height) {
    Bytes t = {'I', 'I', 42, 0};
    const auto u16 = [&](std::uint32_t v) { t.push_back(v & 0xFF), t.push_back((v >> 8) & 0xFF); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    constexpr std::uint32_t entries = 9;
    const std::uint32_t offsets_at = 8 + 2 + 12 * entries + 4;
    const std::uint32_t counts_at = offsets_at + 4 * height;
    const std::uint32_t row_at = counts_at + 4 * height;
    u32(8);
    u16(entries);
    const auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                           std::uint32_t value) { u16(tag), u16(type), u32(count), u32(value); };
    entry(256, 4, 1, width);            // ImageWidth
    entry(257, 4, 1, height);           // ImageLength
    entry(258, 3, 1, 8);                // BitsPerSample
    entry(259, 3, 1, 1);                // Compression: none
    entry(262, 3, 1, 1);                // PhotometricInterpretation: black is zero
    entry(273, 4, height, offsets_at);  // StripOffsets
    entry(277, 3, 1, 1);                // SamplesPerPixel
    entry(278, 4, 1, 1);                // RowsPerStrip
    entry(279, 4, height, counts_at);   // StripByteCounts
    u32(0);
    for (std::uint32_t i = 0; i < height; ++i) u32(row_at);
    for (std::uint32_t i = 0; i < height; ++i) u32(width);
    t.resize(t.size() + width, 0);
    return t;
}

}  // namespace

// The palette library reduces at most 536870911 pixels (a quarter of the largest int); a GIF of
// more is refused as too large before any pixel is read: this picture has none.
TEST(PictureFile, GifsBeyondWhatAPaletteCanBeMadeForAreTooLarge) {
    const Picture hollow{.width = 23171, .height = 23171, .color = ColorType::Grey8, .samples = {}};
    BytesSink sink;
    const auto r = encode_picture(hollow, ImageFormat::Gif, 92, sink);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display_text(),
              "couldn't write the new file: the picture is too large for a GIF file");
    EXPECT_TRUE(sink.bytes.empty());
}

// Beyond 4 Mi pixels the palette library no longer keeps the whole picture in its own form but
// converts it a row at a time, in buffers of its own; the sanitizer build's leak check at the
// end of the test sees whatever a conversion leaves behind.
TEST(PictureFile, LargeGifsLeaveNothingBehind) {
    const Picture p = solid(4096, 1025, {10, 200, 30, 255});
    const Bytes gif = encoded(p, ImageFormat::Gif);
    auto decoded = decode_picture_bytes(gif, 1u << 30);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_TRUE(*decoded == p);
}

// Run-length coded bitmaps: runs, literal runs padded to whole words, a jump, the end of a line
// and of the bitmap; every pixel that the codes leave out takes palette entry 0.
TEST(PictureFile, RunLengthBitmapsDrawTheirCodes) {
    const std::vector<std::array<std::uint8_t, 3>> palette = {
        {9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const Bytes data = {
        2, 1,              // bottom row: two red
        0, 3, 2, 3, 2, 0,  // three literal pixels (green, blue, green), padded
        0, 0,              // end of the line
        0, 2, 1, 1,        // jump one right and one up: the top row
        1, 3,              // one blue
        0, 1,              // end of the bitmap
    };
    TempDir dir;
    const auto r = load(dir.write("rle.bmp", as_text(rle_bmp(5, 3, palette, data))));
    ASSERT_TRUE(r) << describe(r);
    ASSERT_EQ(r->color, ColorType::Rgb8);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = r->row(y) + 3 * x;
        return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    const std::array<std::uint8_t, 3> grey = palette[0], red = palette[1], green = palette[2],
                                      blue = palette[3];
    const std::array<std::uint8_t, 3> expected[3][5] = {
        {grey, blue, grey, grey, grey},
        {grey, grey, grey, grey, grey},
        {red, red, green, blue, green},
    };
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(x, y), expected[y][x]) << x << ", " << y;
    }
}

// 358 million grey pixels fit in the 1 GiB limit, though as RGB they would not.
TEST(PictureFile, GreyTiffIsMeasuredByItsOwnChannels) {
    TempDir dir;
    const auto r = load(dir.write("grey.tif", as_text(grey_tiff_of_one_shared_row(20000, 17900))));
    ASSERT_TRUE(r) << describe(r);
    EXPECT_EQ(r->width, 20000u);
    EXPECT_EQ(r->height, 17900u);
    EXPECT_EQ(r->color, ColorType::Grey8);
}

// Grey of few bits, palettes and 16-bit CMYK read in the colour type they have, not as 8-bit
// RGBA: grey levels spread over 0..255 (white as zero inverted), palette entries of 16 bits taken
// by their high byte unless none passes 255, inks over what the black leaves.
TEST(PictureFile, TiffsOfFewBitsPalettesAndDeepInksReadInTheirOwnColourType) {
    const auto with = [](std::vector<TiffEntry> entries, TiffEntry more) {
        entries.push_back(std::move(more));
        return entries;
    };
    std::vector<std::uint32_t> wide_map(3 * 16, 0), narrow_map(3 * 256, 0);
    wide_map[0] = 65535, wide_map[16] = 0, wide_map[32] = 32896;  // entry 0
    wide_map[1] = 0, wide_map[17] = 4660, wide_map[33] = 65535;   // entry 1
    narrow_map[7] = 10, narrow_map[256 + 7] = 20, narrow_map[512 + 7] = 30;
    const auto le16 = [](std::initializer_list<std::uint16_t> v) {
        Bytes b;
        for (const std::uint16_t x : v)
            b.push_back(static_cast<std::uint8_t>(x)),
                b.push_back(static_cast<std::uint8_t>(x >> 8));
        return b;  // little-endian, as the file is
    };
    const struct {
        const char* name;
        Bytes file;
        ColorType color;
        Bytes samples;
    } cases[] = {
        {"grey2.tif",
         tiff_of(tiff_strips(4, 1, {2}, 1, 1, 1, 1), {0b00011011}),
         ColorType::Grey8,
         {0, 85, 170, 255}},
        {"white1.tif",
         tiff_of(tiff_strips(3, 1, {1}, 1, 0, 1, 1), {0b10100000}),
         ColorType::Grey8,
         {0, 255, 0}},
        {"white8.tif",
         tiff_of(tiff_strips(2, 1, {8}, 1, 0, 1, 2), {0, 200}),
         ColorType::Grey8,
         {255, 55}},
        {"palette4.tif",
         tiff_of(with(tiff_strips(2, 1, {4}, 1, 3, 1, 1), {320, 3, wide_map}), {0x01}),
         ColorType::Rgb8,
         {255, 0, 128, 0, 18, 255}},
        {"palette8.tif",
         tiff_of(with(tiff_strips(1, 1, {8}, 1, 3, 1, 1), {320, 3, narrow_map}), {7}),
         ColorType::Rgb8,
         {10, 20, 30}},
        {"cmyk16.tif",
         tiff_of(tiff_strips(2, 1, {16, 16, 16, 16}, 1, 5, 1, 16),
                 le16({0, 0, 0, 0, 65535, 0, 32768, 0})),
         ColorType::Rgb16, le16({65535, 65535, 65535, 0, 65535, 32767})},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = load(dir.write(c.name, as_text(c.file)));
        ASSERT_TRUE(r) << describe(r);
        EXPECT_EQ(r->color, c.color);
        EXPECT_EQ(Bytes(r->samples.begin(), r->samples.end()), c.samples);
    }
    // A layout that no reader here takes is named in our words: inks of two samples.
    const auto refused = load(dir.write(
        "inks.tif", as_text(tiff_of(tiff_strips(2, 1, {8, 8}, 1, 5, 1, 4), Bytes(4, 0)))));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().get_if<OpError::Read>()->message,
              "TIFF pictures in CMYK of 2 samples of 8 bits a sample (unsigned integers) are "
              "not supported");
}

// A Group 4 page of 16400 x 16400 white pixels (2 KB: one code a row) is 269 MB as grey, which
// fits the limit, where as RGBA it would not; a palette picture of 19000 x 19000 is measured as
// RGB.
TEST(PictureFile, BilevelAndPaletteTiffsAreMeasuredInTheirOwnColourType) {
    TempDir dir;
    const Bytes rows(16400 / 8, 0xFF);  // each row a single "vertical 0" code
    const auto page = load(dir.write(
        "page.tif", as_text(tiff_of(tiff_strips(16400, 16400, {1}, 4, 0, 16400, 2050), rows))));
    ASSERT_TRUE(page) << describe(page);
    EXPECT_EQ(page->color, ColorType::Grey8);
    EXPECT_EQ(page->width, 16400u);
    EXPECT_EQ(page->samples[0], 255);
    EXPECT_EQ(page->samples.back(), 255);

    auto palette = tiff_strips(19000, 19000, {8}, 1, 3, 1, 19000);
    palette.push_back({320, 3, std::vector<std::uint32_t>(3 * 256, 0)});
    const auto big = load(dir.write("palette.tif", as_text(tiff_of(palette, Bytes(19000, 0)))));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().get_if<OpError::Read>()->message,
              "the decoded picture would need 1083000000 bytes, more than the limit of 1 GiB");
}

// An uncompressed TIFF holds its pixels as they are, so one whose strips or tiles hold fewer
// bytes than its picture needs is damaged, and refused before the picture is allocated.
TEST(PictureFile, UncompressedTiffsShorterThanTheirPictureAreDamaged) {
    const auto damaged = [](const char* blocks, const char* size) {
        return std::string("the TIFF data is damaged: its ") + blocks +
               " hold fewer bytes than its picture of " + size + " pixels needs";
    };
    // The last strip of 3 rows of 2 pixels is one byte short; a strip of the file beyond its end.
    auto last_short = tiff_strips(2, 3, {8}, 1, 1, 2, 4);
    last_short[8].values = {4, 1};
    Bytes beyond_file = tiff_of(tiff_strips(2, 2, {8}, 1, 1, 1, 2), Bytes(2, 0));
    // The second StripOffsets value, out of line after the directory, moved to 1000.
    const std::size_t offsets = 8 + 2 + 12 * 9 + 4;
    beyond_file[offsets + 4] = 0xE8, beyond_file[offsets + 5] = 0x03;
    auto tiles = tiff_strips(20, 20, {8}, 1, 1, 20, 256);
    tiles.erase(tiles.begin() + 5), tiles.erase(tiles.begin() + 6, tiles.end());  // no strips
    for (const TiffEntry& e :
         {TiffEntry{322, 4, {16}}, TiffEntry{323, 4, {16}}, TiffEntry{324, 4, {0, 0, 0, 0}},
          TiffEntry{325, 4, {256, 256, 256, 255}}}) {
        tiles.push_back(e);
    }
    const struct {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        // One strip that declares all 900 MB in a file of 134 bytes, which the library reads
        // as strips of a few rows each; and 30000 strips of no bytes.
        {"one.tif", tiff_of(tiff_strips(30000, 30000, {8}, 1, 1, 30000, 900'000'000), Bytes(12, 0)),
         damaged("strips", "30000 x 30000")},
        {"empty.tif", tiff_of(tiff_strips(30000, 30000, {8}, 1, 1, 1, 0), {}),
         damaged("strips", "30000 x 30000")},
        {"last.tif", tiff_of(last_short, Bytes(5, 0)), damaged("strips", "2 x 3")},
        {"beyond.tif", beyond_file, damaged("strips", "2 x 2")},
        {"tiles.tif", tiff_of(tiles, Bytes(256, 0)), damaged("tiles", "20 x 20")},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = load(dir.write(c.name, as_text(c.file)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().get_if<OpError::Read>()->message, c.message);
    }
}

// Deflate decodes a byte to at most 1032, LZW to at most about 2731, PackBits to at most 64: a
// TIFF whose compressed strips or tiles cannot hold its picture is damaged, and refused before
// the picture is allocated; one whose strips can hold it is read.
TEST(PictureFile, CompressedTiffsTooShortForTheirPictureAreDamaged) {
    const auto damaged = [](const char* blocks, const char* size) {
        return std::string("the TIFF data is damaged: its ") + blocks +
               " hold too few compressed bytes for its picture of " + size + " pixels";
    };
    // A row of 30000 zeros in PackBits: 234 runs of 128 and one of 48, two bytes each; without
    // the last, the 468 bytes can make 29952 at most.
    Bytes runs;
    for (int i = 0; i < 234; ++i) runs.insert(runs.end(), {0x81, 0});
    runs.insert(runs.end(), {static_cast<std::uint8_t>(-47), 0});
    const Bytes fewer(runs.begin(), runs.end() - 2);
    // Tiles of 64 x 64 pixels (4096 bytes) of 3 deflated bytes each, which make 3096 at most.
    auto tiles = tiff_strips(128, 128, {8}, 8, 1, 128, 0);
    tiles.erase(tiles.begin() + 5), tiles.erase(tiles.begin() + 6, tiles.end());  // no strips
    for (const TiffEntry& e : {TiffEntry{322, 4, {64}}, TiffEntry{323, 4, {64}},
                               TiffEntry{324, 4, {0, 0, 0, 0}}, TiffEntry{325, 4, {3, 3, 3, 3}}}) {
        tiles.push_back(e);
    }
    const struct {
        const char* name;
        Bytes file;
        std::string message;  // none when it reads
    } cases[] = {
        {"deflate.tif",
         tiff_of(tiff_strips(30000, 30000, {8}, 8, 1, 30000, 140), Bytes(140, 0x5A)),
         damaged("strips", "30000 x 30000")},
        {"lzw.tif", tiff_of(tiff_strips(30000, 30000, {8}, 5, 1, 64, 700), Bytes(700, 0x80)),
         damaged("strips", "30000 x 30000")},
        {"packbits.tif",
         tiff_of(tiff_strips(30000, 1, {8}, 32773, 1, 1, static_cast<std::uint32_t>(fewer.size())),
                 fewer),
         damaged("strips", "30000 x 1")},
        {"tiles.tif", tiff_of(tiles, Bytes(3, 0)), damaged("tiles", "128 x 128")},
        {"packbits-whole.tif",
         tiff_of(tiff_strips(30000, 1, {8}, 32773, 1, 1, static_cast<std::uint32_t>(runs.size())),
                 runs),
         ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = load(dir.write(c.name, as_text(c.file)));
        if (c.message.empty()) {
            ASSERT_TRUE(r) << describe(r);
            EXPECT_EQ(r->width, 30000u);
            EXPECT_EQ(r->samples, Samples(30000, 0));
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().get_if<OpError::Read>()->message, c.message);
    }
}

TEST(PictureFile, DamagedAndMissingFilesFailWithRead) {
    const Picture p = gradient(64, 48, ColorType::Rgba8);
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> cases;
    for (const ImageFormat f :
         {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP, ImageFormat::Bmp,
          ImageFormat::Tiff, ImageFormat::Gif, ImageFormat::Ico}) {
        Bytes bytes = encoded(p, f);
        bytes.resize(bytes.size() / 2);
        cases.emplace_back(std::string("half.") + name_of(f), bytes);
    }
    cases.emplace_back("noise.jpg", Bytes(300, 0x5A));
    cases.emplace_back("empty.png", Bytes{});
    cases.emplace_back("header-only.gif", Bytes{'G', 'I', 'F', '8', '9', 'a'});
    for (const auto& [name, bytes] : cases) {
        const auto path = dir.write(name, as_text(bytes));
        auto r = load(path);
        ASSERT_FALSE(r) << name;
        ASSERT_TRUE(r.error().is<OpError::Read>()) << name << ": " << r.error().display_text();
        EXPECT_EQ(r.error().get_if<OpError::Read>()->path, path);
    }
    auto missing = load(dir / "gone.png");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<OpError::Read>());
}

namespace {

struct JpegFacts {
    bool baseline = false;
    std::vector<std::pair<int, int>> sampling;  // per component
    std::vector<std::array<int, 64>> tables;    // in file (zigzag) order
};

JpegFacts jpeg_facts(const Bytes& j) {
    JpegFacts facts;
    std::size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        const int marker = j[i + 1];
        const std::size_t length = (j[i + 2] << 8) | j[i + 3];
        const std::uint8_t* body = j.data() + i + 4;
        if (marker == 0xC0 || marker == 0xC2) {
            facts.baseline = marker == 0xC0;
            for (int c = 0; c < body[5]; ++c)
                facts.sampling.emplace_back(body[7 + 3 * c] >> 4, body[7 + 3 * c] & 15);
        }
        if (marker == 0xDB) {
            for (std::size_t at = 0; at + 65 <= length - 2; at += 65) {
                std::array<int, 64> t{};
                for (int k = 0; k < 64; ++k) t[k] = body[at + 1 + k];
                facts.tables.push_back(t);
            }
        }
        if (marker == 0xDA) break;
        i += 2 + length;
    }
    return facts;
}

}  // namespace

TEST(JpegEncoding, IsBaselineFullResolutionWithScaledAnnexKTables) {
    const Picture p = gradient(16, 16, ColorType::Rgb8);
    struct Case {
        int quality;
        int luma_dc, chroma_dc, last;  // Annex K: 16, 17 and 99 (the last entry of both)
    };
    const Case cases[] = {
        {50, 16, 17, 99},   {90, 3, 3, 20}, {10, 80, 85, 255},
        {1, 255, 255, 255}, {100, 1, 1, 1}, {75, 8, 9, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const JpegFacts f =
            jpeg_facts(encoded(p, ImageFormat::Jpeg, static_cast<std::uint8_t>(c.quality)));
        EXPECT_TRUE(f.baseline);
        EXPECT_EQ(f.sampling, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {1, 1}}));
        ASSERT_EQ(f.tables.size(), 2u);
        EXPECT_EQ(f.tables[0][0], c.luma_dc);
        EXPECT_EQ(f.tables[1][0], c.chroma_dc);
        EXPECT_EQ(f.tables[0][63], c.last);
        EXPECT_EQ(f.tables[1][63], c.last);
    }
    // Out-of-range qualities are read as the nearest valid one.
    EXPECT_EQ(encoded(p, ImageFormat::Jpeg, 0), encoded(p, ImageFormat::Jpeg, 1));
    EXPECT_EQ(encoded(p, ImageFormat::Jpeg, 255), encoded(p, ImageFormat::Jpeg, 100));
}

TEST(JpegEncoding, DefaultPageIsQuality92WithThePictureSize) {
    const Picture p = gradient(13, 5, ColorType::Rgba8);
    auto page = encode_jpeg_default(p);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, 13u);
    EXPECT_EQ(page->height, 5u);
    EXPECT_EQ(page->jpeg, encoded(flatten_on_white(p), ImageFormat::Jpeg, 92));
    Bytes appended = {1, 2, 3};
    ASSERT_TRUE(encode_jpeg(p, 92, appended));
    EXPECT_EQ(Bytes(appended.begin() + 3, appended.end()), page->jpeg);
}

TEST(PictureLayout, FlattensOntoWhiteWithTheIntegerRule) {
    Picture p = Picture::blank(4, 1, ColorType::Rgba8);
    const std::uint8_t px[] = {200, 0, 100, 128, 200, 0, 100, 0, 9, 8, 7, 255, 255, 255, 255, 1};
    std::memcpy(p.samples.data(), px, sizeof px);
    const Picture flat = flatten_on_white(p);
    EXPECT_EQ(flat.color, ColorType::Rgb8);
    EXPECT_EQ(flat.samples, (Samples{227, 127, 177, 255, 255, 255, 9, 8, 7, 255, 255, 255}));
    // Grey becomes RGB without compositing.
    Picture g = Picture::blank(1, 1, ColorType::Grey8);
    g.samples = {77};
    EXPECT_EQ(flatten_on_white(g).samples, (Samples{77, 77, 77}));
}

TEST(PictureLayout, OpaqueMeansNoAlphaOrEveryAlphaFull) {
    Picture translucent = solid(3, 3, {1, 2, 3, 255});
    translucent.samples[4 * 8 + 3] = 254;
    Picture deep = convert(solid(2, 2, {1, 2, 3, 255}), ColorType::Rgba16);
    std::uint16_t almost = 65534;  // still 255 at 8 bits
    std::memcpy(deep.samples.data() + 6, &almost, 2);
    const struct {
        const char* what;
        Picture p;
        bool opaque;
    } cases[] = {
        {"rgb", gradient(3, 3, ColorType::Rgb8), true},
        {"grey", gradient(3, 3, ColorType::Grey16), true},
        {"float rgb", gradient(3, 3, ColorType::Rgb32F), true},
        {"full alpha", solid(3, 3, {1, 2, 3, 255}), true},
        {"one pixel below", translucent, false},
        {"16-bit alpha that rounds to 255", deep, true},
        {"no pixels", Picture::blank(0, 0, ColorType::Rgba8), true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_opaque(c.p), c.opaque) << c.what;
}

TEST(PictureLayout, EachWriterChoosesDepthAndAlphaByTheRule) {
    using C = ColorType;
    const Picture opaque_rgba = solid(5, 3, {9, 9, 9, 255});
    struct Case {
        const char* what;
        Picture p;
        int png_depth, png_type;  // IHDR: 2 RGB, 6 RGBA
        C tiff;
        int bmp_bits;
    };
    const Case cases[] = {
        {"16-bit grey", gradient(5, 3, C::Grey16), 16, 2, C::Rgb16, 24},
        {"opaque RGBA", opaque_rgba, 8, 2, C::Rgb8, 24},
        {"translucent RGBA", gradient(5, 3, C::Rgba8), 8, 6, C::Rgba8, 32},
        {"float RGB", gradient(5, 3, C::Rgb32F), 16, 2, C::Rgb16, 24},
        {"8-bit grey", gradient(5, 3, C::Grey8), 8, 2, C::Rgb8, 24},
        {"16-bit grey alpha", gradient(5, 3, C::GreyAlpha16), 16, 6, C::Rgba16, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes png = encoded(c.p, ImageFormat::Png);
        EXPECT_EQ(png[24], c.png_depth);
        EXPECT_EQ(png[25], c.png_type);
        const Bytes tiff = encoded(c.p, ImageFormat::Tiff);
        codec::MemorySource in(tiff);
        int orientation = 0;
        auto decoded = codec::decode_tiff(in, orientation);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->color, c.tiff);
        const Bytes bmp = encoded(c.p, ImageFormat::Bmp);
        EXPECT_EQ(bmp[28], c.bmp_bits);
    }
    // WebP, GIF and ICO always take RGBA: the icon's PNG keeps an alpha channel.
    const Bytes ico = encoded(opaque_rgba, ImageFormat::Ico);
    ASSERT_GT(ico.size(), 22u + 26u);
    EXPECT_EQ(ico[22 + 25], 6);
}

TEST(IconWriting, FitsTheLongerSideInto256) {
    const struct {
        std::uint32_t w, h, fitted_w, fitted_h;
    } cases[] = {{1000, 500, 256, 128},
                 {300, 2, 256, 2},
                 {256, 256, 256, 256},
                 {1000, 750, 256, 192},
                 {20, 30, 20, 30}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Picture p = gradient(c.w, c.h, ColorType::Rgba8);
        const Bytes ico = encoded(p, ImageFormat::Ico);
        EXPECT_EQ(ico[6], c.fitted_w == 256 ? 0 : c.fitted_w);
        auto loaded = load(dir.write("i.ico", as_text(ico)));
        ASSERT_TRUE(loaded) << describe(loaded);
        EXPECT_EQ(loaded->width, c.fitted_w);
        EXPECT_EQ(loaded->height, c.fitted_h);
        if (c.w <= 256 && c.h <= 256) {
            EXPECT_TRUE(*loaded == p);  // not resized
        }
    }
}

// A failure of the stream an encoder writes into is the encoder's Write, with the stream's text:
// at the first write, and for the formats written in bands on every core also part-way through.
TEST(PictureFile, EncoderFailuresAreWriteWithTheSinksText) {
    class FailingSink final : public ByteSink {
    public:
        explicit FailingSink(int good_writes) : good_writes(good_writes) {}
        OpResult<void> write(std::span<const std::uint8_t>) override {
            if (good_writes-- > 0) return {};
            return std::unexpected(
                OpError::Io{std::make_error_code(std::errc::no_space_on_device)});
        }
        int good_writes;
    };
    const std::string text =
        OpError(OpError::Io{std::make_error_code(std::errc::no_space_on_device)}).display_text();
    const Picture p = gradient(300, 200, ColorType::Rgba8);
    for (const ImageFormat f :
         {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP, ImageFormat::Bmp,
          ImageFormat::Tiff, ImageFormat::Gif, ImageFormat::Ico, ImageFormat::Pdf}) {
        FailingSink sink(0);
        auto r = encode_picture(p, f, 80, sink);
        ASSERT_FALSE(r) << name_of(f);
        EXPECT_EQ(r.error(), OpError(OpError::Write{text}))
            << name_of(f) << ": " << r.error().display_text();
    }
    const Picture large = gradient(2000, 1200, ColorType::Rgb8);
    for (const ImageFormat f : {ImageFormat::Jpeg, ImageFormat::Png}) {
        for (int good : {0, 3}) {
            FailingSink sink(good);
            auto r = encode_picture(large, f, 80, sink);
            ASSERT_FALSE(r) << name_of(f) << " after " << good;
            EXPECT_EQ(r.error(), OpError(OpError::Write{text}))
                << name_of(f) << " after " << good << ": " << r.error().display_text();
        }
    }
    // A picture a format cannot hold is the encoder's own Write failure.
    BytesSink sink;
    auto too_wide =
        encode_picture(Picture::blank(20000, 1, ColorType::Rgb8), ImageFormat::WebP, 92, sink);
    ASSERT_FALSE(too_wide);
    EXPECT_TRUE(too_wide.error().is<OpError::Write>());
}

namespace {

// Passes writes on to the file being saved until its nth, which throws.
class ThrowingSink final : public ByteSink {
public:
    ThrowingSink(ByteSink& inner, int nth, std::exception_ptr what)
        : inner(inner), left(nth), what(std::move(what)) {}
    OpResult<void> write(std::span<const std::uint8_t> bytes) override {
        if (--left == 0) std::rethrow_exception(what);
        return inner.write(bytes);
    }

private:
    ByteSink& inner;
    int left;
    std::exception_ptr what;
};

}  // namespace

// A sink that throws (memory exhausted, a system error) stops every encoder with a Write
// failure, also from inside the codec libraries' callbacks and from the banded writers' rounds;
// the encoder's own memory is freed (the sanitizer tree checks for leaks), and the save leaves
// nothing behind.
TEST(PictureFile, WhatTheSinkThrowsIsAWriteFailureAndLeavesNoFile) {
    const struct {
        const char* what;
        std::exception_ptr thrown;
        std::string text;
    } throws[] = {
        {"memory", std::make_exception_ptr(std::bad_alloc()),
         tamrik::os::error_text(tamrik::os::memory_exhausted())},
        {"system",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::io_error), "the disk went away")),
         std::system_error(std::make_error_code(std::errc::io_error), "the disk went away").what()},
    };
    const Picture small = gradient(300, 200, ColorType::Rgba8);
    const Picture large = gradient(2000, 1200, ColorType::Rgb8);  // JPEG in bands
    const struct {
        const Picture* picture;
        ImageFormat format;
        int nth;
    } cases[] = {
        {&small, ImageFormat::Jpeg, 1}, {&small, ImageFormat::Jpeg, 2},
        {&large, ImageFormat::Jpeg, 1}, {&large, ImageFormat::Jpeg, 4},
        {&small, ImageFormat::Png, 1},  {&large, ImageFormat::Png, 4},
        {&small, ImageFormat::WebP, 2}, {&small, ImageFormat::Gif, 2},
        {&small, ImageFormat::Tiff, 2}, {&small, ImageFormat::Bmp, 2},
        {&small, ImageFormat::Ico, 1},  {&small, ImageFormat::Pdf, 1},
    };
    for (const auto& t : throws) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << t.what << ", " << name_of(c.format) << " "
                                              << c.picture->width << " wide, write " << c.nth);
            TempDir dir;
            auto saved = save_through_temp(dir.path(), "cat", "out", [&](Writer& w) {
                WriterSink file(w);
                ThrowingSink sink(file, c.nth, t.thrown);
                return encode_picture(*c.picture, c.format, 80, sink);
            });
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), OpError(OpError::Write{t.text}))
                << saved.error().display_text();
            EXPECT_TRUE(fs::is_empty(dir.path()));
        }
        // The JPEG and PNG encoders themselves turn it into the failure.
        for (const Picture* p : {&small, &large}) {
            for (int nth : {1, 3}) {
                SCOPED_TRACE(::testing::Message()
                             << t.what << ", " << p->width << " wide, write " << nth);
                BytesSink bytes;
                ThrowingSink jpeg(bytes, nth, t.thrown);
                auto r = codec::encode_jpeg_to(*p, 80, jpeg);
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error(), OpError(OpError::Write{t.text}));
                ThrowingSink png(bytes, nth, t.thrown);
                r = codec::encode_png(*p, png);
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error(), OpError(OpError::Write{t.text}));
            }
        }
    }
}

namespace {

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk whose length field says `claimed` while only `data` follows (with its CRC when whole).
void put_chunk(Bytes& out, const char* type, const Bytes& data, std::uint32_t claimed) {
    put_be32(out, claimed);
    const std::size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    if (claimed == data.size()) {
        put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + from, out.size() - from)));
    }
}

// A 1 x 1 RGB PNG with `chunk` between its header and its pixels; without the pixels when the
// chunk claims more than it holds.
Bytes png_with_chunk(const char* type, const Bytes& data, std::uint32_t claimed) {
    Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
    put_chunk(out, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}, 13);
    put_chunk(out, type, data, claimed);
    if (claimed != data.size()) return out;
    const std::uint8_t row[] = {0, 16, 32, 48};  // filter 0, then one pixel
    Bytes pixels(64);
    uLongf size = pixels.size();
    EXPECT_EQ(compress(pixels.data(), &size, row, sizeof row), Z_OK);
    pixels.resize(size);
    put_chunk(out, "IDAT", pixels, static_cast<std::uint32_t>(pixels.size()));
    put_chunk(out, "IEND", {}, 0);
    return out;
}

}  // namespace

// A PNG's chunk lengths are claims. A 57-byte file whose ancillary chunk claims a gibibyte is
// refused without the PNG library ever holding more than its chunk limit, whichever chunk it is:
// the chunks that the reader never uses are skipped unread, so that the library never even asks
// for their memory, and the Exif block that it does keep is asked for and refused; a whole chunk
// beyond the limit is skipped and the picture still decodes.
TEST(PictureFile, PngChunksBeyondTheChunkLimitAreNeverAllocated) {
    constexpr std::size_t LIMIT = std::size_t{16} << 20;
    struct Case {
        const char* type;
        bool asked;  // whether the library asks for the claimed length
    };
    const Case cases[] = {{"iTXt", false}, {"zTXt", false}, {"tEXt", false},
                          {"pCAL", false}, {"sCAL", false}, {"sPLT", false},
                          {"iCCP", false}, {"prVt", false}, {"eXIf", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Bytes file = png_with_chunk(c.type, Bytes(16, 'a'), 1u << 30);
        ASSERT_EQ(file.size(), 57u);
        (void)codec::take_largest_png_blocks();
        auto read = decode_picture_bytes(file, 1u << 30);
        EXPECT_FALSE(read);
        const codec::PngBlocks blocks = codec::take_largest_png_blocks();
        EXPECT_EQ(blocks.asked >= std::size_t{1} << 30, c.asked) << blocks.asked;
        EXPECT_LE(blocks.held, LIMIT);
    }
    Bytes data(LIMIT + 100, 'x');
    std::memcpy(data.data(), "Comment\0", 8);
    for (const char* type : {"tEXt", "eXIf"}) {
        SCOPED_TRACE(type);
        const Bytes file = png_with_chunk(type, data, static_cast<std::uint32_t>(data.size()));
        (void)codec::take_largest_png_blocks();
        auto read = decode_picture_bytes(file, 1u << 30);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(Bytes(read->samples.begin(), read->samples.end()), (Bytes{16, 32, 48}));
        EXPECT_LE(codec::take_largest_png_blocks().held, LIMIT);
    }
}

TEST(PictureBytes, DecodeByTheirContentWithinTheLimit) {
    Picture picture = Picture::blank(3, 2, ColorType::Rgba8);
    for (std::size_t i = 0; i < picture.samples.size(); ++i)
        picture.samples[i] = static_cast<std::uint8_t>(i * 10);
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Tiff}) {
        const Bytes bytes = encoded(picture, f);
        auto decoded = decode_picture_bytes(bytes, 1u << 20);
        ASSERT_TRUE(decoded) << name_of(f) << ": " << decoded.error();
        EXPECT_EQ(to_rgba8(*decoded), picture) << name_of(f);
        EXPECT_FALSE(decode_picture_bytes(bytes, 3 * 2 * 4 - 1))
            << name_of(f) << " above the limit";
    }
    const Bytes garbage{1, 2, 3, 4, 5};
    EXPECT_FALSE(decode_picture_bytes(garbage, 1u << 20));
    EXPECT_FALSE(decode_picture_bytes({}, 1u << 20));
}

namespace {

// A one-row 32-bit bitmap with the given red, green, blue and alpha masks (a version 3 header,
// which holds all four) and pixel values.
Bytes bitfield_bmp(const std::array<std::uint32_t, 4>& masks, const std::vector<std::uint32_t>& pixels) {
    constexpr std::uint32_t HEADER = 56, OFFSET = 14 + HEADER;
    Bytes b(OFFSET + 4 * pixels.size(), 0);
    b[0] = 'B', b[1] = 'M';
    put_le32(b, 2, static_cast<std::uint32_t>(b.size()));
    put_le32(b, 10, OFFSET);
    put_le32(b, 14, HEADER);
    put_le32(b, 18, static_cast<std::uint32_t>(pixels.size()));
    put_le32(b, 22, 1);
    put_le16(b, 26, 1);
    put_le16(b, 28, 32);
    put_le32(b, 30, 3);  // bit fields
    for (int i = 0; i < 4; ++i) put_le32(b, 54 + 4 * i, masks[i]);
    for (std::size_t i = 0; i < pixels.size(); ++i) put_le32(b, OFFSET + 4 * i, pixels[i]);
    return b;
}

}  // namespace

// Every mask width from 1 to 32 bits, at the bottom and at the top of the pixel, scales its
// field to 8 bits to the nearest: all ones is 255, zero is 0, and the top bit alone about half.
// A colour without a mask is 0; without an alpha mask the pixel is opaque.
TEST(BitmapMasks, ScaleEveryWidthToEightBits) {
    const auto field = [](int width) {
        return width == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1;
    };
    for (int width = 1; width <= 32; ++width) {
        for (int shift : {0, 32 - width}) {
            SCOPED_TRACE(::testing::Message() << width << " bits from bit " << shift);
            const std::uint32_t mask = field(width) << shift;
            const std::uint32_t top = std::uint32_t{1} << (width - 1 + shift);
            // Red takes the mask, alpha the same bits, green and blue none.
            const auto read = decode_picture_bytes(bitfield_bmp({mask, 0, 0, mask}, {mask, 0, top}), 1u << 20);
            ASSERT_TRUE(read) << read.error();
            ASSERT_EQ(read->color, ColorType::Rgba8);
            const double half = std::pow(2.0, width - 1) / (std::pow(2.0, width) - 1) * 255;
            const auto expected_top = static_cast<std::uint8_t>(std::lround(half));
            const Bytes want = {255, 0, 0, 255, 0, 0, 0, 0, expected_top, 0, 0, expected_top};
            EXPECT_EQ(Bytes(read->samples.begin(), read->samples.end()), want);
        }
    }
    struct Case {
        const char* name;
        std::array<std::uint32_t, 4> masks;
        std::uint32_t pixel;
        Bytes rgba;
    };
    const Case cases[] = {
        {"red over the whole pixel", {0xFFFFFFFF, 0, 0, 0}, 0x80000000, {128, 0, 0}},
        {"five bits each", {0x7C00, 0x03E0, 0x001F, 0}, 0x4210, {132, 132, 132}},
        {"no green mask", {0xFF0000, 0, 0xFF, 0}, 0xFFFFFF, {255, 0, 255}},
        {"alpha of ten bits", {0xFF, 0xFF00, 0x3F0000, 0xFFC00000}, 0x203F00FF, {255, 0, 255, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = decode_picture_bytes(bitfield_bmp(c.masks, {c.pixel}), 1u << 20);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(Bytes(read->samples.begin(), read->samples.end()), c.rgba);
    }
}

// The first frame of an animated WebP reads as libwebp's own animation decoder shows it: the
// frame at its place on a transparent canvas.
TEST(PictureFile, AnimatedWebpReadsAsItsFirstFrameOnTheCanvas) {
    const Picture first = gradient(4, 3, ColorType::Rgba8);
    const Picture second = gradient(10, 8, ColorType::Rgba8);
    const Bytes first_bytes = encoded(first, ImageFormat::WebP);
    const Bytes second_bytes = encoded(second, ImageFormat::WebP);
    WebPMux* mux = WebPMuxNew();
    ASSERT_NE(mux, nullptr);
    WebPMuxFrameInfo frame{};
    frame.id = WEBP_CHUNK_ANMF;
    frame.duration = 100;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_BLEND;
    frame.bitstream = {first_bytes.data(), first_bytes.size()};
    frame.x_offset = 2, frame.y_offset = 4;
    ASSERT_EQ(WebPMuxPushFrame(mux, &frame, 1), WEBP_MUX_OK);
    frame.bitstream = {second_bytes.data(), second_bytes.size()};
    frame.x_offset = 0, frame.y_offset = 0;
    ASSERT_EQ(WebPMuxPushFrame(mux, &frame, 1), WEBP_MUX_OK);
    ASSERT_EQ(WebPMuxSetCanvasSize(mux, 10, 8), WEBP_MUX_OK);
    const WebPMuxAnimParams params{0xFF00FF00, 0};
    ASSERT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
    WebPData assembled;
    ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    const Bytes file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);

    // The library's own view of the first frame.
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_RGBA;
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoder* anim = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(anim, nullptr);
    std::uint8_t* shown = nullptr;
    int timestamp = 0;
    ASSERT_TRUE(WebPAnimDecoderGetNext(anim, &shown, &timestamp));
    const Bytes expected(shown, shown + 10 * 8 * 4);
    WebPAnimDecoderDelete(anim);

    TempDir dir;
    const auto read = load(dir.write("moving.webp", as_text(file)));
    ASSERT_TRUE(read) << describe(read);
    ASSERT_EQ(read->color, ColorType::Rgba8);
    ASSERT_EQ(read->width, 10u);
    ASSERT_EQ(read->height, 8u);
    EXPECT_EQ(Bytes(read->samples.begin(), read->samples.end()), expected);
    EXPECT_EQ(read->samples[3], 0);  // the canvas around the frame is transparent
    EXPECT_EQ(Bytes(read->row(4) + 2 * 4, read->row(4) + 6 * 4), Bytes(first.row(0), first.row(0) + 16));
}
