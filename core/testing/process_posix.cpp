#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tamrik/testing/process.hpp"

namespace tamrik::testing {

std::optional<ForkedProcess> ForkedProcess::start(const std::function<void()>& work) {
    const pid_t id = fork();
    if (id < 0) return std::nullopt;
    if (id == 0) {
        work();
        // No exit handlers: they belong to the parent's test run.
        _exit(0);
    }
    return ForkedProcess(id);
}

ForkedProcess::ForkedProcess(ForkedProcess&& other) noexcept : id_(other.id_) { other.id_ = -1; }

ForkedProcess::~ForkedProcess() { kill(); }

void ForkedProcess::kill() {
    if (id_ <= 0) return;
    ::kill(id_, SIGKILL);
    while (waitpid(id_, nullptr, 0) < 0 && errno == EINTR) {
    }
    id_ = -1;
}

void ForkedProcess::stop() {
    if (id_ > 0) ::kill(id_, SIGSTOP);
}

int this_process_id() { return getpid(); }

void kill_this_process() {
    ::kill(getpid(), SIGKILL);
    std::abort();  // not reached
}

void read_a_lost_page() {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tamrik-lost-page-" + std::to_string(getpid())))
                                 .string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::unlink(path.c_str());
    const long page = sysconf(_SC_PAGESIZE);
    if (fd >= 0 && ::ftruncate(fd, 2 * page) == 0) {
        void* at = ::mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ, MAP_SHARED, fd,
                          0);
        if (at != MAP_FAILED && ::ftruncate(fd, 0) == 0) {
            // Both pages are past the file's end now: reading either raises SIGBUS.
            volatile const char* bytes = static_cast<const char*>(at);
            (void)bytes[page];
        }
    }
    std::abort();  // the page was read after all
}

bool process_ended(int id) {
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // "pid (name) state ...": the name may hold anything but ends at the last parenthesis.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace tamrik::testing
