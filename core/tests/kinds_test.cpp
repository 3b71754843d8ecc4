/*
 * Tests how picture, media, archive and PDF kinds are decided from a path's name alone with ASCII
 * case ignored, along with extension_of, log_form and display_text. Helpers build native paths
 * that hold one code unit no Unicode text contains. With them the tests show that an invalid
 * extension counts as none, while an invalid stem does not matter. Case tables pair names with
 * their expected kinds and print the name of any case that fails.
 */
#include "tamrik/core/kinds.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tamrik/core/path_text.hpp"
#include "tamrik/testing/print.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
using tamrik::testing::TempDir;
using tamrik::testing::u8path;
namespace fs = std::filesystem;

namespace {

// One native unit that no Unicode text contains: a lone surrogate in a wide (Windows) path,
// a byte that never occurs in UTF-8 in a byte (POSIX) path.
fs::path::value_type invalid_unit() {
    return static_cast<fs::path::value_type>(sizeof(fs::path::value_type) == 2 ? 0xD800 : 0xFF);
}

// `before`, the invalid unit, then `after`, all as one native path.
fs::path with_invalid_unit(std::string_view before, std::string_view after) {
    // The native string is built from pieces so the invalid unit lands exactly between the two
    // texts; going through UTF-8 could not carry it.
    auto native = u8path(before).native();
    native += invalid_unit();
    native += u8path(after).native();
    return fs::path(native);
}

// Only ASCII letters are folded, byte by byte, so multibyte UTF-8 text passes through unchanged.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return s;
}

// These wrap a kind in an optional so it compares directly with what picture_kind returns.
std::optional<PictureKind> native_kind(ImageFormat f) { return PictureKind::Native{f}; }
std::optional<PictureKind> system_kind(std::string_view tag) { return PictureKind::System{tag}; }

}  // namespace

// Only the extension after the last dot of the file name decides the kind, so a folder part such
// as dir.png and an inner .pdf are ignored. A leading dot with nothing before it is no extension.
// The text must match a listed extension in full, so a trailing space, jpeg2 or an empty extension
// after a final dot gives no kind. HEIF, HEIC and HIF all map to the system tag HEIC.
TEST(PictureKindOfName, ReadsTheExtensionWithoutAsciiCase) {
    struct Case {
        const char* name;
        std::optional<PictureKind> kind;
    };
    const Case cases[] = {
        {"photo.JPEG", native_kind(ImageFormat::Jpeg)},
        {"a.jpg", native_kind(ImageFormat::Jpeg)},
        {"a.Jpe", native_kind(ImageFormat::Jpeg)},
        {"a.jfif", native_kind(ImageFormat::Jpeg)},
        {"a.png", native_kind(ImageFormat::Png)},
        {"a.WEBP", native_kind(ImageFormat::WebP)},
        {"a.bmp", native_kind(ImageFormat::Bmp)},
        {"a.tif", native_kind(ImageFormat::Tiff)},
        {"a.TIFF", native_kind(ImageFormat::Tiff)},
        {"a.gif", native_kind(ImageFormat::Gif)},
        {"a.ico", native_kind(ImageFormat::Ico)},
        {"clip.HEIF", system_kind("HEIC")},
        {"a.heic", system_kind("HEIC")},
        {"a.hif", system_kind("HEIC")},
        {"a.AVIF", system_kind("AVIF")},
        {"фото.JPEG", native_kind(ImageFormat::Jpeg)},
        {"写真.heic", system_kind("HEIC")},
        {"dir.png/photo.gif", native_kind(ImageFormat::Gif)},
        {"report.pdf.png", native_kind(ImageFormat::Png)},
        // No extension, or not one of the list.
        {".png", std::nullopt},
        {"png", std::nullopt},
        {"a.png.txt", std::nullopt},
        {"a.pdf", std::nullopt},
        {"a.", std::nullopt},
        {"..", std::nullopt},
        {"a.jpg ", std::nullopt},
        {"photos.jpg/.", std::nullopt},
        {"a.jpeg2", std::nullopt},
        // Only ASCII letters are folded: a Cyrillic "ј" is not "j".
        {"photo.\xd1\x98pg", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picture_kind(u8path(c.name)), c.kind) << c.name;
    }
}

// Kinds are decided by name alone: a folder named like a picture is still a picture name here;
// it is the card choice that asks whether a path is a folder.
TEST(PictureKindOfName, NeverLooksAtTheDisk) {
    TempDir dir;
    EXPECT_EQ(picture_kind(dir.mkdir("photos.jpg")), native_kind(ImageFormat::Jpeg));
    EXPECT_EQ(picture_kind(dir / "missing.png"), native_kind(ImageFormat::Png));
    EXPECT_TRUE(is_pdf(dir.mkdir("old.pdf")));
    EXPECT_EQ(archive_kind(dir.mkdir("x.zip")), ArchiveKind::Zip);
}

// An invalid unit inside the extension makes extension_of give nullopt, and each kind check then
// sees no extension at all.
TEST(PictureKindOfName, ExtensionThatIsNotUnicodeCountsAsNone) {
    const fs::path bad_extension = with_invalid_unit("photo.pn", "g");
    EXPECT_EQ(extension_of(bad_extension), std::nullopt);
    EXPECT_EQ(picture_kind(bad_extension), std::nullopt);
    EXPECT_EQ(media_kind(with_invalid_unit("clip.mp", "4")), MediaKind::Other);
    EXPECT_FALSE(is_pdf(with_invalid_unit("a.pd", "f")));

    // Only the extension has to be valid.
    const fs::path bad_stem = with_invalid_unit("photo", ".png");
    EXPECT_EQ(extension_of(bad_stem), "png");
    EXPECT_EQ(picture_kind(bad_stem), native_kind(ImageFormat::Png));
    EXPECT_EQ(archive_kind(with_invalid_unit("backup", ".TAR.GZ")), ArchiveKind::TarGz);
}

