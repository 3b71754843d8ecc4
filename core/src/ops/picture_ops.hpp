#pragma once
// The picture operations that run_one carries out itself.

#include <filesystem>

#include "tamrik/core/kinds.hpp"
#include "tamrik/core/model.hpp"
#include "tamrik/core/platform.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

// The format a picture edit writes: the input's own when the core reads it, JPEG when the
// platform decodes it.
ImageFormat own_format(const PictureKind& kind);

// Convert, Compress, Resize, Crop, CropRegion, Rotate and RemoveMetadata on a picture.
OpResult<std::filesystem::path> run_picture_operation(const Action& action,
                                                      const std::filesystem::path& input,
                                                      Platform& platform);

// The text the platform recognises in the picture, as a UTF-8 file with CR LF line ends.
OpResult<std::filesystem::path> copy_text(const std::filesystem::path& input, Platform& platform);

}  // namespace tamrik
