// Child processes on POSIX: a fork of this process, which already holds the work and its input.
// Its memory is held by RLIMIT_DATA to what the parent had and the limit more, and watched from
// the parent: a fork may fill the free memory its parent's heap already holds, which no limit
// sees, so the parent also stops a child whose pages of its own (what it wrote since the fork)
// come to more than the limit.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "os/files.hpp"
#include "os/isolation.hpp"

namespace tamrik::os {

namespace {

using Clock = std::chrono::steady_clock;

// The process's private writable memory (its heap and anonymous mappings) in bytes, which is
// what RLIMIT_DATA counts.
std::uint64_t data_in_use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmData:")) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// A fork has its parent's memory as it was, so the limit is what it holds now and `extra` more.
void limit_memory(std::uint64_t extra) {
    const std::uint64_t in_use = data_in_use();
    if (in_use == 0) return;
    rlimit limit{};
    const std::uint64_t total = in_use + extra < in_use ? RLIM_INFINITY : in_use + extra;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(total);
    setrlimit(RLIMIT_DATA, &limit);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

[[noreturn]] void be_the_child(int out, IsolatedWork work, std::string_view input,
                               std::uint64_t memory) {
    // A crash of the child is its end and nothing more: the handlers the parent installed for its
    // own crashes (a test runner's, a fuzzer's) stay out of it.
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM}) {
        std::signal(signal_number, SIG_DFL);
    }
    limit_memory(memory);
    const int code =
        do_work(work, input, [out](std::string_view bytes) { return write_all(out, bytes); });
    // Nothing of the parent's (its exit handlers, its buffered output) runs in the child.
    _exit(code);
}

// The bytes of memory only `child` holds: the pages it made or wrote since the fork (its copies
// of pages its parent shares), or nothing once it cannot be read.
std::optional<std::uint64_t> own_memory(pid_t child) {
    std::ifstream rollup("/proc/" + std::to_string(child) + "/smaps_rollup");
    std::string line;
    std::optional<std::uint64_t> total;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
            total = total.value_or(0) + std::stoull(line.substr(14)) * 1024;
        }
    }
    return total;
}

constexpr auto MEMORY_LOOK = std::chrono::milliseconds(10);

enum class Reading { Ended, OutOfTime, OutOfMemory };

// Reads the child's answer until it closes its end, the deadline passes or the child holds more
// than `memory` of its own.
Reading read_until(int fd, pid_t child, Clock::time_point deadline, std::uint64_t memory,
                   std::string& answer) {
    char buffer[65536];
    Clock::time_point next_look = Clock::now() + MEMORY_LOOK;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return Reading::OutOfTime;
        if (now >= next_look) {
            if (own_memory(child).value_or(0) > memory) return Reading::OutOfMemory;
            next_look = now + MEMORY_LOOK;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min(deadline, next_look) - now);
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        if (ready < 0) return Reading::Ended;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Reading::Ended;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
}

// The child's status once it has ended, or nothing when it is still running at the deadline.
std::optional<int> wait_until(pid_t child, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return status;
        if (ended < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

std::expected<std::string, IsolationEnd> run_in_child(std::string_view, IsolatedWork work,
                                                      std::string_view input,
                                                      const IsolationLimits& limits) {
    const Clock::time_point deadline = Clock::now() + limits.time;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(IsolationEnd::CannotStart);
    File from_child(pipe_ends[0]);
    File to_parent(pipe_ends[1]);
    const pid_t child = fork();
    if (child < 0) return std::unexpected(IsolationEnd::CannotStart);
    if (child == 0) {
        from_child.close();
        be_the_child(static_cast<int>(to_parent.native()), work, input, limits.memory_bytes);
    }
    to_parent.close();
    std::string answer;
    const Reading read = read_until(static_cast<int>(from_child.native()), child, deadline,
                                    limits.memory_bytes, answer);
    from_child.close();
    std::optional<int> status;
    if (read == Reading::Ended) status = wait_until(child, deadline);
    if (!status) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(read == Reading::OutOfMemory ? IsolationEnd::Stopped
                                                            : IsolationEnd::OutOfTime);
    }
    if (!WIFEXITED(*status)) return std::unexpected(IsolationEnd::Stopped);
    return child_outcome(WEXITSTATUS(*status), answer);
}

std::optional<std::string> child_work_name() { return std::nullopt; }

// Never asked for: child_work_name knows of no such child here.
int serve_child(IsolatedWork) { return 1; }

}  // namespace tamrik::os
