#pragma once
// File sizes in the media sentences are written in decimal units, as the megabyte targets are.

#include <cstdint>
#include <string>

namespace tamrik::media {

// "{} KB" (rounded) below 1,000,000 bytes, else "{:.1} MB".
std::string decimal_size_text(std::uint64_t bytes);

}  // namespace tamrik::media
