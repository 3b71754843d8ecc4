// The picture operations of run_one: each reads the picture once, transforms it in memory and
// saves the result beside the input under the operation's suffix.

#include "picture_ops.hpp"

#include <cmath>
#include <fmt/format.h>
#include <new>
#include <numbers>

#include "tamrik/core/crop_geometry.hpp"
#include "tamrik/core/edits.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/os.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/resample.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/core/white_space.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// The quality of every output except Compress, which chooses its own.
constexpr std::uint8_t DEFAULT_QUALITY = 92;

// What to write: the picture, under which suffix, in which format, at which JPEG quality.
struct Output {
    Picture picture;
    std::string suffix;
    ImageFormat format;
    std::uint8_t quality = DEFAULT_QUALITY;
};

// Holds a requested box side to 1..30000, so 0 becomes 1 and 50000 becomes 30000.
std::uint32_t clamp_side(std::uint32_t v) { return std::clamp<std::uint32_t>(v, 1, 30000); }

// Leaves the pixels as they are when the size does not change.
Picture resized(Picture p, Size size) {
    if (size.width == p.width && size.height == p.height) return p;
    return resize(p, size.width, size.height, Filter::Lanczos3);
}

// Tenths of a degree as unsigned degree text: 15 gives "1.5", -30 gives "3", 450 gives "45".
// Widening to 64 bits lets abs take INT32_MIN without overflow.
std::string angle_text(std::int32_t t) {
    const std::int64_t a = std::abs(std::int64_t{t});
    if (a % 10 == 0) return fmt::format("{}", a / 10);
    return fmt::format("{}.{}", a / 10, a % 10);
}

// The largest upright rectangle inside a picture of w x h turned by t tenths onto its canvas.
Picture largest_upright_crop(const Picture& turned, std::uint32_t w, std::uint32_t h, std::int32_t t) {
    // A multiple of 900 tenths leaves no tilted border to cut. The double modulo keeps the test
    // right for negative t: -900 gives 0, and -450 gives 450.
    if (((t % 900) + 900) % 900 == 0) return turned;
    // Tenths become degrees, then degrees become radians through the factor pi/180.
    const float theta = (static_cast<float>(t) / 10.0f) * 0.017453292f;
    const float c = std::abs(std::cos(theta)), s = std::abs(std::sin(theta));
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    float k = 1.0f;
    // Each ratio compares an original side with the matching side of the turned picture's bounding
    // box; the smaller one, capped at 1, scales both sides. For a 100 x 100 picture at 45 degrees,
    // both ratios are 100 / 141.4, so k is about 0.707. A NaN ratio is skipped.
    for (const float q : {fw / (fw * c + fh * s), fh / (fw * s + fh * c)}) {
        if (!std::isnan(q)) k = std::min(k, q);
    }
    auto side = [k](float original, std::uint32_t limit) {
        const float r = std::round(original * k);
        const std::uint32_t n = r <= 0.0f ? 0 : static_cast<std::uint32_t>(r);
        // The scaled side loses 2 pixels and is then clamped to 1..limit. For example, 100 x 0.707
        // rounds to 71, which becomes 69.
        return std::clamp<std::uint32_t>(n > 2 ? n - 2 : 0, 1, limit);
    };
    const std::uint32_t cw = side(fw, turned.width), ch = side(fh, turned.height);
    // The crop is centred on the turned canvas: on a 142-wide canvas with a crop width of 69, x is
    // 36.
    return cut(turned, (turned.width - cw) / 2, (turned.height - ch) / 2, cw, ch);
}

