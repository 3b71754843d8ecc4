/*
 * Starts detached operation threads with _beginthreadex. The std::function lives on the heap, and
 * the new thread takes ownership of it only once the thread has started.
 */
#include "shell/threads.hpp"

#include <process.h>
#include <windows.h>

#include <memory>

#include "tamrik/core/stack.hpp"

namespace tamrik::app {

namespace {

// The thread takes ownership of the record and frees it when `work` returns.
unsigned __stdcall run_work(void* record) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(record));
    (*work)();
    return 0;
}

struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};

}  // namespace

AppResult<void> start_operation_thread(std::function<void()> work) {
    auto record = std::make_unique<std::function<void()>>(std::move(work));
    // The size is the reservation, not what is committed up front.
    const std::uintptr_t started =
        _beginthreadex(nullptr, static_cast<unsigned>(OPERATION_STACK_BYTES), run_work,
                       record.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (started == 0) return std::unexpected(Error::last("_beginthreadex"));
    // Released only after a successful start. On failure `record` still owns the function and
    // deletes it, so `work` never runs.
    record.release();
    // Nobody waits for the thread.
    std::unique_ptr<void, HandleCloser> detached(reinterpret_cast<void*>(started));
    return {};
}

}  // namespace tamrik::app
