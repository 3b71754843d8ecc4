// The replaceable file system of saving outputs; the calls themselves are per system.

#include "os/files.hpp"

#include <thread>

#include "os/archive_files.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik::os {

namespace fs = std::filesystem;

void File::close() noexcept {
    if (is_open()) sys_close(release());
}

std::expected<File, std::error_code> FileSystem::create_new(const fs::path& path) {
    return sys_create_new(path);
}
std::expected<File, std::error_code> FileSystem::open_for_flush(const fs::path& path) {
    return sys_open_for_flush(path);
}
std::error_code FileSystem::write(File& file, std::span<const std::uint8_t> bytes) {
    return sys_write(file, bytes);
}
std::error_code FileSystem::flush_to_disk(File& file) { return sys_flush_to_disk(file); }
std::error_code FileSystem::set_temporary(const fs::path& path, bool temporary) {
    return sys_set_temporary(path, temporary);
}
std::error_code FileSystem::set_hidden(const fs::path& path, bool hidden) {
    return sys_set_hidden(path, hidden);
}
std::error_code FileSystem::move_no_replace(const fs::path& from, const fs::path& to) {
    return sys_move_no_replace(from, to);
}
bool FileSystem::entry_exists(const fs::path& path) { return sys_entry_exists(path); }
std::error_code FileSystem::remove_file(const fs::path& path) { return sys_remove_file(path); }
std::error_code FileSystem::create_directory(const fs::path& path) {
    return sys_create_directory(path);
}
std::error_code FileSystem::list_folder(const fs::path& folder, const ListEach& each) {
    return sys_list_folder(folder, each);
}
void FileSystem::pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }
std::error_code FileSystem::write_archive_file(ArchiveFile& file,
                                               std::span<const std::uint8_t> bytes) {
    return file.sys_write(bytes);
}

namespace {
FileSystem REAL_FILE_SYSTEM;
// Per thread, so that a test's replacement never reaches another thread's saves.
thread_local FileSystem* CURRENT_FILE_SYSTEM = nullptr;
}  // namespace

FileSystem& file_system() { return CURRENT_FILE_SYSTEM ? *CURRENT_FILE_SYSTEM : REAL_FILE_SYSTEM; }

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : saved_(CURRENT_FILE_SYSTEM) {
    CURRENT_FILE_SYSTEM = &replacement;
}
ScopedFileSystem::~ScopedFileSystem() { CURRENT_FILE_SYSTEM = saved_; }

// The tree's own walk never goes through a link (a junction or a symbolic link to a folder is
// removed itself), which std::filesystem does on some systems.
bool remove_temporary_item(const fs::path& path) noexcept {
    remove_tree(path);
    if (!sys_entry_exists(path)) return true;
    // Saving makes no links: a link the system would not remove as one (Wine takes a link to a
    // folder for the folder) is no item of ours, and stays with what it leads to.
    return sys_is_link(path);
}

bool already_exists(const std::error_code& code) {
    return code == SaveErrc::TooManyTemporaryFiles || sys_already_exists(code);
}

std::error_code already_exists_error() { return sys_already_exists_error(); }

}  // namespace tamrik::os
