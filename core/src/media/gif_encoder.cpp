#include "media/gif_encoder.hpp"

#include <fmt/format.h>
#include <gif_lib.h>
#include <libimagequant.h>

#include <array>
#include <optional>
#include <vector>

namespace tamrik::media {

namespace {

constexpr int MAX_GIF_SIDE = 65535;

struct AttrFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct ImageFree {
    void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct ResultFree {
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};
struct MapFree {
    void operator()(ColorMapObject* p) const { GifFreeMapObject(p); }
};

std::string quantise_error(liq_error e) {
    if (e == LIQ_OUT_OF_MEMORY) return "not enough memory to reduce the frame's colours";
    return fmt::format("couldn't reduce the frame's colours (error {})", static_cast<int>(e));
}

// A frame reduced to at most 256 colours: one index per pixel, and its palette.
struct IndexedFrame {
    std::vector<std::uint8_t> indices;
    std::vector<GifColorType> colours;
    int transparent = NO_TRANSPARENT_COLOR;
};

// GIF knows only fully transparent pixels; anything more than half opaque counts as opaque.
bool needs_binary_alpha(const RgbaPicture& frame) {
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) {
        if (frame.pixels[i] != 255) return true;
    }
    return false;
}

std::vector<std::uint8_t> binary_alpha(const RgbaPicture& frame) {
    std::vector<std::uint8_t> px = frame.pixels;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        if (px[i + 3] < 128) {
            px[i] = px[i + 1] = px[i + 2] = px[i + 3] = 0;
        } else {
            px[i + 3] = 255;
        }
    }
    return px;
}

std::expected<IndexedFrame, std::string> quantise(const RgbaPicture& frame, int speed) {
    std::optional<std::vector<std::uint8_t>> adjusted;
    if (needs_binary_alpha(frame)) adjusted = binary_alpha(frame);
    const std::uint8_t* pixels = adjusted ? adjusted->data() : frame.pixels.data();

    const std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
    if (!attr) return std::unexpected(quantise_error(LIQ_OUT_OF_MEMORY));
    if (const liq_error e = liq_set_speed(attr.get(), speed); e != LIQ_OK) {
        return std::unexpected(quantise_error(e));
    }
    const std::unique_ptr<liq_image, ImageFree> image(liq_image_create_rgba(
        attr.get(), pixels, static_cast<int>(frame.width), static_cast<int>(frame.height), 0.0));
    if (!image) return std::unexpected(quantise_error(LIQ_VALUE_OUT_OF_RANGE));
    liq_result* raw_result = nullptr;
    if (const liq_error e = liq_image_quantize(image.get(), attr.get(), &raw_result); e != LIQ_OK) {
        return std::unexpected(quantise_error(e));
    }
    const std::unique_ptr<liq_result, ResultFree> result(raw_result);

    IndexedFrame out;
    out.indices.resize(std::size_t{frame.width} * frame.height);
    if (const liq_error e = liq_write_remapped_image(result.get(), image.get(), out.indices.data(),
                                                     out.indices.size());
        e != LIQ_OK) {
        return std::unexpected(quantise_error(e));
    }
    const liq_palette* palette = liq_get_palette(result.get());
    if (!palette || palette->count == 0 || palette->count > 256) {
        return std::unexpected(quantise_error(LIQ_UNSUPPORTED));
    }
    std::array<std::uint8_t, 256> remap{};
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        remap[i] = static_cast<std::uint8_t>(i);
        if (c.a < 128) {
            // Every transparent entry becomes the one transparent index.
            if (out.transparent == NO_TRANSPARENT_COLOR) out.transparent = static_cast<int>(i);
            remap[i] = static_cast<std::uint8_t>(out.transparent);
        }
        out.colours.push_back(GifColorType{c.r, c.g, c.b});
    }
    if (out.transparent != NO_TRANSPARENT_COLOR) {
        for (auto& index : out.indices) index = remap[index];
    }
    return out;
}

// A GIF palette has 2, 4, ... 256 entries.
int palette_size(std::size_t colours) {
    int size = 2;
    while (static_cast<std::size_t>(size) < colours) size *= 2;
    return size;
}

}  // namespace

struct GifEncoder::State {
    GifOutput output;
    GifFileType* gif = nullptr;
    // The output's own text for a failed write, which says more than giflib's.
    std::optional<std::string> output_error;
    bool discarding = false;

    ~State() {
        if (!gif) return;
        discarding = true;
        int error = 0;
        EGifCloseFile(gif, &error);
    }

    static int write(GifFileType* file, const GifByteType* bytes, int length) {
        auto* self = static_cast<State*>(file->UserData);
        if (self->discarding || self->output_error) return self->discarding ? length : 0;
        if (length <= 0) return 0;
        auto written = self->output({bytes, static_cast<std::size_t>(length)});
        if (!written) {
            self->output_error = std::move(written.error());
            return 0;
        }
        return length;
    }

