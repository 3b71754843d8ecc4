#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tamrik/testing/child_memory.hpp"

namespace tamrik::testing {

namespace {

// A figure of /proc/self/status ("VmRSS", "VmHWM") in bytes, 0 when it is missing.
std::uint64_t status_bytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key + ":") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

}  // namespace

std::optional<ChildRun> run_in_child(const std::function<int()>& work) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]), close(channel[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(channel[0]);
        // The peak starts again from what the child holds now (Linux lets a process reset it).
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::uint64_t start = status_bytes("VmRSS");
        const int code = work();
        const std::uint64_t peak = status_bytes("VmHWM");
        const std::uint64_t added = start > 0 && peak > start ? peak - start : 0;
        const bool measured = start > 0 && peak > 0;
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        const std::uint64_t report[3] = {measured ? 1u : 0u, added,
                                         static_cast<std::uint64_t>(children.ru_maxrss) * 1024};
        (void)!write(channel[1], report, sizeof report);
        // No exit handlers: they belong to the parent's test run.
        _exit(code);
    }
    close(channel[1]);
    std::uint64_t report[3] = {0, 0, 0};
    const bool got = read(channel[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(channel[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !got || report[0] == 0) return std::nullopt;
    if (!WIFEXITED(status)) return ChildRun{-1, report[1], report[2]};
    return ChildRun{WEXITSTATUS(status), report[1], report[2]};
}

}  // namespace tamrik::testing
