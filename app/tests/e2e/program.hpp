#pragma once
// Starting tamrik.exe for a test, with its own LOCALAPPDATA (or none), and watching it from
// outside.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tamrik::app::e2e {

using namespace std::chrono_literals;

// A path of the build tree as this program sees it: under Wine, a Unix path lies on drive Z:.
std::filesystem::path reachable(const std::filesystem::path& path);

// A started process; killed when the object goes, unless it has ended.
class Process {
public:
    Process(const std::filesystem::path& exe, const std::filesystem::path& local_app_data);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return info_.hProcess != nullptr; }
    // Whether it ended within the time; its exit code then.
    bool wait(std::chrono::milliseconds limit, DWORD* exit_code = nullptr) const;
    DWORD id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_{};
};

// Polls `ready` every 20 ms until it holds or the time is up.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 20s);

std::string read_file(const std::filesystem::path& path);

// The top-level window of `class_name` that belongs to process `pid`, if any.
HWND window_of(DWORD pid, const wchar_t* class_name);

// Whether the tray icon (window, id 1) exists: only an existing icon can be modified.
bool tray_icon_exists(HWND owner);

// A program run to its end: whether it ended in time, its exit code and all it printed
// (standard output and error together).
struct ProgramRun {
    bool ended = false;
    DWORD exit_code = 1;
    std::string output;
};
ProgramRun run_to_end(const std::filesystem::path& exe, const std::vector<std::wstring>& args,
                      std::chrono::milliseconds limit);

// Under Wine, whose prefix has no Segoe UI: puts a free TrueType face into the Windows fonts
// folder under the names Tamrik reads, so that its windows draw text. Elsewhere it does nothing.
void provide_fonts();

}  // namespace tamrik::app::e2e
