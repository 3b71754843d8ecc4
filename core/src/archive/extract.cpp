// Extracting ZIP, TAR, TAR.GZ and GZ archives beside themselves.

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/entry_name.hpp"
#include "archive/gzip_members.hpp"
#include "archive/reader_error.hpp"
#include "archive/tar_headers.hpp"
#include "archive/zip_directory.hpp"
#include "archive/zip_names.hpp"
#include "os/archive_files.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/os.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/core/workers.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// An archive is read a mebibyte at a time, so that the decoder sees long runs of input; what it
// unpacks goes into the files in the blocks the reader hands out, without another copy.
constexpr std::size_t READ_BUFFER = 1024 * 1024;
constexpr std::size_t TAR_READ_BUFFER = 64 * 1024;
// A GZ file's decoded bytes are written this much at a time, and so are holes of sparse files.
constexpr std::size_t WRITE_BLOCK = 256 * 1024;

constexpr std::string_view TOO_MANY_FILES = "the archive has too many files";
constexpr std::string_view GZ_TOO_LARGE = "the file inside is too large";
constexpr std::string_view OVERLAP = "its entries overlap one another";
constexpr std::string_view ENDS_EARLY = "it ends too early";
constexpr std::string_view TOO_MANY_PIECES = "a sparse file's map lists too many pieces";

OpError io(std::error_code code) { return OpError::Io{code}; }
// A failure to make an entry's file or folder says which entry (two of the same name, say).
OpError io(std::error_code code, std::string_view entry) {
    return OpError::Io{code, std::string(entry)};
}
OpError archive_failure(std::string_view text) { return OpError::Archive{std::string(text)}; }
OpError damaged(std::string_view text) {
    return OpError::Archive{fmt::format("the archive is damaged ({})", text)};
}
// As a PDF that needs a password is refused.
OpError password_protected(const fs::path& archive) {
    return OpError::Unsupported{"Password-protected archives like " +
                                display_text(archive.filename())};
}

