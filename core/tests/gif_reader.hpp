#pragma once
// GIFs read back with giflib, for tests that check what the core wrote.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "media_fixtures.hpp"

namespace tamrik::media_test {

// A GIF read back with giflib; closed when it goes.
struct DecodedGif {
    explicit DecodedGif(const std::filesystem::path& path) {
        // giflib opens by descriptor-free callback here so that non-ASCII paths work everywhere.
        bytes = read_all(path);
        int error = 0;
        gif = DGifOpen(this, &DecodedGif::read, &error);
        if (gif && DGifSlurp(gif) != GIF_OK) slurp_error = gif->Error;
    }
    ~DecodedGif() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
    static int read(GifFileType* file, GifByteType* out, int length) {
        auto* self = static_cast<DecodedGif*>(file->UserData);
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(length),
                                             self->bytes.size() - self->offset);
        std::memcpy(out, self->bytes.data() + self->offset, n);
        self->offset += n;
        return static_cast<int>(n);
    }
    GraphicsControlBlock control(int frame) const {
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(gif, frame, &gcb);
        return gcb;
    }
    // The colour of pixel (x, y) of a frame, by its local or the global palette.
    std::array<int, 3> colour(int frame, int x, int y) const {
        const SavedImage& image = gif->SavedImages[frame];
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const int index = image.RasterBits[y * image.ImageDesc.Width + x];
        const GifColorType c = map->Colors[index];
        return {c.Red, c.Green, c.Blue};
    }
    bool loops_forever() const {
        for (int i = 0; i < gif->SavedImages[0].ExtensionBlockCount; ++i) {
            const ExtensionBlock& b = gif->SavedImages[0].ExtensionBlocks[i];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock& loop = gif->SavedImages[0].ExtensionBlocks[i + 1];
                return loop.Function == CONTINUE_EXT_FUNC_CODE && loop.ByteCount == 3 &&
                       loop.Bytes[0] == 1 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
            }
        }
        return false;
    }

    std::string bytes;
    std::size_t offset = 0;
    GifFileType* gif = nullptr;
    int slurp_error = 0;
};

}  // namespace tamrik::media_test
