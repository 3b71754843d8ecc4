#pragma once
// Copies of the test process that a test can kill or stop, to see what becomes of the children
// they started.

#include <functional>
#include <optional>

namespace tamrik::testing {

// A copy of this process running `work` and then ending; killed and reaped when the object goes.
class ForkedProcess {
public:
    // None where the system cannot copy a running process (Windows has no fork).
    static std::optional<ForkedProcess> start(const std::function<void()>& work);

    ForkedProcess(ForkedProcess&& other) noexcept;
    ForkedProcess& operator=(ForkedProcess&&) = delete;
    ~ForkedProcess();

    // Ends it at once.
    void kill();
    // Stops it where it is; it neither runs nor ends until it is killed.
    void stop();

private:
    explicit ForkedProcess(int id) : id_(id) {}
    int id_;
};

// This process's id.
int this_process_id();

// Ends this process at once, as another program ends it: SIGKILL, or TerminateProcess as Task
// Manager calls it.
[[noreturn]] void kill_this_process();

// Ends this process as reading a page of a mapped file that can no longer be read ends it: by
// touching the mapping of a file cut short under it (SIGBUS), or, on Windows, which refuses to
// cut a mapped file, by the in-page error the system raises when a mapped file's drive goes away.
[[noreturn]] void read_a_lost_page();

// Whether the process of that id has ended: it is gone, or it ended and nobody has reaped it.
bool process_ended(int id);

}  // namespace tamrik::testing
