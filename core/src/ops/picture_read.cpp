// load_picture: the format check, the reader limits and the orientation, around the decoders.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "codec.hpp"
#include "tamrik/core/os.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace codec {

// Checks the size from a header before anything is allocated. A zero side, a side over MAX_SIDE,
// or width x height x channels x bytes per sample over MAX_DECODED_BYTES is refused with readable
// text.
std::optional<std::string> exceeds_limits(std::uint64_t width, std::uint64_t height, ColorType c) {
    if (width == 0 || height == 0) return "the picture has no pixels";
    if (width > MAX_SIDE || height > MAX_SIDE) {
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than the limit of " + std::to_string(MAX_SIDE) + " per side";
    }
    const std::uint64_t bytes = width * height * channels(c) * bytes_per_sample(c);
    if (bytes > MAX_DECODED_BYTES) {
        return "the decoded picture would need " + std::to_string(bytes) +
               " bytes, more than the limit of 1 GiB";
    }
    return std::nullopt;
}

std::string over_memory_limit(std::uint64_t bytes) {
    return "the decoded picture and the decoder's own buffers would need " + std::to_string(bytes) +
           " bytes, more than the limit of 1 GiB";
}

// The picture and the decoder's working memory are tested together against the one limit; nullopt
// means they fit.
std::optional<std::string> exceeds_memory(std::uint64_t picture_bytes, std::uint64_t working_bytes) {
    if (picture_bytes + working_bytes <= MAX_DECODED_BYTES) return std::nullopt;
    return over_memory_limit(picture_bytes + working_bytes);
}

// The limits are checked first, so an oversized header fails with text instead of attempting a
// huge allocation.
Decoded allocate(std::uint64_t width, std::uint64_t height, ColorType c) {
    if (auto why = exceeds_limits(width, height, c)) return std::unexpected(std::move(*why));
    return Picture::blank(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), c);
}

// Reads from the current position to the end, refusing more than limit bytes. At or past the end
// the result is an empty vector.
std::expected<std::vector<std::uint8_t>, std::string> Source::read_rest(std::uint64_t limit) {
    const std::uint64_t here = tell();
    // Guards against a position beyond size(), where plain subtraction would wrap around.
    const std::uint64_t left = size() > here ? size() - here : 0;
    if (left > limit) return std::unexpected("the file is too large");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(left));
    if (!read_exact(bytes.data(), bytes.size()))
        return std::unexpected("the file could not be read");
    return bytes;
}

std::expected<FileSource, std::string> FileSource::open(const fs::path& path) {
    FileSource source;
    source.file = std::make_unique<std::filebuf>();
    // Unbuffered: the 8192-byte buffer below is the only one.
    source.file->pubsetbuf(nullptr, 0);
    // errno is cleared so that a stale value is not reported. When open fails without setting
    // errno, ENOENT stands in as the reason.
    errno = 0;
    if (!source.file->open(path, std::ios::in | std::ios::binary)) {
        const int e = errno != 0 ? errno : ENOENT;
        return std::unexpected(os::error_text(std::error_code(e, std::generic_category())));
    }
    // The length comes from seeking to the end; the seek to position 0 below returns to the start
    // for reading.
    const auto end = source.file->pubseekoff(0, std::ios::end, std::ios::in);
    if (end == std::streampos(-1)) return std::unexpected("the file could not be read");
    source.length = static_cast<std::uint64_t>(std::streamoff(end));
    source.file->pubseekpos(0, std::ios::in);
    source.buffer = std::make_unique<std::uint8_t[]>(BUFFER);
    return source;
}