// A number of bytes in the largest unit that divides it: "20 GB", "1 GB", "64 MB".
std::string bytes_text(std::uint64_t bytes) {
    constexpr std::array<std::string_view, 4> UNITS{"bytes", "KB", "MB", "GB"};
    std::size_t unit = 0;
    while (unit + 1 < UNITS.size() && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return fmt::format("{} {}", bytes, UNITS[unit]);
}

std::string too_large(std::uint64_t limit) {
    return "the archive unpacks to more than " + bytes_text(limit);
}

// What one extraction has used of its limits.
struct Budget {
    const ExtractLimits& limits;
    std::uint64_t entries = 0;
    std::uint64_t written = 0;

    bool count_entry() { return ++entries <= limits.entries; }
};

// Takes back what an extraction made (its folder, or a GZ file's target) unless it is kept:
// after a failure, and as an exception on its way through (memory running out) unwinds alike.
class TakenBackUnlessKept {
public:
    explicit TakenBackUnlessKept(std::function<void()> take_back)
        : take_back_(std::move(take_back)) {}
    ~TakenBackUnlessKept() {
        if (take_back_) take_back_();
    }
    TakenBackUnlessKept(const TakenBackUnlessKept&) = delete;
    TakenBackUnlessKept& operator=(const TakenBackUnlessKept&) = delete;
    void keep() { take_back_ = nullptr; }

private:
    std::function<void()> take_back_;
};

// The next piece of an entry's data, valid until the next call; empty at its end.
using EntryData = std::function<std::expected<std::span<const std::uint8_t>, std::error_code>()>;

// Writes a file on a thread of its own while the reader unpacks the next block, so that the
// copying into the system's file cache overlaps with the decoding. The writer takes a copy of
// one block at a time; the first failure to write is kept and ends the entry. Where no thread
// can be started (the system refuses it, or memory for it runs out), the blocks are written on
// the calling thread.
class OverlappedWriter {
public:
    explicit OverlappedWriter(os::ArchiveFile& file) : file_(file) {
        try {
            thread_ = start_worker([this] { run(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    ~OverlappedWriter() { (void)finish(); }
    OverlappedWriter(const OverlappedWriter&) = delete;
    OverlappedWriter& operator=(const OverlappedWriter&) = delete;

    // Hands a copy of `bytes` over; the failure of an earlier write, once one has happened.
    std::error_code write(std::span<const std::uint8_t> bytes) {
        if (!thread_.joinable()) {
            if (!failed_) failed_ = file_.write(bytes);
            return failed_;
        }
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return !pending_full_ || failed_; });
        if (failed_) return failed_;
        pending_.assign(bytes.begin(), bytes.end());
        pending_full_ = true;
        hold.unlock();
        changed_.notify_all();
        return {};
    }

    // Waits until everything handed over is written; the first failure.
    std::error_code finish() {
        if (thread_.joinable()) {
            {
                const std::lock_guard hold(lock_);
                closing_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        return failed_;
    }

private:
    void run() {
        std::vector<std::uint8_t> writing;
        for (;;) {
            {
                std::unique_lock hold(lock_);
                changed_.wait(hold, [&] { return pending_full_ || closing_; });
                if (!pending_full_) return;
                std::swap(writing, pending_);
                pending_full_ = false;
            }
            changed_.notify_all();
            if (const auto failed = file_.write(writing)) {
                {
                    const std::lock_guard hold(lock_);
                    failed_ = failed;
                }
                changed_.notify_all();
                return;
            }
        }
    }

    os::ArchiveFile& file_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> pending_;
    bool pending_full_ = false;
    bool closing_ = false;
    std::error_code failed_;
    std::thread thread_;
};

// Copies `data` into the new `file` within the room the budget leaves, and adds its size to the
// budget; fails once the bytes would pass the room.
OpResult<void> write_entry(Budget& budget, const EntryData& data, os::ArchiveFile& file) {
    const std::uint64_t limit = budget.limits.bytes;
    const std::uint64_t room = budget.written > limit ? 0 : limit - budget.written;
    std::uint64_t written = 0;
    std::optional<OverlappedWriter> overlapped;
    // One byte beyond the room tells a file that crosses the line from one that meets it.
    while (written <= room) {
        const auto piece = data();
        if (!piece) return std::unexpected(io(piece.error()));
        if (piece->empty()) break;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece->size(), room + 1 - written));
        // The first block of a file is written here: most files have only one.
        if (written > 0 && !overlapped) overlapped.emplace(file);
        const auto failed =
            overlapped ? overlapped->write(piece->first(n)) : file.write(piece->first(n));
        if (failed) return std::unexpected(io(failed));
        written += n;
    }
    if (overlapped) {
        if (const auto failed = overlapped->finish()) return std::unexpected(io(failed));
    }
    if (written > room) return std::unexpected(archive_failure(too_large(limit)));
    budget.written += written;
    return {};
}

// The data of a file already written, read back a block at a time.
EntryData file_data(os::ArchiveFile& file, std::vector<std::uint8_t>& buffer) {
    return [&file, &buffer]() -> std::expected<std::span<const std::uint8_t>, std::error_code> {
        buffer.resize(WRITE_BLOCK);
        const auto got = file.read(buffer);
        if (!got) return std::unexpected(got.error());
        return std::span<const std::uint8_t>(buffer.data(), *got);
    };
}

// The new folder of an extraction and what it writes there. Everything inside was made by this
// extraction, so a later entry of a name taken already replaces what an earlier one wrote, as
// GNU tar and bsdtar let the later entry win: a file replaces a file or an empty folder, a folder
// replaces a file. As with them, a file where a folder holds entries already, and an entry whose
// path goes through a file, are left out. Hard links become copies of the files written under
// their target names.
class NewFolder {
public:
    NewFolder(const fs::path& root, Budget& budget, LeftOut& left_out)
        : root_(root), budget_(budget), left_out_(left_out) {}

    // The entry `name` at `relative` as a file holding `data`.
    OpResult<void> file(const fs::path& relative, std::string_view name, const EntryData& data) {
        const fs::path target = root_ / relative;
        if (const auto failed = os::make_folders(target.parent_path())) {
            return left_out_or(failed, relative.parent_path(), name);
        }
        auto file = os::ArchiveFile::create_new(target);
        if (!file && make_way_for_file(relative)) file = os::ArchiveFile::create_new(target);
        if (!file) {
            // A folder that holds entries keeps them.
            const auto info = os::entry_info(target);
            if (info && info->type == os::EntryType::Folder) {
                ++left_out_.names;
                return {};
            }
            return std::unexpected(io(file.error(), name));
        }
        if (auto written = write_entry(budget_, data, *file); !written) return written;
        files_.insert(key_of(relative));
        return {};
    }

    // The entry `name` at `relative` as a folder.
    OpResult<void> folder(const fs::path& relative, std::string_view name) {
        const fs::path target = root_ / relative;
        std::error_code failed = os::make_folders(target);
        if (failed && is_file(target) && remove_file(relative)) failed = os::make_folders(target);
        if (failed) return left_out_or(failed, relative.parent_path(), name);
        return {};
    }

    // The hard link `name` at `relative` to `target`: a copy of the file that an entry wrote
    // there, left out where none did.
    OpResult<void> hard_link(const fs::path& relative, std::string_view name,
                             const fs::path& target) {
        const std::string key = key_of(target);
        // A link to itself names a file that is there already.
        if (key == key_of(relative) && files_.contains(key)) return {};
        std::optional<os::ArchiveFile> source;
        if (files_.contains(key)) {
            if (auto opened = os::ArchiveFile::open_read(root_ / target))
                source = std::move(*opened);
        }
        if (!source) {
            ++left_out_.links;
            return {};
        }
        std::vector<std::uint8_t> buffer;
        return file(relative, name, file_data(*source, buffer));
    }

private:
    static std::string key_of(const fs::path& relative) {
        const std::u8string text = relative.generic_u8string();
        return std::string(text.begin(), text.end());
    }

    static bool is_file(const fs::path& path) {
        const auto info = os::entry_info(path);
        return info && info->type == os::EntryType::File;
    }

    // Removes the file an earlier entry wrote at `relative`; whether it went.
    bool remove_file(const fs::path& relative) {
        os::remove_tree(root_ / relative);
        files_.erase(key_of(relative));
        return !os::entry_info(root_ / relative);
    }

    // Removes a file, or an empty folder, an earlier entry made at `relative`; whether it went.
    bool make_way_for_file(const fs::path& relative) {
        const fs::path target = root_ / relative;
        const auto info = os::entry_info(target);
        if (!info) return false;
        if (info->type == os::EntryType::File) return remove_file(relative);
        return info->type == os::EntryType::Folder && !os::remove_empty_folder(target);
    }

    // After `failed` to make the folder `relative` or its parents: the entry is left out where a
    // file an earlier entry wrote stands on the way, else the failure is the entry's.
    OpResult<void> left_out_or(std::error_code failed, const fs::path& relative,
                               std::string_view name) {
        fs::path at = root_;
        for (const auto& part : relative) {
            at /= part;
            if (is_file(at)) {
                ++left_out_.names;
                return {};
            }
        }
        return std::unexpected(io(failed, name));
    }

    fs::path root_;
    Budget& budget_;
    LeftOut& left_out_;
    // The files written, by their paths in the folder ("/"-separated), for hard links to find.
    std::unordered_set<std::string> files_;
};

// libarchive over our own file handle, so that the file is opened (and its failure reported)
// the same way on both systems. The reader is shown the file's first `size` bytes.
struct Source {
    os::ArchiveFile file;
    std::vector<std::uint8_t> buffer;
    std::uint64_t size = 0;
    bool ended = false;  // the reader asked for more than there is
};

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
    const auto at =
        whence == SEEK_SET ? source->file.seek(offset, From::Start)
        : whence == SEEK_CUR
            ? source->file.seek(offset, From::Current)
            : source->file.seek(static_cast<std::int64_t>(source->size) + offset, From::Start);
    if (!at) {
        archive_set_error(a, at.error().value(), "%s", os::error_text(at.error()).c_str());
        return ARCHIVE_FATAL;
    }
    return *at;
}

// The file's size; where it stands stays.
std::optional<std::uint64_t> size_of(os::ArchiveFile& file) {
    using From = os::ArchiveFile::From;
    const auto at = file.seek(0, From::Current);
    const auto end = at ? file.seek(0, From::End) : at;
    if (!end || *end < 0 || !file.seek(*at, From::Start)) return std::nullopt;
    return static_cast<std::uint64_t>(*end);
}

// Moves forward by up to `request` bytes, but never beyond `end`: the reader then reads on
// from there, finds the file ended and calls the archive cut short, as it does over its own
// file handles. 0 where the file can't be moved.
la_int64_t skip_within(os::ArchiveFile& file, std::uint64_t end, la_int64_t request) {
    using From = os::ArchiveFile::From;
    const auto at = file.seek(0, From::Current);
    if (!at) return 0;
    const la_int64_t skipped = std::clamp<la_int64_t>(static_cast<la_int64_t>(end) - *at, 0,
                                                      std::max<la_int64_t>(request, 0));
    return file.seek(*at + skipped, From::Start) ? skipped : 0;
}

la_int64_t skip_source(struct archive*, void* data, la_int64_t request) {
    auto* source = static_cast<Source*>(data);
    return skip_within(source->file, source->size, request);
}

struct ArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ArchiveFree>;

// The reader's words for its failure; where it gave none, the system's for its error number.
std::string reader_text(struct archive* a) {
    if (const char* text = archive_error_string(a); text && *text) return text;
    if (const int number = archive_errno(a); number > 0) {
        return os::error_text(std::error_code(number, std::generic_category()));
    }
    return "the reader stopped without saying why";
}

OpResult<void> open_reader(struct archive* a, Source& source) {
    archive_read_set_callback_data(a, &source);
    archive_read_set_read_callback(a, read_source);
    archive_read_set_seek_callback(a, seek_source);
    archive_read_set_skip_callback(a, skip_source);
    if (archive_read_open1(a) != ARCHIVE_OK) return std::unexpected(damaged(reader_text(a)));
    return {};
}

// An entry's data in the reader's own blocks, as the reader's copying read would give it: gaps
// between the pieces of a sparse file as zeros, and for a TAR entry, zeros up to its full size
// (a sparse file may end in a hole). `size` is 0 where nothing is added at the end.
EntryData entry_data(struct archive* a, std::uint64_t size) {
    struct Blocks {
        const std::uint8_t* block = nullptr;
        std::size_t left = 0;
        std::uint64_t offset = 0;  // of block[0] in the file
        std::uint64_t at = 0;      // what has been handed out
        bool end = false;
        std::vector<std::uint8_t> zeros;  // made at the first hole
    };
    return [a, size, s = Blocks{}]() mutable
           -> std::expected<std::span<const std::uint8_t>, std::error_code> {
        while (s.left == 0 && !s.end && s.at == s.offset) {
            const void* block = nullptr;
            std::size_t length = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(a, &block, &length, &offset);
            if (status == ARCHIVE_EOF) {
                s.end = true;
            } else if (status == ARCHIVE_RETRY) {
                continue;
            } else if (status < ARCHIVE_OK) {
                // A damaged block, and a checksum that does not match at the end.
                return std::unexpected(reader_error(reader_text(a)));
            } else if (offset < 0 || static_cast<std::uint64_t>(offset) < s.at) {
                return std::unexpected(reader_error("the sparse file's pieces are out of order"));
            } else {
                s.block = static_cast<const std::uint8_t*>(block);
                s.left = length;
                s.offset = static_cast<std::uint64_t>(offset);
            }
        }
        const std::uint64_t hole_end = s.end ? std::max(size, s.at) : s.offset;
        if (s.at < hole_end) {
            s.zeros.resize(WRITE_BLOCK);
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(s.zeros.size(), hole_end - s.at));
            s.at += n;
            s.offset = std::max(s.offset, s.at);
            return std::span<const std::uint8_t>(s.zeros.data(), n);
        }
        if (s.end) return std::span<const std::uint8_t>();
        const std::span<const std::uint8_t> piece(s.block, s.left);
        s.at += s.left;
        s.offset += s.left;
        s.left = 0;
        return piece;
    };
}

// A header the reader gives, possibly with a warning (a name it could not convert). Anything
// else ends the extraction, ARCHIVE_RETRY included: the reader returns it for a TAR header whose
// checksum does not match, where the entry's size, and so where the next header starts, is
// unknown; a retry would look for the next header one block further on, could take a TAR stored
// inside a file for entries of this archive, and would lose the damaged entry without a word.
bool accepted(int status) { return status == ARCHIVE_OK || status == ARCHIVE_WARN; }

EntryData no_data() {
    return []() -> std::expected<std::span<const std::uint8_t>, std::error_code> { return {}; };
}

bool names_folder(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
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
    const auto data = static_cast<std::uint64_t>(archive_filter_bytes(reading.a, 0));
    std::optional<std::optional<std::string>> name;
    if (reading.streaming) {
        const auto from = static_cast<std::uint64_t>(archive_read_header_position(reading.a));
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
// the start, as a reader of a stream does.
OpResult<Reader> open_zip(Source& source, bool streaming) {
    Reader reader(archive_read_new());
    struct archive* a = reader.get();
    if (streaming) {
        archive_read_support_format_zip_streamable(a);
    } else {
        archive_read_support_format_zip_seekable(a);
    }
    // Names without the UTF-8 flag are in the IBM PC character set, as the format says.
    archive_read_set_format_option(a, "zip", "hdrcharset", "CP437");
    if (const auto at = source.file.seek(0, os::ArchiveFile::From::Start); !at) {
        return std::unexpected(io(at.error()));
    }
    if (auto opened = open_reader(a, source); !opened) return std::unexpected(opened.error());
    return reader;
}

// Whether `name` names the new folder itself ("./"), which is there already.
bool names_the_folder_itself(std::string_view name) {
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("/\\", at), name.size());
        const std::string_view part = name.substr(at, end - at);
        if (!part.empty() && part != ".") return false;
        at = end + 1;
    }
    return true;
}

// The place of the entry `name` in the new folder; none (counted where it is no name for the
// folder itself) where it can't be written.
std::optional<fs::path> place_of(const std::optional<std::string>& name, LeftOut& left_out) {
    auto relative = name ? safe_entry_path(*name) : std::nullopt;
    if (!relative && !(name && names_the_folder_itself(*name))) ++left_out.names;
    return relative;
}

OpResult<void> extract_zip(Source& source, const fs::path& archive, NewFolder& into, Budget& budget,
                           LeftOut& left_out) {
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
    // Where the reader finds no end record to take, the entries are read one local header
    // after the other, as by a reader of a stream, which never looks at the end records.
    bool streaming = false;
    auto reader = open_zip(source, streaming);
    if (!reader) {
        streaming = true;
        auto streamed = open_zip(source, streaming);
        if (!streamed) return std::unexpected(reader.error());
        reader = std::move(streamed);
    }
    struct archive* a = reader->get();
    const ZipReading reading{a, streaming, layout ? &*layout : nullptr};
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) return {};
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
        auto done = into.file(*relative, *name, empty ? no_data() : entry_data(a, 0));
        if (!done) {
            // The reader ran out of bytes inside the entry: a download cut short.
            const auto* failed = done.error().get_if<OpError::Io>();
            if (failed && source.ended && is_reader_error(failed->code)) {
                return std::unexpected(damaged(ENDS_EARLY));
            }
            return done;
        }
    }
}

