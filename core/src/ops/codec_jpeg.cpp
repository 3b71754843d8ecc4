// JPEG through libjpeg-turbo. libjpeg reports errors by longjmp, so every function that calls
// setjmp keeps only plain data on its own frame; what owns memory lives with the caller.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "codec.hpp"
#include "tamrik/core/workers.hpp"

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

// Each scan of a progressive picture is another pass over all of its coefficients, and nothing in
// the format bounds their number: a small file of endless scans would keep a reader busy for
// minutes. Encoders write about ten; libjpeg-turbo's own tools refuse untrusted files beyond 500.
constexpr int MAX_SCANS = 500;

// Called by libjpeg as it reads, before every piece of input it takes in.
void limit_scans(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number <= MAX_SCANS) return;
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    std::snprintf(trap->message, sizeof trap->message,
                  "the JPEG data is damaged: it has more than %d scans", MAX_SCANS);
    std::longjmp(trap->jump, 1);
}

// The coefficients that libjpeg keeps for the whole picture while it reads a progressive or
// multi-scan file (as its coefficient controller asks for them, in whole sampling units), 0 for
// a file of one scan.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
    const auto round_up = [](std::uint64_t n, std::uint64_t unit) { return (n + unit - 1) / unit * unit; };
    std::uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        bytes += round_up(comp.width_in_blocks, comp.h_samp_factor) *
                 round_up(comp.height_in_blocks, comp.v_samp_factor) * sizeof(JBLOCK);
    }
    return bytes;
}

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
    std::uint64_t picture_bytes = 0, coefficient_bytes = 0;
    // Lives with the caller: libjpeg's errors jump out of the decode past every destructor.
    RowsAhead* ahead = nullptr;
};

void attach_source(jpeg_decompress_struct& cinfo, SourceManager& src, Source& in) {
    src.mgr.init_source = src_init;
    src.mgr.fill_input_buffer = src_fill;
    src.mgr.skip_input_data = src_skip;
    src.mgr.resync_to_restart = jpeg_resync_to_restart;
    src.mgr.term_source = src_term;
    src.mgr.bytes_in_buffer = 0;
    src.mgr.next_input_byte = nullptr;
    src.in = &in;
    cinfo.src = &src.mgr;
}

