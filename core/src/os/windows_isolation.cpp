// Child processes on Windows: this same program started afresh with the work's name, fed on
// standard input the stack the caller has left and then the input, answering on standard output,
// inside a job object that holds it to the memory limit and ends it at the deadline (or when the
// job's last handle closes). The work runs on a thread of that stack.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "os/files.hpp"
#include "os/isolation.hpp"
#include "saturating.hpp"

namespace tamrik::os {

namespace {

constexpr std::wstring_view FLAG = L" --tamrik-isolated-work ";

// The project's own handle owner, which closes what it holds; Windows gives NULL where it
// made nothing.
File owned(HANDLE h) { return File(h ? reinterpret_cast<std::intptr_t>(h) : -1); }

HANDLE raw(const File& f) { return reinterpret_cast<HANDLE>(f.native()); }

std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

bool write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), piece, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

std::string read_all(HANDLE h) {
    std::string out;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    return out;
}

// Inheritable handles exist only while this lock is held, from the pipes' making until the
// child has its copies, so that no other child started at the same moment inherits them.
std::mutex& start_lock() {
    static std::mutex lock;
    return lock;
}

struct Started {
    File process;
    File thread;
    File to_child;
    File from_child;
};

bool start_child(const std::wstring& name, Started& started) {
    const std::wstring path = own_path();
    if (path.empty()) return false;
    std::wstring command = L"\"" + path + L"\"" + std::wstring(FLAG) + name;

    const std::lock_guard<std::mutex> hold(start_lock());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ends[4] = {};
    if (!CreatePipe(&ends[0], &ends[1], &inherit, 0)) return false;
    const File child_in = owned(ends[0]);
    started.to_child = owned(ends[1]);
    if (!CreatePipe(&ends[2], &ends[3], &inherit, 0)) return false;
    started.from_child = owned(ends[2]);
    const File child_out = owned(ends[3]);
    if (!SetHandleInformation(raw(started.to_child), HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(raw(started.from_child), HANDLE_FLAG_INHERIT, 0)) {
        return false;
    }

    // The child inherits its two pipe ends and nothing else.
    HANDLE handles[] = {raw(child_in), raw(child_out)};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  handles, sizeof handles, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = child_startup_flags();
    startup.StartupInfo.hStdInput = raw(child_in);
    startup.StartupInfo.hStdOutput = raw(child_out);
    startup.StartupInfo.hStdError = nullptr;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    const bool created =
        listed && CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                 nullptr, nullptr, &startup.StartupInfo, &info);
    DeleteProcThreadAttributeList(attributes);
    if (!created) return false;
    started.process = owned(info.hProcess);
    started.thread = owned(info.hThread);
    return true;
}

bool set_job_memory(HANDLE job, std::uint64_t memory) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                              JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit =
        static_cast<SIZE_T>(std::min<std::uint64_t>(memory, static_cast<SIZE_T>(-1)));
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits) != 0;
}

// The memory limit of the job this process runs in, 0 when none is known.
std::uint64_t own_job_memory_limit() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr)) {
        return 0;
    }
    return limits.ProcessMemoryLimit;
}

// Whether the job's process came within a mebibyte of its memory limit: an allocation failed
// there, whatever the child made of that.
bool came_to_memory_limit(HANDLE job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                   nullptr)) {
        return false;
    }
    return limits.ProcessMemoryLimit != 0 &&
           limits.PeakProcessMemoryUsed + (std::size_t{1} << 20) >= limits.ProcessMemoryLimit;
}

File limited_job(std::uint64_t memory) {
    File job = owned(CreateJobObjectW(nullptr, nullptr));
    if (job.is_open() && !set_job_memory(raw(job), memory)) job.close();
    return job;
}

// What is left of this thread's stack below this call, which the child's work gets.
std::size_t stack_left() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const auto here = reinterpret_cast<ULONG_PTR>(&low);
    return here > low ? static_cast<std::size_t>(here - low) : 0;
}

// The least stack Windows reserves for a thread.
constexpr std::size_t LEAST_STACK = std::size_t{64} << 10;

struct ChildWork {
    IsolatedWork work;
    std::string_view input;
    HANDLE out;
    int code;
};

