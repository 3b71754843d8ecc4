// The main of every test program: a test that runs work in a child process starts this same
// program as that child, which then does the work instead of running the tests.

#include <gmock/gmock.h>

#include "tamrik/core/isolation.hpp"

int main(int argc, char** argv) {
    if (const auto code = tamrik::serve_isolated_work()) return *code;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
