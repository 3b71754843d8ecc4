#pragma once

namespace tamrik::app {

// Shown in the tray menu and the start-up log line.
inline constexpr char VERSION[] = "0.5.0";

}  // namespace tamrik::app