// A final dot yields an empty extension rather than nullopt, while .bashrc yields none. In ..a the
// first dot counts as the stem, so a is the extension. The text keeps its case and its non-ASCII
// letters.
TEST(ExtensionOfPath, TakesTheTextAfterTheLastDotOfTheFileName) {
    EXPECT_EQ(extension_of(u8path("archive.tar.gz")), "gz");
    EXPECT_EQ(extension_of(u8path("notes.")), "");
    EXPECT_EQ(extension_of(u8path("..a")), "a");
    EXPECT_EQ(extension_of(u8path("dir.d/README")), std::nullopt);
    EXPECT_EQ(extension_of(u8path(".bashrc")), std::nullopt);
    EXPECT_EQ(extension_of(u8path("写真.HEIC")), "HEIC");
    EXPECT_EQ(extension_of(u8path("a.ça")), "ça");
    EXPECT_EQ(extension_of(fs::path()), std::nullopt);
}

// An upper-cased copy of each video extension is tried too, since matching ignores ASCII case.
TEST(MediaKindOfName, ListsTwelveVideoAndSixAudioExtensions) {
    const char* videos[] = {"mp4", "m4v", "mov", "avi",  "wmv",  "mkv",
                            "3gp", "3g2", "mts", "webm", "m2ts", "ts"};
    const char* audios[] = {"mp3", "wav", "m4a", "aac", "wma", "flac"};
    for (const char* ext : videos) {
        EXPECT_EQ(media_kind(u8path(std::string("v.") + ext)), MediaKind::Video) << ext;
        EXPECT_EQ(media_kind(u8path("V." + upper(ext))), MediaKind::Video) << ext;
    }
    for (const char* ext : audios) {
        EXPECT_EQ(media_kind(u8path(std::string("s.") + ext)), MediaKind::Audio) << ext;
    }
    EXPECT_EQ(media_kind(u8path("song.FLAC")), MediaKind::Audio);
    EXPECT_EQ(media_kind(u8path("movie.M2TS")), MediaKind::Video);
    EXPECT_EQ(media_kind(u8path("видео.MoV")), MediaKind::Video);
    EXPECT_EQ(media_kind(u8path("a.mpg")), MediaKind::Other);
    EXPECT_EQ(media_kind(u8path("a.mp4.txt")), MediaKind::Other);
    EXPECT_EQ(media_kind(u8path(".mp4")), MediaKind::Other);
    EXPECT_EQ(media_kind(u8path("mp3")), MediaKind::Other);
}

TEST(ArchiveKindOfName, FirstMatchingEndingWins) {
    struct Case {
        const char* name;
        std::optional<ArchiveKind> kind;
    };
    const Case cases[] = {
        {"BACKUP.TAR.GZ", ArchiveKind::TarGz},
        {"a.tgz", ArchiveKind::TarGz},
        {"a.tar", ArchiveKind::Tar},
        {"a.ZIP", ArchiveKind::Zip},
        {"notes.gz", ArchiveKind::Gz},
        {"a.gz.tar", ArchiveKind::Tar},
        {"архив.Zip", ArchiveKind::Zip},
        {"dir/x.tar.gz", ArchiveKind::TarGz},
        {".gz", ArchiveKind::Gz},
        {"a.tar.gz.txt", std::nullopt},
        {"agz", std::nullopt},
        {"a.zipx", std::nullopt},
        {"a.7z", std::nullopt},
        {"zip", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(archive_kind(u8path(c.name)), c.kind) << c.name;
    }
}

// As with pictures, the whole extension must equal pdf: .pdf alone has no extension, and pdfx and
// pd do not match.
TEST(IsPdfName, ExtensionIsExactlyPdfInAnyAsciiCase) {
    EXPECT_TRUE(is_pdf(u8path("A.PDF")));
    EXPECT_TRUE(is_pdf(u8path("a.Pdf")));
    EXPECT_TRUE(is_pdf(u8path("отчёт.pdf")));
    EXPECT_TRUE(is_pdf(u8path("a.b.pdf")));
    EXPECT_FALSE(is_pdf(u8path(".pdf")));
    EXPECT_FALSE(is_pdf(u8path("a.pdf.txt")));
    EXPECT_FALSE(is_pdf(u8path("a.pdfx")));
    EXPECT_FALSE(is_pdf(u8path("pdf")));
    EXPECT_FALSE(is_pdf(u8path("a.pd")));
}

// Optional kinds print as None or Some(...), and a system tag prints in quotes.
TEST(KindLogForm, NamesTheVariants) {
    EXPECT_EQ(log_form(PictureKind(PictureKind::Native{ImageFormat::Jpeg})), "Native(Jpeg)");
    EXPECT_EQ(log_form(PictureKind(PictureKind::System{"HEIC"})), "System(\"HEIC\")");
    EXPECT_EQ(log_form(picture_kind(u8path("a.txt"))), "None");
    EXPECT_EQ(log_form(MediaKind::Other), "Other");
    EXPECT_EQ(log_form(archive_kind(u8path("a.tgz"))), "Some(TarGz)");
}

// Valid non-ASCII text passes through, while the invalid unit comes out as the three bytes written
// between a and b.png.
TEST(PathDisplayText, KeepsNonAsciiAndReplacesInvalidUnits) {
    EXPECT_EQ(display_text(u8path("C:\\Фото\\写真 1.pdf")), "C:\\Фото\\写真 1.pdf");
    EXPECT_EQ(display_text(with_invalid_unit("a", "b.png")),
              "a\xef\xbf\xbd"
              "b.png");
}
