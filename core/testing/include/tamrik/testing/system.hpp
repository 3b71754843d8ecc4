#pragma once
// What the system under the tests can do.

#include <cstdint>
#include <filesystem>

namespace tamrik::testing {

// How many names the file at `path` has (its hard links); 0 where it can't be read.
std::uint64_t link_count(const std::filesystem::path& path);

// Whether the entry at `path` is hidden from a folder's ordinary view: its hidden attribute on
// Windows, a leading dot elsewhere.
bool is_hidden(const std::filesystem::path& path);

// How a file is held open by another program.
enum class Hold {
    // As a virus scanner holds it: read, letting no one move or delete it until released (on
    // Windows a handle without FILE_SHARE_DELETE).
    AsAScanner,
    // As a program holds the document it keeps locked: open for writing, shared with no one.
    ForWritingAlone,
};

// A file held open by another program until released. POSIX has no such hold, and `held` is
// false there.
class HeldOpen {
public:
    explicit HeldOpen(const std::filesystem::path& path, Hold how = Hold::AsAScanner);
    ~HeldOpen() { release(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool held() const { return handle_ != -1; }
    void release();

private:
    std::intptr_t handle_ = -1;
};

// Whether a child process's memory limit is enforced. Wine accepts a job object's limit on a
// process's memory but does not hold the process to it.
bool child_memory_limits_hold();

// Makes `link` a symbolic link to `target` (a file or a folder) as the system shows one: on
// Windows a reparse point, made by the system where it allows that, else, under Wine, by the
// Unix side (Wine shows a link to a folder as a reparse point, one to a file as that file, which
// is then no link here). False where no such link can be made.
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Makes a FIFO (a named pipe in the file system) at `path`; false where the system has none.
bool make_fifo(const std::filesystem::path& path);

}  // namespace tamrik::testing