// The TAR stream is handed to libarchive from here (inflated here for TAR.GZ), so that the
// headers of each entry can be followed as libarchive reads them (tar_headers.hpp); what
// libarchive has read is let go.
class TarStream {
public:
    TarStream(os::ArchiveFile file, bool gzipped, std::uint64_t most_pieces)
        : file_(std::move(file)), gzipped_(gzipped), out_(TAR_READ_BUFFER), scan_(most_pieces) {}
    TarStream(const TarStream&) = delete;
    TarStream& operator=(const TarStream&) = delete;

    void attach(struct archive* a) {
        archive_read_set_callback_data(a, this);
        archive_read_set_read_callback(a, read);
        // A seek can stand for a skip only where no decoder sits between.
        if (!gzipped_) archive_read_set_skip_callback(a, skip);
    }

    // Decodes what follows the TAR's end to the end of its last gzip member, so that a file cut
    // there, or a checksum that does not match, fails as it would inside an entry.
    std::expected<void, std::string> finish() {
        while (members_) {
            const auto got = members_->read(out_);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break;
        }
        return {};
    }

    // The headers of the next entry begin where libarchive stands: they are followed from the
    // bytes it has not read yet on, until header_read().
    void start_headers(struct archive* a) {
        const auto at = static_cast<std::uint64_t>(archive_filter_bytes(a, 0));
        holding_ = true;
        scan_.start(at);
        if (!scan_.feed(kept_from_, kept_, at)) refused_ = true;
    }
    void header_read(struct archive* a) {
        holding_ = false;
        // A map that the reader read from bytes it had already been handed.
        const auto consumed = static_cast<std::uint64_t>(archive_filter_bytes(a, 0));
        if (!scan_.feed(produced_, {}, consumed)) refused_ = true;
        scan_.stop();
    }
    // The type flag of the entry whose header was read, or none when it was not seen.
    std::optional<char> type_flag() const { return scan_.type_flag(); }
    // Its name and link target as stored, or none when its header was not seen.
    std::optional<std::string> stored_name() const { return scan_.stored_name(); }
    std::optional<std::string> stored_link() const { return scan_.stored_link(); }
    // Whether the header's sparse map held more pieces than allowed.
    bool refused() const { return refused_; }

private:
    static la_ssize_t read(struct archive* a, void* data, const void** block) {
        auto* self = static_cast<TarStream*>(data);
        const auto consumed = static_cast<std::uint64_t>(archive_filter_bytes(a, 0));
        self->forget_before(consumed);
        const auto got = self->refused_ ? std::expected<std::size_t, std::string>(0) : self->next();
        if (!got) {
            archive_set_error(a, EIO, "%s", got.error().c_str());
            return ARCHIVE_FATAL;
        }
        const std::span<const std::uint8_t> piece(self->out_.data(), *got);
        if (self->holding_ && !self->refused_ &&
            !self->scan_.feed(self->produced_, piece, consumed)) {
            self->refused_ = true;
        }
        if (self->refused_) {
            archive_set_error(a, EIO, "%s", TOO_MANY_PIECES.data());
            return ARCHIVE_FATAL;
        }
        self->kept_.insert(self->kept_.end(), piece.begin(), piece.end());
        self->produced_ += *got;
        *block = self->out_.data();
        return static_cast<la_ssize_t>(*got);
    }