DWORD WINAPI run_child_work(void* parameter) {
    auto& child = *static_cast<ChildWork*>(parameter);
    child.code = do_work(child.work, child.input, [out = child.out](std::string_view bytes) {
        return write_all(out, bytes);
    });
    return 0;
}

DWORD wait_time(std::chrono::milliseconds time) {
    return static_cast<DWORD>(std::clamp<long long>(time.count(), 0, INFINITE - 1));
}

// What the child writes, read on a thread of its own and handed over on the calling thread: a
// reader thread never waits for the listener, the caller never for a pipe, and at most a few
// MiB wait between them.
class ChildOutput {
public:
    void read_from(HANDLE h) {
        char buffer[65536];
        DWORD n = 0;
        while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::unique_lock<std::mutex> hold(lock_);
            room_.wait(hold, [&] { return stopped_ || waiting_.size() < MOST_WAITING; });
            if (stopped_) break;
            waiting_.append(buffer, n);
            arrived_.notify_one();
        }
        const std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        arrived_.notify_one();
    }

    // Hands `listener` what arrives until the child closes its end (nothing) or the deadline,
    // moved on by what the child asks for, passes or the listener wants no more.
    std::optional<IsolationEnd> hand_over(ChildListener& listener,
                                          std::chrono::steady_clock::time_point deadline,
                                          const std::function<void()>& after_each) {
        std::string taken;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                const bool ready = arrived_.wait_until(hold, deadline + listener.more_time(),
                                                       [&] { return ended_ || !waiting_.empty(); });
                if (!ready) return IsolationEnd::OutOfTime;
                if (waiting_.empty()) return std::nullopt;  // ended
                taken.swap(waiting_);
                waiting_.clear();
                room_.notify_one();
            }
            if (!listener.take(taken)) return IsolationEnd::Failed;
            after_each();
        }
    }

    // The reader reads on to the end without keeping anything.
    void stop() {
        const std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
        room_.notify_one();
    }

private:
    static constexpr std::size_t MOST_WAITING = std::size_t{4} << 20;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::condition_variable room_;
    std::string waiting_;
    bool ended_ = false;
    bool stopped_ = false;
};

// What the exit code of a child that ended without a kill of ours says: another program ended
// it (TerminateProcess, as Task Manager calls it, leaves 1, which no work gives), a page of a
// mapped file could not be read (the in-page error of a drive that failed or went away), or the
// work's own code.
std::expected<int, IsolationEnd> end_by_exit_code(DWORD code) {
    if (code == EXCEPTION_IN_PAGE_ERROR) return std::unexpected(IsolationEnd::Unreadable);
    if (code == 1) return std::unexpected(IsolationEnd::Killed);
    return static_cast<int>(code);
}

}  // namespace

std::expected<int, IsolationEnd> run_in_child(std::string_view name, IsolatedWork,
                                              std::string_view input, const IsolationLimits& limits,
                                              ChildListener& listener) {
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    File job = limited_job(limits.memory_bytes);
    Started child;
    if (!job.is_open() || !start_child(std::wstring(name.begin(), name.end()), child)) {
        return std::unexpected(IsolationEnd::CannotStart);
    }
    if (!AssignProcessToJobObject(raw(job), raw(child.process))) {
        TerminateProcess(raw(child.process), 1);
        return std::unexpected(IsolationEnd::CannotStart);
    }
    ResumeThread(raw(child.thread));
    const std::string stack = std::to_string(stack_left()) + "\n";

    ChildOutput output;
    std::thread reader;
    std::thread writer;
    std::optional<IsolationEnd> end;
    try {
        reader = std::thread([&] { output.read_from(raw(child.from_child)); });
        writer = std::thread([&] {
            if (write_all(raw(child.to_child), stack)) write_all(raw(child.to_child), input);
            child.to_child.close();
        });
        // What the child writes is handed over here, on the calling thread, until it closes its
        // end; then the child has only to exit.
        // The child's requests for more memory are granted as they come.
        std::uint64_t granted = 0;
        end = output.hand_over(listener, deadline, [&] {
            if (listener.more_memory() == granted) return;
            granted = listener.more_memory();
            set_job_memory(raw(job), saturating_sum(limits.memory_bytes, granted));
        });
        if (!end) {
            const auto left = deadline + listener.more_time() - std::chrono::steady_clock::now();
            if (WaitForSingleObject(raw(child.process),
                                    wait_time(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        left))) != WAIT_OBJECT_0) {
                end = IsolationEnd::OutOfTime;
            }
        }
    } catch (const std::system_error&) {
        // No thread to feed or read the child: it goes, unheard.
        end = IsolationEnd::OutOfTime;
    }
    if (end) {
        TerminateJobObject(raw(job), 1);
        WaitForSingleObject(raw(child.process), INFINITE);
        output.stop();
    }
    // The child's ends are gone with it, so both threads finish.
    if (writer.joinable()) writer.join();
    if (reader.joinable()) reader.join();
    if (end) return std::unexpected(*end);
    DWORD code = 0;
    if (!GetExitCodeProcess(raw(child.process), &code)) {
        return std::unexpected(IsolationEnd::Stopped);
    }
    // A child that crashed for want of memory (an allocation in C code that returned nothing)
    // came to its limit all the same.
    if (code != 0 && came_to_memory_limit(raw(job))) return OUT_OF_MEMORY_EXIT;
    return end_by_exit_code(code);
}

