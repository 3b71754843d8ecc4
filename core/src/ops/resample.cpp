// Separable resampling: each source row is filtered horizontally once, into a small ring of
// rows, and each output row is filtered vertically from that ring. Bands of output rows go to
// the machine's cores, each with a ring of its own. Memory beyond the input and the output is a
// few rows a core; weights are computed once per axis.

#include "tamrik/core/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "tamrik/core/workers.hpp"

namespace tamrik {

namespace {

double radius(Filter f) {
    switch (f) {
        case Filter::Lanczos3:
            return 3.0;
        case Filter::Triangle:
            return 1.0;
        case Filter::CatmullRom:
            return 2.0;
    }
    return 1.0;
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// The weights of every output position along one axis: output i reads source samples
// first[i] .. first[i] + count - 1 with weights[i * count ..]; `first` never decreases.
struct Axis {
    std::vector<std::uint32_t> first;
    std::vector<float> weights;
    std::uint32_t count = 1;
};

Axis weights_for(std::uint32_t in, std::uint32_t out, Filter filter) {
    Axis axis;
    axis.first.resize(out);
    if (in == out) {
        axis.count = 1;
        axis.weights.assign(out, 1.0f);
        for (std::uint32_t i = 0; i < out; ++i) axis.first[i] = i;
        return axis;
    }
    const double scale = static_cast<double>(in) / out;
    const double widen = std::max(1.0, scale);  // shrinking widens the kernel
    const double support = radius(filter) * widen;
    axis.count = static_cast<std::uint32_t>(std::min<double>(in, std::ceil(2 * support) + 1));
    axis.weights.assign(std::size_t{out} * axis.count, 0.0f);
    std::vector<double> w(axis.count);
    for (std::uint32_t i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;  // in source pixel units, edges at integers
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
        // The window of `count` samples, moved inside the source; weights outside the kernel are
        // 0, so the border simply cuts the kernel off and the rest is renormalised.
        const std::int64_t start =
            std::clamp<std::int64_t>(lo, 0, static_cast<std::int64_t>(in) - axis.count);
        double sum = 0;
        for (std::uint32_t k = 0; k < axis.count; ++k) {
            const double at = static_cast<double>(start + k) + 0.5 - centre;
            w[k] = filter_weight(filter, at / widen);
            sum += w[k];
        }
        axis.first[i] = static_cast<std::uint32_t>(start);
        float* dst = axis.weights.data() + std::size_t{i} * axis.count;
        if (sum == 0.0) {
            // Cannot happen for these kernels; nearest neighbour keeps the output defined.
            const auto nearest = static_cast<std::int64_t>(std::floor(centre));
            dst[std::clamp<std::int64_t>(nearest - start, 0, axis.count - 1)] = 1.0f;
            continue;
        }
        for (std::uint32_t k = 0; k < axis.count; ++k) dst[k] = static_cast<float>(w[k] / sum);
    }
    return axis;
}

// Integer samples are handled as 0..1; alpha, when there is one, is the last channel.
struct Layout {
    std::size_t ch;
    std::size_t bps;
    bool alpha;
    float max;  // of an integer sample; 1 for floats
};

Layout layout_of(ColorType c) {
    const std::size_t bps = bytes_per_sample(c);
    return {channels(c), bps, has_alpha(c), bps == 1 ? 255.0f : bps == 2 ? 65535.0f : 1.0f};
}

// One source row as floats, colour premultiplied by alpha.
void load_row(const Picture& p, const Layout& l, std::uint32_t y, float* out) {
    const std::uint8_t* row = p.row(y);
    const std::size_t n = std::size_t{p.width} * l.ch;
    if (l.bps == 1) {
        for (std::size_t i = 0; i < n; ++i) out[i] = row[i] * (1.0f / 255.0f);
    } else if (l.bps == 2) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            out[i] = v * (1.0f / 65535.0f);
        }
    } else {
        std::memcpy(out, row, n * 4);
    }
    if (!l.alpha) return;
    for (std::size_t i = 0; i < n; i += l.ch) {
        const float a = out[i + l.ch - 1];
        for (std::size_t c = 0; c + 1 < l.ch; ++c) out[i + c] *= a;
    }
}

// One output row from premultiplied floats.
void store_row(Picture& p, const Layout& l, std::uint32_t y, float* in) {
    const std::size_t n = std::size_t{p.width} * l.ch;
    if (l.alpha) {
        for (std::size_t i = 0; i < n; i += l.ch) {
            float& a = in[i + l.ch - 1];
            a = std::clamp(a, 0.0f, 1.0f);
            // Below half a step of the integer scale the pixel is transparent and has no colour.
            const bool clear = a * l.max < 0.5f && l.bps < 4;
            for (std::size_t c = 0; c + 1 < l.ch; ++c) {
                in[i + c] = (clear || a <= 0.0f) ? 0.0f : in[i + c] / a;
            }
        }
    }
    std::uint8_t* row = p.row(y);
    if (l.bps == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            row[i] = static_cast<std::uint8_t>(std::clamp(in[i], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    } else if (l.bps == 2) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto v =
                static_cast<std::uint16_t>(std::clamp(in[i], 0.0f, 1.0f) * 65535.0f + 0.5f);
            std::memcpy(row + 2 * i, &v, 2);
        }
    } else {
        // Floats keep values above 1 (bright light), but the kernels' undershoot is cut at 0.
        for (std::size_t i = 0; i < n; ++i) in[i] = std::max(in[i], 0.0f);
        std::memcpy(row, in, n * 4);
    }
}

// The channel count is a constant here, so that the compiler unrolls and vectorises the taps.
template <std::size_t CH>
void filter_row(const float* in, float* out, const Axis& axis, std::size_t out_width) {
    for (std::size_t x = 0; x < out_width; ++x) {
        const float* w = axis.weights.data() + x * axis.count;
        const float* s = in + std::size_t{axis.first[x]} * CH;
        float acc[CH] = {};
        for (std::uint32_t k = 0; k < axis.count; ++k, s += CH) {
            for (std::size_t c = 0; c < CH; ++c) acc[c] += w[k] * s[c];
        }
        for (std::size_t c = 0; c < CH; ++c) out[x * CH + c] = acc[c];
    }
}

void filter_row(const float* in, float* out, const Axis& axis, std::size_t out_width,
                std::size_t ch) {
    switch (ch) {
        case 1:
            return filter_row<1>(in, out, axis, out_width);
        case 2:
            return filter_row<2>(in, out, axis, out_width);
        case 3:
            return filter_row<3>(in, out, axis, out_width);
        default:
            return filter_row<4>(in, out, axis, out_width);
    }
}

}  // namespace

