#include "tamrik/core/texts.hpp"

#include <fmt/format.h>

namespace tamrik {

std::string format_duration(std::uint64_t ms) {
    if (ms < 3'600'000) return fmt::format("{}:{:02}", ms / 60'000, ms / 1000 % 60);
    return fmt::format("{}:{:02}:{:02}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60);
}

}  // namespace tamrik
