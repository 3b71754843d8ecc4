#pragma once
// The core's entry point for a request: an action over the dropped paths.

#include <filesystem>
#include <span>
#include <vector>

#include "tamrik/core/model.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

class Platform;

// Runs `action` over `paths` (in drop order) on the calling thread and never fails itself: one
// result per path, in order, or a single result keyed by the first path for the actions that
// make one output from all paths (CombinePdf, Zip, PdfMerge, VideoJoin); none without paths.
// Each path of a per-file action gets an equal share of the thread's progress range, completed
// when it is done, failed or not.
std::vector<FileResult> run_batch(const Action& action,
                                  std::span<const std::filesystem::path> paths, Platform& platform);

}  // namespace tamrik