double filter_weight(Filter filter, double x) {
    const double a = std::abs(x);
    switch (filter) {
        case Filter::Lanczos3:
            return a < 3.0 ? sinc(a) * sinc(a / 3.0) : 0.0;
        case Filter::Triangle:
            return a < 1.0 ? 1.0 - a : 0.0;
        case Filter::CatmullRom:
            if (a < 1.0) return (1.5 * a - 2.5) * a * a + 1.0;
            if (a < 2.0) return ((-0.5 * a + 2.5) * a - 4.0) * a + 2.0;
            return 0.0;
    }
    return 0.0;
}

Picture resize(const Picture& picture, std::uint32_t width, std::uint32_t height, Filter filter) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (width == picture.width && height == picture.height) return picture;
    if (picture.width == 0 || picture.height == 0)
        return Picture::blank(width, height, picture.color);

    const Layout l = layout_of(picture.color);
    const Axis across = weights_for(picture.width, width, filter);
    const Axis down = weights_for(picture.height, height, filter);
    Picture out = Picture::blank(width, height, picture.color);

    const std::size_t in_row = std::size_t{picture.width} * l.ch;
    const std::size_t mid_row = std::size_t{width} * l.ch;
    const std::uint32_t ring_rows = down.count;
    // Each band of output rows filters the source rows it needs into a ring of its own; a band
    // that starts where the last one stopped filters again the few rows both read.
    const std::uint64_t cost = std::uint64_t{down.count} * mid_row +
                               std::uint64_t{across.count} * mid_row * picture.height / height;
    for_each_band(height, cost, [&](std::uint32_t band_first, std::uint32_t band_end) {
        std::vector<float> source(in_row);
        std::vector<float> ring(mid_row * ring_rows);
        std::vector<float> acc(mid_row);
        std::uint32_t next = down.first[band_first];  // the next source row to filter across
        for (std::uint32_t y = band_first; y < band_end; ++y) {
            const std::uint32_t first = down.first[y];
            const std::uint32_t end = first + down.count;
            // `first` never decreases and the ring holds `count` rows, so rows first..end-1 are
            // all still in the ring once the missing ones are filtered.
            for (next = std::max(next, first); next < end; ++next) {
                load_row(picture, l, next, source.data());
                filter_row(source.data(), ring.data() + (next % ring_rows) * mid_row, across, width,
                           l.ch);
            }
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = down.weights.data() + std::size_t{y} * down.count;
            for (std::uint32_t k = 0; k < down.count; ++k) {
                const float wk = w[k];
                if (wk == 0.0f) continue;
                const float* r = ring.data() + ((first + k) % ring_rows) * mid_row;
                for (std::size_t i = 0; i < mid_row; ++i) acc[i] += wk * r[i];
            }
            store_row(out, l, y, acc.data());
        }
    });
    return out;
}

Size fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h) {
    if (w == 0 || h == 0) return {std::max<std::uint32_t>(w, 1), std::max<std::uint32_t>(h, 1)};
    const double r = std::min(static_cast<double>(box_w) / w, static_cast<double>(box_h) / h);
    auto side = [r](std::uint32_t s) {
        return static_cast<std::uint32_t>(std::max(1.0, std::round(s * r)));
    };
    return {side(w), side(h)};
}

}  // namespace tamrik