// Maps the action to the picture to write, its name suffix, its format and its quality. `own` is
// the format used by edits that keep the input's format.
OpResult<Output> transform(const Action& action, Picture picture, ImageFormat own) {
    const std::uint32_t w = picture.width, h = picture.height;
    auto out = [&](Picture p, std::string suffix, ImageFormat f = ImageFormat::Jpeg,
                   std::uint8_t quality = DEFAULT_QUALITY) -> OpResult<Output> {
        return Output{std::move(p), std::move(suffix), f, quality};
    };
    // Convert writes the picture unchanged with an empty suffix; only the format differs.
    if (const auto* a = action.get_if<Action::Convert>()) return out(std::move(picture), "", a->format);
    if (const auto* a = action.get_if<Action::Compress>()) {
        if (const auto* q = a->target.get_if<CompressTarget::Quality>()) {
            // The quality is clamped to 1..100 before narrowing to 8 bits, so 0 becomes 1 and 150
            // becomes 100. The suffix shows the clamped value, such as "-q80".
            const auto quality = static_cast<std::uint8_t>(std::clamp<int>(q->quality, 1, 100));
            return out(std::move(picture), fmt::format("-q{}", quality), ImageFormat::Jpeg, quality);
        }
        // Any target other than Quality is read as UnderKb. The byte budget is kb times 1024,
        // computed in 64 bits.
        const std::uint32_t kb = a->target.get_if<CompressTarget::UnderKb>()->kb;
        auto fitted = compress_to_size(std::move(picture), std::uint64_t{kb} * 1024);
        if (!fitted) return std::unexpected(std::move(fitted.error()));
        const std::string suffix =
            kb >= 1024 && kb % 1024 == 0 ? fmt::format("-{}mb", kb / 1024) : fmt::format("-{}kb", kb);
        return out(std::move(fitted->picture), suffix, ImageFormat::Jpeg, fitted->quality);
    }
    if (const auto* a = action.get_if<Action::Resize>()) {
        return a->mode.visit(Overloaded{
            [&](const ResizeMode::LongEdge& m) {
                // Only pictures whose long edge exceeds the limit shrink. A 4000 x 3000 picture
                // with a limit of 1000 fits to 1000 x 750, while 800 x 600 keeps its size but is
                // still named "-1000px".
                const Size size = std::max(w, h) > m.pixels ? fit_within(w, h, m.pixels, m.pixels) : Size{w, h};
                return out(resized(std::move(picture), size), fmt::format("-{}px", m.pixels), own);
            },
            [&](const ResizeMode::Percent& m) {
                // The percentage is held to 1..1000, and each side keeps at least 1 pixel. The
                // 64-bit product keeps w * p from overflowing: 3000 wide at 33 percent gives 990.
                const std::uint64_t p = std::clamp<std::uint32_t>(m.percent, 1, 1000);
                const Size size{static_cast<std::uint32_t>(std::max<std::uint64_t>(1, w * p / 100)),
                                static_cast<std::uint32_t>(std::max<std::uint64_t>(1, h * p / 100))};
                const std::string suffix = p == 50 ? "-half" : fmt::format("-{}pc", p);
                return out(resized(std::move(picture), size), suffix, own);
            },
            [&](const ResizeMode::Fit& m) {
                const std::uint32_t bw = clamp_side(m.width), bh = clamp_side(m.height);
                // Fit keeps the aspect ratio inside the clamped box, whereas Exact below stretches
                // the picture to the box.
                return out(resized(std::move(picture), fit_within(w, h, bw, bh)), fmt::format("-{}x{}", bw, bh), own);
            },
            [&](const ResizeMode::Exact& m) {
                const std::uint32_t bw = clamp_side(m.width), bh = clamp_side(m.height);
                return out(resized(std::move(picture), {bw, bh}), fmt::format("-{}x{}", bw, bh), own);
            },
        });
    }
    if (const auto* a = action.get_if<Action::Crop>()) {
        // A zero term of the ratio is treated as 1 for the crop, but the suffix shows the terms as
        // given.
        const std::uint8_t ra = std::max<std::uint8_t>(a->a, 1), rb = std::max<std::uint8_t>(a->b, 1);
        return out(crop_to_ratio(picture, ra, rb), fmt::format("-{}x{}", a->a, a->b), own);
    }
    if (const auto* a = action.get_if<Action::CropRegion>()) {
        const PixelRect r = region_to_rect(a->region, w, h);
        return out(cut(picture, r.x, r.y, r.width, r.height), "-cropped", own);
    }
    if (const auto* a = action.get_if<Action::Rotate>()) {
        return a->mode.visit(Overloaded{
            [&](const RotateMode::Right&) { return out(rotate_right(picture), "-rotated", own); },
            [&](const RotateMode::Left&) { return out(rotate_left(picture), "-rotated-left", own); },
            [&](const RotateMode::Half&) { return out(rotate_half(picture), "-rotated-180", own); },
            [&](const RotateMode::Mirror&) { return out(mirror(picture), "-mirrored", own); },
            [&](const RotateMode::Flip&) { return out(flip(picture), "-flipped", own); },
            [&](const RotateMode::Tenths& m) {
                // A negative angle turns left and adds "-left": -15 gives "-rotated-left-1.5", and
                // 900 gives "-rotated-90".
                const std::string suffix = fmt::format("-rotated{}-{}", m.tenths < 0 ? "-left" : "", angle_text(m.tenths));
                return out(rotate_tenths(picture, m.tenths), suffix, own);
            },
            [&](const RotateMode::Fill& m) {
                Picture turned = rotate_tenths(picture, m.tenths);
                // The source is released once it has been turned, so only the turned picture and
                // its crop are held at the same time.
                picture = Picture{};
                // The crop uses the w and h read before the picture was released, not the size of
                // the turned canvas.
                return out(largest_upright_crop(turned, w, h, m.tenths), "-straightened", own);
            },
        });
    }
    // RemoveMetadata on a picture: written afresh, the new file carries none.
    return out(std::move(picture), "-clean", own);
}

