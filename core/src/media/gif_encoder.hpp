#pragma once
// A GIF89a stream written frame by frame as frames arrive, each frame reduced to its own
// palette by libimagequant. Nothing but the current frame is held in memory.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "tamrik/core/picture.hpp"

namespace tamrik::media {

// Where the stream's bytes go, in order. A failure text stops the encoder, which reports it.
using GifOutput = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

class GifEncoder {
public:
    // Writes the header and the logical screen of width × height (no global palette), and with
    // `loop_forever` the NETSCAPE2.0 extension with loop count 0.
    static std::expected<GifEncoder, std::string> start(std::uint32_t width, std::uint32_t height,
                                                        bool loop_forever, GifOutput output);

    GifEncoder(GifEncoder&&) noexcept;
    GifEncoder& operator=(GifEncoder&&) noexcept;
    // An encoder that was not finished is closed without writing anything more.
    ~GifEncoder();

    // One frame at the screen's top left, shown for `delay_cs` hundredths of a second, its
    // colours reduced at libimagequant speed `speed` (1..10). Alpha below 128 is transparent.
    std::expected<void, std::string> add_frame(const Picture& frame, std::uint16_t delay_cs,
                                               int speed);

    // Writes the trailer and releases the encoder.
    std::expected<void, std::string> finish();

    struct State;

private:
    explicit GifEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tamrik::media
