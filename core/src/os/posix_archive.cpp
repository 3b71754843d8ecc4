// The file-system calls of zipping and extracting on POSIX systems.

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

#include "os/archive_files.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

namespace {

// Must be called straight after the failing call, while errno still holds that call's error.
std::error_code last_error() { return {errno, std::system_category()}; }

// The handle keeps the descriptor in a pointer-sized integer, which narrows back to int here.
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

// Switches only this thread's character classification to C.UTF-8 for the object's lifetime. When
// that locale cannot be made, nothing changes and locale_ stays unset.
Utf8Names::Utf8Names() {
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return;
    locale_ = utf8;
    previous_ = ::uselocale(utf8);
}

Utf8Names::~Utf8Names() {
    // Puts back the thread's former locale before freeing the UTF-8 one, since a locale still in
    // use by the thread must not be freed.
    if (!locale_) return;
    ::uselocale(static_cast<locale_t>(previous_));
    ::freelocale(static_cast<locale_t>(locale_));
}

std::expected<EntryInfo, std::error_code> entry_info(const fs::path& path) {
    struct stat st {};
    // lstat describes a link itself rather than its target, so a link to a folder counts as Link.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
    if (S_ISLNK(st.st_mode)) return EntryInfo{EntryType::Link, 0};
    if (S_ISDIR(st.st_mode)) return EntryInfo{EntryType::Folder, 0};
    if (S_ISREG(st.st_mode))
        return EntryInfo{EntryType::File, static_cast<std::uint64_t>(st.st_size)};
    return EntryInfo{EntryType::Other, 0};
}

bool exists_following_links(const fs::path& path) {
    struct stat st {};
    // Unlike entry_info, this follows links, so a dangling link counts as missing.
    return ::stat(path.c_str(), &st) == 0;
}

std::error_code make_folders(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return ec;
}

std::error_code remove_empty_folder(const fs::path& path) {
    // rmdir fails on a folder that still has entries, so this never removes content.
    if (::rmdir(path.c_str()) != 0) return last_error();
    return {};
}

std::error_code make_hard_link(const fs::path& existing, const fs::path& link) {
    if (::link(existing.c_str(), link.c_str()) != 0) return last_error();
    return {};
}

// Names are keyed by their bytes exactly as given, with no case folding.
std::string name_key(std::string_view name) { return std::string(name); }

void remove_tree(const fs::path& path) noexcept {
    std::error_code ec;
    // Any error is dropped, and whatever could not be removed stays.
    fs::remove_all(path, ec);
}

std::expected<ArchiveFile, std::error_code> ArchiveFile::open_read(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    return ArchiveFile(fd);
}

std::expected<ArchiveFile, std::error_code> ArchiveFile::create_new(const fs::path& path) {
    // O_EXCL with O_CREAT fails on any existing entry, a dangling link included.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_error());
    return ArchiveFile(fd);
}

std::expected<std::size_t, std::error_code> ArchiveFile::read(std::span<std::uint8_t> bytes) {
    for (;;) {
        // A read interrupted by a signal is retried. A result of 0 means end of file, and fewer
        // bytes than asked may come back.
        const ssize_t n = ::read(fd_of(handle_), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

std::error_code ArchiveFile::sys_write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes, so the loop runs until all are written or a real
        // error occurs.
        const ssize_t n = ::write(fd_of(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::int64_t, std::error_code> ArchiveFile::seek(std::int64_t offset, From from) {
    // Start and Current map to their lseek origins, and any other value is taken as End.
    const int whence = from == From::Start ? SEEK_SET : from == From::Current ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(fd_of(handle_), static_cast<off_t>(offset), whence);
    if (at < 0) return std::unexpected(last_error());
    return static_cast<std::int64_t>(at);
}

void ArchiveFile::close() noexcept {
    // Only a valid handle is closed, and any error from close is ignored.
    if (handle_ != INVALID) ::close(fd_of(release()));
}

}  // namespace tamrik::os
