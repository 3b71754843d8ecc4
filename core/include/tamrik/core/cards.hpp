#pragma once
// The cards a wheel shows for the dragged paths. The choice rests on the paths' names, on
// whether each is a folder, and for HEIC and AVIF pictures on whether the platform can decode
// them; no file's content is read. It runs on the UI thread while a drag is over the wheel.

#include <filesystem>
#include <span>
#include <vector>

#include "tamrik/core/model.hpp"
#include "tamrik/core/platform.hpp"

namespace tamrik {

inline constexpr std::size_t MAX_CARDS = 8;

// At most MAX_CARDS cards for the paths (in drop order) on the wheel of `kind`.
std::vector<Card> cards_for(std::span<const std::filesystem::path> paths, WheelKind kind,
                            Platform& platform);

// Every path is a regular file (links followed; a path that cannot be looked at is none) whose
// name ends in .zip, .tar, .tar.gz, .tgz or .gz, in any ASCII case.
bool all_archives(std::span<const std::filesystem::path> paths);

// "MP3", "M4A" and "WAV" cards, each left out when every path already has that extension.
std::vector<Card> audio_targets(std::span<const std::filesystem::path> paths);

}  // namespace tamrik
