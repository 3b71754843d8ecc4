// Mapped inputs on POSIX: mmap of the whole file, read-only and private.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "os/mapped_file.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

namespace {
// Falls back to EIO when errno is 0, so a failed call never yields an error_code that tests as
// false (no error).
std::error_code last_error() { return {errno != 0 ? errno : EIO, std::generic_category()}; }
}  // namespace

std::expected<File, std::error_code> open_to_read(const fs::path& path) {
    int fd = -1;
    do {
        // Without waiting: opening a FIFO would wait for a writer that may never come.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    // A call cut short by a signal (EINTR) is retried above; any other failure is returned here.
    if (fd < 0) return std::unexpected(last_error());
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
    if (S_ISDIR(st.st_mode))
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    // Only regular files go on: FIFOs, devices and sockets are refused here, before anything reads
    // or maps them.
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_supported));
    const int flags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK was needed only for the open itself; clearing it makes later reads on this
    // descriptor wait as usual.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(last_error());
    }
    return file;
}

// Always false on POSIX, whatever the code.
bool open_elsewhere(const std::error_code&) { return false; }

std::expected<std::uint64_t, std::error_code> size_of(const File& file) {
    struct stat st {};
    if (::fstat(static_cast<int>(file.native()), &st) != 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(st.st_size);
}

std::expected<const std::uint8_t*, std::error_code> map_view(const File& file, std::uint64_t size) {
    // MAP_PRIVATE with PROT_READ: the view is read-only, and the file is never written through it.
    void* at = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE,
                      static_cast<int>(file.native()), 0);
    if (at == MAP_FAILED) return std::unexpected(last_error());
    return static_cast<const std::uint8_t*>(at);
}

// `size` must be the size given to map_view for the same `data`, since munmap releases exactly
// that many bytes.
void unmap_view(const std::uint8_t* data, std::uint64_t size) noexcept {
    ::munmap(const_cast<std::uint8_t*>(data), static_cast<std::size_t>(size));
}

}  // namespace tamrik::os
