// JPEG through libjpeg-turbo. libjpeg reports errors by longjmp, so every function that calls
// setjmp keeps only plain data on its own frame; what owns memory lives with the caller.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "codec.hpp"

namespace tamrik::codec {

namespace {

struct ErrorTrap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    std::longjmp(trap->jump, 1);
}

// Warnings (a recoverable glitch in the data) are not the user's concern.
void on_message(j_common_ptr) {}

void install_trap(ErrorTrap& trap) {
    jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = on_error;
    trap.mgr.output_message = on_message;
    trap.message[0] = '\0';
}

// --- decoding ---------------------------------------------------------------------------------

struct SourceManager {
    jpeg_source_mgr mgr;
    Source* in;
    JOCTET buffer[FileSource::BUFFER];
};

void src_init(j_decompress_ptr) {}

boolean src_fill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    const std::size_t got = src->in->read(src->buffer, sizeof src->buffer);
    if (got == 0) {
        // A picture cut short is damaged; a file that only lacks its end marker once every row
        // is in is not.
        if (cinfo->output_height == 0 || cinfo->output_scanline < cinfo->output_height) {
            ERREXIT(cinfo, JERR_INPUT_EOF);
        }
        static const JOCTET END[2] = {0xFF, JPEG_EOI};
        src->mgr.next_input_byte = END;
        src->mgr.bytes_in_buffer = 2;
        return TRUE;
    }
    src->mgr.next_input_byte = src->buffer;
    src->mgr.bytes_in_buffer = got;
    return TRUE;
}

void src_skip(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    while (count > 0) {
        if (src->mgr.bytes_in_buffer == 0) src_fill(cinfo);
        const long take = std::min<long>(count, static_cast<long>(src->mgr.bytes_in_buffer));
        src->mgr.next_input_byte += take;
        src->mgr.bytes_in_buffer -= static_cast<std::size_t>(take);
        count -= take;
    }
}

void src_term(j_decompress_ptr) {}

struct DecodeState {
    Decoded* result;       // set by the caller to an error; replaced by the picture
    int* orientation;
    std::vector<std::uint8_t>* cmyk_row;  // a row buffer for four-component files
};

// Fills *state.result; returns false when libjpeg stopped with an error in `trap.message`.
bool run_decode(Source& in, ErrorTrap& trap, SourceManager& src, DecodeState& state) {
    jpeg_decompress_struct cinfo;
    cinfo.err = &trap.mgr;
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    src.mgr.init_source = src_init;
    src.mgr.fill_input_buffer = src_fill;
    src.mgr.skip_input_data = src_skip;
    src.mgr.resync_to_restart = jpeg_resync_to_restart;
    src.mgr.term_source = src_term;
    src.mgr.bytes_in_buffer = 0;
    src.mgr.next_input_byte = nullptr;
    src.in = &in;
    cinfo.src = &src.mgr;
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    for (auto* m = cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            *state.orientation = exif_orientation({m->data, m->data_length});
            break;
        }
    }

    const bool grey = cinfo.num_components == 1;
    const bool four = cinfo.num_components == 4;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
    const ColorType type = grey ? ColorType::Grey8 : ColorType::Rgb8;
    if (auto why = exceeds_limits(cinfo.image_width, cinfo.image_height, type)) {
        *state.result = std::unexpected(std::move(*why));
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // The limits hold, so this allocation is bounded; it cannot longjmp.
    *state.result = Picture::blank(cinfo.image_width, cinfo.image_height, type);
    Picture& picture = **state.result;
    if (four) state.cmyk_row->resize(std::size_t{cinfo.image_width} * 4);

    jpeg_start_decompress(&cinfo);
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        JSAMPROW row = four ? state.cmyk_row->data() : picture.row(y);
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (four) {
            // Adobe's CMYK files store the inks inverted.
            std::uint8_t* out = picture.row(y);
            const std::uint8_t* s = state.cmyk_row->data();
            for (std::uint32_t x = 0; x < picture.width; ++x, s += 4, out += 3) {
                const unsigned k = inverted ? s[3] : 255 - s[3];
                for (int c = 0; c < 3; ++c) {
                    const unsigned ink = inverted ? s[c] : 255 - s[c];
                    out[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
                }
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// --- encoding ---------------------------------------------------------------------------------

struct DestinationManager {
    jpeg_destination_mgr mgr;
    ByteSink* out;
    OpResult<void>* failure;
    JOCTET buffer[FileSource::BUFFER];
};

void dst_init(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
    dst->mgr.next_output_byte = dst->buffer;
    dst->mgr.free_in_buffer = sizeof dst->buffer;
}

bool dst_flush(j_compress_ptr cinfo, std::size_t count) {
    auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
    auto written = dst->out->write({dst->buffer, count});
    if (!written) {
        *dst->failure = std::move(written);
        return false;
    }
    return true;
}

boolean dst_empty(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
    if (!dst_flush(cinfo, sizeof dst->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
    dst->mgr.next_output_byte = dst->buffer;
    dst->mgr.free_in_buffer = sizeof dst->buffer;
    return TRUE;
}

void dst_term(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
    if (!dst_flush(cinfo, sizeof dst->buffer - dst->mgr.free_in_buffer)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

bool run_encode(const Picture& picture, int quality, ErrorTrap& trap, DestinationManager& dst,
                std::uint8_t* rgb_row) {
    jpeg_compress_struct cinfo;
    cinfo.err = &trap.mgr;
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dst.mgr.init_destination = dst_init;
    dst.mgr.empty_output_buffer = dst_empty;
    dst.mgr.term_destination = dst_term;
    cinfo.dest = &dst.mgr;
    cinfo.image_width = picture.width;
    cinfo.image_height = picture.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // The Annex K tables scaled by the standard quality rule, clamped to 1..255 (baseline).
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        flatten_row_on_white(picture, cinfo.next_scanline, rgb_row);
        JSAMPROW row = rgb_row;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

Decoded decode_jpeg(Source& in, int& orientation) {
    auto trap = std::make_unique<ErrorTrap>();
    auto src = std::make_unique<SourceManager>();
    install_trap(*trap);
    Decoded result = std::unexpected(std::string("the JPEG data could not be read"));
    std::vector<std::uint8_t> cmyk_row;
    DecodeState state{&result, &orientation, &cmyk_row};
    if (!run_decode(in, *trap, *src, state)) return std::unexpected(std::string(trap->message));
    return result;
}

OpResult<void> encode_jpeg_to(const Picture& picture, std::uint8_t quality, ByteSink& out) {
    const int q = std::clamp<int>(quality, 1, 100);
    if (picture.width == 0 || picture.height == 0 || picture.width > 65500 || picture.height > 65500) {
        return std::unexpected(OpError::Write{"a JPEG can't hold a picture of " +
                                              std::to_string(picture.width) + " x " +
                                              std::to_string(picture.height) + " pixels"});
    }
    auto trap = std::make_unique<ErrorTrap>();
    auto dst = std::make_unique<DestinationManager>();
    install_trap(*trap);
    OpResult<void> failure;
    dst->out = &out;
    dst->failure = &failure;
    std::vector<std::uint8_t> rgb_row(std::size_t{picture.width} * 3);
    if (!run_encode(picture, q, *trap, *dst, rgb_row.data())) {
        if (!failure) return failure;
        return std::unexpected(OpError::Write{trap->message});
    }
    return {};
}

}  // namespace tamrik::codec
