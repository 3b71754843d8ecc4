// The file-system calls of saving outputs on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<File, std::error_code> open_file(const fs::path& path, int flags) {
    int fd;
    do {
        // The mode the final file keeps: what the user's umask allows.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_error());
    return File(fd);
}

// Where renameat2 can't refuse to replace, a new hard link claims the name only when it is
// free; the old name then goes.
std::error_code link_then_unlink(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    ::unlink(from.c_str());
    return {};
}

}  // namespace

std::expected<File, std::error_code> sys_create_new(const fs::path& path) {
    return open_file(path, O_RDWR | O_CREAT | O_EXCL);
}

std::expected<File, std::error_code> sys_open_for_flush(const fs::path& path) {
    return open_file(path, O_WRONLY);
}

std::error_code sys_write(File& file, std::span<const std::uint8_t> bytes) {
    const int fd = static_cast<int>(file.native());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code sys_flush_to_disk(File& file) {
    if (::fsync(static_cast<int>(file.native())) != 0) return last_error();
    return {};
}

std::error_code sys_set_temporary(const fs::path&, bool) { return {}; }

std::error_code sys_set_hidden(const fs::path&, bool) { return {}; }

std::error_code sys_move_no_replace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // Kernels or file systems without the flag.
    if (errno != EINVAL && errno != ENOSYS) return last_error();
#endif
    return link_then_unlink(from, to);
}

bool sys_entry_exists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool sys_is_link(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::error_code sys_remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

std::error_code sys_create_directory(const fs::path& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return last_error();
    return {};
}

std::error_code sys_list_folder(const fs::path& folder, const ListEach& each) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {errno, std::generic_category()};
    // An error ends a listing only when it repeats: readdir passes over an entry it could not
    // give (EOVERFLOW, say) and reads on.
    int failures = 0;
    while (failures < LISTING_FAILURES) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno == 0) break;
            ++failures;
            each(std::unexpected(std::error_code(errno, std::generic_category())));
            continue;
        }
        failures = 0;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") each(folder / name);
    }
    ::closedir(dir);
    return {};
}

void sys_close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

bool sys_already_exists(const std::error_code& code) { return code == std::errc::file_exists; }

std::error_code sys_already_exists_error() { return {EEXIST, std::generic_category()}; }

bool lacks_rights(const std::error_code& code) {
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

std::error_code rights_error() { return {EACCES, std::generic_category()}; }

// A name is its bytes here.
std::string record_form(const fs::path& path) { return path.native(); }

std::optional<fs::path> from_record_form(std::string_view bytes) {
    if (bytes.empty() || bytes.find('\0') != std::string_view::npos) return std::nullopt;
    return fs::path(std::string(bytes));
}

bool busy_for_now(const std::error_code& code, bool) {
    return code == std::errc::device_or_resource_busy;
}

std::error_code busy_error() { return {EBUSY, std::generic_category()}; }

namespace {

// Takes the lock of an open record without waiting: false when another holds it.
std::expected<bool, std::error_code> lock_record(int fd) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    return std::unexpected(last_error());
}

}  // namespace

// Created, then locked: in between, another start's cleanup may take the new record for an
// abandoned one and delete it. A record held is one still under its name afterwards; else the
// name counts as taken and the caller makes another.
std::expected<File, std::error_code> hold_own_record(const fs::path& path) {
    auto file = open_file(path, O_RDWR | O_CREAT | O_EXCL);
    if (!file) return file;
    if (AFTER_RECORD_CREATED) AFTER_RECORD_CREATED(path);
    const int fd = static_cast<int>(file->native());
    const auto locked = lock_record(fd);
    if (!locked || !*locked) {
        file->close();
        return std::unexpected(locked ? sys_already_exists_error() : locked.error());
    }
    struct stat held, named;
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        file->close();
        return std::unexpected(sys_already_exists_error());
    }
    return file;
}

std::expected<File, std::error_code> take_abandoned_record(const fs::path& path) {
    auto file = open_file(path, O_RDWR | O_NOFOLLOW);
    if (!file) return file;
    const auto locked = lock_record(static_cast<int>(file->native()));
    if (!locked) return std::unexpected(locked.error());
    if (!*locked) return File();
    return file;
}

std::expected<std::size_t, std::error_code> read_some(File& file, std::span<char> bytes) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(file.native()), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

std::error_code empty_file(File& file) {
    const int fd = static_cast<int>(file.native());
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return last_error();
    return {};
}

std::error_code remove_record(File& file, const fs::path& path) {
    // Deleted while still locked, so that no one takes it meanwhile.
    const std::error_code ec = ::unlink(path.c_str()) == 0 ? std::error_code() : last_error();
    file.close();
    return ec;
}

}  // namespace tamrik::os
