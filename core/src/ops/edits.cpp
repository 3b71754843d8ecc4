#include "tamrik/core/edits.hpp"

#include <algorithm>
#include <cmath>

#include "codec.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/resample.hpp"
#include "tamrik/core/workers.hpp"

namespace tamrik {

Picture crop_to_ratio(const Picture& picture, std::uint8_t a, std::uint8_t b) {
    const std::uint64_t w = picture.width, h = picture.height;
    const std::uint64_t ra = std::max<std::uint8_t>(a, 1), rb = std::max<std::uint8_t>(b, 1);
    std::uint64_t cw = w, ch = h;
    if (ra * h < rb * w) {
        cw = std::max<std::uint64_t>(1, ra * h / rb);
    } else {
        ch = std::max<std::uint64_t>(1, rb * w / ra);
    }
    cw = std::min(cw, w), ch = std::min(ch, h);
    return cut(picture, static_cast<std::uint32_t>((w - cw) / 2),
               static_cast<std::uint32_t>((h - ch) / 2), static_cast<std::uint32_t>(cw),
               static_cast<std::uint32_t>(ch));
}

namespace {

std::uint32_t round_side(float v) {
    const float r = std::round(v);
    return static_cast<std::uint32_t>(std::clamp(r, 1.0f, 30000.0f));
}

// std::round into 0..255 without the library call, which a turn makes four times a pixel:
// clamping first gives the same result at these whole bounds, the whole part and the rest of
// a float this small are exact, and a rest of one half rounds up as std::round does.
std::uint8_t round_sample(float v) {
    v = std::clamp(v, 0.0f, 255.0f);
    const auto whole = static_cast<std::uint32_t>(v);
    return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1u : 0u));
}

}  // namespace

namespace {

// Where output pixels come from: the source point of output (x, y) is
// (c * dx + s * dy + half_w0 - 0.5, c * dy - s * dx + half_h0 - 0.5) about the centres.
struct Turn {
    float s, c;
    float half_w1, half_h1, half_w0, half_h0;
    float w0, h0;
    std::uint32_t w1;
};

// One output row of the turn, bilinear from 8-bit RGB or RGBA (N bytes a pixel), colour weighted
// by alpha so that transparent pixels lend none. A pixel whose four taps all lie inside reads
// them without bounds checks; at the edges a tap outside the source lends nothing.
template <std::size_t N>
void turn_row(const Picture& src, std::uint8_t* o, std::uint32_t y, const Turn& t) {
    const auto sw = static_cast<std::int64_t>(src.width),
               sh = static_cast<std::int64_t>(src.height);
    const float dy = static_cast<float>(y) + 0.5f - t.half_h1;
    for (std::uint32_t x = 0; x < t.w1; ++x, o += 4) {
        const float dx = static_cast<float>(x) + 0.5f - t.half_w1;
        const float sx = t.c * dx + t.s * dy + t.half_w0 - 0.5f;
        const float sy = t.c * dy - t.s * dx + t.half_h0 - 0.5f;
        const float fx0 = std::floor(sx), fy0 = std::floor(sy);
        // Far outside the source: nothing to sample.
        if (!(fx0 >= -1.0f && fy0 >= -1.0f && fx0 < t.w0 && fy0 < t.h0)) continue;
        const float fx = sx - fx0, fy = sy - fy0;
        const auto x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
        const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        float a = 0, rs = 0, gs = 0, bs = 0;
        auto tap = [&](const std::uint8_t* p, float weight) {
            const float alpha = N == 4 ? static_cast<float>(p[N - 1]) : 255.0f;
            const float wa = weight * alpha / 255.0f;
            a += wa;
            rs += static_cast<float>(p[0]) * wa;
            gs += static_cast<float>(p[1]) * wa;
            bs += static_cast<float>(p[2]) * wa;
        };
        if (x0 >= 0 && y0 >= 0 && x0 + 1 < sw && y0 + 1 < sh) {
            // A zero weight adds nothing, so the inside reads all four taps.
            const std::uint8_t* top = src.row(static_cast<std::uint32_t>(y0)) + N * x0;
            const std::uint8_t* bottom = src.row(static_cast<std::uint32_t>(y0 + 1)) + N * x0;
            tap(top, weights[0]);
            tap(top + N, weights[1]);
            tap(bottom, weights[2]);
            tap(bottom + N, weights[3]);
        } else {
            for (int k = 0; k < 4; ++k) {
                const std::int64_t px = x0 + (k & 1), py = y0 + (k >> 1);
                if (px < 0 || py < 0 || px >= sw || py >= sh || !(weights[k] > 0)) continue;
                tap(src.row(static_cast<std::uint32_t>(py)) + N * px, weights[k]);
            }
        }
        if (a == 0) continue;  // stays (0, 0, 0, 0)
        o[0] = round_sample(rs / a);
        o[1] = round_sample(gs / a);
        o[2] = round_sample(bs / a);
        o[3] = round_sample(a * 255.0f);
    }
}

// The turn of step 4 onwards, reading 8-bit RGB or RGBA (N bytes a pixel) where it lies.
template <std::size_t N>
Picture turn(const Picture& src, std::int32_t t) {
    const float theta = (static_cast<float>(t) / 10.0f) * 0.017453292f;
    const float s = std::sin(theta), c = std::cos(theta);
    const float w0 = static_cast<float>(src.width), h0 = static_cast<float>(src.height);
    const std::uint32_t w1 = round_side(std::abs(s) * h0 + std::abs(c) * w0);
    const std::uint32_t h1 = round_side(std::abs(c) * h0 + std::abs(s) * w0);
    Picture out = Picture::blank(w1, h1, ColorType::Rgba8);
    const Turn geometry{s,
                        c,
                        static_cast<float>(w1) / 2.0f,
                        static_cast<float>(h1) / 2.0f,
                        w0 / 2.0f,
                        h0 / 2.0f,
                        w0,
                        h0,
                        w1};

    // Each output row is made on its own from the source, so bands of rows go to the cores.
    for_each_band(h1, std::uint64_t{w1} * 24, [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t y = first; y < end; ++y) turn_row<N>(src, out.row(y), y, geometry);
    });
    return out;
}

}  // namespace

