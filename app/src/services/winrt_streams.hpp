#pragma once
// Bytes that Windows hands over in a random-access stream (a drawn page, a video frame), read
// whole and decoded by the program's own picture codecs.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "services/winrt.hpp"
#include "services/winrt_media_abi.hpp"
#include "tamrik/core/platform.hpp"

namespace tamrik::app {

// The stream's content from its start: its Size, of which only the low 32 bits count, read
// through a DataReader.
WinResult<std::vector<std::uint8_t>> read_stream(IRandomAccessStream* stream);

// The bytes as a picture, in whichever format their content shows, within 512 MiB decoded; bytes
// that cannot be decoded give E_FAIL described by `undecodable`.
WinResult<RgbaPicture> decode_stream_picture(std::span<const std::uint8_t> bytes,
                                             std::string_view undecodable);

}  // namespace tamrik::app
