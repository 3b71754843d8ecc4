/*
 * Runs a function on a new thread whose stack size the caller chooses, blocks until that thread
 * ends and rethrows in the caller any exception the function threw.
 */
#include "tamrik/testing/on_stack.hpp"

#include <pthread.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace tamrik::testing {

namespace {

// Shared by the caller and the thread; `work` points at the caller's function, which stays alive
// because the caller joins the thread before it returns.
struct Run {
    const std::function<void()>* work;
    std::exception_ptr failed;
};

void* run(void* arg) {
    auto* r = static_cast<Run*>(arg);
    try {
        (*r->work)();
    } catch (...) {
        r->failed = std::current_exception();
    }
    return nullptr;
}

}  // namespace

// std::thread has no say over the stack; POSIX threads (winpthreads on Windows) have.
void run_on_stack(std::size_t bytes, const std::function<void()>& work) {
    Run r{&work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int status = pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    if (status == 0) status = pthread_create(&thread, &attributes, run, &r);
    pthread_attr_destroy(&attributes);
    if (status != 0) throw std::runtime_error("no thread with a stack of " + std::to_string(bytes));
    pthread_join(thread, nullptr);
    if (r.failed) std::rethrow_exception(r.failed);
}

}  // namespace tamrik::testing