void extend_own_deadline(std::chrono::milliseconds) {
    // The parent ends the job at its deadline; the job goes too when the parent does.
}

namespace {
// The job's memory limit when the work began, and what the work asked for since.
std::atomic<std::uint64_t> STARTING_MEMORY_LIMIT{0};
std::atomic<std::uint64_t> MEMORY_ASKED{0};
}  // namespace

void extend_own_memory(std::uint64_t more) {
    // The parent raises the job's limit when it reads the request; the work waits for that, a
    // few seconds at most, so that what it does next is held to the larger limit.
    const std::uint64_t start = STARTING_MEMORY_LIMIT.load();
    const std::uint64_t asked = MEMORY_ASKED += more;
    if (start == 0) return;
    const std::uint64_t want = saturating_sum(start, asked);
    const std::uint64_t most = static_cast<SIZE_T>(-1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (own_job_memory_limit() < std::min(want, most) &&
           std::chrono::steady_clock::now() < end) {
        Sleep(2);
    }
}

std::uint32_t child_startup_flags() {
    // A started program shows the busy pointer until it shows a window, which a worker never does.
    return STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
}

std::optional<std::string> child_work_name() {
    // Started as ["path"] --tamrik-isolated-work [name], exactly as start_child writes it.
    const std::wstring_view line = GetCommandLineW();
    if (line.empty() || line.front() != L'"') return std::nullopt;
    const std::size_t quote = line.find(L'"', 1);
    if (quote == std::wstring_view::npos) return std::nullopt;
    const std::wstring_view rest = line.substr(quote + 1);
    if (rest.substr(0, FLAG.size()) != FLAG) return std::nullopt;
    const std::wstring_view name = rest.substr(FLAG.size());
    std::string ascii;
    for (const wchar_t c : name) {
        if (c < 0x21 || c > 0x7E) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    return ascii;
}

int serve_child(IsolatedWork work) {
    // A crash ends the child without a dialog; the parent reads it as a failed answer.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    STARTING_MEMORY_LIMIT = own_job_memory_limit();
    const std::string received = read_all(GetStdHandle(STD_INPUT_HANDLE));
    const std::size_t line = received.find('\n');
    std::size_t stack = 0;
    if (line == std::string::npos ||
        std::from_chars(received.data(), received.data() + line, stack).ec != std::errc()) {
        work = nullptr;
    }
    ChildWork child{work,
                    std::string_view(received).substr(line == std::string::npos ? 0 : line + 1),
                    GetStdHandle(STD_OUTPUT_HANDLE), 0};
    const File thread = owned(CreateThread(nullptr, std::max(stack, LEAST_STACK), run_child_work,
                                           &child, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread.is_open()) return do_work(nullptr, child.input, {});
    WaitForSingleObject(raw(thread), INFINITE);
    return child.code;
}

}  // namespace tamrik::os
