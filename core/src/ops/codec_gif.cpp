// GIF through giflib: the first frame on its logical screen; single-frame writing with a
// palette from libimagequant, the same reduction that the animated GIFs of videos use.

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "codec.hpp"

namespace tamrik::codec {

// Integer division does the spreading: speed 15 gives 1 + 14 * 9 / 29 = 1 + 126 / 29 = 5. Speed 30
// gives exactly 10, and 0 or less is clamped to 1 first.
int palette_speed(int speed) {
    // 1..30 spread evenly over 1..10: 1 stays the best quality, 30 the fastest.
    const int s = std::clamp(speed, 1, 30);
    return 1 + (s - 1) * 9 / 29;
}

namespace {

// The limit is compared with the 64-bit product of width and height in encode_gif, so that product
// cannot overflow before the check.
constexpr std::uint64_t MAX_PALETTE_PIXELS = INT_MAX / 4;

// An error code without a text of its own still gives a message, so callers never build a string
// from a null pointer.
std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? std::string(text) : "the GIF data is damaged";
}

// This is giflib's read callback. UserData is the Source that decode_gif passed to DGifOpen. A
// negative request reads nothing, and a short count tells giflib that the data ran out.
int read_bytes(GifFileType* gif, GifByteType* into, int n) {
    auto* in = static_cast<Source*>(gif->UserData);
    return static_cast<int>(in->read(into, static_cast<std::size_t>(std::max(n, 0))));
}

// This deleter lets the unique_ptr close the handle on every return path. The close error is
// dropped because the decode result has already been decided.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Draws the frame described by gif->Image onto the canvas; rows come in interlaced order when
// the frame says so.
std::optional<std::string> draw_frame(GifFileType* gif, Picture& canvas, int transparent) {
    const GifImageDesc& d = gif->Image;
    // A frame's local colour map wins over the screen's. When both are null, draw_row skips every
    // pixel.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (d.Width <= 0 || d.Height <= 0) return "the GIF frame has no pixels";
    // One row buffer serves every DGifGetLine call of the frame.
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    auto draw_row = [&](int y) {
        // Top + y is summed in 64 bits so it cannot overflow int. Rows outside the canvas are
        // still read from the stream but never drawn.
        const std::int64_t cy = std::int64_t{d.Top} + y;
        if (cy < 0 || cy >= canvas.height) return;
        std::uint8_t* out = canvas.row(static_cast<std::uint32_t>(cy));
        for (int x = 0; x < d.Width; ++x) {
            const std::int64_t cx = std::int64_t{d.Left} + x;
            if (cx < 0 || cx >= canvas.width) continue;
            const int index = line[static_cast<std::size_t>(x)];
            // The transparent index, indices past the map's end and a missing map all leave the
            // canvas pixel as it was.
            if (index == transparent || map == nullptr || index >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[index];
            std::uint8_t* p = out + 4 * cx;
            p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
        }
    };
    // Rows must be read in stream order whether or not they land on the canvas, since each
    // DGifGetLine call consumes the next coded row.
    auto read_row = [&](int y) -> bool {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
        draw_row(y);
        return true;
    };
    if (d.Interlace) {
        // The four passes take rows 0, 8, 16…; 4, 12…; 2, 6, 10…; 1, 3, 5…. A frame of height 5 is
        // read in the order 0, 4, 2, 1, 3.
        static constexpr int START[] = {0, 4, 2, 1}, STEP[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = START[pass]; y < d.Height; y += STEP[pass]) {
                if (!read_row(y)) return gif_error(gif->Error);
            }
        }
    } else {
        for (int y = 0; y < d.Height; ++y) {
            if (!read_row(y)) return gif_error(gif->Error);
        }
    }
    return std::nullopt;
}

// --- writing ----------------------------------------------------------------------------------

// libimagequant 2.17.0 (Debian's; the Windows build mends its own copy) allocates the row of
// converted pixels of an image of more than 4 Mi pixels again at each pass over it without
// freeing the one before: two rows lost for every large GIF. Every block it takes on the thread
// that makes a palette is listed here, and what the library still holds once all its objects are
// gone is freed.
class LiqBlocks {
public:
    // The constructor makes this object the thread's current collector and keeps the one before
    // it. The destructor restores that one, so instances on one thread nest like a stack.
    LiqBlocks() : previous_(CURRENT) { CURRENT = this; }
    LiqBlocks(const LiqBlocks&) = delete;
    LiqBlocks& operator=(const LiqBlocks&) = delete;
    // Only after every object of the library that these blocks served is destroyed.
    ~LiqBlocks() {
        CURRENT = previous_;
        // This loop frees every block that is still linked, that is, each block the library took
        // and never released.
        while (first_.next != &first_) {
            Header* left = first_.next;
            unlink(left);
            std::free(left);
        }
    }

