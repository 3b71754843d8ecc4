/*
 * Answers the system helpers with POSIX calls; nothing can hold a file open here, so HeldOpen does
 * nothing.
 */
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tamrik/testing/system.hpp"

namespace tamrik::testing {

std::uint64_t link_count(const std::filesystem::path& path) {
    struct stat st {};
    // lstat counts the names of a symbolic link itself, not those of its target.
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_nlink) : 0;
}

bool is_hidden(const std::filesystem::path& path) {
    // Only the last component counts, so a file inside a dotted folder is not hidden, while "."
    // and ".." are.
    return path.filename().native().starts_with('.');
}

// The handle stays -1, so held() is false.
HeldOpen::HeldOpen(const std::filesystem::path&, Hold) {}
void HeldOpen::release() {}

bool child_memory_limits_hold() { return true; }

bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace tamrik::testing
