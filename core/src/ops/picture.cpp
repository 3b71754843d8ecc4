/*
 * Builds and reshapes pictures: wrapping RGBA buffers, mapping colour types to channel counts and
 * sample sizes, converting between types, flattening alpha onto white, testing opacity, cutting
 * rectangles, and the lossless quarter turns, mirrors and Exif orientations. Most whole-picture
 * operations allocate their output with Picture::blank and split its rows into bands with
 * for_each_band, each band writing only its own output rows. RowsAhead runs a worker thread that
 * writes a zero into each page of a large picture ahead of a decoder's progress. The decoder
 * reports each batch of rows through wait_for. stop, which the destructor also runs, ends and
 * joins that thread and sets committed to UINT32_MAX.
 */
#include "tamrik/core/picture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tamrik/core/workers.hpp"

#include "tamrik/core/platform.hpp"

namespace tamrik {

// Rejects a zero side or a buffer that is not exactly width * height * 4 bytes (a 3x2 picture
// needs 24); only on success are the pixels moved out of rgba.
std::optional<Picture> picture_from_rgba(RgbaPicture&& rgba) {
    if (rgba.width == 0 || rgba.height == 0 ||
        rgba.pixels.size() != std::size_t{rgba.width} * rgba.height * 4) {
        return std::nullopt;
    }
    return Picture{rgba.width, rgba.height, ColorType::Rgba8, std::move(rgba.pixels)};
}

std::size_t channels(ColorType c) {
    switch (c) {
        case ColorType::Grey8:
        case ColorType::Grey16:
            return 1;
        case ColorType::GreyAlpha8:
        case ColorType::GreyAlpha16:
            return 2;
        case ColorType::Rgb8:
        case ColorType::Rgb16:
        case ColorType::Rgb32F:
            return 3;
        case ColorType::Rgba8:
        case ColorType::Rgba16:
        case ColorType::Rgba32F:
            return 4;
    }
    // Reached only for a value outside the listed enumerators.
    return 4;
}

std::size_t bytes_per_sample(ColorType c) {
    switch (c) {
        case ColorType::Grey8:
        case ColorType::GreyAlpha8:
        case ColorType::Rgb8:
        case ColorType::Rgba8:
            return 1;
        case ColorType::Grey16:
        case ColorType::GreyAlpha16:
        case ColorType::Rgb16:
        case ColorType::Rgba16:
            return 2;
        case ColorType::Rgb32F:
        case ColorType::Rgba32F:
            return 4;
    }
    return 1;
}

// Alpha is always the last channel when there are 2 or 4; load_row, store_row and is_opaque read
// it at that place.
bool has_alpha(ColorType c) { return channels(c) == 2 || channels(c) == 4; }

bool is_deep(ColorType c) { return bytes_per_sample(c) > 1; }

Picture Picture::blank(std::uint32_t width, std::uint32_t height, ColorType color) {
    Picture p{width, height, color, {}};
    // Nothing here touches the memory: a large block comes straight from the system, zeroed
    // page by page at its first write, so the picture commits memory only as a decoder or an
    // operation writes its rows, and a file that fails at its first strip costs what it holds.
    p.samples.resize(p.row_bytes() * height);
    return p;
}

// State shared between the worker thread and the decoder's thread, with stopping and the waits
// guarded by lock. row is bytes per row; chunk and ahead are row counts.
struct RowsAhead::Toucher {
    std::uint8_t* bytes = nullptr;
    std::size_t row = 0;
    std::uint32_t height = 0, chunk = 1, ahead = 1;  // rows
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    std::thread thread;
};

namespace {

constexpr std::size_t PAGE = 4096;
// For rows of 16000 bytes, chunk = 8388608 / 16000 = 524 rows and ahead = 33554432 / 16000 = 2097
// rows.
constexpr std::size_t AHEAD_BYTES = std::size_t{32} << 20, CHUNK_BYTES = std::size_t{8} << 20;

}  // namespace

void RowsAhead::start(Picture& picture) {
    // Pictures under 16 MiB get no worker, and a second start while one runs does nothing.
    if (toucher || picture.samples.size() < AHEAD_BYTES / 2) return;
    auto t = std::make_unique<Toucher>();
    t->bytes = picture.samples.data();
    t->row = picture.row_bytes();
    t->height = picture.height;
    t->chunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, CHUNK_BYTES / t->row));
    t->ahead = static_cast<std::uint32_t>(std::max<std::size_t>(1, AHEAD_BYTES / t->row));
    // Reset before the worker starts so that it begins touching at row 0.
    committed.store(0, std::memory_order_release);
    Toucher* self = t.get();
    // If the thread cannot be started, committed goes to UINT32_MAX and toucher stays empty.
    try {
        t->thread = start_worker([this, self] {
            for (;;) {
                std::uint32_t from = 0, to = 0;
                {
                    // Up to 32 MiB beyond the rows the decoder asked for; it tells when it waits,
                    // and is looked at again every millisecond meanwhile.
                    std::unique_lock hold(self->lock);
                    const auto target = [&] {
                        return std::min<std::uint64_t>(self->height,
                                                       std::uint64_t{progress.load()} + self->ahead);
                    };
                    // The 1 ms timeout makes the worker read progress again even when no notify
                    // comes.
                    while (!self->stopping && target() <= committed.load())
                        self->changed.wait_for(hold, std::chrono::milliseconds(1));
                    if (self->stopping) return;
                    from = committed.load();
                    // At most chunk rows past from and never past the target: with from 0,
                    // progress 0, ahead 2097 and chunk 524, to is 524.
                    to = static_cast<std::uint32_t>(std::min<std::uint64_t>(target(), from + self->chunk));
                }
                // The pages that start within these rows, by the workers side by side: one that
                // the rows before them share is the decoder's. A 0 written where calloc left one
                // changes nothing.
                const std::size_t first = (from * self->row + PAGE - 1) / PAGE;
                // Both ends round the byte offset up to a page, so with rows of 3000 bytes and
                // from = 2, offset 6000 starts at page 2 and the page holding offset 6000 is
                // skipped.
                const std::size_t last = (to * self->row + PAGE - 1) / PAGE;
                std::uint8_t* bytes = self->bytes;
                try {
                    // Each band writes one zero byte at the start of each of its pages.
                    for_each_band(static_cast<std::uint32_t>(last - first), PAGE,
                                  [bytes, first](std::uint32_t a, std::uint32_t b) {
                                      for (std::size_t page = first + a; page < first + b; ++page)
                                          bytes[page * PAGE] = 0;
                                  });
                } catch (...) {
                    // Touching ahead only saves time: the decoder's own writes do the rest.
                    {
                        const std::lock_guard hold(self->lock);
                        // On failure committed jumps to UINT32_MAX so that a decoder blocked in
                        // wait_for is released, and the worker ends.
                        committed.store(UINT32_MAX, std::memory_order_release);
                    }
                    self->changed.notify_all();
                    return;
                }
                {
                    const std::lock_guard hold(self->lock);
                    // Stored under the lock so that a waiter cannot check its predicate between
                    // this store and the notify and then miss the wake-up.
                    committed.store(to, std::memory_order_release);
                }
                self->changed.notify_all();
            }
        });
    } catch (...) {
        committed.store(UINT32_MAX, std::memory_order_release);
        return;
    }
    toucher = std::move(t);
}

