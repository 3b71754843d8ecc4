#pragma once
// The picture codecs behind load_picture and encode_picture: byte sources for the decoders,
// the reader limits, and one decoder and encoder per format.

#include <array>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamrik/core/model.hpp"
#include "tamrik/core/picture.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik::codec {

// Every decode refuses a picture larger than these before allocating it.
inline constexpr std::uint32_t MAX_SIDE = 30000;
inline constexpr std::uint64_t MAX_DECODED_BYTES = 1073741824;  // 1 GiB

// The failure text of a decoder; load_picture adds the path.
using Decoded = std::expected<Picture, std::string>;

// None when a picture of this size and type may be decoded; else the reason.
std::optional<std::string> exceeds_limits(std::uint64_t width, std::uint64_t height, ColorType c);
// The memory limit counts what a decoder holds beside the picture too (buffers of coefficients,
// strips or tiles): the text of a decode refused for needing `bytes` in all, and the check.
std::string over_memory_limit(std::uint64_t bytes);
std::optional<std::string> exceeds_memory(std::uint64_t picture_bytes, std::uint64_t working_bytes);
// The picture allocated after the limits are checked.
Decoded allocate(std::uint64_t width, std::uint64_t height, ColorType c);

// Bytes for a decoder, read in order with the occasional seek.
class Source {
public:
    virtual ~Source() = default;
    // Up to n bytes; fewer only at the end or on a read failure.
    virtual std::size_t read(void* into, std::size_t n) = 0;
    virtual bool seek(std::uint64_t position) = 0;
    virtual std::uint64_t tell() const = 0;
    virtual std::uint64_t size() const = 0;

    bool read_exact(void* into, std::size_t n) { return read(into, n) == n; }
    // The rest of the source from the current position, at most `limit` bytes.
    std::expected<std::vector<std::uint8_t>, std::string> read_rest(std::uint64_t limit);
};

// A file read through an 8192-byte buffer.
class FileSource final : public Source {
public:
    static constexpr std::size_t BUFFER = 8192;
    // The system's text when the file cannot be opened.
    static std::expected<FileSource, std::string> open(const std::filesystem::path& path);

    FileSource(FileSource&&) = default;
    std::size_t read(void* into, std::size_t n) override;
    bool seek(std::uint64_t position) override;
    std::uint64_t tell() const override { return file_position - (filled - used); }
    std::uint64_t size() const override { return length; }

private:
    FileSource() = default;
    std::unique_ptr<std::filebuf> file;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t used = 0, filled = 0;
    std::uint64_t file_position = 0;  // of the end of the buffered bytes
    std::uint64_t length = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    std::size_t read(void* into, std::size_t n) override;
    bool seek(std::uint64_t position) override;
    std::uint64_t tell() const override { return position; }
    std::uint64_t size() const override { return bytes.size(); }

private:
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
};

// The format whose signature the first bytes carry, if one of the seven native ones.
std::optional<ImageFormat> sniff(std::span<const std::uint8_t> head);

// The Exif orientation (1..8) of an Exif block, with or without its "Exif\0\0" prefix; 1 when
// it declares none or cannot be read.
int exif_orientation(std::span<const std::uint8_t> exif);

// Each decoder reads one picture from the source's current position and leaves its orientation
// to the caller through `orientation` (1 when the format declares none).
Decoded decode_jpeg(Source& in, int& orientation);
Decoded decode_png(Source& in, int& orientation);
Decoded decode_webp(Source& in, int& orientation);
Decoded decode_tiff(Source& in, int& orientation);
Decoded decode_gif(Source& in);
Decoded decode_bmp(Source& in);
Decoded decode_ico(Source& in);

// What libjpeg keeps beside the picture while it decodes the JPEG stream at the source's
// position: every coefficient, when the stream has several scans; 0 for a stream of one scan, or
// one whose header libjpeg cannot read (its decoder then stops before it takes that memory).
std::uint64_t jpeg_stream_working_bytes(Source& in);

// A sink that keeps the bytes in memory.
class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& bytes) : bytes(bytes) {}
    OpResult<void> write(std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return {};
    }

private:
    std::vector<std::uint8_t>& bytes;
};

// The Write failure of an exception that stopped an encoder (or the sink it writes into):
// memory exhausted in the system's words, anything else by its own text. Callbacks that the
// codec libraries call catch with it, so that no exception runs through a library's C frames.
OpError write_failure(std::exception_ptr failure);

OpResult<void> encode_jpeg_to(const Picture& picture, std::uint8_t quality, ByteSink& out);
// The layout is png_layout(picture) unless one is given.
OpResult<void> encode_png(const Picture& picture, ByteSink& out,
                          std::optional<ColorType> layout = std::nullopt);
OpResult<void> encode_tiff(const Picture& picture, ByteSink& out);
OpResult<void> encode_bmp(const Picture& picture, ByteSink& out);
OpResult<void> encode_webp(const Picture& picture, ByteSink& out);
OpResult<void> encode_gif(const Picture& picture, ByteSink& out);
OpResult<void> encode_ico(const Picture& picture, ByteSink& out);

// Colour-reduction speed on the scale 1 (best) .. 30 (fastest), as the palette library's 1..10.
int palette_speed(int speed);

// A picture reduced to at most 256 colours for GIF: one index per pixel, the colours (red,
// green, blue), and the single index that every pixel less than half opaque takes, if any (GIF
// knows only fully transparent pixels).
struct GifPalette {
    std::vector<std::uint8_t> indices;
    std::vector<std::array<std::uint8_t, 3>> colours;
    std::optional<std::uint8_t> transparent;
};
// Colours reduced at the palette library's own speed (1..10); the library's failure as a text.
std::expected<GifPalette, std::string> reduce_to_gif_palette(const Picture& picture, int speed);

// For tests: the largest block that the PNG reader's library asked for on this thread since the
// last call, and the largest it was given.
struct PngBlocks {
    std::size_t asked = 0, held = 0;
};
PngBlocks take_largest_png_blocks();

// The picture in the layout the PNG and TIFF writers take: 16 bits per sample when it is
// deeper than 8, else 8; RGB when opaque, else RGBA.
ColorType png_layout(const Picture& picture);

}  // namespace tamrik::codec
