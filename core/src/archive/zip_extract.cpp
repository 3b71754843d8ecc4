#include "archive/zip_extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry_name.hpp"
#include "archive/reader_error.hpp"
#include "archive/zip_directory.hpp"
#include "tamrik/core/os.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// A ZIP is read a mebibyte at a time, so that the decoder sees long runs of input; what it
// unpacks goes into the files in the blocks the reader hands out, without another copy.
constexpr std::size_t READ_BUFFER = 1024 * 1024;

constexpr std::string_view OVERLAP = "its entries overlap one another";
constexpr std::string_view NO_ENTRIES = "no ZIP entry can be found in it";

// As a PDF that needs a password is refused.
OpError password_protected(const fs::path& archive) {
    return OpError::Unsupported{"Password-protected archives like " +
                                display_text(archive.filename())};
}

// libarchive over our own file handle, so that the file is opened (and its failure reported)
// the same way on both systems. The reader is shown the file's first `size` bytes from `base`
// on: read one local header after the other, the archive starts at its first local header,
// after a program in front of it.
struct Source {
    os::ArchiveFile file;
    std::vector<std::uint8_t> buffer;
    std::uint64_t size = 0;
    std::uint64_t base = 0;
    bool ended = false;  // the reader asked for more than there is
};

// Where in the file the reader stands at `reader_offset` of what it is shown.
std::uint64_t in_file(const Source& source, la_int64_t reader_offset) {
    return source.base + static_cast<std::uint64_t>(reader_offset);
}

// The next bytes of what the reader is shown.
std::expected<std::size_t, std::error_code> read_shown(Source& source) {
    const auto at = source.file.seek(0, os::ArchiveFile::From::Current);
    if (!at) return std::unexpected(at.error());
    const std::uint64_t left = source.size - std::min(source.size, static_cast<std::uint64_t>(*at));
    return source.file.read(
        std::span(source.buffer)
            .first(static_cast<std::size_t>(std::min<std::uint64_t>(left, source.buffer.size()))));
}

la_ssize_t read_source(struct archive* a, void* data, const void** block) {
    auto* source = static_cast<Source*>(data);
    const auto got = read_shown(*source);
    if (!got) {
        archive_set_error(a, got.error().value(), "%s", os::error_text(got.error()).c_str());
        return ARCHIVE_FATAL;
    }
    if (*got == 0) source->ended = true;
    *block = source->buffer.data();
    return static_cast<la_ssize_t>(*got);
}

la_int64_t seek_source(struct archive* a, void* data, la_int64_t offset, int whence) {
    auto* source = static_cast<Source*>(data);
    using From = os::ArchiveFile::From;
    const auto base = static_cast<std::int64_t>(source->base);
    const auto at =
        whence == SEEK_SET ? source->file.seek(base + offset, From::Start)
        : whence == SEEK_CUR
            ? source->file.seek(offset, From::Current)
            : source->file.seek(static_cast<std::int64_t>(source->size) + offset, From::Start);
    if (!at) {
        archive_set_error(a, at.error().value(), "%s", os::error_text(at.error()).c_str());
        return ARCHIVE_FATAL;
    }
    return *at - base;
}

la_int64_t skip_source(struct archive*, void* data, la_int64_t request) {
    auto* source = static_cast<Source*>(data);
    return skip_within(source->file, source->size, request);
}

void attach(struct archive* a, Source& source) {
    archive_read_set_callback_data(a, &source);
    archive_read_set_read_callback(a, read_source);
    archive_read_set_seek_callback(a, seek_source);
    archive_read_set_skip_callback(a, skip_source);
}