// Precondition: a toucher is running. If end lies more than ahead rows past committed, the worker
// is stopped instead of waited on: with committed 1000 and ahead 2097, an end of 4000 exceeds 3097
// and stops it.
void RowsAhead::wait_for(std::uint32_t end) {
    Toucher& t = *toucher;
    std::unique_lock hold(t.lock);
    if (std::uint64_t{end} > std::uint64_t{committed.load()} + t.ahead) {
        hold.unlock();
        stop();
        return;
    }
    // Publishing end moves the worker's target; the wait then lasts until committed covers end,
    // capped at height so that the last batch can finish.
    progress.store(end);
    t.changed.notify_all();
    t.changed.wait(hold, [&] { return committed.load() >= std::min(end, t.height); });
}

// stopping is set under the lock so that the worker sees it at its next check; joining before
// reset keeps the Toucher alive while the thread still uses it.
void RowsAhead::stop() {
    if (!toucher) return;
    {
        const std::lock_guard hold(toucher->lock);
        toucher->stopping = true;
    }
    toucher->changed.notify_all();
    toucher->thread.join();
    toucher.reset();
    committed.store(UINT32_MAX, std::memory_order_release);
}

RowsAhead::RowsAhead() = default;
// Starts touching at once; the destructor stops and joins.
RowsAhead::RowsAhead(Picture& picture) { start(picture); }
RowsAhead::~RowsAhead() { stop(); }

