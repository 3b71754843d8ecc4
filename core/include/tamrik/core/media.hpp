#pragma once
// Video and sound operations. The core does no audio or video work itself: it asks the platform
// for a file's facts, for transcodes into files and for frames, and decides everything around
// that: the plan, the names of the results, further attempts when a result comes out larger
// than asked, splitting into parts, and writing animated GIFs and PNG frames. Every result is a
// new file (a new folder for Split and Frames) beside the input; a failure leaves nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tamrik/core/model.hpp"
#include "tamrik/core/platform.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

// The stem every media result is named after: the input's, or "video" without a file name.
std::string media_stem(const std::filesystem::path& input);

// An Action::Video or Action::Audio on one input: the new file, or the folder of Split and
// Frames.
OpResult<std::filesystem::path> run_media(const Action& action, const std::filesystem::path& input,
                                          Platform& platform);

// Action::VideoJoin: the paths in drop order appended into one new MP4 beside the first.
OpResult<std::filesystem::path> join_videos_to_file(std::span<const std::filesystem::path> paths,
                                                    Platform& platform);

// Encodes `plan` of `input` into a new "{base}.{ext}" in `folder`, the extension by the plan's
// container. With a size target (bytes), a video result larger than the target is encoded again
// at a lower bit rate, at most three encodes in all.
OpResult<std::filesystem::path> transcode_to_file(const std::filesystem::path& input,
                                                  const std::filesystem::path& folder,
                                                  std::string_view base, MediaPlan plan,
                                                  std::optional<std::uint64_t> size_target,
                                                  Platform& platform);

}  // namespace tamrik
