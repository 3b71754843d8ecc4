#include <windows.h>

#include "shell/startup.hpp"
#include "tamrik/core/isolation.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Started by a job to do one piece of work on a file, away from the running program.
    if (const auto code = tamrik::serve_isolated_work()) return *code;
    tamrik::app::run_app();
    return 0;
}
