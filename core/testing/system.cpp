/*
 * On Windows, memory limits count as not held when ntdll exports Wine's version function;
 * elsewhere they always hold.
 */
#include "tamrik/testing/system.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tamrik::testing {

bool child_memory_limits_hold() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
#else
    return true;
#endif
}

}  // namespace tamrik::testing
