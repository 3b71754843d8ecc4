#pragma once
// A decoded picture in memory, the colour types the decoders produce, and the conversions and
// exact geometric edits (cuts, quarter turns, mirroring) that every picture operation shares.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace tamrik {

// Memory for samples. It comes from calloc, which takes large blocks straight from the system
// already zeroed, and a new element is left as the memory holds it instead of being written
// again: a blank picture then costs no pass over its bytes before a decoder or an operation
// fills them, and the system commits its pages only as they are first written. So a vector
// that grows into fresh memory reads 0 there; one grown again within the room it had keeps the
// bytes it held.
template <class T>
struct SampleAllocator {
    using value_type = T;
    SampleAllocator() = default;
    template <class U>
    SampleAllocator(const SampleAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const SampleAllocator&, const SampleAllocator&) { return true; }
};

using Samples = std::vector<std::uint8_t, SampleAllocator<std::uint8_t>>;

// Grey, grey with alpha, RGB and RGBA at 8 or 16 bits per sample, and RGB and RGBA with 32-bit
// floating-point samples. Alpha is always straight (not premultiplied).
enum class ColorType : std::uint8_t {
    Grey8,
    GreyAlpha8,
    Rgb8,
    Rgba8,
    Grey16,
    GreyAlpha16,
    Rgb16,
    Rgba16,
    Rgb32F,
    Rgba32F,
};

std::size_t channels(ColorType c);
std::size_t bytes_per_sample(ColorType c);
bool has_alpha(ColorType c);
// 16-bit and floating-point types: those written with 16 bits per sample where a format can.
bool is_deep(ColorType c);

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColorType color = ColorType::Rgba8;
    // Rows top-down without padding; 16-bit and float samples in the machine's byte order.
    Samples samples;

    // A picture of the given size whose samples are all 0, none of its memory yet touched.
    static Picture blank(std::uint32_t width, std::uint32_t height, ColorType color);

    std::size_t pixel_bytes() const { return channels(color) * bytes_per_sample(color); }
    std::size_t row_bytes() const { return pixel_bytes() * width; }
    std::uint8_t* row(std::uint32_t y) { return samples.data() + row_bytes() * y; }
    const std::uint8_t* row(std::uint32_t y) const { return samples.data() + row_bytes() * y; }

    friend bool operator==(const Picture&, const Picture&) = default;
};

// Commits a large picture's memory a little ahead of a decoder that fills it row by row on one
// thread: a thread of its own makes the pages the system's (their first touch costs about as
// much as writing them) while the decoder works on the rows before them, never more than
// 32 MiB ahead, so that a file that fails early costs at most that beyond the rows it decoded.
// The decoder asks before it writes rows; a request further ahead than that (a strip of the
// whole picture at once) leaves the rest to the decoder's own writes. Without a thread of its
// own (the system refused one) it does nothing. It must not outlive the picture, and must
// live where no jump of a C library's error handling skips its destructor.
class RowsAhead {
public:
    RowsAhead();
    explicit RowsAhead(Picture& picture);
    ~RowsAhead();
    RowsAhead(const RowsAhead&) = delete;
    RowsAhead& operator=(const RowsAhead&) = delete;

    void start(Picture& picture);
    // Before the rows below `end` are written.
    void reach(std::uint32_t end) {
        if (end <= committed.load(std::memory_order_acquire)) {
            progress.store(end, std::memory_order_relaxed);
            return;
        }
        wait_for(end);
    }

private:
    struct Toucher;
    void wait_for(std::uint32_t end);
    void stop();
    std::unique_ptr<Toucher> toucher;
    // Rows below it are the decoder's to write; all of them while no thread touches ahead.
    std::atomic<std::uint32_t> committed{UINT32_MAX};
    std::atomic<std::uint32_t> progress{0};  // the rows the decoder asked for last
};

// The picture in another colour type: grey is repeated into red, green and blue, colour becomes
// grey by Rec. 601 luma, a missing alpha is opaque, a dropped alpha is simply left out (no
// compositing), and samples are rescaled between depths with rounding (8 to 16 bits is exact
// both ways).
struct RgbaPicture;  // platform.hpp
// A picture the platform handed over (decoded, rendered or a video frame) as an 8-bit RGBA
// picture; none when its pixels don't fill its size, which the encoders would read past.
std::optional<Picture> picture_from_rgba(RgbaPicture&& rgba);

Picture convert(const Picture& picture, ColorType to);
inline Picture to_rgba8(const Picture& p) { return convert(p, ColorType::Rgba8); }

// Transparency composited onto white, as 8-bit RGB: (c * a + (255 - a) * 255 + 127) / 255.
Picture flatten_on_white(const Picture& picture);
// One row of `picture` flattened the same way into `rgb` (3 bytes per pixel); lets encoders
// work row by row without a flattened copy of the whole picture.
void flatten_row_on_white(const Picture& picture, std::uint32_t y, std::uint8_t* rgb);

// True for colour types without alpha without looking at the pixels; otherwise whether every
// alpha is at its maximum. A picture without pixels is opaque.
bool is_opaque(const Picture& picture);

// The rectangle (x, y, width, height), which must lie inside the picture, as a new picture of
// the same colour type.
Picture cut(const Picture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
            std::uint32_t height);

// Exact transforms that keep the colour type.
Picture rotate_right(const Picture& picture);  // a quarter turn clockwise
Picture rotate_left(const Picture& picture);   // a quarter turn anticlockwise
Picture rotate_half(const Picture& picture);
Picture mirror(const Picture& picture);  // left to right
Picture flip(const Picture& picture);    // top to bottom
// Turns a picture stored with the Exif/TIFF orientation `orientation` (1..8) upright; any other
// value leaves it as it is.
Picture apply_orientation(Picture picture, int orientation);

}  // namespace tamrik
