#pragma once
// The program's main routine, on the process's first thread (the UI thread).

namespace tamrik::app {

inline constexpr wchar_t INSTANCE_MUTEX[] = L"Local\\Tamrik.Instance";

// Returns when the message loop ends, when a second instance has told the first one, or after a
// fatal error was shown.
void run_app();

}  // namespace tamrik::app
