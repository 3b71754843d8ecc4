#pragma once
// The file-system calls that saving outputs needs, and the writes of the files an extraction
// makes, one implementation per system (posix_files.cpp, windows_files.cpp), behind a
// replaceable FileSystem so that tests can make single calls fail.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tamrik::os {

// An open file handle (a descriptor on POSIX, a HANDLE on Windows); closes itself.
class File {
public:
    File() = default;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    File(File&& other) noexcept : handle_(other.release()) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    bool is_open() const { return handle_ != INVALID; }
    std::intptr_t native() const { return handle_; }
    void close() noexcept;

private:
    // Both -1 for descriptors and INVALID_HANDLE_VALUE.
    static constexpr std::intptr_t INVALID = -1;
    std::intptr_t release() noexcept {
        const std::intptr_t h = handle_;
        handle_ = INVALID;
        return h;
    }
    std::intptr_t handle_ = INVALID;
};

class ArchiveFile;

using ListEach = std::function<void(std::expected<std::filesystem::path, std::error_code>)>;

// The system's calls. Each virtual runs the real call unless a test overrides it.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Creates `path` only where no entry of that name exists, open for reading and writing,
    // shared for reading, writing and deletion, marked temporary and hidden. A taken name fails
    // with an error for which already_exists() holds.
    virtual std::expected<File, std::error_code> create_new(const std::filesystem::path& path);
    // Opens an existing file for writing, shared like create_new.
    virtual std::expected<File, std::error_code> open_for_flush(const std::filesystem::path& path);
    // Writes all of `bytes`.
    virtual std::error_code write(File& file, std::span<const std::uint8_t> bytes);
    // Forces the file's content to disk (FlushFileBuffers, fsync).
    virtual std::error_code flush_to_disk(File& file);
    // Sets or clears the marks of a temporary file, FILE_ATTRIBUTE_TEMPORARY and
    // FILE_ATTRIBUTE_HIDDEN (FILE_ATTRIBUTE_NORMAL when cleared); nothing on systems without
    // them.
    virtual std::error_code set_temporary(const std::filesystem::path& path, bool temporary);
    // Sets or clears FILE_ATTRIBUTE_HIDDEN of a file or folder, its other attributes kept;
    // nothing where a leading dot is what hides a name.
    virtual std::error_code set_hidden(const std::filesystem::path& path, bool hidden);
    // Moves `from` to `to` only when `to` names no entry; never replaces one.
    virtual std::error_code move_no_replace(const std::filesystem::path& from,
                                            const std::filesystem::path& to);
    // Whether an entry of any kind bears the name, links not followed; any failure to read its
    // attributes counts as no entry.
    virtual bool entry_exists(const std::filesystem::path& path);
    virtual std::error_code remove_file(const std::filesystem::path& path);
    // Creates one folder; an existing entry of that name fails with already_exists().
    virtual std::error_code create_directory(const std::filesystem::path& path);
    // Calls `each` with the path of every entry of `folder` ("." and ".." left out), in the
    // system's order, or with the error of an entry the system failed to give; the listing
    // goes on after such an error. Fails only when the folder can't be opened.
    virtual std::error_code list_folder(const std::filesystem::path& folder, const ListEach& each);
    // Waits before a move refused for now is tried again.
    virtual void pause(std::chrono::milliseconds time);
    // Writes all of `bytes` into a file that an extraction makes (archive_files.hpp).
    virtual std::error_code write_archive_file(ArchiveFile& file,
                                               std::span<const std::uint8_t> bytes);
};

// The file system the calling thread saves through: the real one unless a test put another in
// place with ScopedFileSystem. A TempFile keeps the one it was created with.
FileSystem& file_system();

class [[nodiscard]] ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& replacement);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* saved_;
};

// Whether the error says that the name is taken (EEXIST; ERROR_ALREADY_EXISTS,
// ERROR_FILE_EXISTS), our own "too many temporary files exist" included.
bool already_exists(const std::error_code& code);
// The error a taken name gives on this system, for tests that pretend a name is taken.
std::error_code already_exists_error();

