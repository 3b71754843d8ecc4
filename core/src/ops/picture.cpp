#include "tamrik/core/picture.hpp"

#include "tamrik/core/workers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tamrik/core/platform.hpp"

namespace tamrik {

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

bool has_alpha(ColorType c) { return channels(c) == 2 || channels(c) == 4; }

bool is_deep(ColorType c) { return bytes_per_sample(c) > 1; }

Picture Picture::blank(std::uint32_t width, std::uint32_t height, ColorType color) {
    Picture p{width, height, color, {}};
    p.samples.resize(p.row_bytes() * height);
    // The system maps fresh memory page by page at its first touch, which costs about as much
    // as writing the page; a decoder fills its picture on one thread, so the workers touch a
    // large picture's pages first, side by side. Writing a 0 where calloc left one changes
    // nothing.
    constexpr std::size_t PAGE = 4096;
    const std::size_t pages = p.samples.size() / PAGE;
    if (pages >= 2048) {
        std::uint8_t* bytes = p.samples.data();
        for_each_band(static_cast<std::uint32_t>(pages), PAGE,
                      [bytes](std::uint32_t first, std::uint32_t end) {
                          for (std::size_t page = first; page < end; ++page) {
                              bytes[page * PAGE] = 0;
                          }
                      });
    }
    return p;
}

namespace {

// Samples of one row as normalised RGBA floats (0..1 for integer types).
void load_row(const Picture& p, std::uint32_t y, float* out) {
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
bool convert_8bit(const Picture& from, Picture& to) {
    const std::size_t n = std::size_t{from.width} * from.height;
    const std::uint8_t* s = from.samples.data();
    std::uint8_t* d = to.samples.data();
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

Picture convert(const Picture& picture, ColorType to) {
    if (picture.color == to) return picture;
    Picture out = Picture::blank(picture.width, picture.height, to);
    if (convert_8bit(picture, out)) return out;
    std::vector<float> row(std::size_t{picture.width} * 4);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        load_row(picture, y, row.data());
        store_row(out, y, row.data());  // integer types clamp to 0..1

    }
    return out;
}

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
    for (std::uint32_t y = 0; y < picture.height; ++y) flatten_row_on_white(picture, y, out.row(y));
    return out;
}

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
            if (std::lround(std::clamp(row[4 * x + 3], 0.0f, 1.0f) * 255.0f) != 255) return false;
        }
    }
    return true;
}

Picture cut(const Picture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
            std::uint32_t height) {
    Picture out = Picture::blank(width, height, picture.color);
    const std::size_t px = picture.pixel_bytes();
    for (std::uint32_t r = 0; r < height; ++r) {
        std::memcpy(out.row(r), picture.row(y + r) + x * px, out.row_bytes());
    }
    return out;
}

namespace {

// Builds a picture of `width` x `height` whose pixel (X, Y) is the source's pixel at `from`(X,
// Y); the pixel size is a template parameter so that the copy compiles to plain moves.
template <std::size_t N, class From>
void remap_pixels(const Picture& src, Picture& dst, From from) {
    for (std::uint32_t y = 0; y < dst.height; ++y) {
        std::uint8_t* d = dst.row(y);
        for (std::uint32_t x = 0; x < dst.width; ++x, d += N) {
            const auto [sx, sy] = from(x, y);
            std::memcpy(d, src.row(sy) + std::size_t{sx} * N, N);
        }
    }
}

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

Picture rotate_right(const Picture& p) {
    const std::uint32_t h = p.height;
    return remap(p, p.height, p.width, [h](std::uint32_t x, std::uint32_t y) { return Xy{y, h - 1 - x}; });
}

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

Picture flip(const Picture& p) {
    Picture out = Picture::blank(p.width, p.height, p.color);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::memcpy(out.row(y), p.row(p.height - 1 - y), p.row_bytes());
    }
    return out;
}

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
            return remap(p, h, w, [w, h](std::uint32_t x, std::uint32_t y) { return Xy{w - 1 - y, h - 1 - x}; });
        case 8: return rotate_left(p);
        default: return p;
    }
}

}  // namespace tamrik
