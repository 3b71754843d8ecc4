// Stand-in for the per-file dispatcher until the picture operations replace it: every action
// fails plainly, so that nothing ever looks done that wasn't.

#include "tamrik/core/ops.hpp"

namespace tamrik {

OpResult<std::filesystem::path> run_one(const Action&, const std::filesystem::path&, Platform&) {
    return std::unexpected(OpError::Unsupported{"These"});
}

}  // namespace tamrik
