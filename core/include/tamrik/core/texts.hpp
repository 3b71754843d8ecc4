#pragma once
// Texts that describe actions and selections to the user.

#include <cstdint>
#include <string>

namespace tamrik {

// A duration for the user: "m:ss" below an hour, else "h:mm:ss"; fractions of a second are
// dropped, never rounded.
std::string format_duration(std::uint64_t ms);

}  // namespace tamrik