// Makes every LF a CR LF. The CR of an existing CR LF pair is dropped and then added back before
// the LF, so pairs are not doubled, while lone CRs are kept: "a\r\nb\nc" becomes "a\r\nb\r\nc".
std::string with_crlf_line_ends(std::string_view text) {
    std::string out;
    // Leaves room for about one added CR for every 16 characters.
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF -> LF first
        if (text[i] == '\n') out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

// A natively read kind is written in its own format; any other kind is written as JPEG.
ImageFormat own_format(const PictureKind& kind) {
    if (const auto* native = kind.get_if<PictureKind::Native>()) return native->format;
    return ImageFormat::Jpeg;
}

OpResult<fs::path> run_picture_operation(const Action& action, const fs::path& input, Platform& platform) {
    // The kind may be empty; load_picture reports that as Unsupported before *kind is used below.
    const auto kind = picture_kind(input);
    auto picture = load_picture(input, kind, platform);
    if (!picture) return std::unexpected(std::move(picture.error()));
    // The edits share their rows among the workers; a band that runs out of memory ends the
    // edit as an encoder that runs out does, in the system's words.
    OpResult<Output> output;
    try {
        output = transform(action, std::move(*picture), own_format(*kind));
    } catch (const std::bad_alloc&) {
        // Uses the same text as the out-of-memory case in write_failure, so an edit and an encoder
        // that run out of memory read alike.
        return std::unexpected(OpError::Write{os::error_text(os::memory_exhausted())});
    }
    if (!output) return std::unexpected(std::move(output.error()));
    // The suffix from transform follows the input's stem, and the extension follows the output
    // format rather than the input's own.
    const std::string base = output_stem(input, "file") + output->suffix;
    return save_through_temp(output_folder(input), base, extension(output->format), [&](Writer& out) {
        return encode_picture(output->picture, output->format, output->quality, out);
    });
}

OpResult<fs::path> copy_text(const fs::path& input, Platform& platform) {
    auto picture = load_picture(input, picture_kind(input), platform);
    if (!picture) return std::unexpected(std::move(picture.error()));
    RgbaPicture rgba{picture->width, picture->height, {}};
    // Rgba8 samples are moved without conversion; any other colour type goes through to_rgba8.
    rgba.pixels = picture->color == ColorType::Rgba8 ? std::move(picture->samples) : to_rgba8(*picture).samples;
    *picture = Picture{};
    auto text = platform.recognise_text(rgba);
    // A recognition failure is a Notice carrying the platform's text, not a Read or Write error.
    if (!text) return std::unexpected(OpError::Notice{std::move(text.error())});
    const std::string_view trimmed = trim_white_space(*text);
    // Text made only of white space counts as no text found.
    if (trimmed.empty()) return std::unexpected(OpError::Notice{"No text found in this picture"});
    return save_bytes(output_folder(input), output_stem(input, "picture") + "-text",
                      with_crlf_line_ends(trimmed), "txt");
}

}  // namespace tamrik
