#include "tamrik/core/workers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tamrik/core/edits.hpp"
#include "tamrik/core/picture_io.hpp"
#include "picture_fixtures.hpp"
#include "tamrik/core/resample.hpp"

using namespace tamrik;
using tamrik::testing::encoded;

namespace {

// Runs with at most `count` workers while it lives.
struct Workers {
    explicit Workers(unsigned count) { limit_workers(count); }
    ~Workers() { limit_workers(0); }
};

// Noise in every sample; floats in 0..1.5, so that bright light above 1 is in it too.
Picture noise(std::uint32_t width, std::uint32_t height, ColorType color) {
    Picture p = Picture::blank(width, height, color);
    std::minstd_rand random(width * 31 + height);
    if (bytes_per_sample(color) == 4) {
        for (std::size_t i = 0; i + 4 <= p.samples.size(); i += 4) {
            const float v = static_cast<float>(random() % 1500) / 1000.0f;
            std::memcpy(p.samples.data() + i, &v, 4);
        }
    } else {
        for (auto& s : p.samples) s = static_cast<std::uint8_t>(random() >> 7);
    }
    return p;
}

}  // namespace

TEST(ForEachBand, CoversEveryRowOnceWhateverTheWork) {
    struct Case {
        std::uint32_t rows;
        std::uint64_t cost_per_row;
    };
    const Case cases[] = {{0, 1},    {1, 1u << 30},    {7, 1},
                          {1000, 1}, {1000, 1u << 20}, {4001, 50000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        std::mutex lock;
        std::vector<int> seen(c.rows, 0);
        for_each_band(c.rows, c.cost_per_row, [&](std::uint32_t first, std::uint32_t end) {
            ASSERT_LT(first, end);
            ASSERT_LE(end, c.rows);
            const std::lock_guard hold(lock);
            for (std::uint32_t y = first; y < end; ++y) ++seen[y];
        });
        EXPECT_EQ(seen, std::vector<int>(c.rows, 1));
    }
}

TEST(ForEachBand, AFailingBandReachesTheCaller) {
    EXPECT_THROW(for_each_band(4000, 1u << 20,
                               [](std::uint32_t first, std::uint32_t end) {
                                   if (first <= 2500 && 2500 < end) throw std::runtime_error("row");
                               }),
                 std::runtime_error);
}

// A worker the system refuses to start (the first, the second or the third) only means fewer
// workers: every row is still done once, by the threads that started and the calling one.
TEST(ForEachBand, AWorkerThatCannotStartLeavesItsShareToTheOthers) {
    for (unsigned nth : {1u, 2u, 3u}) {
        SCOPED_TRACE(nth);
        const FailingWorkerStarts failing(nth);
        std::mutex lock;
        std::vector<int> seen(4001, 0);
        std::vector<std::thread::id> threads;
        for_each_band(4001, 1u << 20, [&](std::uint32_t first, std::uint32_t end) {
            const std::lock_guard hold(lock);
            for (std::uint32_t y = first; y < end; ++y) ++seen[y];
            if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) ==
                threads.end()) {
                threads.push_back(std::this_thread::get_id());
            }
        });
        EXPECT_EQ(seen, std::vector<int>(4001, 1));
        EXPECT_LE(threads.size(), nth);
    }
}

TEST(ForEachBand, OneWorkerRunsOnTheCallingThread) {
    const Workers one(1);
    EXPECT_EQ(worker_count(), 1u);
    const auto caller = std::this_thread::get_id();
    for_each_band(4000, 1u << 20, [&](std::uint32_t, std::uint32_t) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
    });
}

// Sharing the rows among the cores changes no pixel: every colour type, both growing and
// shrinking, and every kind of turn, byte for byte against one worker.
TEST(Workers, PicturesComeOutTheSameOnEveryCore) {
    const ColorType colors[] = {ColorType::Grey8,  ColorType::GreyAlpha8, ColorType::Rgb8,
                                ColorType::Rgba8,  ColorType::Rgb16,      ColorType::Rgba16,
                                ColorType::Rgb32F, ColorType::Rgba32F};
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{517, 389}, {1900, 1450}};
    for (ColorType color : colors) {
        const Picture p = noise(1200, 900, color);
        for (const auto& [w, h] : sizes) {
            for (Filter filter : {Filter::Lanczos3, Filter::Triangle, Filter::CatmullRom}) {
                SCOPED_TRACE(::testing::Message() << static_cast<int>(color) << " to " << w << "x"
                                                  << h << " filter " << static_cast<int>(filter));
                Picture alone;
                {
                    const Workers one(1);
                    alone = resize(p, w, h, filter);
                }
                const Picture shared = resize(p, w, h, filter);
                EXPECT_TRUE(shared.samples == alone.samples);
            }
        }
    }
    for (ColorType color : {ColorType::Rgb8, ColorType::Rgba8, ColorType::Grey8}) {
        const Picture p = noise(1100, 800, color);
        for (std::int32_t tenths : {15, -15, 450, 1234}) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(color) << " by " << tenths);
            Picture alone;
            {
                const Workers one(1);
                alone = rotate_tenths(p, tenths);
            }
            const Picture shared = rotate_tenths(p, tenths);
            EXPECT_EQ(shared.width, alone.width);
            EXPECT_TRUE(shared.samples == alone.samples);
        }
    }
}