    static la_int64_t skip(struct archive*, void* data, la_int64_t request) {
        auto* self = static_cast<TarStream*>(data);
        const auto end = size_of(self->file_);
        const la_int64_t skipped = end ? skip_within(self->file_, *end, request) : 0;
        if (skipped == 0) return 0;
        self->produced_ += static_cast<std::uint64_t>(skipped);
        self->kept_.clear();
        self->kept_from_ = self->produced_;
        return skipped;
    }

    void forget_before(std::uint64_t consumed) {
        if (consumed <= kept_from_) return;
        const std::uint64_t drop = std::min<std::uint64_t>(consumed - kept_from_, kept_.size());
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
        kept_from_ += drop;
    }

    // The next piece of the TAR stream into out_; 0 at its end.
    std::expected<std::size_t, std::string> next() {
        if (gzipped_ && !members_) {
            // A TAR saved already unpacked under a .tar.gz name is read as it is.
            std::array<std::uint8_t, 2> magic{};
            const auto got = file_.read(magic);
            if (!got) return std::unexpected(os::error_text(got.error()));
            if (const auto back = file_.seek(0, os::ArchiveFile::From::Start); !back) {
                return std::unexpected(os::error_text(back.error()));
            }
            if (*got < 2 || magic[0] != 0x1F || magic[1] != 0x8B) {
                gzipped_ = false;
            } else {
                members_.emplace(file_, TAR_READ_BUFFER);
            }
        }
        if (members_) return members_->read(out_);
        const auto got = file_.read(out_);
        if (!got) return std::unexpected(os::error_text(got.error()));
        return *got;
    }

