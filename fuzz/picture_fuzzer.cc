// Picture reading: whatever the bytes, load_picture either refuses them or gives a picture that
// is whole (its samples fill its size, within the reader's limits). Small pictures are then
// written in every format and read back: the size survives every format, and the pixels survive
// the lossless ones.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/fake_platform.hpp"

using namespace tamrik;
using namespace tamrik::fuzz;

namespace {

constexpr std::uint32_t MAX_SIDE = 30000;
// Round trips through every encoder cost little on pictures up to this side.
constexpr std::uint32_t ROUND_TRIP_SIDE = 64;

struct MemorySink final : ByteSink {
    std::vector<std::uint8_t> bytes;
    OpResult<void> write(std::span<const std::uint8_t> more) override {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return {};
    }
};

bool is_eight_bit(ColorType c) { return bytes_per_sample(c) == 1; }

void check_whole(const Picture& p, std::string_view what) {
    check(p.width >= 1 && p.height >= 1, what, "a picture has at least one pixel");
    check(p.width <= MAX_SIDE && p.height <= MAX_SIDE, what, "no side is over 30000 pixels");
    check(p.samples.size() == p.row_bytes() * p.height, what, "the samples fill the picture");
}

void round_trip(const Picture& picture, ImageFormat format) {
    const auto& folder = fresh_folder();
    MemorySink sink;
    const auto encoded = encode_picture(picture, format, 80, sink);
    check(encoded.has_value(), "a small whole picture can be encoded",
          encoded ? "" : encoded.error().display_text());
    const std::string name = std::string("out.") + std::string(extension(format));
    const auto path = write_file(folder, name, sink.bytes);
    testing::FakePlatform platform;
    if (format == ImageFormat::Pdf) {
        const auto pages = pdf_page_count(path);
        check(pages && *pages == 1, "a picture written as a PDF is a PDF of one page");
        return;
    }
    const auto back = load_picture(path, picture_kind(path), platform);
    check(back.has_value(), "what an encoder wrote can be read back", name);
    check(back->width == picture.width && back->height == picture.height,
          "an encoder keeps the size", name);
    const bool lossless = format == ImageFormat::Png || format == ImageFormat::Bmp ||
                          format == ImageFormat::Ico || format == ImageFormat::Tiff;
    if (lossless && is_eight_bit(picture.color)) {
        check(to_rgba8(*back) == to_rgba8(picture), "a lossless format keeps 8-bit pixels", name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = fresh_folder();
    // The reader goes by the first bytes, whatever the name says.
    const auto path = write_file(folder, "input.png", {data, size});
    testing::FakePlatform platform;
    const auto loaded = load_picture(path, picture_kind(path), platform);
    check(read_file(path) == std::vector<std::uint8_t>(data, data + size),
          "reading a picture leaves the file as it was");
    if (!loaded) return 0;
    const Picture& picture = *loaded;
    check_whole(picture, "a decoded picture is whole");
    if (picture.width > ROUND_TRIP_SIDE || picture.height > ROUND_TRIP_SIDE) return 0;
    for (const ImageFormat format :
         {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP, ImageFormat::Bmp,
          ImageFormat::Tiff, ImageFormat::Gif, ImageFormat::Ico, ImageFormat::Pdf}) {
        round_trip(picture, format);
    }
    return 0;
}