// Reads the header up to the first scan into `bytes`; false when libjpeg stopped with an error.
bool run_header(Source& in, ErrorTrap& trap, SourceManager& src, std::uint64_t& bytes) {
    jpeg_decompress_struct cinfo;
    cinfo.err = &trap.mgr;
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    attach_source(cinfo, src, in);
    jpeg_read_header(&cinfo, TRUE);
    bytes = coefficient_bytes(cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Fills *state.result; returns false when libjpeg stopped with an error in `trap.message`.
bool run_decode(Source& in, ErrorTrap& trap, SourceManager& src, DecodeState& state) {
    jpeg_decompress_struct cinfo;
    jpeg_progress_mgr progress{};
    cinfo.err = &trap.mgr;
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    attach_source(cinfo, src, in);
    progress.progress_monitor = limit_scans;
    cinfo.progress = &progress;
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
    // What libjpeg holds counts toward the limit beside the picture. Without a backing store
    // (none is built in), a coefficient buffer beyond what is left stops the decoder before the
    // buffer is taken; everything it took before stays within what is left.
    state.picture_bytes =
        std::uint64_t{cinfo.image_width} * cinfo.image_height * channels(type);
    state.coefficient_bytes = coefficient_bytes(cinfo);
    cinfo.mem->max_memory_to_use =
        static_cast<long>(std::max<std::uint64_t>(1, MAX_DECODED_BYTES - state.picture_bytes));

    // A file of several scans is read whole here, into its coefficients, before the picture is
    // allocated.
    jpeg_start_decompress(&cinfo);
    try {
        *state.result = Picture::blank(cinfo.output_width, cinfo.output_height, type);
        if (four) state.cmyk_row->resize(std::size_t{cinfo.output_width} * 4);
    } catch (...) {
        jpeg_destroy_decompress(&cinfo);
        throw;
    }
    Picture& picture = **state.result;

    const bool inverted = cinfo.saw_Adobe_marker;
    state.ahead->start(picture);
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        state.ahead->reach(y + 1);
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

// Called from inside libjpeg: what the sink throws stops here, and the encoder leaves through
// its own error exit.
bool dst_flush(j_compress_ptr cinfo, std::size_t count) {
    auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
    try {
        auto written = dst->out->write({dst->buffer, count});
        if (written) return true;
        *dst->failure = std::move(written);
    } catch (...) {
        *dst->failure = std::unexpected(write_failure(std::current_exception()));
    }
    return false;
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

// Rows first..end-1 of the picture as one JPEG of their own, a restart marker every
// `restart_interval` blocks (none when 0).
bool run_encode(const Picture& picture, std::uint32_t first, std::uint32_t end, int quality,
                unsigned restart_interval, ErrorTrap& trap, DestinationManager& dst,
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
    cinfo.image_height = end - first;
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
    // The standard Huffman tables, the same in every band.
    cinfo.optimize_coding = FALSE;
    cinfo.restart_interval = restart_interval;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        flatten_row_on_white(picture, first + cinfo.next_scanline, rgb_row);
        JSAMPROW row = rgb_row;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

OpResult<void> encode_rows(const Picture& picture, std::uint32_t first, std::uint32_t end, int q,
                           unsigned restart_interval, ByteSink& out) {
    auto trap = std::make_unique<ErrorTrap>();
    auto dst = std::make_unique<DestinationManager>();
    install_trap(*trap);
    OpResult<void> failure;
    dst->out = &out;
    dst->failure = &failure;
    std::vector<std::uint8_t> rgb_row(std::size_t{picture.width} * 3);
    if (!run_encode(picture, first, end, q, restart_interval, *trap, *dst, rgb_row.data())) {
        if (!failure) return failure;
        return std::unexpected(OpError::Write{trap->message});
    }
    return {};
}

// A large picture is encoded on every core. Its rows are cut into bands of whole 8-row block
// rows, each band exactly one restart interval, and each band is encoded as a JPEG of its own
// with the same tables; the file is the first band's header, with the whole height, then each
// band's entropy-coded data with the next restart marker between them, as one encoder with that
// interval writes it. The blocks, and so the pixels, are those of an encoding in one piece.
constexpr std::uint32_t BAND_BLOCK_ROWS = 32;
constexpr std::uint64_t MIN_BANDED_PIXELS = std::uint64_t{1} << 21;

struct JpegBand {
    std::vector<std::uint8_t> bytes;
    std::size_t data = 0;  // where the entropy-coded data starts
    std::optional<OpError> failure;
};

// Where the entropy-coded data of a whole JPEG starts (after its scan header) and where the
// frame header's height is; none when the bytes are not laid out as our encoder writes them.
struct JpegLayout {
    std::size_t data = 0;
    std::size_t height_at = 0;
};

std::optional<JpegLayout> jpeg_layout(const std::vector<std::uint8_t>& b) {
    JpegLayout layout;
    std::size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const std::uint8_t marker = b[at + 1];
        const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (length < 2 || at + 2 + length > b.size()) return std::nullopt;
        if (marker == 0xC0 && length >= 7) layout.height_at = at + 5;
        at += 2 + length;
        if (marker == 0xDA) {
            layout.data = at;
            break;
        }
    }
    if (layout.data == 0 || layout.height_at == 0 || b.size() < layout.data + 2 ||
        b[b.size() - 2] != 0xFF || b[b.size() - 1] != JPEG_EOI) {
        return std::nullopt;
    }
    return layout;
}

OpResult<void> encode_in_bands(const Picture& picture, int q, ByteSink& out) {
    const std::uint32_t blocks_across = (picture.width + 7) / 8;
    // A restart interval counts at most 65535 blocks.
    const std::uint32_t block_rows =
        std::clamp<std::uint32_t>(65535 / blocks_across, 1, BAND_BLOCK_ROWS);
    const std::uint32_t rows = 8 * block_rows;
    const std::uint32_t count = (picture.height + rows - 1) / rows;
    const unsigned interval = blocks_across * block_rows;
    // One band a worker at a time; each slot keeps its memory for the next round.
    const std::uint32_t slots = std::min(worker_count(), count);
    std::vector<JpegBand> bands(slots);
    OpResult<void> written;
    // Whether or not all went out, `written` holds the last write's result.
    make_in_order(
        count, slots, std::uint64_t{rows} * picture.width * 64,
        [&](std::uint32_t i) {
            JpegBand& band = bands[i % slots];
            band.bytes.clear();
            band.failure.reset();
            VectorSink sink(band.bytes);
            const std::uint32_t first = i * rows;
            auto encoded = encode_rows(picture, first, std::min(picture.height, first + rows), q,
                                       interval, sink);
            if (!encoded) {
                band.failure = std::move(encoded.error());
                return;
            }
            auto layout = jpeg_layout(band.bytes);
            if (!layout) {
                band.failure = OpError::Write{"the JPEG encoder wrote an unexpected layout"};
                return;
            }
            band.data = layout->data;
            if (i == 0) {
                band.bytes[layout->height_at] = static_cast<std::uint8_t>(picture.height >> 8);
                band.bytes[layout->height_at + 1] = static_cast<std::uint8_t>(picture.height);
            }
        },
        [&](std::uint32_t i) {
            JpegBand& band = bands[i % slots];
            if (band.failure) {
                written = std::unexpected(std::move(*band.failure));
                return false;
            }
            // The first band keeps its header; every band but the last drops its end marker,
            // and the next restart marker goes before every band but the first.
            const std::span<const std::uint8_t> bytes(band.bytes);
            const std::size_t from = i == 0 ? 0 : band.data;
            const std::size_t to = i + 1 == count ? bytes.size() : bytes.size() - 2;
            if (i > 0) {
                const std::uint8_t restart[2] = {0xFF,
                                                 static_cast<std::uint8_t>(JPEG_RST0 + (i - 1) % 8)};
                written = out.write(restart);
            }
            if (written) written = out.write(bytes.subspan(from, to - from));
            return written.has_value();
        });
    return written;
}

}  // namespace

Decoded decode_jpeg(Source& in, int& orientation) {
    auto trap = std::make_unique<ErrorTrap>();
    auto src = std::make_unique<SourceManager>();
    install_trap(*trap);
    Decoded result = std::unexpected(std::string("the JPEG data could not be read"));
    std::vector<std::uint8_t> cmyk_row;
    RowsAhead ahead;  // before the picture goes
    DecodeState state{&result, &orientation, &cmyk_row};
    state.ahead = &ahead;
    if (!run_decode(in, *trap, *src, state)) {
        // libjpeg asks for a backing store only when its buffers would pass the memory it was given.
        if (trap->mgr.msg_code == JERR_NO_BACKING_STORE) {
            return std::unexpected(over_memory_limit(state.picture_bytes + state.coefficient_bytes));
        }
        return std::unexpected(std::string(trap->message));
    }
    return result;
}

std::uint64_t jpeg_stream_working_bytes(Source& in) {
    auto trap = std::make_unique<ErrorTrap>();
    auto src = std::make_unique<SourceManager>();
    install_trap(*trap);
    std::uint64_t bytes = 0;
    return run_header(in, *trap, *src, bytes) ? bytes : 0;
}

OpResult<void> encode_jpeg_to(const Picture& picture, std::uint8_t quality, ByteSink& out) {
    const int q = std::clamp<int>(quality, 1, 100);
    if (picture.width == 0 || picture.height == 0 || picture.width > 65500 || picture.height > 65500) {
        return std::unexpected(OpError::Write{"a JPEG can't hold a picture of " +
                                              std::to_string(picture.width) + " x " +
                                              std::to_string(picture.height) + " pixels"});
    }
    try {
        if (std::uint64_t{picture.width} * picture.height >= MIN_BANDED_PIXELS &&
            picture.height > 8 * BAND_BLOCK_ROWS) {
            return encode_in_bands(picture, q, out);
        }
        return encode_rows(picture, 0, picture.height, q, 0, out);
    } catch (...) {
        return std::unexpected(write_failure(std::current_exception()));
    }
}

}  // namespace tamrik::codec