    // Each block is prefixed by a Header, and the caller gets the address just past it. A block
    // made while no collector is current has a null owner and belongs to no list.
    static void* allocate(std::size_t size) {
        // This guard keeps sizeof(Header) + size from wrapping around.
        if (size > SIZE_MAX - sizeof(Header)) return nullptr;
        auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (header == nullptr) return nullptr;
        header->owner = CURRENT;
        // Self-links make an unowned block a ring of one, which release never touches.
        header->prev = header->next = header;
        if (header->owner != nullptr) header->owner->link(header);
        return header + 1;
    }

    static void release(void* block) {
        if (block == nullptr) return;
        // Stepping back one Header finds the prefix, so this only works on pointers that came from
        // allocate. The owner is read from the block, not from CURRENT, so the right list is used
        // on any thread.
        Header* header = static_cast<Header*>(block) - 1;
        if (header->owner != nullptr) header->owner->unlink(header);
        std::free(header);
    }

private:
    // As aligned as malloc's own blocks, so that what follows it is too.
    struct alignas(std::max_align_t) Header {
        LiqBlocks* owner;
        Header* prev;
        Header* next;
    };

    void link(Header* h) {
        const std::lock_guard<std::mutex> hold(lock_);
        h->next = first_.next;
        h->prev = &first_;
        first_.next->prev = h;
        first_.next = h;
    }
    void unlink(Header* h) {
        const std::lock_guard<std::mutex> hold(lock_);
        h->prev->next = h->next;
        h->next->prev = h->prev;
    }

    static thread_local LiqBlocks* CURRENT;
    LiqBlocks* previous_;
    std::mutex lock_;  // the library may free a block on a thread of its own
    // first_ is the sentinel of a circular doubly linked list. The list is empty when first_.next
    // points back at first_.
    Header first_{nullptr, &first_, &first_};
};

thread_local LiqBlocks* LiqBlocks::CURRENT = nullptr;

struct Liq {
    // Members are destroyed after ~Liq's body runs, and this one, declared first, after the
    // others. So the library's objects are destroyed before leftover blocks are freed.
    LiqBlocks blocks;  // destroyed last
    liq_attr* attr = nullptr;
    liq_image* image = nullptr;
    liq_result* result = nullptr;
    // The objects are destroyed in the reverse order of their creation: result, then image, then
    // attr.
    ~Liq() {
        if (result != nullptr) liq_result_destroy(result);
        if (image != nullptr) liq_image_destroy(image);
        if (attr != nullptr) liq_attr_destroy(attr);
    }
};

// This is the user pointer handed to liq_image_create_custom and passed back to rgba_row for each
// row.
struct RowSource {
    const Picture* picture;
};

// GIF keeps transparency as one palette entry, so alpha is made all or nothing before the
// palette is chosen.
void rgba_row(liq_color out[], int y, int width, void* user) {
    const Picture& p = *static_cast<RowSource*>(user)->picture;
    // Converting at most 1024 pixels at a time keeps the stack buffer fixed for any width. Width
    // 2500 is done in chunks of 1024, 1024 and 452.
    std::uint8_t rgba[4 * 1024];
    for (int x0 = 0; x0 < width; x0 += 1024) {
        const int n = std::min(1024, width - x0);
        // Rgba8 rows are copied as they are. Any other colour type is cut to a one-row piece and
        // converted to RGBA.
        if (p.color == ColorType::Rgba8) {
            std::memcpy(rgba, p.row(static_cast<std::uint32_t>(y)) + 4 * x0,
                        4 * static_cast<std::size_t>(n));
        } else {
            Picture part = cut(p, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y),
                               static_cast<std::uint32_t>(n), 1);
            const Picture eight = to_rgba8(part);
            std::memcpy(rgba, eight.samples.data(), eight.samples.size());
        }
        for (int i = 0; i < n; ++i) {
            liq_color& c = out[x0 + i];
            const std::uint8_t* s = rgba + 4 * i;
            // Alpha 127 becomes the single colour (0, 0, 0, 0) and alpha 128 becomes fully opaque.
            // This way every see-through pixel is identical.
            if (s[3] < 128) {
                c = {0, 0, 0, 0};
            } else {
                c = {s[0], s[1], s[2], 255};
            }
        }
    }
}

}  // namespace

