#pragma once
// The per-file dispatcher: routes one Action on one input to the operation that carries it out.

#include <filesystem>

#include "tamrik/core/model.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

class Platform;

// Runs `action` on `input`: the path of the new file (or folder, for several outputs), or why
// nothing was made.
OpResult<std::filesystem::path> run_one(const Action& action, const std::filesystem::path& input,
                                        Platform& platform);

}  // namespace tamrik
