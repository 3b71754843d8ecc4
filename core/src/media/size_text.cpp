/*
 * Writes a byte count in decimal units: rounded kilobytes below a megabyte, else megabytes to one
 * decimal.
 */
#include "media/size_text.hpp"

#include <fmt/format.h>

namespace tamrik::media {

std::string decimal_size_text(std::uint64_t bytes) {
    if (bytes < 1'000'000) return fmt::format("{} KB", (bytes + 500) / 1000);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

}  // namespace tamrik::media
