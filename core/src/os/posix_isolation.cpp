// Child processes on POSIX: a fork of this process, which already holds the work and its input.
// Its memory is held by RLIMIT_DATA to what the parent had and the limit more, and watched from
// inside: a fork may fill the free memory its parent's heap already holds, which no limit sees,
// so the child first hands that free memory back and then stops itself once its anonymous pages
// grow by more than the limit. (Counting its private pages from outside would count pages that
// the parent shared and then freed, which become the child's alone without the child doing
// anything.) It dies with its parent and at its own deadline, so that no child of a parent that
// was killed runs on.

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/files.hpp"
#include "os/isolation.hpp"
#include "saturating.hpp"

namespace tamrik::os {

namespace {

using Clock = std::chrono::steady_clock;

// The figure of /proc/self/status under `key` ("RssAnon:") in bytes, 0 when it is missing. Read
// into a buffer on the stack with plain system calls, allocating nothing: the memory watch reads
// it every few milliseconds on a thread of its own, which would get a heap of its own from its
// first allocation, and a child starting up pays for every stream it makes.
std::uint64_t own_status_bytes(std::string_view key) {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char bytes[8192];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        const ssize_t n = read(fd, bytes + size, sizeof bytes - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    close(fd);
    const std::string_view status(bytes, size);
    for (std::size_t at = 0; at < status.size();) {
        const std::size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::uint64_t kib = 0;
        std::from_chars(line.data(), line.data() + line.size(), kib);
        return kib * 1024;
    }
    return 0;
}

// A fork has its parent's memory as it was, so the limit is what it holds now and `extra` more.
void limit_memory(std::uint64_t extra) {
    // The process's private writable memory (its heap and anonymous mappings), which is what
    // RLIMIT_DATA counts.
    const std::uint64_t in_use = own_status_bytes("VmData:");
    if (in_use == 0) return;
    rlimit limit{};
    if (getrlimit(RLIMIT_DATA, &limit) != 0) return;
    // The hard limit stays, so that the work may raise the soft one once it knows its input.
    // (A sum past 64 bits is RLIM_INFINITY, no limit.)
    limit.rlim_cur = std::min(static_cast<rlim_t>(saturating_sum(in_use, extra)), limit.rlim_max);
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

// Present only in a build with AddressSanitizer, whose allocator keeps freed memory of its own.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

// Hands back to the system the free memory the child's heap holds from its parent, so that the
// child can take it again only as new pages, which the watch counts.
void give_back_free_memory() {
    malloc_trim(0);
    if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
}

// From then on the child keeps what it frees for its next allocations instead of handing the top
// of its heap back at once: a work that makes and drops the same buffers over and over (the
// compressor's quarter of a megabyte for each object stream of each part of a split) would
// otherwise take the pages from the system and give them back every time, a fault on each page,
// and spend more time there than on the work. What is kept never exceeds what the child held at
// its peak, which the memory watch has counted already.
constexpr int KEPT_FREE_TOP = 64 << 20;
constexpr int SMALLEST_MAPPED_ALLOCATION = 8 << 20;
void keep_freed_memory() {
    mallopt(M_TRIM_THRESHOLD, KEPT_FREE_TOP);
    mallopt(M_MMAP_THRESHOLD, SMALLEST_MAPPED_ALLOCATION);
}

constexpr auto MEMORY_LOOK = std::chrono::milliseconds(10);

struct MemoryWatch {
    std::atomic<std::uint64_t> most{UINT64_MAX};  // anonymous resident bytes the child may come to
};

MemoryWatch& memory_watch() {
    static MemoryWatch watch;
    return watch;
}

// Stops the child once its anonymous resident pages pass what it began with and the limit.
// Pages the parent shares count from the start and keep counting the same when the parent frees
// them or the child copies them on writing; only pages the child adds make the figure grow.
void* watch_memory(void* parameter) {
    auto& watch = *static_cast<MemoryWatch*>(parameter);
    for (;;) {
        std::this_thread::sleep_for(MEMORY_LOOK);
        if (own_status_bytes("RssAnon:") > watch.most.load()) _exit(OUT_OF_MEMORY_EXIT);
    }
    return nullptr;
}

// Starts the watch on a small thread of its own, before the data limit holds, which its stack
// would count against.
void start_memory_watch(std::uint64_t extra) {
    MemoryWatch& watch = memory_watch();
    const std::uint64_t start = own_status_bytes("RssAnon:");
    if (start == 0) return;
    watch.most = saturating_sum(start, extra);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setstacksize(&attributes, std::size_t{256} << 10);
    pthread_t watcher;
    if (pthread_create(&watcher, &attributes, watch_memory, &watch) == 0) pthread_detach(watcher);
    pthread_attr_destroy(&attributes);
}

// The child goes when the thread that started it goes, which waits for it as long as its
// process lives, and at its own deadline, a second after the parent's, in case the parent
// cannot stop it (a parent that is itself stopped).
void end_with_parent_and_deadline(pid_t parent, std::chrono::milliseconds time) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the signal was asked for.
    if (getppid() != parent) _exit(1);
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(time).count() + 1;
    alarm(static_cast<unsigned>(std::clamp<long long>(seconds, 1, 1 << 30)));
}

// Some libraries end the process when an allocation fails (poppler prints "Out of memory" and
// aborts): an abort right after the system refused memory is the memory limit, which the data
// limit usually reaches before the watch does. Any other abort stays a crash.
void abort_for_memory(int signal_number) {
    if (errno == ENOMEM) _exit(OUT_OF_MEMORY_EXIT);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

[[noreturn]] void be_the_child(int out, pid_t parent, IsolatedWork work, std::string_view input,
                               const IsolationLimits& limits) {
    // A crash of the child is its end and nothing more: the handlers the parent installed for its
    // own crashes (a test runner's, a fuzzer's) stay out of it.
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGALRM}) {
        std::signal(signal_number, SIG_DFL);
    }
    std::signal(SIGABRT, abort_for_memory);
    end_with_parent_and_deadline(parent, limits.time);
    give_back_free_memory();
    keep_freed_memory();
    start_memory_watch(limits.memory_bytes);
    limit_memory(limits.memory_bytes);
    const int code =
        do_work(work, input, [out](std::string_view bytes) { return write_all(out, bytes); });
    // Nothing of the parent's (its exit handlers, its buffered output) runs in the child.
    _exit(code);
}

// Every fork copies every descriptor of the process, so while one thread holds the end of a
// pipe that only its own child should hold, no other thread forks: a child of another thread
// would keep that end open, and the answer would not end before that child did.
std::mutex& fork_lock() {
    static std::mutex lock;
    return lock;
}

enum class Reading { Ended, OutOfTime, Refused };

// What the pipe from the child holds, and what the parent reads of it at a time: a part of a
// split goes through whole, so that the child seldom waits for the parent to make room, and
// neither side is woken for every 64 KiB (the system's default).
constexpr std::size_t PIPE_BYTES = std::size_t{1} << 20;

// Hands the child's output to `listener` until the child closes its end, the deadline (moved on
// by what the child asks for) passes or the listener wants no more.
Reading read_until(int fd, Clock::time_point deadline, ChildListener& listener) {
    std::vector<char> buffer(PIPE_BYTES);
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point end = deadline + listener.more_time();
        if (now >= end) return Reading::OutOfTime;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        pollfd wait{fd, POLLIN, 0};
        const int ready =
            poll(&wait, 1, static_cast<int>(std::clamp<long long>(left.count(), 1, 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        if (ready < 0) return Reading::Ended;
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Reading::Ended;
        if (!listener.take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            return Reading::Refused;
        }
    }
}

// The child's status once it has ended, or nothing when it is still running at the deadline.
// A descriptor of the child wakes this thread the moment it ends (its output ends a little
// before, while the system takes its memory apart); where the system has none, the child is
// asked after every millisecond.
std::optional<int> wait_until(pid_t child, Clock::time_point deadline) {
    const File ending(static_cast<std::intptr_t>(syscall(SYS_pidfd_open, child, 0)));
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return status;
        if (ended < 0 && errno != EINTR) return std::nullopt;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return std::nullopt;
        if (!ending.is_open()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd wait{static_cast<int>(ending.native()), POLLIN, 0};
        poll(&wait, 1, static_cast<int>(std::clamp<long long>(left.count(), 1, 1000)));
    }
}

// How a child ended that a signal ended without a kill of ours: another program killed it (as
// a user ends a task), a page of a mapped file could not be read (SIGBUS: the file was cut short
// or its drive went away), or it crashed.
IsolationEnd end_by_signal(int signal_number) {
    switch (signal_number) {
        case SIGKILL:
        case SIGTERM:
            return IsolationEnd::Killed;
        case SIGBUS:
            return IsolationEnd::Unreadable;
        default:
            return IsolationEnd::Stopped;
    }
}

}  // namespace

std::expected<int, IsolationEnd> run_in_child(std::string_view, IsolatedWork work,
                                              std::string_view input, const IsolationLimits& limits,
                                              ChildListener& listener) {
    const Clock::time_point deadline = Clock::now() + limits.time;
    const pid_t parent = getpid();
    File from_child;
    pid_t child = -1;
    {
        const std::lock_guard<std::mutex> hold(fork_lock());
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(IsolationEnd::CannotStart);
        from_child = File(pipe_ends[0]);
        File to_parent(pipe_ends[1]);
        // Where the system allows it; otherwise the pipe keeps its own size.
        fcntl(pipe_ends[1], F_SETPIPE_SZ, static_cast<int>(PIPE_BYTES));
        child = fork();
        if (child < 0) return std::unexpected(IsolationEnd::CannotStart);
        if (child == 0) {
            from_child.close();
            be_the_child(static_cast<int>(to_parent.native()), parent, work, input, limits);
        }
    }
    const Reading read = read_until(static_cast<int>(from_child.native()), deadline, listener);
    from_child.close();
    std::optional<int> status;
    if (read == Reading::Ended) status = wait_until(child, deadline + listener.more_time());
    if (!status) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(read == Reading::Refused ? IsolationEnd::Failed
                                                        : IsolationEnd::OutOfTime);
    }
    if (!WIFEXITED(*status)) return std::unexpected(end_by_signal(WTERMSIG(*status)));
    return WEXITSTATUS(*status);
}

void extend_own_deadline(std::chrono::milliseconds more) {
    const unsigned left = alarm(0);
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(more).count();
    alarm(static_cast<unsigned>(std::clamp<long long>(left + seconds, 1, 1 << 30)));
}

void extend_own_memory(std::uint64_t more) {
    MemoryWatch& watch = memory_watch();
    if (watch.most.load() != UINT64_MAX) watch.most = saturating_sum(watch.most.load(), more);
    rlimit limit{};
    if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    limit.rlim_cur =
        std::min(static_cast<rlim_t>(saturating_sum(limit.rlim_cur, more)), limit.rlim_max);
    setrlimit(RLIMIT_DATA, &limit);
}

std::optional<std::string> child_work_name() { return std::nullopt; }

// No child starts afresh here.
std::uint32_t child_startup_flags() { return 0; }

// Never asked for: child_work_name knows of no such child here.
int serve_child(IsolatedWork) { return 1; }

}  // namespace tamrik::os
