// What a picture's decoder may cost: its scans and its memory, measured from outside the decoder
// on small hostile files made here.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "deflate_fixtures.hpp"
#include "picture_fixtures.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/child_memory.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using namespace tamrik::testing;
namespace fs = std::filesystem;

namespace {

std::string message_of(const OpResult<Picture>& r) {
    if (r) return "a picture of " + std::to_string(r->width) + " x " + std::to_string(r->height);
    const auto* read = r.error().get_if<OpError::Read>();
    return read != nullptr ? read->message : r.error().display_text();
}

void put_be16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8)), b.push_back(static_cast<std::uint8_t>(v));
}

// A progressive grey JPEG of a few bytes that declares its size: one quantisation table, one
// Huffman code (a single bit for "no change" of the DC value), a first DC scan and then
// `refinements` DC refinement scans (the first of them as the format expects, the rest again,
// which libjpeg only warns about). Each scan holds one byte; the marker after it makes libjpeg
// fill the rest of the blocks with zeros, so every scan passes over the whole picture.
Bytes progressive_grey_jpeg(std::uint16_t width, std::uint16_t height, int refinements) {
    Bytes j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    j.insert(j.end(), 64, 1);
    j.insert(j.end(), {0xFF, 0xC2, 0x00, 0x0B, 8});
    put_be16(j, height), put_be16(j, width);
    j.insert(j.end(), {1, 1, 0x11, 0});
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 1});
    j.insert(j.end(), 15, 0);
    j.push_back(0);  // the one symbol: DC difference of category 0
    const auto scan = [&](std::uint8_t ah_al) {
        j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 0, ah_al, 0x00});
    };
    scan(refinements > 0 ? 0x01 : 0x00);
    for (int i = 0; i < refinements; ++i) scan(0x10);
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

// An 8-bit TIFF whose pixels are all in one strip, or all in one tile: grey (photometric 1, one
// sample), CMYK (5, four samples) or YCbCr (6, three), deflated (compression 8) or not (1).
struct OneBlockTiff {
    std::uint32_t width, height;
    std::uint32_t photometric = 1, samples = 1, compression = 8;
    bool tiled = false;
};

Bytes tiff_of_one_block(const OneBlockTiff& f, const Bytes& data) {
    Bytes t = {'I', 'I', 42, 0};
    const auto u16 = [&](std::uint32_t v) { t.push_back(v & 0xFF), t.push_back((v >> 8) & 0xFF); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const std::uint32_t entries = f.tiled ? 10 : 9;
    const std::uint32_t data_at = 8 + 2 + 12 * entries + 4;
    u32(8);
    u16(entries);
    const auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
        u16(tag), u16(type), u32(1);
        if (type == 3) {
            u16(value), u16(0);
        } else {
            u32(value);
        }
    };
    const auto size = static_cast<std::uint32_t>(data.size());
    entry(256, 4, f.width);
    entry(257, 4, f.height);
    entry(258, 3, 8);  // one BitsPerSample for every sample, which readers accept
    entry(259, 3, f.compression);
    entry(262, 3, f.photometric);
    if (f.tiled) {
        entry(277, 3, f.samples);
        entry(322, 4, f.width);   // TileWidth
        entry(323, 4, f.height);  // TileLength
        entry(324, 4, data_at);
        entry(325, 4, size);
    } else {
        entry(273, 4, data_at);
        entry(277, 3, f.samples);
        entry(278, 4, f.height);
        entry(279, 4, size);
    }
    u32(0);
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

// The header of a lossless WebP that declares its size and an alpha channel, and no pixels.
Bytes lossless_webp_header(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t bits = (width - 1) | (height - 1) << 14 | 1u << 28;
    const Bytes payload = {0x2F,
                           static_cast<std::uint8_t>(bits),
                           static_cast<std::uint8_t>(bits >> 8),
                           static_cast<std::uint8_t>(bits >> 16),
                           static_cast<std::uint8_t>(bits >> 24),
                           0,
                           0,
                           0};
    Bytes w = {'R',
               'I',
               'F',
               'F',
               0,
               0,
               0,
               0,
               'W',
               'E',
               'B',
               'P',
               'V',
               'P',
               '8',
               'L',
               static_cast<std::uint8_t>(payload.size()),
               0,
               0,
               0};
    w.insert(w.end(), payload.begin(), payload.end());
    w[4] = static_cast<std::uint8_t>(w.size() - 8);
    return w;
}

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// What the address sanitizer adds to a process that allocates a large picture and runs the
// workers that commit its memory ahead: the shadow of what they touch and each thread's caches.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t SANITIZER_ROOM = 96 * MiB;
#else
constexpr std::uint64_t SANITIZER_ROOM = 0;
#endif

// The compressions besides deflate, LZW and PackBits whose data the TIFF library decodes (where
// it is built with them), with a file name for each.
const std::pair<std::string, std::uint32_t> OTHER_COMPRESSIONS[] = {
    {"junk-rle-ccitt.tif", 2},   {"junk-g3.tif", 3},         {"junk-jpeg.tif", 7},        {"junk-next.tif", 32766},
    {"junk-thunder.tif", 32809}, {"junk-pixarlog.tif", 32909}, {"junk-jbig.tif", 34661}, {"junk-lerc.tif", 34887},
    {"junk-lzma.tif", 34925},    {"junk-zstd.tif", 50000},   {"junk-webp.tif", 50001},
};

// An 8-bit palette TIFF of `side` x `side` black pixels in one deflated strip.
Bytes palette_in_one_strip(std::uint32_t side) {
    const Bytes strip = deflated({}, std::uint64_t{side} * side);
    auto entries =
        tiff_strips(side, side, {8}, 8, 3, side, static_cast<std::uint32_t>(strip.size()));
    entries.push_back({320, 3, std::vector<std::uint32_t>(3 * 256, 0)});
    return tiff_of(entries, strip);
}

}  // namespace

