// PNG through libpng. libpng reports errors by longjmp, so every function that calls setjmp
// keeps only plain data on its own frame; what owns memory lives with the caller.

#include <bit>
#include <csetjmp>
#include <cstdio>

#include <png.h>

#include "codec.hpp"

namespace tamrik::codec {

namespace {

constexpr bool LITTLE_ENDIAN_HOST = std::endian::native == std::endian::little;

struct PngTrap {
    char message[256] = {};
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* trap = static_cast<PngTrap*>(png_get_error_ptr(png));
    std::snprintf(trap->message, sizeof trap->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// --- decoding ---------------------------------------------------------------------------------

struct ReadState {
    PngTrap trap;
    Source* in;
    Decoded* result;
    std::vector<png_bytep>* rows;
    int* orientation;
};

void read_bytes(png_structp png, png_bytep into, std::size_t n) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (!state->in->read_exact(into, n)) png_error(png, "the file ends before the picture does");
}

void read_orientation(png_structp png, png_infop info, int& orientation) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &length, &exif) != 0 && exif != nullptr) {
        orientation = exif_orientation({exif, length});
    }
}

bool run_decode(ReadState& state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.trap, on_png_error,
                                             on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        return false;
    }
    if (info == nullptr || end == nullptr) png_error(png, "out of memory");
    png_set_read_fn(png, &state, read_bytes);
    png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16 && LITTLE_ENDIAN_HOST) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int ch = png_get_channels(png, info);
    const bool wide = png_get_bit_depth(png, info) == 16;
    static constexpr ColorType NARROW[] = {ColorType::Grey8, ColorType::GreyAlpha8, ColorType::Rgb8,
                                           ColorType::Rgba8};
    static constexpr ColorType WIDE[] = {ColorType::Grey16, ColorType::GreyAlpha16,
                                         ColorType::Rgb16, ColorType::Rgba16};
    if (ch < 1 || ch > 4) png_error(png, "unexpected PNG colour layout");
    const ColorType color = (wide ? WIDE : NARROW)[ch - 1];
    if (auto why = exceeds_limits(width, height, color)) {
        *state.result = std::unexpected(std::move(*why));
        png_destroy_read_struct(&png, &info, &end);
        return true;
    }
    *state.result = Picture::blank(width, height, color);
    Picture& picture = **state.result;
    if (png_get_rowbytes(png, info) != picture.row_bytes()) png_error(png, "unexpected PNG row size");
    state.rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*state.rows)[y] = picture.row(y);
    png_read_image(png, state.rows->data());
    png_read_end(png, end);
    read_orientation(png, info, *state.orientation);
    if (*state.orientation == 1) read_orientation(png, end, *state.orientation);
    png_destroy_read_struct(&png, &info, &end);
    return true;
}

// --- encoding ---------------------------------------------------------------------------------

struct WriteState {
    PngTrap trap;
    ByteSink* out;
    OpResult<void> failure;
    const Picture* picture;
    ColorType layout;
    Picture* row;  // one row in the written layout when the picture has another
};

void write_bytes(png_structp png, png_bytep data, std::size_t n) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    auto written = state->out->write({data, n});
    if (!written) {
        state->failure = std::move(written);
        png_error(png, "the output could not be written");
    }
}

void flush_bytes(png_structp) {}

// The row in the written layout. Kept out of run_encode, whose frame must hold no object that
// a longjmp could skip.
png_bytep row_in_layout(WriteState& state, std::uint32_t y) {
    const Picture& picture = *state.picture;
    if (picture.color == state.layout) return const_cast<png_bytep>(picture.row(y));
    Picture one{picture.width, 1, picture.color, {}};
    one.samples.assign(picture.row(y), picture.row(y) + picture.row_bytes());
    *state.row = convert(one, state.layout);
    return state.row->row(0);
}

bool run_encode(WriteState& state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state.trap, on_png_error,
                                              on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (info == nullptr) png_error(png, "out of memory");
    const Picture& picture = *state.picture;
    png_set_write_fn(png, &state, write_bytes, flush_bytes);
    const bool wide = is_deep(state.layout);
    const bool alpha = has_alpha(state.layout);
    png_set_IHDR(png, info, picture.width, picture.height, wide ? 16 : 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level(png, 1);  // zlib's fastest
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    if (wide && LITTLE_ENDIAN_HOST) png_set_swap(png);
    for (std::uint32_t y = 0; y < picture.height; ++y) png_write_row(png, row_in_layout(state, y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

ColorType png_layout(const Picture& picture) {
    const bool opaque = is_opaque(picture);
    if (is_deep(picture.color)) return opaque ? ColorType::Rgb16 : ColorType::Rgba16;
    return opaque ? ColorType::Rgb8 : ColorType::Rgba8;
}

Decoded decode_png(Source& in, int& orientation) {
    auto state = std::make_unique<ReadState>();
    Decoded result = std::unexpected(std::string("the PNG data could not be read"));
    std::vector<png_bytep> rows;
    state->in = &in;
    state->result = &result;
    state->rows = &rows;
    state->orientation = &orientation;
    if (!run_decode(*state)) return std::unexpected(std::string(state->trap.message));
    return result;
}

OpResult<void> encode_png(const Picture& picture, ByteSink& out, std::optional<ColorType> layout) {
    auto state = std::make_unique<WriteState>();
    Picture row;
    state->out = &out;
    state->picture = &picture;
    state->layout = layout ? *layout : png_layout(picture);
    state->row = &row;
    if (!run_encode(*state)) {
        if (!state->failure) return std::move(state->failure);
        return std::unexpected(OpError::Write{state->trap.message});
    }
    return {};
}

}  // namespace tamrik::codec