namespace {

// Samples of one row as normalised RGBA floats (0..1 for integer types).
void load_row(const Picture& p, std::uint32_t y, float* out) {
    // Writes four floats a pixel: a grey value is spread over R, G and B, and a missing alpha
    // becomes 1. A 16-bit 32768 gives about 0.50001, and 32-bit floats pass through unscaled.
    const std::size_t ch = channels(p.color);
    const std::size_t bps = bytes_per_sample(p.color);
    const std::uint8_t* row = p.row(y);
    auto sample = [&](std::size_t i) -> float {
        if (bps == 1) return row[i] / 255.0f;
        if (bps == 2) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            return v / 65535.0f;
        }
        // memcpy reads the float without needing the row to be aligned for it.
        float v;
        std::memcpy(&v, row + 4 * i, 4);
        return v;
    };
    for (std::uint32_t x = 0; x < p.width; ++x) {
        const std::size_t i = x * ch;
        float* o = out + 4 * x;
        if (ch <= 2) {
            o[0] = o[1] = o[2] = sample(i);
        } else {
            o[0] = sample(i), o[1] = sample(i + 1), o[2] = sample(i + 2);
        }
        o[3] = (ch == 2 || ch == 4) ? sample(i + ch - 1) : 1.0f;
    }
}

// Grey targets take luma with the Rec. 601 weights. Integer targets clamp to 0..1 and round, so
// 0.5 becomes lround(127.5) = 128; float targets keep the value as it is.
void store_row(Picture& p, std::uint32_t y, const float* in) {
    const std::size_t ch = channels(p.color);
    const std::size_t bps = bytes_per_sample(p.color);
    std::uint8_t* row = p.row(y);
    auto put = [&](std::size_t i, float v) {
        if (bps == 1) {
            row[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        } else if (bps == 2) {
            auto s = static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
            std::memcpy(row + 2 * i, &s, 2);
        } else {
            std::memcpy(row + 4 * i, &v, 4);
        }
    };
    for (std::uint32_t x = 0; x < p.width; ++x) {
        const std::size_t i = x * ch;
        const float* s = in + 4 * x;
        if (ch <= 2) {
            put(i, 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2]);
        } else {
            put(i, s[0]), put(i + 1, s[1]), put(i + 2, s[2]);
        }
        if (ch == 2 || ch == 4) put(i + ch - 1, s[3]);
    }
}