// Libjpeg-turbo's own tools refuse untrusted files of more than 500 scans, and so does the
// reader: each scan passes over every coefficient again. 500 scans still decode.
TEST(PictureLimits, ProgressiveJpegsOfMoreThan500ScansAreDamaged) {
    TempDir dir;
    struct Case {
        int scans;
        bool read;
    };
    for (const Case c : {Case{1, true}, Case{500, true}, Case{501, false}, Case{20000, false}}) {
        SCOPED_TRACE(c.scans);
        const fs::path path =
            dir.write("scans.jpg", as_text(progressive_grey_jpeg(64, 48, c.scans - 1)));
        const auto r = load(path);
        if (c.read) {
            ASSERT_TRUE(r) << message_of(r);
            EXPECT_EQ(r->width, 64u);
            EXPECT_EQ(r->height, 48u);
            continue;
        }
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<OpError::Read>()) << r.error().display_text();
        EXPECT_EQ(message_of(r), "the JPEG data is damaged: it has more than 500 scans");
    }
}

// A progressive JPEG keeps every coefficient (2 bytes a sample) beside the picture while it reads
// its scans, and that counts toward the 1 GiB limit: a grey one of 30000 x 30000 (900 MB of
// pixels, 1.8 GB of coefficients) is refused with the limit's text, one of 10000 x 10000 reads.
// So is a TIFF whose one tile, decoded whole into a buffer of its own, would double the picture
// (its 875 KB of deflated zeros can hold its picture).
TEST(PictureLimits, WorkingMemoryCountsTowardTheLimit) {
    TempDir dir;
    const fs::path big = dir.write("big.jpg", as_text(progressive_grey_jpeg(30000, 30000, 0)));
    ASSERT_LT(fs::file_size(big), 140u);
    const auto refused = load(big);
    EXPECT_EQ(message_of(refused),
              "the decoded picture and the decoder's own buffers would need 2700000000 bytes, more "
              "than the limit of 1 GiB");

    const auto read = load(dir.write("fits.jpg", as_text(progressive_grey_jpeg(10000, 10000, 1))));
    ASSERT_TRUE(read) << message_of(read);
    EXPECT_EQ(read->color, ColorType::Grey8);
    EXPECT_EQ(read->width, 10000u);

    const auto tile = load(dir.write(
        "tile.tif", as_text(tiff_of_one_block({30000, 30000, 1, 1, 8, true},
                                              deflated({}, std::uint64_t{30000} * 30000)))));
    EXPECT_EQ(message_of(tile),
              "the decoded picture and the decoder's own buffers would need 1800000000 bytes, more "
              "than the limit of 1 GiB");

    // The same stream as the one strip of a JPEG-compressed TIFF counts the same: the TIFF
    // library decodes it with libjpeg, which keeps the same coefficients.
    const auto jpeg_tiff = load(
        dir.write("jpeg.tif", as_text(tiff_of_one_block({30000, 30000, 1, 1, 7},
                                                        progressive_grey_jpeg(30000, 30000, 0)))));
    EXPECT_EQ(message_of(jpeg_tiff),
              "the decoded picture and the decoder's own buffers would need 2700000000 bytes, more "
              "than the limit of 1 GiB");

    // A lossless WebP keeps all its pixels as 32-bit words beside the picture while it decodes:
    // 12000 x 12000 with alpha take 576 MB twice, and 17 rows more.
    const auto webp = load(dir.write("big.webp", as_text(lossless_webp_header(12000, 12000))));
    EXPECT_EQ(message_of(webp),
              "the decoded picture and the decoder's own buffers would need 1152816000 bytes, more "
              "than the limit of 1 GiB");

    // YCbCr goes through the library's RGBA reader, which decodes each strip into a buffer of
    // its own: 14000 x 14000 pixels take 784 MB as RGBA and 294 MB in their strip, the colours
    // subsampled by two each way. CMYK is read here a row at a time; a small one reads as RGB.
    const auto ycbcr = load(
        dir.write("ycbcr.tif",
                  as_text(tiff_of_one_block({14000, 14000, 6, 3},
                                            deflated({}, std::uint64_t{14000} * 14000 * 3 / 2)))));
    EXPECT_EQ(message_of(ycbcr),
              "the decoded picture and the decoder's own buffers would need 1078000000 bytes, more "
              "than the limit of 1 GiB");
    const auto inks = load(dir.write(
        "inks.tif",
        as_text(tiff_of_one_block({3, 1, 5, 4, 1}, {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 51}))));
    ASSERT_TRUE(inks) << message_of(inks);
    EXPECT_EQ(inks->color, ColorType::Rgb8);
    EXPECT_EQ(Bytes(inks->samples.begin(), inks->samples.end()),
              (Bytes{255, 255, 255, 0, 255, 255, 204, 204, 0}));
}

