#pragma once
// Reading picture files and writing pictures in every ImageFormat.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrik/core/kinds.hpp"
#include "tamrik/core/model.hpp"
#include "tamrik/core/picture.hpp"
#include "tamrik/core/platform.hpp"
#include "tamrik/core/result.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik {

// Where an encoder puts its bytes, in order. A failure stops the encoder, which returns it.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual OpResult<void> write(std::span<const std::uint8_t> bytes) = 0;
};

// The buffered writer of a file being saved, as a sink.
class WriterSink final : public ByteSink {
public:
    explicit WriterSink(Writer& writer) : writer(writer) {}
    OpResult<void> write(std::span<const std::uint8_t> bytes) override {
        return writer.write(bytes);
    }

private:
    Writer& writer;
};

// One picture encoded as JPEG: one page of a PDF of JPEG pages.
struct JpegPage {
    std::vector<std::uint8_t> jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the picture at `path`, whose kind picture_kind gave (none: no picture). Native formats
// are decoded here, whatever the name says when the content is another of them, and turned
// upright as their orientation declares; HEIC and AVIF go to the platform. Fails with
// Unsupported (the upper-case extension, "These", or the platform's tag), or Read.
OpResult<Picture> load_picture(const std::filesystem::path& path,
                               const std::optional<PictureKind>& kind, Platform& platform);

// The picture in `bytes`, in whichever of the native formats their content shows, turned upright
// as it declares; a decoded picture larger than `max_bytes` is refused. Fails with the decoder's
// reason. For pictures the system hands over as encoded bytes (rendered pages, video frames).
std::expected<Picture, std::string> decode_picture_bytes(std::span<const std::uint8_t> bytes,
                                                         std::uint64_t max_bytes);

// Writes the picture in `format` (JPEG at `quality`, 0 read as 1 and above 100 as 100; the
// other formats ignore it).
OpResult<void> encode_picture(const Picture& picture, ImageFormat format, std::uint8_t quality,
                              ByteSink& out);
OpResult<void> encode_picture(const Picture& picture, ImageFormat format, std::uint8_t quality,
                              Writer& out);

// Encodes the picture at quality 92 beside `input`: the output folder of the input, named by
// its stem ("file" without one) and `suffix`, with the format's extension.
OpResult<std::filesystem::path> save_picture(const std::filesystem::path& input,
                                             const Picture& picture, ImageFormat format,
                                             std::string_view suffix);

// Baseline JPEG, 4:4:4, of the picture flattened onto white; the bytes are appended.
OpResult<void> encode_jpeg(const Picture& picture, std::uint8_t quality,
                           std::vector<std::uint8_t>& bytes);
// Quality 92, with the picture's size.
OpResult<JpegPage> encode_jpeg_default(const Picture& picture);

}  // namespace tamrik
