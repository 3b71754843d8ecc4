// The main of every test program: a test that runs work in a child process starts this same
// program as that child, which then does the work instead of running the tests.

#include <gmock/gmock.h>

#include "tamrik/core/isolation.hpp"

#if defined(__SANITIZE_ADDRESS__)
// A worker counts the memory it takes against its limit, and AddressSanitizer keeps 256 MiB of
// freed memory out of use by default: a worker of the sanitizer build would be stopped where
// the program's is not. A smaller quarantine still catches a use after a recent free; the
// options the environment gives come after these and win.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

int main(int argc, char** argv) {
    if (const auto code = tamrik::serve_isolated_work()) return *code;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
