#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