    os::ArchiveFile file_;
    bool gzipped_;
    std::vector<std::uint8_t> out_;
    std::optional<GzipMembers> members_;
    // What has been handed to libarchive and it has not read yet.
    std::vector<std::uint8_t> kept_;
    std::uint64_t kept_from_ = 0;  // the stream offset of kept_[0]
    std::uint64_t produced_ = 0;
    TarHeaderScan scan_;
    bool holding_ = false;
    bool refused_ = false;
};

enum class TarKind : std::uint8_t { File, Folder, HardLink, Link, Special };

// What a TAR entry is, by the type flag of its header where it was seen. Contiguous files ("7")
// and old GNU sparse files ("S") are regular files; GNU tar's folder listings ("D") folders;
// devices, FIFOs and types no writer defines are special files, which are not written.
TarKind tar_kind(std::optional<char> type, struct archive_entry* entry) {
    if (archive_entry_hardlink(entry)) return TarKind::HardLink;
    if (!type) {
        switch (archive_entry_filetype(entry)) {
            case AE_IFREG:
                return TarKind::File;
            case AE_IFDIR:
                return TarKind::Folder;
            case AE_IFLNK:
                return TarKind::Link;
            default:
                return TarKind::Special;
        }
    }
    switch (*type) {
        case '0':
        case '\0':
        case '7':
        case 'S':
            return TarKind::File;
        case '5':
        case 'D':
            return TarKind::Folder;
        case '1':
            return TarKind::HardLink;
        case '2':
            return TarKind::Link;
        default:
            return TarKind::Special;
    }
}

