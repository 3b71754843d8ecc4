#include <windows.h>

#include "shell/startup.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    tamrik::app::run_app();
    return 0;
}
