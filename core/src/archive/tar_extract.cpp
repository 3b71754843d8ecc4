#include "archive/tar_extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry_name.hpp"
#include "archive/gzip_members.hpp"
#include "archive/reader_error.hpp"
#include "archive/tar_headers.hpp"
#include "tamrik/core/os.hpp"

namespace tamrik {

namespace {

constexpr std::size_t TAR_READ_BUFFER = 64 * 1024;
constexpr std::string_view TOO_MANY_PIECES = "a sparse file's map lists too many pieces";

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
    // Whether the file ended before the reader had all it asked for: inside a gzip member, or,
    // for a plain TAR, at all (a TAR ends with its end blocks, before the reader asks for more).
    bool cut_short() const { return file_ended_ || (members_ && members_->cut_short()); }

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
        if (*got == 0) file_ended_ = true;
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
    bool file_ended_ = false;
};

enum class TarKind : std::uint8_t { File, Folder, HardLink, Link, Special };

// What a TAR entry is, by the type flag of its header where it was seen. Contiguous files ("7")
// and old GNU sparse files ("S") are regular files, and so is an entry of a type no writer
// defines, as POSIX and GNU tar read it; a regular file whose name ends in "/" is a folder, as
// V7 tar stored folders; GNU tar's folder listings ("D") are folders; devices, FIFOs and GNU
// tar's continuations of a file from another volume ("M") and lists of names ("N") are special
// files, which are not written.
TarKind tar_kind(std::optional<char> type, std::string_view name, struct archive_entry* entry) {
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
            return names_folder(name) ? TarKind::Folder : TarKind::File;
        case '5':
        case 'D':
            return TarKind::Folder;
        case '1':
            return TarKind::HardLink;
        case '2':
            return TarKind::Link;
        case '3':
        case '4':
        case '6':
        case 'M':
        case 'N':
            return TarKind::Special;
        default:
            return TarKind::File;
    }
}

// A failure inside an entry's data in the words of the archive's other failures: a TAR cut
// short "ends too early", whatever the reader or the decoder said.
OpResult<void> in_our_words(OpResult<void> done, const TarStream& stream) {
    if (done) return done;
    const auto* failed = done.error().get_if<OpError::Io>();
    if (!failed || !is_reader_error(failed->code)) return done;
    if (stream.cut_short()) return std::unexpected(damaged(ENDS_EARLY));
    return std::unexpected(damaged(failed->code.message()));
}

OpResult<void> extract_from(TarStream& stream, NewFolder& into, Budget& budget, LeftOut& left_out) {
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
        if (stream.cut_short()) return damaged(ENDS_EARLY);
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
                return std::unexpected(damaged(stream.cut_short() ? ENDS_EARLY : finished.error()));
            }
            return {};
        }
        if (!accepted(status)) return std::unexpected(failed_header());
        if (!budget.count_entry()) return std::unexpected(archive_failure(TOO_MANY_FILES));
        const auto name = tar_entry_name(entry_name(entry), stream.stored_name());
        const auto relative = place_of(name, left_out);
        if (!relative) continue;
        OpResult<void> done;
        switch (tar_kind(type, *name, entry)) {
            case TarKind::File: {
                // A sparse file's real size, which its pieces fill.
                const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
                done = in_our_words(into.file(*relative, *name, entry_data(a, size), size), stream);
                break;
            }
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

}  // namespace

OpResult<void> extract_tar(os::ArchiveFile file, bool gzipped, NewFolder& into, Budget& budget,
                           LeftOut& left_out) {
    TarStream stream(std::move(file), gzipped, budget.limits.sparse_pieces);
    return extract_from(stream, into, budget, left_out);
}

}  // namespace tamrik