OpResult<void> extract_tar(TarStream& stream, NewFolder& into, Budget& budget, LeftOut& left_out) {
    const os::Utf8Names utf8;
    const Reader reader(archive_read_new());
    struct archive* a = reader.get();
    archive_read_support_format_tar(a);
    // Names without a declared character set are taken as UTF-8, whatever the locale.
    archive_read_set_format_option(a, "tar", "hdrcharset", "UTF-8");
    stream.attach(a);
    if (archive_read_open1(a) != ARCHIVE_OK) return std::unexpected(damaged(reader_text(a)));
    const auto failed_header = [&] {
        if (budget.entries >= budget.limits.entries) return archive_failure(TOO_MANY_FILES);
        return damaged(reader_text(a));
    };
    for (bool first = true;; first = false) {
        // The rest of the last entry passes while its bytes are let go.
        if (!first && archive_read_data_skip(a) == ARCHIVE_FATAL) {
            return std::unexpected(failed_header());
        }
        struct archive_entry* entry = nullptr;
        stream.start_headers(a);
        const int status = archive_read_next_header(a, &entry);
        stream.header_read(a);
        if (stream.refused()) return std::unexpected(damaged(TOO_MANY_PIECES));
        const auto type = stream.type_flag();
        if (status == ARCHIVE_EOF) {
            if (auto finished = stream.finish(); !finished) {
                return std::unexpected(damaged(finished.error()));
            }
            return {};
        }
        if (!accepted(status)) return std::unexpected(failed_header());
        if (!budget.count_entry()) return std::unexpected(archive_failure(TOO_MANY_FILES));
        const auto name = tar_entry_name(entry_name(entry), stream.stored_name());
        const auto relative = place_of(name, left_out);
        if (!relative) continue;
        OpResult<void> done;
        switch (tar_kind(type, entry)) {
            case TarKind::File:
                done =
                    into.file(*relative, *name,
                              entry_data(a, static_cast<std::uint64_t>(archive_entry_size(entry))));
                break;
            case TarKind::Folder:
                done = into.folder(*relative, *name);
                break;
            case TarKind::HardLink: {
                const auto target = tar_entry_name(entry_hardlink(entry), stream.stored_link());
                const auto target_path = target ? safe_entry_path(*target) : std::nullopt;
                if (target_path) {
                    done = into.hard_link(*relative, *name, *target_path);
                } else {
                    ++left_out.links;
                }
                break;
            }
            case TarKind::Link:
                ++left_out.links;
                break;
            case TarKind::Special:
                ++left_out.special;
                break;
        }
        if (!done) return done;
    }
}

