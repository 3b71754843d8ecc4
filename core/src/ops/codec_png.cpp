// PNG: read through libpng, written by our own writer below. libpng reports errors by longjmp,
// so every function that calls setjmp keeps only plain data on its own frame; what owns memory
// lives with the caller.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "codec.hpp"
#include "tamrik/core/workers.hpp"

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

// The most that libpng may hold for one chunk, and for any one block it asks for: far above the
// colour profiles, Exif and text that real files carry (a few hundred KB, rarely a few MB), far
// below the picture limit. A file's chunk lengths are only claims, and libpng merely warns about
// a chunk longer than its own limit before it asks for the whole length, so its allocator
// refuses such a block: the chunk is skipped, or the file refused. Rows and pixels are the
// decoder's own and never come from here; libpng's largest block of its own is a row, under
// 512 KB at the largest side.
constexpr std::size_t CHUNK_MEMORY = std::size_t{16} << 20;

// Ancillary chunks of free-form length that libpng would keep and the decoder never reads: they
// are skipped as they are read, without memory. (Exif stays: it carries the orientation.)
constexpr png_byte UNUSED_CHUNKS[] = "tEXt\0zTXt\0iTXt\0iCCP\0pCAL\0sCAL\0sPLT\0hIST\0tIME";

thread_local PngBlocks largest_png_blocks;

png_voidp limited_malloc(png_structp, png_alloc_size_t size) {
    largest_png_blocks.asked = std::max<std::size_t>(largest_png_blocks.asked, size);
    if (size > CHUNK_MEMORY) return nullptr;
    largest_png_blocks.held = std::max<std::size_t>(largest_png_blocks.held, size);
    return std::malloc(size);
}

void limited_free(png_structp, png_voidp block) { std::free(block); }

// --- decoding ---------------------------------------------------------------------------------

struct ReadState {
    PngTrap trap;
    Source* in;
    Decoded* result;
    int* orientation;
    // Lives with the caller: libpng's errors jump out of the decode past every destructor.
    RowsAhead* ahead;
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
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state.trap, on_png_error, on_png_warning,
                                 nullptr, limited_malloc, limited_free);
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
    png_set_chunk_malloc_max(png, CHUNK_MEMORY);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, UNUSED_CHUNKS,
                                static_cast<int>(sizeof UNUSED_CHUNKS / 5));
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16 && LITTLE_ENDIAN_HOST) png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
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
    try {
        *state.result = Picture::blank(width, height, color);
    } catch (...) {
        png_destroy_read_struct(&png, &info, &end);
        throw;
    }
    Picture& picture = **state.result;
    if (png_get_rowbytes(png, info) != picture.row_bytes()) png_error(png, "unexpected PNG row size");
    // Row by row, as libpng's own whole-picture read goes, with the memory committed ahead.
    state.ahead->start(picture);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            state.ahead->reach(y + 1);
            png_read_row(png, picture.row(y), nullptr);
        }
    }
    png_read_end(png, end);
    read_orientation(png, info, *state.orientation);
    if (*state.orientation == 1) read_orientation(png, end, *state.orientation);
    png_destroy_read_struct(&png, &info, &end);
    return true;
}

// --- encoding ---------------------------------------------------------------------------------
//
// The writer is our own, so that every core can compress: the rows are cut into bands of about
// a mebibyte, each band is filtered and deflated on its own (a raw deflate stream ended by a sync
// flush, the last one finished), and the pieces follow each other in order inside one zlib stream,
// whose checksum is put together from the bands' own. A band never depends on which worker made
// it, so the file is the same however many there are.

constexpr std::uint8_t SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t BAND_BYTES = std::size_t{1} << 20;
constexpr int LEVEL = 1;  // zlib's fastest

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Room for a chunk's length and type, which close_chunk fills in once the data follows.
constexpr std::size_t CHUNK_HEAD = 8;

// Completes `out` (CHUNK_HEAD bytes, then the data) as a whole chunk: length, type, data and the
// CRC of type and data.
void close_chunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
    const std::size_t data = out.size() - CHUNK_HEAD;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(data >> (24 - 8 * i));
    std::memcpy(out.data() + 4, type, 4);
    put_u32(out, static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), out.data() + 4, data + 4)));
}

std::vector<std::uint8_t> chunk(const char (&type)[5], std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(CHUNK_HEAD + data.size());
    if (!data.empty()) std::memcpy(out.data() + CHUNK_HEAD, data.data(), data.size());
    close_chunk(out, type);
    return out;
}

