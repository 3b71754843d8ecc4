#pragma once
// The few things the core needs from the operating system itself. One source per system
// implements them (src/os/posix.cpp, src/os/windows.cpp).

#include <string>
#include <system_error>

namespace tamrik::os {

// The error's text as the system words it, without a trailing line break. System error codes
// are worded by the system itself (on Windows, its message table, in the user's language);
// codes of any other category by their category.
std::string error_text(const std::error_code& code);

// The error the system gives when it has no memory left (ENOMEM, ERROR_NOT_ENOUGH_MEMORY), so
// that running out of memory reads in the system's own words.
std::error_code memory_exhausted();

}  // namespace tamrik::os
