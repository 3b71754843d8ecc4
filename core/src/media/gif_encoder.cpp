/*
 * Encodes an animated GIF with giflib and hands every byte to a caller-given output callback.
 * start checks the size and opens giflib with State::write as its writer. It then writes the
 * screen descriptor and, optionally, the looping application block. Each add_frame reduces the
 * frame to a palette and writes its control extension, image descriptor and rows. finish closes
 * the handle, which emits the trailer. State owns the handle and keeps the output's first error,
 * so later failures report that text instead of giflib's. Calls go start, then add_frame
 * repeatedly, then finish. After finish, both add_frame and finish fail.
 */
#include "media/gif_encoder.hpp"

#include <fmt/format.h>
#include <gif_lib.h>

#include <optional>
#include <vector>

#include "ops/codec.hpp"

namespace tamrik::media {

namespace {

// Sizes are capped at 65535, the largest a GIF's 16-bit size fields can hold.
constexpr int MAX_GIF_SIDE = 65535;

struct MapFree {
    void operator()(ColorMapObject* p) const { GifFreeMapObject(p); }
};

// A GIF palette has 2, 4, ... 256 entries.
int palette_size(std::size_t colours) {
    // Doubles until the count fits: 5 colours give 8, and 0 or 1 colour gives 2.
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
    // Set only by the destructor, so that closing an unfinished file writes nothing to the output.
    bool discarding = false;

    // Closes a handle that start opened but finish never closed. discarding is set first, so the
    // bytes giflib flushes here are dropped rather than sent on.
    ~State() {
        if (!gif) return;
        discarding = true;
        int error = 0;
        EGifCloseFile(gif, &error);
    }

    static int write(GifFileType* file, const GifByteType* bytes, int length) {
        auto* self = static_cast<State*>(file->UserData);
        // While discarding, writes claim full success so the close proceeds quietly. After an
        // output failure, every later write returns 0, so giflib keeps failing and no bytes are
        // sent after the error.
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
        // GifErrorString gives null for a code it does not know, which falls back to the number.
        return text ? text : fmt::format("GIF error {}", code);
    }
    std::expected<void, std::string> check(int status) const {
        if (status == GIF_OK) return {};
        // giflib records the failing code in the handle's Error field, which is what is read here.
        return std::unexpected(failure(gif->Error));
    }
};

GifEncoder::GifEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These are defined here, where State is complete, because unique_ptr must see the full type to
// destroy it.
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
    // The State's address is giflib's user data. The State lives behind unique_ptr, so moving the
    // GifEncoder moves only the pointer and this address stays valid.
    state->gif = EGifOpen(state.get(), &State::write, &error);
    if (!state->gif) return std::unexpected(state->failure(error));
    // Selects GIF89a, which the extension blocks written below need.
    EGifSetGifVersion(state->gif, true);
    // The arguments are colour resolution 8, background 0 and no global colour map, so every frame
    // must bring its own local map.
    if (auto ok = state->check(EGifPutScreenDesc(state->gif, static_cast<int>(width),
                                                 static_cast<int>(height), 8, 0, nullptr));
        !ok) {
        return std::unexpected(ok.error());
    }
    if (loop_forever) {
        static constexpr char APPLICATION[] = "NETSCAPE2.0";
        // Per the Netscape loop block, after sub-block id 1 comes a little-endian 16-bit loop
        // count, where 0 means loop forever.
        static constexpr std::uint8_t LOOP_FOREVER[] = {1, 0, 0};  // sub-block 1, count 0
        auto& s = *state;
        // All four calls run while the list is built, before any status is looked at. The loop
        // then returns the first failure in that order.
        for (const int status : {EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE),
                                 EGifPutExtensionBlock(s.gif, 11, APPLICATION),
                                 EGifPutExtensionBlock(s.gif, sizeof LOOP_FOREVER, LOOP_FOREVER),
                                 EGifPutExtensionTrailer(s.gif)}) {
            if (auto ok = s.check(status); !ok) return std::unexpected(ok.error());
        }
    }
    return GifEncoder(std::move(state));
}

std::expected<void, std::string> GifEncoder::add_frame(const Picture& frame, std::uint16_t delay_cs,
                                                       int speed) {
    // finish nulls the handle, so this check also catches frames added after finish.
    if (!state_ || !state_->gif) return std::unexpected(std::string("the GIF is already closed"));
    if (frame.width == 0 || frame.height == 0 || frame.width > MAX_GIF_SIDE ||
        frame.height > MAX_GIF_SIDE) {
        return std::unexpected(
            fmt::format("a GIF frame can't be {} × {} pixels", frame.width, frame.height));
    }
    // The samples must be exactly row_bytes() × height. This check runs before any byte of the
    // frame is written, so a bad frame leaves the file untouched.
    if (frame.samples.size() != frame.row_bytes() * frame.height) {
        return std::unexpected(std::string("the frame's pixels don't match its size"));
    }
    auto indexed = codec::reduce_to_gif_palette(frame, speed);
    if (!indexed) return std::unexpected(std::move(indexed.error()));
    const int transparent =
        indexed->transparent ? int{*indexed->transparent} : NO_TRANSPARENT_COLOR;

    State& s = *state_;
    // A frame without a transparent index is kept in place, so later frames draw over it.
    const GraphicsControlBlock control{
        // A frame with holes clears its area afterwards, so the next one shows nothing of it.
        .DisposalMode = transparent == NO_TRANSPARENT_COLOR ? DISPOSE_DO_NOT : DISPOSE_BACKGROUND,
        .UserInputFlag = false,
        .DelayTime = delay_cs,
        .TransparentColor = transparent,
    };
    GifByteType extension[4];
    const auto length = EGifGCBToExtension(&control, extension);
    if (auto ok = s.check(
            EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
        !ok) {
        return ok;
    }

    // The local map is padded with black to the next power of two, so 37 colours give 64 entries
    // and the indices stay in range.
    std::vector<GifColorType> colours(
        static_cast<std::size_t>(palette_size(indexed->colours.size())), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < indexed->colours.size(); ++i) {
        const auto& [r, g, b] = indexed->colours[i];
        colours[i] = GifColorType{r, g, b};
    }
    const std::unique_ptr<ColorMapObject, MapFree> map(
        GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
    // The count is always a power of two here, so a null map is reported as running out of memory.
    if (!map) return std::unexpected(s.failure(E_GIF_ERR_NOT_ENOUGH_MEM));
    if (auto ok = s.check(EGifPutImageDesc(s.gif, 0, 0, static_cast<int>(frame.width),
                                           static_cast<int>(frame.height), false, map.get()));
        !ok) {
        return ok;
    }
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        // The indices are one byte per pixel with rows packed width apart, so row y starts at y ×
        // width.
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
    // The handle is taken out before closing, so neither the destructor nor a later call touches
    // it again, whether the close succeeds or fails.
    GifFileType* gif = std::exchange(state_->gif, nullptr);
    const int status = EGifCloseFile(gif, &error);
    // A trailer that failed to reach the output is reported with the output's own text, through
    // failure.
    if (status != GIF_OK) return std::unexpected(state_->failure(error));
    return {};
}

}  // namespace tamrik::media