    std::string failure(int code) const {
        if (output_error) return *output_error;
        const char* text = GifErrorString(code);
        return text ? text : fmt::format("GIF error {}", code);
    }
    std::expected<void, std::string> check(int status) const {
        if (status == GIF_OK) return {};
        return std::unexpected(failure(gif->Error));
    }
};

GifEncoder::GifEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifEncoder::GifEncoder(GifEncoder&&) noexcept = default;
GifEncoder& GifEncoder::operator=(GifEncoder&&) noexcept = default;
GifEncoder::~GifEncoder() = default;

std::expected<GifEncoder, std::string> GifEncoder::start(std::uint32_t width, std::uint32_t height,
                                                         bool loop_forever, GifOutput output) {
    if (width == 0 || height == 0 || width > MAX_GIF_SIDE || height > MAX_GIF_SIDE) {
        return std::unexpected(fmt::format("a GIF can't be {} × {} pixels", width, height));
    }
    auto state = std::make_unique<State>();
    state->output = std::move(output);
    int error = 0;
    state->gif = EGifOpen(state.get(), &State::write, &error);
    if (!state->gif) return std::unexpected(state->failure(error));
    EGifSetGifVersion(state->gif, true);
    if (auto ok = state->check(EGifPutScreenDesc(state->gif, static_cast<int>(width),
                                                 static_cast<int>(height), 8, 0, nullptr));
        !ok) {
        return std::unexpected(ok.error());
    }
    if (loop_forever) {
        static constexpr char APPLICATION[] = "NETSCAPE2.0";
        static constexpr std::uint8_t LOOP_FOREVER[] = {1, 0, 0};  // sub-block 1, count 0
        auto& s = *state;
        for (const int status : {EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE),
                                 EGifPutExtensionBlock(s.gif, 11, APPLICATION),
                                 EGifPutExtensionBlock(s.gif, sizeof LOOP_FOREVER, LOOP_FOREVER),
                                 EGifPutExtensionTrailer(s.gif)}) {
            if (auto ok = s.check(status); !ok) return std::unexpected(ok.error());
        }
    }
    return GifEncoder(std::move(state));
}

std::expected<void, std::string> GifEncoder::add_frame(const RgbaPicture& frame,
                                                       std::uint16_t delay_cs, int speed) {
    if (!state_ || !state_->gif) return std::unexpected(std::string("the GIF is already closed"));
    if (frame.width == 0 || frame.height == 0 || frame.width > MAX_GIF_SIDE ||
        frame.height > MAX_GIF_SIDE) {
        return std::unexpected(
            fmt::format("a GIF frame can't be {} × {} pixels", frame.width, frame.height));
    }
    if (frame.pixels.size() != std::size_t{frame.width} * frame.height * 4) {
        return std::unexpected(std::string("the frame's pixels don't match its size"));
    }
    auto indexed = quantise(frame, speed);
    if (!indexed) return std::unexpected(std::move(indexed.error()));

    State& s = *state_;
    const GraphicsControlBlock control{
        // A frame with holes clears its area afterwards, so the next one shows nothing of it.
        .DisposalMode =
            indexed->transparent == NO_TRANSPARENT_COLOR ? DISPOSE_DO_NOT : DISPOSE_BACKGROUND,
        .UserInputFlag = false,
        .DelayTime = delay_cs,
        .TransparentColor = indexed->transparent,
    };
    GifByteType extension[4];
    const auto length = EGifGCBToExtension(&control, extension);
    if (auto ok = s.check(
            EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
        !ok) {
        return ok;
    }

    std::vector<GifColorType> colours = indexed->colours;
    colours.resize(static_cast<std::size_t>(palette_size(colours.size())), GifColorType{0, 0, 0});
    const std::unique_ptr<ColorMapObject, MapFree> map(
        GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
    if (!map) return std::unexpected(s.failure(E_GIF_ERR_NOT_ENOUGH_MEM));
    if (auto ok = s.check(EGifPutImageDesc(s.gif, 0, 0, static_cast<int>(frame.width),
                                           static_cast<int>(frame.height), false, map.get()));
        !ok) {
        return ok;
    }
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        GifPixelType* row = indexed->indices.data() + std::size_t{y} * frame.width;
        if (auto ok = s.check(EGifPutLine(s.gif, row, static_cast<int>(frame.width))); !ok) {
            return ok;
        }
    }
    return {};
}

std::expected<void, std::string> GifEncoder::finish() {
    if (!state_ || !state_->gif) return std::unexpected(std::string("the GIF is already closed"));
    int error = 0;
    GifFileType* gif = std::exchange(state_->gif, nullptr);
    const int status = EGifCloseFile(gif, &error);
    if (status != GIF_OK) return std::unexpected(state_->failure(error));
    return {};
}

}  // namespace tamrik::media