// The GZ file's target: the stem, else "{stem} ({n})", the first that names no entry.
fs::path gz_target(const fs::path& folder, const std::string& stem) {
    for (std::uint64_t n = 1;; ++n) {
        const std::string name = n == 1 ? stem : fmt::format("{} ({})", stem, n);
        const fs::path path = folder / fs::path(std::u8string(name.begin(), name.end()));
        if (os::entry_info(path)) continue;
        if (os::exists_following_links(path)) return free_file_name(folder, stem, "out");
        return path;
    }
}

// Decodes every gzip member of `source` into `target`.
OpResult<void> decode_gz(os::ArchiveFile& source, os::ArchiveFile& target, std::uint64_t limit) {
    GzipMembers members(source, READ_BUFFER);
    std::vector<std::uint8_t> out(WRITE_BLOCK);
    std::uint64_t decoded = 0;
    for (;;) {
        const std::uint64_t want = std::min<std::uint64_t>(out.size(), limit + 1 - decoded);
        const auto made = members.read(std::span(out.data(), static_cast<std::size_t>(want)));
        if (!made) return std::unexpected(damaged(made.error()));
        if (*made == 0) return {};
        if (const auto failed = target.write(std::span(out.data(), *made))) {
            return std::unexpected(io(failed));
        }
        decoded += *made;
        if (decoded > limit) return std::unexpected(archive_failure(GZ_TOO_LARGE));
    }
}

