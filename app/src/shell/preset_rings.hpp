#pragma once
// The rings of preset cards that a held card opens, and the centre title of an open ring.

#include <span>
#include <string_view>

#include "tamrik/core/model.hpp"

namespace tamrik::app {

// The ring of `tool`, in ring order; every preset card opens nothing further.
std::span<const Card> preset_ring(CustomTool tool);

// "Compress", "Resize", ...: the centre title while the ring of `tool` is open.
std::string_view ring_title(CustomTool tool);

}  // namespace tamrik::app
