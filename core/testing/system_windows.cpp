#include <windows.h>

#include "tamrik/testing/system.hpp"

namespace tamrik::testing {

bool child_memory_limits_hold() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

}  // namespace tamrik::testing