OpResult<fs::path> extract_gz(const fs::path& path, const fs::path& folder, const std::string& stem,
                              const ExtractLimits& limits) {
    const fs::path target = gz_target(folder, stem);
    auto source = os::ArchiveFile::open_read(path);
    if (!source) return std::unexpected(io(source.error()));
    auto file = os::ArchiveFile::create_new(target);
    if (!file) return std::unexpected(io(file.error()));
    TakenBackUnlessKept made([&] {
        file->close();
        std::error_code ec;
        fs::remove(target, ec);
    });
    if (auto decoded = decode_gz(*source, *file, limits.bytes); !decoded) {
        return std::unexpected(decoded.error());
    }
    made.keep();
    return target;
}

}  // namespace

OpResult<fs::path> extract_archive(const fs::path& path) {
    LeftOut left_out;
    auto made = extract_archive(path, {}, left_out);
    if (made) leave_note(left_out_text(left_out));
    return made;
}

OpResult<fs::path> extract_archive(const fs::path& path, const ExtractLimits& limits) {
    LeftOut left_out;
    return extract_archive(path, limits, left_out);
}

std::string left_out_text(const LeftOut& left_out) {
    const auto count = [](std::uint64_t n, std::string_view one, std::string_view many) {
        return fmt::format("{} {}", n, n == 1 ? one : many);
    };
    std::vector<std::string> parts;
    if (left_out.links > 0) parts.push_back(count(left_out.links, "link", "links"));
    if (left_out.special > 0) {
        parts.push_back(count(left_out.special, "special file", "special files"));
    }
    if (left_out.names > 0)
        parts.push_back(count(left_out.names, "unusable name", "unusable names"));
    if (parts.empty()) return {};
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text + " left out";
}

OpResult<fs::path> extract_archive(const fs::path& path, const ExtractLimits& limits,
                                   LeftOut& left_out) {
    const auto kind = archive_kind(path);
    if (!kind) return std::unexpected(OpError::Unsupported{"These"});
    const fs::path folder = output_folder(path);
    const std::string stem = extraction_stem(path);
    if (*kind == ArchiveKind::Gz) return extract_gz(path, folder, stem, limits);

    // Made through the extended form on Windows, like the entries, so that a folder deeper than
    // 248 characters (the limit of a new folder's path) is made where long paths are not enabled.
    const auto made = create_free_folder(folder, stem, os::make_new_folder);
    if (!made) return std::unexpected(io(made.error()));
    // Every file in the folder is closed by the time the folder goes: they belong to `unpack`.
    TakenBackUnlessKept folder_made([&] { os::remove_tree(*made); });
    const auto unpack = [&]() -> OpResult<void> {
        auto file = os::ArchiveFile::open_read(path);
        if (!file) return std::unexpected(io(file.error()));
        Budget budget{limits};
        NewFolder into(*made, budget, left_out);
        if (*kind == ArchiveKind::Zip) {
            const auto size = zip_reader_size(*file);
            if (!size) return std::unexpected(io(size.error()));
            Source source{std::move(*file), std::vector<std::uint8_t>(READ_BUFFER), *size};
            return extract_zip(source, path, into, budget, left_out);
        }
        TarStream stream(std::move(*file), *kind == ArchiveKind::TarGz, limits.sparse_pieces);
        return extract_tar(stream, into, budget, left_out);
    };
    if (auto unpacked = unpack(); !unpacked) return std::unexpected(unpacked.error());
    folder_made.keep();
    return *made;
}

}  // namespace tamrik
