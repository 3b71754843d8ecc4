// The file-system calls of saving outputs on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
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

}  // namespace tamrik::os