// A ZIP of no entries is its end record alone, which libarchive does not take for a ZIP.
bool is_empty_zip(Source& source) {
    constexpr std::size_t END_RECORD = 22;
    std::array<std::uint8_t, END_RECORD> record{};
    const bool empty = source.size == END_RECORD &&
                       source.file.seek(0, os::ArchiveFile::From::Start) &&
                       source.file.read(record).value_or(0) == END_RECORD && record[0] == 'P' &&
                       record[1] == 'K' && record[2] == 5 && record[3] == 6 && record[8] == 0 &&
                       record[9] == 0 && record[10] == 0 && record[11] == 0;
    (void)source.file.seek(0, os::ArchiveFile::From::Start);
    return empty;
}

// Whether two entries share bytes, as the reader reads them. Real archives never do; a file
// whose directory points many entries into one block of compressed data (or each entry's data
// over the next entries' headers) would unpack that block again and again.
bool entries_overlap(const std::vector<ZipExtent>& entries) {
    std::uint64_t reached = 0;
    for (const ZipExtent& entry : entries) {
        if (entry.start < reached) return true;
        reached = std::max(reached, entry.end);
    }
    return false;
}

// The directory's entry whose data starts at `data`.
const ZipExtent* extent_at(const std::vector<ZipExtent>& entries, std::uint64_t data) {
    const auto at =
        std::lower_bound(entries.begin(), entries.end(), data,
                         [](const ZipExtent& e, std::uint64_t d) { return e.data < d; });
    return at != entries.end() && at->data == data ? &*at : nullptr;
}

// How the ZIP reader reads: by the central directory (with the layout measured before, where
// there is one), or one local header after the other.
struct ZipReading {
    struct archive* a;
    bool streaming;
    const ZipLayout* layout;  // none where the directory could not be measured
};

// The name of the entry whose header the reader has just read, as the program reads it
// (zip_names.hpp); none to skip the entry.
std::optional<std::string> zip_entry_name(Source& source, const ZipReading& reading,
                                          struct archive_entry* entry) {
    const auto data = in_file(source, archive_filter_bytes(reading.a, 0));
    std::optional<std::optional<std::string>> name;
    if (reading.streaming) {
        const auto from = in_file(source, archive_read_header_position(reading.a));
        if (const auto header = next_local_header(source.file, from, data)) {
            name = local_name(source.file, *header, data, std::nullopt);
        }
    } else if (reading.layout) {
        if (const ZipExtent* at = extent_at(reading.layout->entries, data)) {
            name = local_name(source.file, at->start, data, at->system);
        }
    }
    // Without its local header, the reader's reading.
    if (!name) return entry_name(entry);
    if (!*name) return std::nullopt;
    // A folder's entry is named with a final "/", also where its mode alone says it is one.
    if (archive_entry_filetype(entry) == AE_IFDIR && !names_folder(**name)) **name += '/';
    return std::move(*name);
}

// A ZIP reader on `source`: by its central directory, or one local header after the other from
// the first one at `base` on, as a reader of a stream does.
OpResult<Reader> open_zip(Source& source, bool streaming, std::uint64_t base = 0) {
    source.base = streaming ? base : 0;
    Reader reader(archive_read_new());
    struct archive* a = reader.get();
    if (streaming) {
        archive_read_support_format_zip_streamable(a);
    } else {
        archive_read_support_format_zip_seekable(a);
    }
    // Names without the UTF-8 flag are in the IBM PC character set, as the format says.
    archive_read_set_format_option(a, "zip", "hdrcharset", "CP437");
    if (const auto at = source.file.seek(static_cast<std::int64_t>(source.base),
                                         os::ArchiveFile::From::Start);
        !at) {
        return std::unexpected(io(at.error()));
    }
    attach(a, source);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        // The reader of a stream takes nothing but a local header at its start for a ZIP.
        return std::unexpected(damaged(streaming ? NO_ENTRIES : reader_text(a)));
    }
    return reader;
}