// The whole cost of a decode, measured in a process of its own: the refused files above take
// next to nothing, a 875 KB TIFF of 30000 x 30000 grey pixels in one deflated strip reads with
// little beyond its 900 MB picture, the strip decoded straight into it, and a bitmap with nothing
// beside its picture.
TEST(PictureLimits, HostileFilesStayWellUnderOneAndAHalfGigabytes) {
    if (!run_in_child([] { return 0; })) GTEST_SKIP() << "no child processes to measure here";
    TempDir dir;
    const Bytes strip = deflated({}, std::uint64_t{30000} * 30000);
    ASSERT_LT(strip.size(), 900'000u);
    struct Case {
        std::string name;
        Bytes file;
        bool reads;
        std::uint64_t most;
    };
    const Case cases[] = {
        {"big.jpg", progressive_grey_jpeg(30000, 30000, 0), false, 64 * MiB},
        {"tile.tif", tiff_of_one_block({30000, 30000, 1, 1, 8, true}, strip), false, 64 * MiB},
        {"strip.tif", tiff_of_one_block({30000, 30000}, strip), true, 1'500'000'000},
        {"jpeg.tif",
         tiff_of_one_block({30000, 30000, 1, 1, 7}, progressive_grey_jpeg(30000, 30000, 0)), false,
         64 * MiB},
        // A run-length bitmap of only its end code is drawn straight into its 192 MB picture.
        {"rle.bmp", rle_bmp(8000, 8000, {{1, 2, 3}}, {0, 1}), true, 192'000'000 + 32 * MiB},
        // Uncompressed TIFFs whose strips cannot hold the picture they declare are refused before
        // it is allocated: 134 bytes, and 30000 strips of no bytes (240 KB).
        {"short.tif", tiff_of_one_block({30000, 30000, 1, 1, 1}, Bytes(12, 0)), false, 64 * MiB},
        {"empty-strips.tif", tiff_of(tiff_strips(30000, 30000, {8}, 1, 1, 1, 0), {}), false,
         64 * MiB},
        // So are compressed ones whose bytes cannot decode to their picture: 140 bytes of a
        // deflate stream that is no stream, a few of LZW, and PackBits strips of 64 rows that
        // share 16 bytes.
        {"deflate.tif", tiff_of_one_block({30000, 30000}, Bytes(6, 0x5A)), false, 64 * MiB},
        {"lzw.tif", tiff_of(tiff_strips(30000, 30000, {8}, 5, 1, 30000, 12), Bytes(12, 0x80)),
         false, 64 * MiB},
        {"packbits.tif", tiff_of(tiff_strips(30000, 30000, {8}, 32773, 1, 64, 16), Bytes(16, 0x81)),
         false, 64 * MiB},
        // A palette picture in one strip that decodes to 289 MB is read a row at a time into its
        // 867 MB picture (with room for the sanitizer's shadow of it, an eighth more).
        {"palette.tif", palette_in_one_strip(17000), true, 867'000'000 + 128 * MiB},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Files whose strips pass that bound but do not decode cost what their bytes decode to, not
    // the picture they declare: 30,000 deflate strips of a row that share 40 bytes of junk, and
    // a first strip of 1000 valid rows (30 MB) followed by 29 strips that share 30 KB of junk
    // (with the 32 MiB that the reader commits ahead of the rows it decodes).
    all.push_back({"shared-junk.tif",
                   tiff_of(tiff_strips(30000, 30000, {8}, 8, 1, 1, 40), junk(40)), false,
                   64 * MiB + SANITIZER_ROOM});
    Bytes first_good = deflated({}, std::uint64_t{30000} * 1000);
    const auto good_bytes = static_cast<std::uint32_t>(first_good.size());
    first_good.insert(first_good.end(), 30000, 0x5A);
    auto after_good = tiff_strips(30000, 30000, {8}, 8, 1, 1000, 30000);
    after_good[5].values = std::vector<std::uint32_t>(30, good_bytes);  // past the good strip
    after_good[5].values[0] = 0;
    after_good[8].values[0] = good_bytes;
    all.push_back({"junk-after-good.tif", tiff_of(after_good, first_good), false,
                   30'000'000 + 96 * MiB + SANITIZER_ROOM});
    // And so do strips of junk in every other compression, whatever the library makes of them.
    for (const auto& [name, compression] : OTHER_COMPRESSIONS) {
        const bool bilevel = compression == 2 || compression == 3 || compression == 34661;
        all.push_back({name, tiff_of(tiff_strips(30000, 30000, {bilevel ? 1u : 8u}, compression,
                                                 bilevel ? 0 : 1, 30000, 200),
                                     junk(200)),
                       false, 64 * MiB + SANITIZER_ROOM});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.write(c.name, as_text(c.file));
        const auto run = run_in_child([&] {
            const auto r = load(path);
            return r.has_value() == c.reads ? 0 : 1;
        });
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exit_code, 0);
        EXPECT_LT(run->peak_bytes, c.most) << run->peak_bytes / MiB << " MiB";
    }
}

// A run-length code describes up to 255 pixels in two bytes, so a small bitmap's codes can
// describe far more pixels than it has: such runs past the end of the row cost no more than
// their codes. Codes of 255 pixels that add up to 2^32 - 1 on a row of one pixel end with one of
// two pixels in another colour, which lands back on the picture's only pixel if the position
// wraps around; and those 34 MB of codes decode in about the time that as many codes of one
// pixel each take, where drawing every pixel they describe took ten to twenty times as long.
TEST(PictureLimits, RunsPastTheRowEndCostNoMoreThanTheirCodes) {
    const auto decode = [](const Bytes& bmp, std::chrono::duration<double>& took) {
        const auto start = std::chrono::steady_clock::now();
        auto r = decode_picture_bytes(bmp, std::uint64_t{1} << 30);
        took = std::chrono::steady_clock::now() - start;
        return r;
    };
    for (const int bits : {8, 4}) {
        SCOPED_TRACE(bits);
        const std::uint8_t first = bits == 8 ? 1 : 0x11, last = bits == 8 ? 2 : 0x22;
        const std::size_t codes = 0xFFFFFFFFu / 255;
        Bytes data(2 * codes, first);
        for (std::size_t i = 0; i < codes; ++i) data[2 * i] = 255;
        data.insert(data.end(), {2, last, 0, 1});
        Bytes bmp = rle_bmp(1, 1, {{0, 0, 0}, {10, 20, 30}, {200, 100, 50}}, data, bits);
        std::chrono::duration<double> long_runs{}, short_runs{};
        const auto r = decode(bmp, long_runs);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(Bytes(r->samples.begin(), r->samples.end()), (Bytes{10, 20, 30}));
        const std::size_t codes_at = bmp.size() - data.size();
        for (std::size_t i = 0; i < codes; ++i) bmp[codes_at + 2 * i] = 1;
        ASSERT_TRUE(decode(bmp, short_runs));
        EXPECT_LT(long_runs.count(), 5 * short_runs.count() + 0.5)
            << long_runs.count() << " s against " << short_runs.count() << " s";
    }
}