std::expected<GifPalette, std::string> reduce_to_gif_palette(const Picture& picture, int speed) {
    Liq liq;
    RowSource rows{&picture};
    // These allocator hooks route the library's blocks through LiqBlocks. liq.blocks was
    // constructed first, so it is already the thread's current collector.
    liq.attr = liq_attr_create_with_allocator(LiqBlocks::allocate, LiqBlocks::release);
    if (liq.attr == nullptr) return std::unexpected("out of memory");
    // encode_gif passes palette_speed(1), which is 1, the slowest and best setting.
    liq_set_speed(liq.attr, std::clamp(speed, 1, 10));
    liq.image = liq_image_create_custom(liq.attr, rgba_row, &rows, static_cast<int>(picture.width),
                                        static_cast<int>(picture.height), 0);
    if (liq.image == nullptr) return std::unexpected("the palette could not be made");
    if (liq_image_quantize(liq.image, liq.attr, &liq.result) != LIQ_OK) {
        return std::unexpected("the palette could not be made");
    }
    GifPalette reduced;
    // There is one index byte per pixel, in rows of width bytes, top to bottom.
    reduced.indices.resize(std::size_t{picture.width} * picture.height);
    if (liq_write_remapped_image(liq.result, liq.image, reduced.indices.data(),
                                 reduced.indices.size()) != LIQ_OK) {
        return std::unexpected("the palette could not be applied");
    }
    const liq_palette* palette = liq_get_palette(liq.result);
    // A GIF colour map holds 1 to 256 entries, and remap has room for exactly 256.
    if (palette == nullptr || palette->count == 0 || palette->count > 256) {
        return std::unexpected("the palette could not be made");
    }

    // Every see-through entry becomes the one transparent index.
    std::uint8_t remap[256];
    // The first entry with alpha below 128 becomes the transparent index, and later ones map to
    // it. If entries 3 and 7 are see-through, transparent is 3 and remap[7] is 3. Entry 7 stays in
    // colours but no pixel refers to it.
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        remap[i] = static_cast<std::uint8_t>(i);
        if (c.a < 128) {
            if (!reduced.transparent) reduced.transparent = static_cast<std::uint8_t>(i);
            remap[i] = *reduced.transparent;
        }
        reduced.colours.push_back({c.r, c.g, c.b});
    }
    if (reduced.transparent) {
        // Without a transparent entry remap would be the identity, so the pass over the indices is
        // skipped.
        for (auto& index : reduced.indices) index = remap[index];
    }
    return reduced;
}

namespace {

// This is giflib's UserData for writing. failure keeps the first error from the sink.
struct GifOutput {
    ByteSink* out;
    OpResult<void> failure;
};

int write_bytes(GifFileType* gif, const GifByteType* data, int n) {
    auto* state = static_cast<GifOutput*>(gif->UserData);
    // Once a write has failed, every later call writes nothing. Returning fewer bytes than asked
    // makes giflib fail the call in progress.
    if (!state->failure) return 0;
    // Called from inside giflib, where no exception may pass.
    try {
        state->failure = state->out->write({data, static_cast<std::size_t>(n)});
    } catch (...) {
        state->failure = std::unexpected(write_failure(std::current_exception()));
    }
    // The return is n after a successful write and 0 after a failure.
    return state->failure ? n : 0;
}

}  // namespace

Decoded decode_gif(Source& in) {
    int error = 0;
    // The unique_ptr closes the handle on every return below.
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&in, read_bytes, &error));
    if (!gif) return std::unexpected(gif_error(error));
    // This holds the transparent index from the graphics control extension read most recently
    // before the image. It stays -1 when there is none.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return std::unexpected(gif_error(gif->Error));
        // Reaching the end before any image descriptor means the file has nothing to show.
        if (type == TERMINATE_RECORD_TYPE) return std::unexpected("the GIF file holds no picture");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                return std::unexpected(gif_error(gif->Error));
            }
            // block[0] is the sub-block's length, and the control block needs at least 4 bytes of
            // payload.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            // The extension's remaining sub-blocks must be consumed before the next record type
            // can be read.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    return std::unexpected(gif_error(gif->Error));
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
        const GifImageDesc& d = gif->Image;
        // Every pixel of the frame is decoded, also those beyond the screen: a frame larger than
        // the limit costs as much time as a picture of its size, which is refused.
        if (d.Width > static_cast<int>(MAX_SIDE) || d.Height > static_cast<int>(MAX_SIDE)) {
            return std::unexpected("the GIF frame is " + std::to_string(d.Width) + " x " +
                                   std::to_string(d.Height) + " pixels, more than the limit of " +
                                   std::to_string(MAX_SIDE) + " per side");
        }
        // A screen of 0 x 0 (some writers leave it out) takes the frame's extent.
        const std::int64_t width = gif->SWidth > 0 ? gif->SWidth : std::int64_t{d.Left} + d.Width;
        const std::int64_t height =
            gif->SHeight > 0 ? gif->SHeight : std::int64_t{d.Top} + d.Height;
        auto canvas = allocate(static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)),
                               static_cast<std::uint64_t>(std::max<std::int64_t>(height, 0)),
                               ColorType::Rgba8);
        if (!canvas) return canvas;
        if (auto why = draw_frame(gif.get(), *canvas, transparent)) return std::unexpected(*why);
        // Only the first image is returned, and later records are never read.
        return canvas;
    }
}

