// WebP through libwebp: the still picture, or the first frame of an animation, with the
// orientation of its EXIF chunk; lossless writing.

#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "codec.hpp"

namespace tamrik::codec {

namespace {

struct DemuxFree {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
// What libwebp holds beside the picture while it decodes one image: a lossless one keeps all its
// pixels as 32-bit words, with 17 rows more; the alpha of a lossy one is decoded the same way at
// worst, into a plane of its own. A lossy image itself keeps only a few rows.
std::uint64_t decoder_bytes(const WebPBitstreamFeatures& f) {
    const std::uint64_t w = static_cast<std::uint64_t>(f.width), h = static_cast<std::uint64_t>(f.height);
    const std::uint64_t lossless = 4 * (w * h + 17 * w);
    if (f.format == 2) return lossless;
    if (f.format == 1 && !f.has_alpha) return 0;
    return lossless + w * h;
}

const char* status_text(VP8StatusCode status);

// The first frame of an animation as it shows: the frame on a transparent canvas. It is decoded
// straight into the canvas, as libwebp's animation decoder does with a first frame, without that
// decoder's two canvases of its own.
Decoded first_frame(WebPDemuxer* demux, std::uint32_t width, std::uint32_t height) {
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame)) return std::unexpected("the WebP animation could not be read");
    struct Release {
        WebPIterator* it;
        ~Release() { WebPDemuxReleaseIterator(it); }
    } release{&frame};
    const auto x = static_cast<std::uint32_t>(frame.x_offset), y = static_cast<std::uint32_t>(frame.y_offset);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features);
    if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
    if (frame.x_offset < 0 || frame.y_offset < 0 || features.width != frame.width ||
        features.height != frame.height || std::uint64_t{x} + features.width > width ||
        std::uint64_t{y} + features.height > height) {
        return std::unexpected("the WebP animation could not be read");
    }
    if (auto why = exceeds_limits(width, height, ColorType::Rgba8)) return std::unexpected(std::move(*why));
    if (auto why = exceeds_memory(std::uint64_t{width} * height * 4, decoder_bytes(features))) {
        return std::unexpected(std::move(*why));
    }
    auto picture = allocate(width, height, ColorType::Rgba8);
    if (!picture) return picture;
    const std::size_t at = std::size_t{y} * picture->row_bytes() + std::size_t{x} * 4;
    if (WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, picture->samples.data() + at,
                           picture->samples.size() - at, static_cast<int>(picture->row_bytes())) == nullptr) {
        return std::unexpected("the WebP animation's first frame could not be read");
    }
    return picture;
}

const char* status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "the WebP file uses a feature that isn't supported";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends before the picture does";
        default: return "the WebP data is damaged";
    }
}

const char* encode_error_text(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "a WebP picture can be at most 16383 pixels per side";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the picture is too large for a WebP file";
        default: return "the WebP encoder failed";
    }
}

struct WriterState {
    ByteSink* out;
    OpResult<void> failure;
};

int write_bytes(const std::uint8_t* data, std::size_t n, const WebPPicture* picture) {
    auto* state = static_cast<WriterState*>(picture->custom_ptr);
    if (!state->failure) return 0;
    // Called from inside libwebp, where no exception may pass.
    try {
        state->failure = state->out->write({data, n});
    } catch (...) {
        state->failure = std::unexpected(write_failure(std::current_exception()));
    }
    return state->failure ? 1 : 0;
}

// The encoder's picture, with the buffers libwebp allocates for it freed on every path.
struct OwnedPicture {
    WebPPicture pic;
    OwnedPicture() { WebPPictureInit(&pic); }
    ~OwnedPicture() { WebPPictureFree(&pic); }
    OwnedPicture(const OwnedPicture&) = delete;
    OwnedPicture& operator=(const OwnedPicture&) = delete;
};

}  // namespace

Decoded decode_webp(Source& in, int& orientation) {
    auto bytes = in.read_rest(MAX_DECODED_BYTES);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const WebPData data{bytes->data(), bytes->size()};
    std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&data));
    if (!demux) return std::unexpected("the WebP data is damaged");
    const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
        orientation = exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (flags & ANIMATION_FLAG) return first_frame(demux.get(), width, height);

    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data.bytes, data.size, &features);
    if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
    const ColorType color = features.has_alpha ? ColorType::Rgba8 : ColorType::Rgb8;
    const std::uint64_t pixels = static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
    if (auto why = exceeds_limits(static_cast<std::uint64_t>(features.width),
                                  static_cast<std::uint64_t>(features.height), color)) {
        return std::unexpected(std::move(*why));
    }
    if (auto why = exceeds_memory(pixels * channels(color), decoder_bytes(features))) {
        return std::unexpected(std::move(*why));
    }
    auto picture = allocate(static_cast<std::uint32_t>(features.width),
                            static_cast<std::uint32_t>(features.height), color);
    if (!picture) return picture;
    const int stride = static_cast<int>(picture->row_bytes());
    const std::uint8_t* done =
        features.has_alpha ? WebPDecodeRGBAInto(data.bytes, data.size, picture->samples.data(),
                                                picture->samples.size(), stride)
                           : WebPDecodeRGBInto(data.bytes, data.size, picture->samples.data(),
                                               picture->samples.size(), stride);
    if (done == nullptr) return std::unexpected("the WebP data is damaged");
    return picture;
}

OpResult<void> encode_webp(const Picture& picture, ByteSink& out) {
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 0)) {
        return std::unexpected(OpError::Write{"the WebP encoder failed"});
    }
    config.thread_level = 0;
    OwnedPicture owned;
    WebPPicture* pic = &owned.pic;
    pic->use_argb = 1;
    pic->width = static_cast<int>(picture.width);
    pic->height = static_cast<int>(picture.height);
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION) {
        return std::unexpected(OpError::Write{encode_error_text(VP8_ENC_ERROR_BAD_DIMENSION)});
    }
    {
        // The encoder keeps its own ARGB copy; RGB is imported as it is (opaque), any other
        // type through an 8-bit RGBA copy that lives only while it is imported.
        int imported;
        if (picture.color == ColorType::Rgb8) {
            imported = WebPPictureImportRGB(pic, picture.samples.data(),
                                            static_cast<int>(picture.row_bytes()));
        } else if (picture.color == ColorType::Rgba8) {
            imported = WebPPictureImportRGBA(pic, picture.samples.data(),
                                             static_cast<int>(picture.row_bytes()));
        } else {
            const Picture rgba = to_rgba8(picture);
            imported = WebPPictureImportRGBA(pic, rgba.samples.data(),
                                             static_cast<int>(rgba.row_bytes()));
        }
        if (!imported) return std::unexpected(OpError::Write{encode_error_text(pic->error_code)});
    }
    WriterState state{&out, {}};
    pic->writer = write_bytes;
    pic->custom_ptr = &state;
    const int ok = WebPEncode(&config, pic);
    if (!state.failure) return std::move(state.failure);
    if (!ok) return std::unexpected(OpError::Write{encode_error_text(pic->error_code)});
    return {};
}

}  // namespace tamrik::codec
