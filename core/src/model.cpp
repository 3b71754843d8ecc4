/*
 * Maps the image and audio format enums to the file extensions written and to the names shown to
 * the user. Each mapping is a switch over the enumerators.
 */
#include "tamrik/core/model.hpp"

namespace tamrik {

std::string_view extension(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg:
            return "jpg";
        case ImageFormat::Png:
            return "png";
        case ImageFormat::WebP:
            return "webp";
        case ImageFormat::Bmp:
            return "bmp";
        case ImageFormat::Tiff:
            return "tiff";
        case ImageFormat::Gif:
            return "gif";
        case ImageFormat::Ico:
            return "ico";
        case ImageFormat::Pdf:
            return "pdf";
    }
    // A value outside the listed enumerators gives an empty view rather than a fallback extension.
    return {};
}

std::string_view display_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg:
            return "JPG";
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::WebP:
            return "WebP";
        case ImageFormat::Bmp:
            return "BMP";
        case ImageFormat::Tiff:
            return "TIFF";
        case ImageFormat::Gif:
            return "GIF";
        case ImageFormat::Ico:
            return "ICO";
        case ImageFormat::Pdf:
            return "PDF";
    }
    // Here too, a value outside the enumerators gives an empty name.
    return {};
}

std::string_view display_name(AudioFormat format) {
    switch (format) {
        case AudioFormat::Mp3:
            return "MP3";
        case AudioFormat::M4a:
            return "M4A";
        case AudioFormat::Wav:
            return "WAV";
    }
    return {};
}

}  // namespace tamrik
