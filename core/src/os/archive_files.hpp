#pragma once
// The file-system calls of zipping and extracting, one implementation per system
// (posix_archive.cpp, windows_archive.cpp).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "os/files.hpp"

namespace tamrik::os {

enum class EntryType : std::uint8_t {
    File,
    Folder,
    // A symbolic link or a junction: on Windows a reparse point whose tag has the
    // name-surrogate bit (0x20000000).
    Link,
    // Devices, FIFOs, sockets: read like files.
    Other,
};

struct EntryInfo {
    EntryType type;
    std::uint64_t size;  // of a file; 0 for the others
};

// The entry itself, links not followed. On Windows, as what follows, through the extended form.
std::expected<EntryInfo, std::error_code> entry_info(const std::filesystem::path& path);

// Whether anything can be found at `path` with links followed.
bool exists_following_links(const std::filesystem::path& path);

// Makes the folder `path` with any missing parents; an existing folder is fine. On Windows the
// folders, like the files an extraction creates, are made through the path's extended form, so
// that an entry deeper than MAX_PATH (260 characters) is made where long paths are not enabled.
std::error_code make_folders(const std::filesystem::path& path);

// Removes the folder `path` where it is empty.
std::error_code remove_empty_folder(const std::filesystem::path& path);

// Makes `link` a new name of the file `existing` (a hard link), through the extended form on
// Windows. Fails where the file system has no hard links (FAT, exFAT) or takes no more for
// the file (1023 on NTFS).
std::error_code make_hard_link(const std::filesystem::path& existing,
                               const std::filesystem::path& link);

// The form in which the system's file system compares the name `name` (UTF-8): two names of
// one form name one entry. The name itself on POSIX, where names differ by case; upper-cased
// as Windows compares file names (its simple case mapping, without regard to language, one
// UTF-16 unit for one, letters beyond the Basic Multilingual Plane as they are), there.
std::string name_key(std::string_view name);

// Removes `path` with everything in it, best effort; a link inside is removed, never followed.
// Through the extended form on Windows, as the folders were made.
void remove_tree(const std::filesystem::path& path) noexcept;

// While it lives, the calling thread converts text as UTF-8, whatever the process's locale:
// the archive readers hand names over through it. Nothing on Windows, where they convert
// through UTF-16.
class Utf8Names {
public:
    Utf8Names();
    ~Utf8Names();
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    void* locale_ = nullptr;
    void* previous_ = nullptr;
};

// An open file handle; closes itself. Its writes go through the FileSystem in place on the
// thread that opened it, so that a thread writing it for that thread writes the same way.
class ArchiveFile {
public:
    ArchiveFile() = default;
    ArchiveFile(ArchiveFile&& other) noexcept : handle_(other.release()), files_(other.files_) {}
    ArchiveFile& operator=(ArchiveFile&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
            files_ = other.files_;
        }
        return *this;
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile() { close(); }

    // An existing file, for reading.
    static std::expected<ArchiveFile, std::error_code> open_read(const std::filesystem::path& path);
    // A new file for writing, created only where no entry of that name exists (a link
    // included, which is never followed).
    static std::expected<ArchiveFile, std::error_code> create_new(
        const std::filesystem::path& path);

    // Up to bytes.size() bytes; 0 at the end of the file.
    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> bytes);
    // All of `bytes`.
    std::error_code write(std::span<const std::uint8_t> bytes) {
        return files_->write_archive_file(*this, bytes);
    }
    // The same by the system's own call, behind FileSystem::write_archive_file.
    std::error_code sys_write(std::span<const std::uint8_t> bytes);
    enum class From : std::uint8_t { Start, Current, End };
    // The new position.
    std::expected<std::int64_t, std::error_code> seek(std::int64_t offset, From from);
    void close() noexcept;

private:
    static constexpr std::intptr_t INVALID = -1;  // -1 and INVALID_HANDLE_VALUE alike
    explicit ArchiveFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t release() noexcept {
        const std::intptr_t h = handle_;
        handle_ = INVALID;
        return h;
    }
    std::intptr_t handle_ = INVALID;
    FileSystem* files_ = &file_system();
};

}  // namespace tamrik::os