// The common 8-bit conversions without going through floats.
// Rows first..end-1; false for the conversions it does not make.
bool convert_8bit(const Picture& from, Picture& to, std::uint32_t first, std::uint32_t end) {
    // Walks rows first..end-1 as one run of width * (end - first) pixels, which needs consecutive
    // rows to follow each other in samples without gaps.
    const std::size_t n = std::size_t{from.width} * (end - first);
    const std::uint8_t* s = from.row(first);
    std::uint8_t* d = to.row(first);
    using C = ColorType;
    if (from.color == C::Rgb8 && to.color == C::Rgba8) {
        for (std::size_t i = 0; i < n; ++i, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    } else if (from.color == C::Rgba8 && to.color == C::Rgb8) {
        for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else if (from.color == C::Grey8 && to.color == C::Rgb8) {
        for (std::size_t i = 0; i < n; ++i, s += 1, d += 3) d[0] = d[1] = d[2] = s[0];
    } else if (from.color == C::Grey8 && to.color == C::Rgba8) {
        for (std::size_t i = 0; i < n; ++i, s += 1, d += 4) d[0] = d[1] = d[2] = s[0], d[3] = 255;
    } else if (from.color == C::GreyAlpha8 && to.color == C::Rgba8) {
        for (std::size_t i = 0; i < n; ++i, s += 2, d += 4) d[0] = d[1] = d[2] = s[0], d[3] = s[1];
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Rows shared among the workers, who thus also make the output's fresh pages the system's side
// by side.
Picture convert(const Picture& picture, ColorType to) {
    // Same type: a copy of the picture is returned.
    if (picture.color == to) return picture;
    Picture out = Picture::blank(picture.width, picture.height, to);
    if (picture.width == 0 || picture.height == 0) return out;
    // Row 0 is converted first, both to do it and to learn whether a fast 8-bit path exists. The
    // other height - 1 rows are then banded with an offset of one: for height 10, bands over 0..9
    // convert rows 1..9.
    if (convert_8bit(picture, out, 0, 1)) {
        for_each_band(picture.height - 1, picture.row_bytes() + out.row_bytes(),
                      [&](std::uint32_t first, std::uint32_t end) {
                          convert_8bit(picture, out, first + 1, end + 1);
                      });
        return out;
    }
    // Float path: each band keeps its own one-row buffer.
    for_each_band(picture.height, std::uint64_t{picture.width} * 64,
                  [&](std::uint32_t first, std::uint32_t end) {
                      std::vector<float> row(std::size_t{picture.width} * 4);
                      for (std::uint32_t y = first; y < end; ++y) {
                          load_row(picture, y, row.data());
                          store_row(out, y, row.data());  // integer types clamp to 0..1
                      }
                  });
    return out;
}

// rgb must hold width * 3 bytes. RGBA is blended over white with rounding: colour 0 at alpha 128
// gives (0 + 127 * 255 + 127) / 255 = 127.
void flatten_row_on_white(const Picture& picture, std::uint32_t y, std::uint8_t* rgb) {
    const std::uint32_t w = picture.width;
    const std::uint8_t* s = picture.row(y);
    switch (picture.color) {
        case ColorType::Rgb8:
            std::memcpy(rgb, s, std::size_t{w} * 3);
            return;
        case ColorType::Grey8:
            for (std::uint32_t x = 0; x < w; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = s[x];
            return;
        case ColorType::Rgba8:
            for (std::uint32_t x = 0; x < w; ++x, s += 4, rgb += 3) {
                const unsigned a = s[3];
                for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((s[c] * a + (255 - a) * 255 + 127) / 255);
            }
            return;
        default:
            break;
    }
    // Any other type goes through 8-bit RGB or RGBA first, one row at a time.
    Picture one{w, 1, picture.color, {}};
    one.samples.assign(s, s + picture.row_bytes());
    const Picture eight = convert(one, has_alpha(picture.color) ? ColorType::Rgba8 : ColorType::Rgb8);
    flatten_row_on_white(eight, 0, rgb);
}

Picture flatten_on_white(const Picture& picture) {
    Picture out = Picture::blank(picture.width, picture.height, ColorType::Rgb8);
    for_each_band(picture.height, std::uint64_t{picture.width} * 8,
                  [&](std::uint32_t first, std::uint32_t end) {
                      for (std::uint32_t y = first; y < end; ++y)
                          flatten_row_on_white(picture, y, out.row(y));
                  });
    return out;
}

// Types without alpha return true without a scan; Rgba8 checks each fourth byte directly.
bool is_opaque(const Picture& picture) {
    if (!has_alpha(picture.color)) return true;
    const std::size_t n = std::size_t{picture.width} * picture.height;
    if (picture.color == ColorType::Rgba8) {
        for (std::size_t i = 0; i < n; ++i) {
            if (picture.samples[4 * i + 3] != 255) return false;
        }
        return true;
    }
    // Deeper alphas count as opaque when they round to 255 at 8 bits.
    std::vector<float> row(std::size_t{picture.width} * 4);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        load_row(picture, y, row.data());
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // A 16-bit alpha of 65534 gives 254.996, which rounds to 255 and so counts as opaque.
            if (std::lround(std::clamp(row[4 * x + 3], 0.0f, 1.0f) * 255.0f) != 255) return false;
        }
    }
    return true;
}

// Expects x + width and y + height to lie within the source; each output row is one memcpy of
// out.row_bytes().
Picture cut(const Picture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
            std::uint32_t height) {
    Picture out = Picture::blank(width, height, picture.color);
    const std::size_t px = picture.pixel_bytes();
    for_each_band(height, out.row_bytes(), [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t r = first; r < end; ++r) {
            std::memcpy(out.row(r), picture.row(y + r) + x * px, out.row_bytes());
        }
    });
    return out;
}

namespace {

// Builds a picture of `width` x `height` whose pixel (X, Y) is the source's pixel at `from`(X,
// Y); the pixel size is a template parameter so that the copy compiles to plain moves.
// The rows of the output are shared among the workers, who thus also make its fresh pages the
// system's side by side.
template <std::size_t N, class From>
void remap_pixels(const Picture& src, Picture& dst, From from) {
    // Bands are sized by output bytes, and each output pixel is one N-byte copy from the source
    // point that from returns.
    for_each_band(dst.height, std::uint64_t{dst.width} * N, [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t y = first; y < end; ++y) {
            std::uint8_t* d = dst.row(y);
            for (std::uint32_t x = 0; x < dst.width; ++x, d += N) {
                const auto [sx, sy] = from(x, y);
                std::memcpy(d, src.row(sy) + std::size_t{sx} * N, N);
            }
        }
    });
}

// With pixel bytes as channels times bytes a sample, the ten colour types give only 1, 2, 3, 4, 6,
// 8, 12 and 16, the last being the default case.
template <class From>
Picture remap(const Picture& src, std::uint32_t width, std::uint32_t height, From from) {
    Picture dst = Picture::blank(width, height, src.color);
    switch (src.pixel_bytes()) {
        case 1: remap_pixels<1>(src, dst, from); break;
        case 2: remap_pixels<2>(src, dst, from); break;
        case 3: remap_pixels<3>(src, dst, from); break;
        case 4: remap_pixels<4>(src, dst, from); break;
        case 6: remap_pixels<6>(src, dst, from); break;
        case 8: remap_pixels<8>(src, dst, from); break;
        case 12: remap_pixels<12>(src, dst, from); break;
        default: remap_pixels<16>(src, dst, from); break;
    }
    return dst;
}

struct Xy {
    std::uint32_t x, y;
};

}  // namespace

// Output is h x w. In a 4x3 picture, output (0, 0) takes source (0, 2), the bottom-left pixel, so
// the turn is clockwise.
Picture rotate_right(const Picture& p) {
    const std::uint32_t h = p.height;
    return remap(p, p.height, p.width, [h](std::uint32_t x, std::uint32_t y) { return Xy{y, h - 1 - x}; });
}

// Output (0, 0) takes source (w - 1, 0), the top-right pixel: a counter-clockwise quarter turn.
Picture rotate_left(const Picture& p) {
    const std::uint32_t w = p.width;
    return remap(p, p.height, p.width, [w](std::uint32_t x, std::uint32_t y) { return Xy{w - 1 - y, x}; });
}

Picture rotate_half(const Picture& p) {
    const std::uint32_t w = p.width, h = p.height;
    return remap(p, w, h, [w, h](std::uint32_t x, std::uint32_t y) { return Xy{w - 1 - x, h - 1 - y}; });
}

Picture mirror(const Picture& p) {
    const std::uint32_t w = p.width;
    return remap(p, w, p.height, [w](std::uint32_t x, std::uint32_t y) { return Xy{w - 1 - x, y}; });
}

// Upside down without the per-pixel remap: whole rows are copied in reverse order.
Picture flip(const Picture& p) {
    Picture out = Picture::blank(p.width, p.height, p.color);
    for_each_band(p.height, p.row_bytes(), [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t y = first; y < end; ++y) {
            std::memcpy(out.row(y), p.row(p.height - 1 - y), p.row_bytes());
        }
    });
    return out;
}

// Takes an Exif orientation value. 1, and anything outside 2..8, returns p unchanged; 5 and 7 swap
// the sides like the quarter turns.
Picture apply_orientation(Picture p, int orientation) {
    const std::uint32_t w = p.width, h = p.height;
    switch (orientation) {
        case 2: return mirror(p);
        case 3: return rotate_half(p);
        case 4: return flip(p);
        case 5:  // stored rows are the visual columns: a transpose
            return remap(p, h, w, [](std::uint32_t x, std::uint32_t y) { return Xy{y, x}; });
        case 6: return rotate_right(p);
        case 7:  // the transpose across the other diagonal
            // Output (0, 0) takes source (w - 1, h - 1), the bottom-right pixel.
            return remap(p, h, w, [w, h](std::uint32_t x, std::uint32_t y) { return Xy{w - 1 - y, h - 1 - x}; });
        case 8: return rotate_left(p);
        default: return p;
    }
}

}  // namespace tamrik