// Serves reads from the buffer. Once the buffer is empty, a remainder of at least BUFFER bytes
// bypasses it and is read straight into the caller's memory. The result is smaller than n only at
// the end of the file or on a failed read.
std::size_t FileSource::read(void* into, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < n) {
        if (used == filled) {
            // A large request goes straight to the file.
            if (n - done >= BUFFER) {
                // In pieces that every library's read takes whole (MinGW's fails on 2 GiB).
                const std::size_t piece = std::min<std::size_t>(n - done, std::size_t{1} << 30);
                const auto got = file->sgetn(reinterpret_cast<char*>(out + done),
                                             static_cast<std::streamsize>(piece));
                // A short or failed read ends the loop, and done reports how much arrived.
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
                // file_position is the file's offset after the last read, which seek uses to
                // locate the buffered window.
                file_position += static_cast<std::uint64_t>(got);
                continue;
            }
            const auto got = file->sgetn(reinterpret_cast<char*>(buffer.get()), BUFFER);
            if (got <= 0) break;
            // The buffer now holds `filled` bytes that end at file_position; `used` counts those
            // already handed out.
            used = 0;
            filled = static_cast<std::size_t>(got);
            file_position += filled;
        }
        // Takes what the buffer has: a request for 10 bytes with 3 left takes 3, and the loop then
        // refills.
        const std::size_t take = std::min(n - done, filled - used);
        std::memcpy(out + done, buffer.get() + used, take);
        used += take;
        done += take;
    }
    return done;
}

// A target inside the buffered window, from file_position - filled to file_position, only moves
// `used` and makes no call on the file. After a 16-byte read has filled 8192 bytes, seek(0) stays
// in the buffer.
bool FileSource::seek(std::uint64_t position) {
    const std::uint64_t start = file_position - filled;
    if (position >= start && position <= file_position) {
        used = static_cast<std::size_t>(position - start);
        return true;
    }
    // Outside the window, a position past the end is refused; exactly the end is allowed.
    if (position > length) return false;
    if (file->pubseekpos(static_cast<std::streamoff>(position), std::ios::in) ==
        std::streampos(-1)) {
        return false;
    }
    // The buffer is emptied so that the next read refills from the new position.
    used = filled = 0;
    file_position = position;
    return true;
}

// Copies what remains, up to n bytes. A read at or past the end returns 0 and leaves position
// where it was.
std::size_t MemorySource::read(void* into, std::size_t n) {
    const std::size_t take =
        position >= bytes.size() ? 0 : std::min<std::size_t>(n, bytes.size() - position);
    if (take > 0) std::memcpy(into, bytes.data() + position, take);
    position += take;
    return take;
}

// Seeking to exactly the end is allowed; a target past it fails and leaves position unchanged.
bool MemorySource::seek(std::uint64_t to) {
    if (to > bytes.size()) return false;
    position = to;
    return true;
}

// The format is judged from the leading bytes alone. A signature longer than the head simply fails
// to match, and the WebP test reads up to byte 12.
std::optional<ImageFormat> sniff(std::span<const std::uint8_t> head) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig, std::size_t at = 0) {
        if (head.size() < at + sig.size()) return false;
        return std::equal(sig.begin(), sig.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
    if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) {
        return ImageFormat::Gif;
    }
    if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return ImageFormat::WebP;
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
        starts({'M', 'M', 0, 43})) {
        return ImageFormat::Tiff;
    }
    if (starts({'B', 'M'})) return ImageFormat::Bmp;
    if (starts({0, 0, 1, 0}) || starts({0, 0, 2, 0})) return ImageFormat::Ico;
    return std::nullopt;
}

}  // namespace codec

