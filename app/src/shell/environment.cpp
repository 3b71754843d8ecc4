/*
 * Reads an environment variable and the executable's path through Win32 calls that take a buffer
 * size. Each result is re-checked, or its buffer grown, when the text does not fit.
 */
#include "shell/environment.hpp"

#include <windows.h>

namespace tamrik::app {

std::optional<std::filesystem::path> environment_path(const wchar_t* name) {
    // With no buffer the call returns the size including the terminator, so 0 means the variable
    // is not set.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    // A result of n or more means the value grew between the two calls; it is treated as unset,
    // not retried.
    if (got == 0 || got >= n) return std::nullopt;
    value.resize(got);
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        // A result equal to the buffer size means the path was cut off. The buffer doubles from
        // MAX_PATH (260) through 520, 1040, … up to 33280, and a path still cut off there gives
        // none.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tamrik::app
