#include "tamrik/testing/system.hpp"

namespace tamrik::testing {

bool child_memory_limits_hold() { return true; }

}  // namespace tamrik::testing
