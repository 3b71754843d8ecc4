// encode_picture and the JPEG entry points that every writer of JPEG data shares.

#include <new>

#include "codec.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/os.hpp"

namespace tamrik {

namespace codec {

// Every exception an encoder or its stream throws becomes a Write error. Running out of memory
// gives the system's own out-of-memory text, a standard exception gives its what() text, and
// anything else gives a fixed message.
OpError write_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::bad_alloc&) {
        return OpError::Write{os::error_text(os::memory_exhausted())};
    } catch (const std::exception& e) {
        return OpError::Write{e.what()};
    } catch (...) {
    }
    // Reached only after the catch-all has swallowed an exception of unknown type, so no text can
    // be taken from it.
    return OpError::Write{"the encoder failed"};
}

}  // namespace codec

namespace {

OpResult<void> encode_as(const Picture& picture, ImageFormat format, std::uint8_t quality,
                         ByteSink& out) {
    switch (format) {
        case ImageFormat::Jpeg: return codec::encode_jpeg_to(picture, quality, out);
        case ImageFormat::Png: return codec::encode_png(picture, out);
        case ImageFormat::WebP: return codec::encode_webp(picture, out);
        case ImageFormat::Bmp: return codec::encode_bmp(picture, out);
        case ImageFormat::Tiff: return codec::encode_tiff(picture, out);
        case ImageFormat::Gif: return codec::encode_gif(picture, out);
        case ImageFormat::Ico: return codec::encode_ico(picture, out);
        // PDF output is one page: the picture is encoded as JPEG at the default quality, then
        // passed as a one-element span of pages.
        case ImageFormat::Pdf: {
            auto page = encode_jpeg_default(picture);
            if (!page) return std::unexpected(std::move(page.error()));
            return write_jpeg_pdf({&*page, 1}, out);
        }
    }
    // Reached only when format holds a value outside the enumerators listed in the switch.
    return std::unexpected(OpError::Write{"unknown picture format"});
}

}  // namespace

// A failure of the stream an encoder writes into is the encoder's failure: `Write` with the
// stream's text; so is whatever an encoder or the stream throws.
OpResult<void> encode_picture(const Picture& picture, ImageFormat format, std::uint8_t quality,
                              ByteSink& out) {
    OpResult<void> encoded;
    try {
        encoded = encode_as(picture, format, quality, out);
    } catch (...) {
        return std::unexpected(codec::write_failure(std::current_exception()));
    }
    // An encoder error of any other kind is relabelled as Write and keeps its display text.
    // Callers of encode_picture therefore only ever see Write errors, whether they were returned
    // or thrown.
    if (!encoded && !encoded.error().is<OpError::Write>()) {
        return std::unexpected(OpError::Write{encoded.error().display_text()});
    }
    return encoded;
}

OpResult<void> encode_picture(const Picture& picture, ImageFormat format, std::uint8_t quality,
                              Writer& out) {
    // Wraps the Writer as a ByteSink, so the overload above does the encoding and its error
    // mapping applies here too.
    WriterSink sink(out);
    return encode_picture(picture, format, quality, sink);
}

OpResult<std::filesystem::path> save_picture(const std::filesystem::path& input,
                                             const Picture& picture, ImageFormat format,
                                             std::string_view suffix) {
    const std::string base = output_stem(input, "file") + std::string(suffix);
    return save_through_temp(output_folder(input), base, extension(format), [&](Writer& out) {
        // Quality is fixed at 92, the same as encode_jpeg_default and DEFAULT_QUALITY in the
        // picture operations; only the JPEG and PDF paths use it.
        return encode_picture(picture, format, 92, out);
    });
}

OpResult<void> encode_jpeg(const Picture& picture, std::uint8_t quality,
                           std::vector<std::uint8_t>& bytes) {
    codec::VectorSink sink(bytes);
    return codec::encode_jpeg_to(picture, quality, sink);
}

OpResult<JpegPage> encode_jpeg_default(const Picture& picture) {
    // The page carries the picture's width and height beside its JPEG bytes, which encode_jpeg
    // fills in below.
    JpegPage page{{}, picture.width, picture.height};
    if (auto encoded = encode_jpeg(picture, 92, page.jpeg); !encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    return page;
}

}  // namespace tamrik
