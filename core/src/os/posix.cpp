// The operating-system layer for POSIX systems, where the core is built for its tests.

#include "tamrik/core/os.hpp"

namespace tamrik::os {

std::string error_text(const std::error_code& code) {
    // strerror's wording, which is what the system's own tools print.
    return code.message();
}

std::error_code memory_exhausted() { return std::make_error_code(std::errc::not_enough_memory); }

}  // namespace tamrik::os