OpResult<void> encode_gif(const Picture& picture, ByteSink& out) {
    auto fail = [](std::string text) -> OpResult<void> {
        return std::unexpected(OpError::Write{std::move(text)});
    };
    // GIF stores its sides in 16-bit fields.
    if (picture.width == 0 || picture.height == 0 || picture.width > 65535 ||
        picture.height > 65535) {
        return fail("a GIF can be at most 65535 pixels per side");
    }
    // The palette library takes at most a quarter of the largest int in pixels, four bytes each.
    if (std::uint64_t{picture.width} * picture.height > MAX_PALETTE_PIXELS) {
        return fail("the picture is too large for a GIF file");
    }
    auto reduced = reduce_to_gif_palette(picture, palette_speed(1));
    if (!reduced) return fail(std::move(reduced.error()));
    const int transparent = reduced->transparent ? int{*reduced->transparent} : -1;
    // bits is the smallest value with 2^bits at least the colour count, starting at 1. Five
    // colours give 3 bits and an 8-entry map, and the entries past the fifth are filled with
    // black.
    int bits = 1;
    while ((std::size_t{1} << bits) < reduced->colours.size()) ++bits;
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(
        GifMakeMapObject(1 << bits, nullptr), GifFreeMapObject);
    if (!map) return fail("out of memory");
    for (int i = 0; i < map->ColorCount; ++i) {
        const bool used = static_cast<std::size_t>(i) < reduced->colours.size();
        const std::array<std::uint8_t, 3> c = used ? reduced->colours[static_cast<std::size_t>(i)]
                                                   : std::array<std::uint8_t, 3>{0, 0, 0};
        map->Colors[i] = {c[0], c[1], c[2]};
    }
    std::vector<std::uint8_t>& indices = reduced->indices;

    GifOutput state{&out, {}};
    int error = 0;
    GifFileType* gif = EGifOpen(&state, write_bytes, &error);
    if (gif == nullptr) return fail(gif_error(error));
    // finish closes the handle on every path. gif->Error is read first because EGifCloseFile frees
    // gif. A sink error is reported before the failed call's code, and that code before any close
    // error.
    auto finish = [&](bool ok) -> OpResult<void> {
        const int code = gif->Error;
        int close_error = 0;
        const bool closed = EGifCloseFile(gif, &close_error) == GIF_OK;
        if (!state.failure) return std::move(state.failure);
        if (!ok) return fail(gif_error(code));
        if (!closed) return fail(gif_error(close_error));
        return {};
    };
    // true asks for GIF89, the version that carries the graphics control extension used for
    // transparency.
    EGifSetGifVersion(gif, transparent >= 0);
    if (EGifPutScreenDesc(gif, static_cast<int>(picture.width), static_cast<int>(picture.height),
                          bits, 0, map.get()) == GIF_ERROR) {
        return finish(false);
    }
    if (transparent >= 0) {
        // The fields are no disposal method, no user input, zero delay and the transparent index.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&gcb, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
            GIF_ERROR) {
            return finish(false);
        }
    }
    // The single image covers the whole screen from 0, 0, is not interlaced, and has no local map,
    // so it uses the screen's map.
    if (EGifPutImageDesc(gif, 0, 0, static_cast<int>(picture.width),
                         static_cast<int>(picture.height), false, nullptr) == GIF_ERROR) {
        return finish(false);
    }
    // Each row starts y * width bytes into indices, matching the layout that
    // liq_write_remapped_image filled.
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        if (EGifPutLine(gif, indices.data() + std::size_t{y} * picture.width,
                        static_cast<int>(picture.width)) == GIF_ERROR) {
            return finish(false);
        }
    }
    return finish(true);
}

}  // namespace tamrik::codec
