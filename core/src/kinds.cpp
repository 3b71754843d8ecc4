/*
 * Classifies a file by its name alone, without opening it. picture_kind maps the extension to an
 * image format decoded natively, or to a tag for formats left to the system (HEIC, AVIF).
 * media_kind sorts the file into video, audio or other, and is_pdf checks for a pdf extension.
 * These three all read the extension through lower_extension. archive_kind instead compares the
 * end of the whole file name in native units, so that a two-part suffix such as .tar.gz can match.
 */
#include "tamrik/core/kinds.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// A path without an extension gives nullopt, which each caller treats as no match. Otherwise the
// extension is passed through ascii_lower, so "JPG" and "jpg" compare alike.
std::optional<std::string> lower_extension(const fs::path& path) {
    auto ext = extension_of(path);
    if (!ext) return std::nullopt;
    return ascii_lower(std::move(*ext));
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view ext) {
    // A plain linear search, which is enough for lists of at most a dozen entries.
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// Whether the native name ends with the ASCII `suffix`, ASCII letters compared without case.
// Works on native units, so a name that is not valid Unicode is still compared.
bool ends_with_ascii_nocase(const fs::path::string_type& name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    // Only A–Z are folded, so each suffix must already be lowercase ASCII. For example,
    // "Backup.TAR.GZ" matches ".tar.gz".
    auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const auto tail = name.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        // The suffix character is widened to the native unit type before comparing, so the test
        // works the same whether the platform's native names are narrow or wide.
        if (lower(name[tail + i]) != static_cast<fs::path::value_type>(suffix[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<PictureKind> picture_kind(const fs::path& path) {
    static constexpr std::array<std::pair<std::string_view, ImageFormat>, 11> NATIVE{{
        {"jpg", ImageFormat::Jpeg},
        {"jpe", ImageFormat::Jpeg},
        {"jpeg", ImageFormat::Jpeg},
        {"jfif", ImageFormat::Jpeg},
        {"png", ImageFormat::Png},
        {"webp", ImageFormat::WebP},
        {"bmp", ImageFormat::Bmp},
        {"tif", ImageFormat::Tiff},
        {"tiff", ImageFormat::Tiff},
        {"gif", ImageFormat::Gif},
        {"ico", ImageFormat::Ico},
    }};
    static constexpr std::array<std::string_view, 3> HEIC{"heic", "heif", "hif"};

    const auto ext = lower_extension(path);
    if (!ext) return std::nullopt;
    // The NATIVE names are all distinct, so their order does not matter. They are checked before
    // the HEIC and AVIF ones.
    for (const auto& [name, format] : NATIVE) {
        if (*ext == name) return PictureKind::Native{format};
    }
    // All three HEIF spellings give the same "HEIC" tag.
    if (listed(HEIC, *ext)) return PictureKind::System{"HEIC"};
    if (*ext == "avif") return PictureKind::System{"AVIF"};
    return std::nullopt;
}

MediaKind media_kind(const fs::path& path) {
    static constexpr std::array<std::string_view, 12> VIDEO{
        "mp4", "m4v", "mov", "avi", "wmv", "mkv", "3gp", "3g2", "mts", "webm", "m2ts", "ts"};
    static constexpr std::array<std::string_view, 6> AUDIO{"mp3", "wav", "m4a",
                                                           "aac", "wma", "flac"};
    const auto ext = lower_extension(path);
    // A file without an extension is Other, just like an unlisted one.
    if (!ext) return MediaKind::Other;
    if (listed(VIDEO, *ext)) return MediaKind::Video;
    if (listed(AUDIO, *ext)) return MediaKind::Audio;
    return MediaKind::Other;
}

std::optional<ArchiveKind> archive_kind(const fs::path& path) {
    // .tar.gz before .gz: the first match wins.
    static constexpr std::array<std::pair<std::string_view, ArchiveKind>, 5> SUFFIXES{{
        {".tar.gz", ArchiveKind::TarGz},
        {".tgz", ArchiveKind::TarGz},
        {".tar", ArchiveKind::Tar},
        {".zip", ArchiveKind::Zip},
        {".gz", ArchiveKind::Gz},
    }};
    // Only filename() is tested, so dots in a directory name never count. A bare "x.gz" gives Gz,
    // while "x.tar.gz" stops at the first entry.
    const auto name = path.filename().native();
    for (const auto& [suffix, kind] : SUFFIXES) {
        if (ends_with_ascii_nocase(name, suffix)) return kind;
    }
    return std::nullopt;
}

// Comparing the optional with "pdf" is false when there is no extension, so a name without an
// extension is not a PDF.
bool is_pdf(const fs::path& path) { return lower_extension(path) == "pdf"; }

}  // namespace tamrik