namespace {

// Returns the name's extension in upper case for the Unsupported message: "scan.heic" gives
// "HEIC". A name with no dot, a leading dot, or ".." gives "These".
std::string upper_extension(const fs::path& path) {
    // Invalid sequences show as U+FFFD, like the rest of the name.
    const std::string name = display_text(path.filename());
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return "These";
    return ascii_upper(name.substr(dot + 1));
}

// One picture of `format` from the source, turned upright as it declares.
codec::Decoded decode_upright(codec::Source& in, ImageFormat format) {
    // The JPEG, PNG, WebP and TIFF decoders report the orientation they find; GIF, BMP and ICO
    // leave it at 1.
    int orientation = 1;
    codec::Decoded decoded = [&]() -> codec::Decoded {
        switch (format) {
            case ImageFormat::Jpeg:
                return codec::decode_jpeg(in, orientation);
            case ImageFormat::Png:
                return codec::decode_png(in, orientation);
            case ImageFormat::WebP:
                return codec::decode_webp(in, orientation);
            case ImageFormat::Tiff:
                return codec::decode_tiff(in, orientation);
            case ImageFormat::Gif:
                return codec::decode_gif(in);
            case ImageFormat::Bmp:
                return codec::decode_bmp(in);
            case ImageFormat::Ico:
                return codec::decode_ico(in);
            // PDF is not decoded here; it falls through to the same error as an unknown format.
            case ImageFormat::Pdf:
                break;
        }
        return std::unexpected("the picture format could not be determined");
    }();
    // A failed decode is returned as it is, without applying any orientation.
    if (!decoded) return decoded;
    return apply_orientation(std::move(*decoded), orientation);
}

OpResult<Picture> load_native(const fs::path& path, ImageFormat by_name) {
    auto fail = [&](std::string message) -> OpResult<Picture> {
        return std::unexpected(OpError::Read{path, std::move(message)});
    };
    auto opened = codec::FileSource::open(path);
    if (!opened) return fail(std::move(opened.error()));
    codec::FileSource& in = *opened;

    // 16 bytes cover every signature sniff tests. A shorter file gives a smaller `got`, and sniff
    // works on what was read.
    std::uint8_t head[16];
    const std::size_t got = in.read(head, sizeof head);
    // Rewinds so the decoder starts at the first byte. After a small first read, this seek stays
    // inside FileSource's buffer.
    if (!in.seek(0)) return fail("the file could not be read");
    // The content decides the format. The format implied by the name is used only when no
    // signature matches.
    const ImageFormat format = codec::sniff({head, got}).value_or(by_name);

    // The picture within the limits may still be more than the system has left.
    codec::Decoded decoded;
    try {
        decoded = decode_upright(in, format);
    } catch (const std::bad_alloc&) {
        return fail(os::error_text(os::memory_exhausted()));
    }
    if (!decoded) return fail(std::move(decoded.error()));
    return std::move(*decoded);
}

}  // namespace

OpResult<Picture> load_picture(const fs::path& path, const std::optional<PictureKind>& kind,
                               Platform& platform) {
    // An empty kind leads to Unsupported, with the upper-case extension as its text.
    if (!kind) return std::unexpected(OpError::Unsupported{upper_extension(path)});
    if (const auto* native = kind->get_if<PictureKind::Native>()) {
        return load_native(path, native->format);
    }
    // Any kind that is not Native is read as System, and the platform must accept its tag before
    // decoding.
    const std::string_view tag = kind->get_if<PictureKind::System>()->tag;
    if (!platform.can_decode(tag)) return std::unexpected(OpError::Unsupported{std::string(tag)});
    auto decoded = platform.decode_picture(path);
    if (!decoded) return std::unexpected(OpError::Read{path, std::move(decoded.error())});
    // The platform's RGBA result becomes a Picture here; a result that picture_from_rgba rejects
    // is reported as damaged.
    auto picture = picture_from_rgba(std::move(*decoded));
    if (!picture) {
        return std::unexpected(OpError::Read{path, "the system decoder gave a damaged picture"});
    }
    return std::move(*picture);
}

std::expected<Picture, std::string> decode_picture_bytes(std::span<const std::uint8_t> bytes,
                                                         std::uint64_t max_bytes) {
    // Only the first 16 bytes at most are sniffed. Without a file name there is no fallback, so
    // unknown content fails at once.
    const auto format = codec::sniff(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
    if (!format) return std::unexpected("the picture format could not be determined");
    codec::MemorySource in(bytes);
    auto decoded = decode_upright(in, *format);
    // max_bytes is checked only after decoding, against the size of the samples. During decoding,
    // only decode_upright's own limits apply.
    if (decoded && decoded->samples.size() > max_bytes)
        return std::unexpected("the decoded picture is larger than the limit");
    return decoded;
}

}  // namespace tamrik
