#pragma once
// An input read through the system's own mapping of the file into memory: its bytes are paged
// in from the file as they are read and never count as the process's own memory, so that a
// document of gigabytes costs the worker that reads it only what it makes of it. One
// implementation per system (posix_mapped_file.cpp, windows_mapped_file.cpp).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include "os/files.hpp"

namespace tamrik::os {

// Opens an existing file for reading only. On Windows it is shared for reading alone, so that
// no one writes to it while the handle is held (a writer that already holds it makes this
// fail, with an error for which open_elsewhere() holds); POSIX has no such refusal. Only a
// regular file opens, and nothing else is waited for (a FIFO's writer, say): a folder fails
// with std::errc::is_a_directory, a pipe, a device or a socket with std::errc::not_supported, as
// the standard library's file_size fails on them.
std::expected<File, std::error_code> open_to_read(const std::filesystem::path& path);

// Whether the error says that another program holds the file in a way that keeps us out
// (Windows' sharing and lock violations).
bool open_elsewhere(const std::error_code& code);

// The size of an open file.
std::expected<std::uint64_t, std::error_code> size_of(const File& file);

// The system's mapping of a whole open file of `size` bytes (more than none), read-only, and its
// end.
std::expected<const std::uint8_t*, std::error_code> map_view(const File& file, std::uint64_t size);
void unmap_view(const std::uint8_t* data, std::uint64_t size) noexcept;

class MappedFile {
public:
    // Maps the whole file for reading, opened as open_to_read opens it. An empty file maps to
    // no bytes.
    static std::expected<MappedFile, std::error_code> map(const std::filesystem::path& path);

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }

private:
    void unmap() noexcept;
    File file_;
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace tamrik::os