Picture rotate_tenths(const Picture& picture, std::int32_t t) {
    const std::int32_t r = ((t % 3600) + 3600) % 3600;
    if (r == 0) return picture;
    if (r == 900) return rotate_right(picture);
    if (r == 1800) return rotate_half(picture);
    if (r == 2700) return rotate_left(picture);
    // 8-bit RGB reads as RGBA with alpha 255, without an RGBA copy of the whole picture.
    if (picture.color == ColorType::Rgb8) return turn<3>(picture, t);
    if (picture.color == ColorType::Rgba8) return turn<4>(picture, t);
    return turn<4>(to_rgba8(picture), t);
}

namespace {

// Counts the bytes an encoder writes without keeping them.
class CountingSink final : public ByteSink {
public:
    OpResult<void> write(std::span<const std::uint8_t> bytes) override {
        count += bytes.size();
        return {};
    }
    std::uint64_t count = 0;
};

OpResult<std::uint64_t> jpeg_size(const Picture& picture, std::uint8_t quality) {
    CountingSink counter;
    if (auto encoded = codec::encode_jpeg_to(picture, quality, counter); !encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    return counter.count;
}

}  // namespace

OpResult<Compressed> compress_to_size(Picture picture, std::uint64_t budget) {
    constexpr int PASSES = 12;
    Picture current;
    Picture* p = &picture;
    for (int pass = 0; pass < PASSES; ++pass) {
        int lo = 35, hi = 92, best = -1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            auto size = jpeg_size(*p, static_cast<std::uint8_t>(mid));
            if (!size) return std::unexpected(std::move(size.error()));
            if (*size <= budget) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        if (best >= 0) return Compressed{std::move(*p), static_cast<std::uint8_t>(best)};
        if (std::max(p->width, p->height) <= 16) break;
        const std::uint32_t w =
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{4} * p->width / 5));
        const std::uint32_t h = std::max<std::uint32_t>(
            1, static_cast<std::uint32_t>(std::uint64_t{4} * p->height / 5));
        current = resize(*p, w, h, Filter::Lanczos3);
        p = &current;
        picture = Picture{};  // the full-size picture is no longer needed
    }
    return std::unexpected(OpError::Write{"couldn't make it that small"});
}

OpResult<SizeSamples> size_samples(const std::filesystem::path& path, std::uint32_t longest_side,
                                   Platform& platform) {
    auto loaded = load_picture(path, picture_kind(path), platform);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    const Picture& picture = *loaded;
    const std::uint32_t w = picture.width, h = picture.height;
    const std::uint32_t m = std::max<std::uint32_t>(longest_side, 1);

    SizeSamples samples;
    samples.width = w;
    samples.height = h;
    const std::uint32_t t = std::min({w, h, 192u});
    static constexpr float CENTRES[5][2] = {
        {0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    const int tiles = std::uint64_t{3} * t <= std::min(w, h) ? 5 : 1;
    for (int i = 0; i < tiles; ++i) {
        auto place = [&](float f, std::uint32_t side) {
            const auto at = static_cast<std::int64_t>(f * static_cast<float>(side)) - t / 2;
            return static_cast<std::uint32_t>(
                std::min<std::int64_t>(side - t, std::max<std::int64_t>(0, at)));
        };
        samples.tiles.push_back(
            to_rgba8(cut(picture, place(CENTRES[i][0], w), place(CENTRES[i][1], h), t, t)));
    }
    if (std::max(w, h) > m) {
        const Size size = fit_within(w, h, m, m);
        samples.reduced = to_rgba8(resize(picture, size.width, size.height, Filter::Triangle));
    } else {
        samples.reduced = to_rgba8(picture);
    }
    return samples;
}

std::uint64_t estimate_jpeg_size(const SizeSamples& samples, std::uint8_t quality) {
    constexpr std::uint64_t OVERHEAD = 600;
    const auto q = static_cast<std::uint8_t>(std::clamp<int>(quality, 1, 100));
    if (samples.tiles.empty()) return 0;
    std::uint64_t data = 0, pixels = 0;
    for (const Picture& tile : samples.tiles) {
        auto size = jpeg_size(tile, q);
        if (!size) return 0;
        data += *size > OVERHEAD ? *size - OVERHEAD : 0;
        pixels += std::uint64_t{tile.width} * tile.height;
    }
    if (pixels == 0) return 0;
    return std::uint64_t{samples.width} * samples.height * data / pixels + OVERHEAD;
}

}  // namespace tamrik