// PNG files are compressed on every core in bands of rows: the file is the same however many
// workers there are (one, two taking turns over several rounds, all), and it reads back as the
// picture, across band edges, in every layout the writer takes. The top half is smooth, where
// each row's filter matters, and the bottom half noise.
TEST(Workers, PngFilesAreTheSameOnEveryCoreAndReadBack) {
    const ColorType colors[] = {ColorType::Rgb8, ColorType::Rgba8, ColorType::Rgb16,
                                ColorType::Rgba16, ColorType::Grey8};
    for (ColorType color : colors) {
        SCOPED_TRACE(static_cast<int>(color));
        Picture p = noise(700, 2100, color);
        const std::size_t half = p.samples.size() / 2;
        for (std::size_t i = 0; i < half; ++i) {
            p.samples[i] = static_cast<std::uint8_t>((i / p.row_bytes()) + (i % p.row_bytes()) / 7);
        }
        std::vector<std::uint8_t> alone, two;
        {
            const Workers one(1);
            alone = encoded(p, ImageFormat::Png);
        }
        {
            const Workers pair(2);
            two = encoded(p, ImageFormat::Png);
        }
        const std::vector<std::uint8_t> shared = encoded(p, ImageFormat::Png);
        EXPECT_TRUE(shared == alone);
        EXPECT_TRUE(two == alone);
        auto read = decode_picture_bytes(shared, 1u << 30);
        ASSERT_TRUE(read) << read.error();
        const ColorType written = color == ColorType::Grey8 ? ColorType::Rgb8 : color;
        EXPECT_EQ(read->color, written);
        EXPECT_TRUE(*read == convert(p, written));
    }
}

// Large JPEGs are encoded on every core in bands joined by restart markers: the file is the same
// however many workers there are, and it holds the blocks of an encoding in one piece, so its
// top rows read back exactly as the top of the picture encoded alone (small enough for one
// piece). Sides that are no multiple of 8 leave partial blocks at the right and at the bottom.
TEST(Workers, JpegFilesAreTheSameOnEveryCoreAndHoldTheSameBlocks) {
    for (const auto& [w, h] : {std::pair{2001u, 1203u}, std::pair{1500u, 2900u}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        Picture p = noise(w, h, ColorType::Rgb8);
        for (std::size_t i = 0; i < p.samples.size() / 3; ++i) {
            p.samples[i] = static_cast<std::uint8_t>(i / p.row_bytes() + i % 251);
        }
        std::vector<std::uint8_t> alone, two;
        {
            const Workers one(1);
            alone = encoded(p, ImageFormat::Jpeg);
        }
        {
            const Workers pair(2);
            two = encoded(p, ImageFormat::Jpeg);
        }
        const std::vector<std::uint8_t> shared = encoded(p, ImageFormat::Jpeg);
        EXPECT_TRUE(shared == alone);
        EXPECT_TRUE(two == alone);

        auto read = decode_picture_bytes(shared, 1u << 30);
        ASSERT_TRUE(read) << read.error();
        ASSERT_EQ(read->width, w);
        ASSERT_EQ(read->height, h);
        const std::uint32_t top_rows = 512;
        const Picture top = cut(p, 0, 0, w, top_rows);
        auto top_read = decode_picture_bytes(encoded(top, ImageFormat::Jpeg), 1u << 30);
        ASSERT_TRUE(top_read) << top_read.error();
        EXPECT_TRUE(cut(*read, 0, 0, w, top_rows).samples == top_read->samples);
        // And the bottom band, with its partial blocks, as the bottom encoded alone.
        const std::uint32_t from = (h - 300) / 8 * 8;
        auto bottom_read =
            decode_picture_bytes(encoded(cut(p, 0, from, w, h - from), ImageFormat::Jpeg), 1u << 30);
        ASSERT_TRUE(bottom_read) << bottom_read.error();
        EXPECT_TRUE(cut(*read, 0, from, w, h - from).samples == bottom_read->samples);
    }
}

// Banding starts at 2,097,152 pixels (2 MiP) with more than 256 rows (eight bands of block rows):
// only then does the header declare a restart interval.
TEST(Workers, JpegsAreBandedFrom2MiPAndMoreThan256Rows) {
    const auto restarts = [](const std::vector<std::uint8_t>& jpeg) {
        for (std::size_t i = 2; i + 3 < jpeg.size() && jpeg[i] == 0xFF;) {
            if (jpeg[i + 1] == 0xDD) return true;
            if (jpeg[i + 1] == 0xDA) return false;
            i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
        }
        return false;
    };
    const struct {
        std::uint32_t w, h;
        bool banded;
    } cases[] = {{2048, 1024, true}, {2047, 1024, false}, {8192, 256, false}, {8192, 257, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(restarts(encoded(Picture::blank(c.w, c.h, ColorType::Rgb8), ImageFormat::Jpeg)),
                  c.banded);
    }
}

// A blank picture is all 0, small or large enough for the workers to touch its pages first, and
// also when its memory was used and freed just before.
TEST(Workers, BlankPicturesAreZeroAtEverySize) {
    for (std::uint32_t side : {1u, 300u, 3000u}) {
        SCOPED_TRACE(side);
        { Picture used = noise(side, side, ColorType::Rgba8); }
        const Picture p = Picture::blank(side, side, ColorType::Rgba8);
        ASSERT_EQ(p.samples.size(), std::size_t{side} * side * 4);
        EXPECT_TRUE(std::all_of(p.samples.begin(), p.samples.end(),
                                [](std::uint8_t s) { return s == 0; }));
    }
}

// Pictures whose workers could not all start are written byte for byte as with one worker: PNG
// and banded JPEG, over several rounds of bands.
TEST(Workers, FilesAreTheSameWhenWorkersCannotStart) {
    Picture p = noise(1500, 2900, ColorType::Rgb8);
    for (ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::vector<std::uint8_t> alone;
        {
            const Workers one(1);
            alone = encoded(p, format);
        }
        for (unsigned nth : {1u, 2u, 5u}) {
            SCOPED_TRACE(nth);
            const FailingWorkerStarts failing(nth);
            EXPECT_TRUE(encoded(p, format) == alone);
        }
    }
}