// Whether a move failed only because the source or the target is held open for now (a virus
// scanner or an indexer reading a file): ERROR_SHARING_VIOLATION, and ERROR_ACCESS_DENIED when
// a folder is moved, which Windows gives while a file inside it is open; EBUSY on POSIX.
bool busy_for_now(const std::error_code& code, bool folder);
// The error of a move refused for now on this system, for tests that pretend it.
std::error_code busy_error();

// The record files of temporary items (ops/temp_records.hpp). A running instance holds its own
// open and locked (no sharing on Windows, flock on POSIX) for as long as it runs, so that a
// record anyone else can take belongs to no running instance.
// Creates the record at `path` only where no entry bears the name, and holds it. The record is
// held before anyone else can take it as abandoned: where creating and locking are two steps
// (POSIX), a record taken and deleted in between fails as a taken name, for a new one to be made.
std::expected<File, std::error_code> hold_own_record(const std::filesystem::path& path);
// For tests: called, when set, between a record's creation and its lock.
inline void (*AFTER_RECORD_CREATED)(const std::filesystem::path& path) = nullptr;
// Opens and locks the record at `path`; an empty File when a running instance holds it.
std::expected<File, std::error_code> take_abandoned_record(const std::filesystem::path& path);
// Reads what follows in an open file into `bytes`; 0 at its end.
std::expected<std::size_t, std::error_code> read_some(File& file, std::span<char> bytes);
// Cuts an open file to nothing; the next write goes to its start.
std::error_code empty_file(File& file);
// Deletes the record `file` was taken from and closes it.
std::error_code remove_record(File& file, const std::filesystem::path& path);

// A path as a record keeps it, and back: bytes that hold every name the system can hold (on
// Windows its UTF-16 units as WTF-8, which is UTF-8 wherever the name is valid Unicode, with an
// unpaired surrogate kept as its own three bytes; elsewhere the name's own bytes). No NUL is in
// either form. from_record_form gives nothing for bytes that name no path of this system.
std::string record_form(const std::filesystem::path& path);
std::optional<std::filesystem::path> from_record_form(std::string_view bytes);

// Removes a temporary item: a file, a folder with everything in it, or a link itself, never
// what a link leads to. True when no entry bears the name afterwards.
bool remove_temporary_item(const std::filesystem::path& path) noexcept;

// Whether the error says that the caller lacks the rights for the call (EACCES, EPERM;
// ERROR_ACCESS_DENIED), and that error on this system, for tests that pretend it.
bool lacks_rights(const std::error_code& code);
std::error_code rights_error();

// How many failures in a row end a folder listing that makes no more progress.
inline constexpr int LISTING_FAILURES = 16;

// The system calls behind FileSystem's defaults.
std::expected<File, std::error_code> sys_create_new(const std::filesystem::path& path);
std::expected<File, std::error_code> sys_open_for_flush(const std::filesystem::path& path);
std::error_code sys_write(File& file, std::span<const std::uint8_t> bytes);
std::error_code sys_flush_to_disk(File& file);
std::error_code sys_set_temporary(const std::filesystem::path& path, bool temporary);
std::error_code sys_set_hidden(const std::filesystem::path& path, bool hidden);
std::error_code sys_move_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to);
bool sys_entry_exists(const std::filesystem::path& path);
// Whether the entry itself is a link: a symbolic link; on Windows any reparse point.
bool sys_is_link(const std::filesystem::path& path);
std::error_code sys_remove_file(const std::filesystem::path& path);
std::error_code sys_create_directory(const std::filesystem::path& path);
std::error_code sys_list_folder(const std::filesystem::path& folder, const ListEach& each);
void sys_close(std::intptr_t handle) noexcept;
bool sys_already_exists(const std::error_code& code);
std::error_code sys_already_exists_error();

}  // namespace tamrik::os
