#include <sys/stat.h>

#include "tamrik/testing/system.hpp"

namespace tamrik::testing {

std::uint64_t link_count(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_nlink) : 0;
}

bool is_hidden(const std::filesystem::path& path) {
    return path.filename().native().starts_with('.');
}

HeldOpen::HeldOpen(const std::filesystem::path&) {}
void HeldOpen::release() {}

bool child_memory_limits_hold() { return true; }

}  // namespace tamrik::testing