// Row y as it is written: in the written layout, 16-bit samples big-endian.
void written_row(const Picture& picture, ColorType layout, std::uint32_t y, std::uint8_t* out) {
    const std::size_t n = std::size_t{picture.width} * channels(layout) * bytes_per_sample(layout);
    if (picture.color == layout) {
        std::memcpy(out, picture.row(y), n);
    } else {
        Picture one{picture.width, 1, picture.color, {}};
        one.samples.assign(picture.row(y), picture.row(y) + picture.row_bytes());
        const Picture converted = convert(one, layout);
        std::memcpy(out, converted.row(0), n);
    }
    if (is_deep(layout) && LITTLE_ENDIAN_HOST) {
        for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(out[i], out[i + 1]);
    }
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int p = int{a} + int{b} - int{c};
    const int pa = std::abs(p - int{a}), pb = std::abs(p - int{b}), pc = std::abs(p - int{c});
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The row filtered the five ways into `trial` (each 1 + n bytes, the filter's number first),
// and the one whose bytes, read as signed, sum to the least: the usual guess at what deflates
// best.
const std::uint8_t* filter_row(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                               std::size_t bpp, std::vector<std::uint8_t>& trial) {
    trial.resize(5 * (n + 1));
    std::uint8_t* f[5];
    for (std::uint8_t type = 0; type < 5; ++type) {
        f[type] = trial.data() + type * (n + 1);
        *f[type]++ = type;
    }
    const std::size_t lead = std::min(bpp, n);
    for (std::size_t i = 0; i < lead; ++i) {
        f[0][i] = row[i];
        f[1][i] = row[i];
        f[2][i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        f[3][i] = static_cast<std::uint8_t>(row[i] - prior[i] / 2);
        f[4][i] = static_cast<std::uint8_t>(row[i] - prior[i]);  // Paeth of (0, up, 0) is up
    }
    std::memcpy(f[0] + lead, row + lead, n - lead);
    for (std::size_t i = lead; i < n; ++i) f[1][i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
    for (std::size_t i = lead; i < n; ++i) f[2][i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    for (std::size_t i = lead; i < n; ++i) {
        f[3][i] = static_cast<std::uint8_t>(row[i] - ((unsigned{row[i - bpp]} + prior[i]) >> 1));
    }
    for (std::size_t i = lead; i < n; ++i) {
        f[4][i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], prior[i], prior[i - bpp]));
    }
    std::uint64_t best_cost = ~std::uint64_t{0};
    const std::uint8_t* best = nullptr;
    for (const std::uint8_t* o : f) {
        std::uint64_t cost = 0;
        for (std::size_t i = 0; i < n; ++i) cost += o[i] < 128 ? o[i] : 256 - o[i];
        if (cost < best_cost) best_cost = cost, best = o - 1;
    }
    return best;
}

// A raw deflate stream at the fastest level, ended however its owner leaves.
struct Deflater {
    z_stream z{};
    Deflater() {
        if (deflateInit2(&z, LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() { deflateEnd(&z); }
};

struct Band {
    std::uint32_t first = 0, end = 0;
    std::vector<std::uint8_t> idat;  // the band's whole IDAT chunk
    uLong adler = 1;                 // of the band's filtered bytes
    std::uint64_t length = 0;        // how many: at most about a mebibyte, or one row
};

// Filters and deflates one band into its chunk; `finish` ends the zlib data, else it stops on a
// byte boundary for the next band to follow.
void make_band(const Picture& picture, ColorType layout, Band& band, bool head, bool finish) {
    const std::size_t bpp = channels(layout) * bytes_per_sample(layout);
    const std::size_t n = bpp * picture.width;
    band.adler = 1;
    band.length = 0;
    std::vector<std::uint8_t> row(n), prior(n, 0), trial;
    if (band.first > 0) written_row(picture, layout, band.first - 1, prior.data());

    Deflater deflater;
    z_stream& z = deflater.z;
    std::vector<std::uint8_t>& out = band.idat;
    out.assign(CHUNK_HEAD, 0);
    if (head) out.insert(out.end(), {0x78, 0x01});  // deflate with a 32 KiB window, fastest
    std::size_t used = out.size();
    auto deflate_some = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        for (;;) {
            if (out.size() - used < 65536) out.resize(used + std::max<std::size_t>(65536, used / 2));
            z.next_out = out.data() + used;
            z.avail_out = static_cast<uInt>(out.size() - used);
            const int status = deflate(&z, flush);
            used = out.size() - z.avail_out;
            if (status == Z_STREAM_END) return;
            if (status != Z_OK && status != Z_BUF_ERROR) {
                throw std::runtime_error("the picture could not be compressed");
            }
            if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out > 0) return;
        }
    };
    for (std::uint32_t y = band.first; y < band.end; ++y) {
        written_row(picture, layout, y, row.data());
        const std::uint8_t* filtered = filter_row(row.data(), prior.data(), n, bpp, trial);
        band.adler = adler32_z(band.adler, filtered, n + 1);
        band.length += n + 1;
        const bool last = y + 1 == band.end;
        deflate_some(filtered, n + 1, last ? (finish ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
        std::swap(row, prior);
    }
    out.resize(used);
    close_chunk(out, "IDAT");
}

OpResult<void> run_encode(const Picture& picture, ColorType layout, ByteSink& out) {
    const bool wide = is_deep(layout);
    const bool alpha = has_alpha(layout);
    std::vector<std::uint8_t> header;
    put_u32(header, picture.width);
    put_u32(header, picture.height);
    header.insert(header.end(), {static_cast<std::uint8_t>(wide ? 16 : 8),
                                 static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
    if (auto w = out.write(SIGNATURE); !w) return w;
    if (auto w = out.write(chunk("IHDR", header)); !w) return w;

    const std::size_t row_bytes =
        std::size_t{picture.width} * channels(layout) * bytes_per_sample(layout) + 1;
    const auto rows_per_band = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(BAND_BYTES / row_bytes, 1, picture.height));
    const std::uint32_t band_count = (picture.height + rows_per_band - 1) / rows_per_band;
    // One band a worker at a time; each slot keeps its memory for the next round.
    const std::uint32_t slots = std::min(worker_count(), band_count);
    std::vector<Band> bands(slots);
    uLong adler = 1;
    OpResult<void> written;
    const bool whole = make_in_order(
        band_count, slots, std::uint64_t{rows_per_band} * row_bytes * 8,
        [&](std::uint32_t i) {
            Band& band = bands[i % slots];
            band.first = i * rows_per_band;
            band.end = std::min(picture.height, band.first + rows_per_band);
            make_band(picture, layout, band, i == 0, i + 1 == band_count);
        },
        [&](std::uint32_t i) {
            const Band& band = bands[i % slots];
            adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
            written = out.write(band.idat);
            return written.has_value();
        });
    if (!whole) return written;
    std::vector<std::uint8_t> check;
    put_u32(check, static_cast<std::uint32_t>(adler));
    if (auto w = out.write(chunk("IDAT", check)); !w) return w;
    return out.write(chunk("IEND", {}));
}

}  // namespace

PngBlocks take_largest_png_blocks() { return std::exchange(largest_png_blocks, {}); }

ColorType png_layout(const Picture& picture) {
    const bool opaque = is_opaque(picture);
    if (is_deep(picture.color)) return opaque ? ColorType::Rgb16 : ColorType::Rgba16;
    return opaque ? ColorType::Rgb8 : ColorType::Rgba8;
}

namespace {

// libpng takes a side beyond the limits it is given for damaged data ("Invalid IHDR data"), so
// the sides that the header declares are checked first, as every reader checks them.
std::optional<std::string> sides_beyond_limit(Source& in) {
    const std::uint64_t start = in.tell();
    std::uint8_t head[24];
    const bool whole = in.read_exact(head, sizeof head);
    if (!in.seek(start)) return "the file could not be read";
    // Anything else is libpng's to judge.
    if (!whole || std::memcmp(head + 12, "IHDR", 4) != 0) return std::nullopt;
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
               std::uint32_t{head[at + 2]} << 8 | head[at + 3];
    };
    const std::uint32_t width = be32(16), height = be32(20);
    if (width <= MAX_SIDE && height <= MAX_SIDE) return std::nullopt;
    return exceeds_limits(width, height, ColorType::Grey8);
}

}  // namespace

Decoded decode_png(Source& in, int& orientation) {
    if (auto why = sides_beyond_limit(in)) return std::unexpected(std::move(*why));
    auto state = std::make_unique<ReadState>();
    Decoded result = std::unexpected(std::string("the PNG data could not be read"));
    RowsAhead ahead;  // before the picture goes
    state->in = &in;
    state->result = &result;
    state->ahead = &ahead;
    state->orientation = &orientation;
    if (!run_decode(*state)) return std::unexpected(std::string(state->trap.message));
    return result;
}

OpResult<void> encode_png(const Picture& picture, ByteSink& out, std::optional<ColorType> layout) {
    try {
        return run_encode(picture, layout ? *layout : png_layout(picture), out);
    } catch (...) {
        return std::unexpected(write_failure(std::current_exception()));
    }
}

}  // namespace tamrik::codec