OpResult<void> extract_from(Source& source, const fs::path& archive, NewFolder& into,
                            Budget& budget, LeftOut& left_out) {
    if (is_empty_zip(source)) return {};
    // The reader loads the whole directory before the first entry: count it first.
    const auto records = count_zip_directory(source.file, source.size, budget.limits.entries);
    if (records && *records > budget.limits.entries) {
        return std::unexpected(archive_failure(TOO_MANY_FILES));
    }
    // Then the entries as it will read them, before anything is written.
    const auto layout = zip_layout(source.file, source.size, budget.limits.entries);
    if (layout && layout->records > budget.limits.entries) {
        return std::unexpected(archive_failure(TOO_MANY_FILES));
    }
    if (layout && entries_overlap(layout->entries)) return std::unexpected(damaged(OVERLAP));
    const os::Utf8Names utf8;
    // Where the reader finds no end record to take, where the directory the end record points
    // at is damaged (overwritten, zeroed: the reader would find no entries there and call the
    // archive empty) or leads two names to one local header, and where the end record is that
    // of an archive held inside this one, the entries are read one local header after the
    // other, as by a reader of a stream, which never looks at the end records; 7-Zip recovers
    // them the same way.
    bool streaming = layout && layout->by_local_headers();
    auto reader = open_zip(source, streaming, layout ? layout->first_header : 0);
    if (!reader && !streaming) {
        streaming = true;
        const auto first = first_local_header(source.file, source.size);
        auto streamed = open_zip(source, streaming, first.value_or(0));
        if (!streamed) return std::unexpected(streamed.error());
        reader = std::move(streamed);
    }
    if (!reader) return std::unexpected(reader.error());
    struct archive* a = reader->get();
    const ZipReading reading{a, streaming, layout ? &*layout : nullptr};
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) {
            // Entries that the directory lists and no local header holds are said, not lost in
            // silence.
            if (streaming && layout && layout->listed > budget.entries) {
                left_out.missing += layout->listed - budget.entries;
            }
            return {};
        }
        if (!budget.count_entry()) return std::unexpected(archive_failure(TOO_MANY_FILES));
        if (!accepted(status)) {
            // Read one local header after the other, a ZIP cut short ends inside a header, where
            // the reader may give no words for it at all.
            if (streaming && source.ended) return std::unexpected(damaged(ENDS_EARLY));
            return std::unexpected(damaged(reader_text(a)));
        }
        if (archive_entry_is_encrypted(entry)) return std::unexpected(password_protected(archive));
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            ++left_out.links;
            continue;
        }
        const auto name = zip_entry_name(source, reading, entry);
        const auto relative = place_of(name, left_out);
        if (!relative) continue;
        if (names_folder(*name)) {
            if (auto made = into.folder(*relative, *name); !made) return made;
            continue;
        }
        // An empty entry is an empty file whatever its compression: the reader is not asked for
        // data it may fail to decode (an empty LZMA stream, say).
        const bool empty = archive_entry_size_is_set(entry) && archive_entry_size(entry) == 0;
        source.ended = false;
        const auto size = archive_entry_size_is_set(entry)
                              ? std::optional(static_cast<std::uint64_t>(archive_entry_size(entry)))
                              : std::nullopt;
        auto done = into.file(*relative, *name, empty ? no_data() : entry_data(a), size);
        if (!done) {
            // The reader ran out of bytes inside the entry: a download cut short.
            const auto* failed = done.error().get_if<OpError::Io>();
            if (failed && is_reader_error(failed->code)) {
                return std::unexpected(damaged(source.ended ? ENDS_EARLY : failed->code.message()));
            }
            return done;
        }
    }
}

}  // namespace

OpResult<void> extract_zip(os::ArchiveFile file, const fs::path& archive, NewFolder& into,
                           Budget& budget, LeftOut& left_out) {
    const auto size = zip_reader_size(file);
    if (!size) return std::unexpected(io(size.error()));
    Source source{std::move(file), std::vector<std::uint8_t>(READ_BUFFER), *size};
    return extract_from(source, archive, into, budget, left_out);
}

}  // namespace tamrik
