#pragma once
// The kinds of a dropped path, decided from its name alone: no file is opened or asked about.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamrik/core/model.hpp"

namespace tamrik {

// Read by the program's own picture codecs.
struct PictureNative {
    ImageFormat format;
    friend bool operator==(const PictureNative&, const PictureNative&) = default;
};
// Decoded by the platform; the tag is "HEIC" or "AVIF".
struct PictureSystem {
    std::string_view tag;
    friend bool operator==(const PictureSystem&, const PictureSystem&) = default;
};
struct PictureKind : Choice<PictureNative, PictureSystem> {
    using Native = PictureNative;
    using System = PictureSystem;
    using Choice::Choice;
};

enum class MediaKind : std::uint8_t {
    Video = 0,
    Audio = 1,
    Other = 2,
};

enum class ArchiveKind : std::uint8_t {
    TarGz = 0,
    Tar = 1,
    Zip = 2,
    Gz = 3,
};

// None when the name is no picture.
std::optional<PictureKind> picture_kind(const std::filesystem::path& path);
MediaKind media_kind(const std::filesystem::path& path);
// None when the name is no archive.
std::optional<ArchiveKind> archive_kind(const std::filesystem::path& path);
// The extension is "pdf" in any ASCII case: A.PDF is one, .pdf and a.pdf.txt are not.
bool is_pdf(const std::filesystem::path& path);

std::string log_form(const PictureKind& v);
std::string log_form(MediaKind v);
std::string log_form(ArchiveKind v);

}  // namespace tamrik
