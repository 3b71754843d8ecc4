#pragma once
// What the drop target hands to the wheel window for work that runs on the UI thread.

#include <windows.h>

#include <filesystem>
#include <vector>

#include "shell/tray.hpp"
#include "tamrik/core/model.hpp"

namespace tamrik::app {

// The lParam of WM_FILE_ACTION.
struct FileActionRequest {
    FileAction action;
    std::vector<std::filesystem::path> files;
};

// The lParam of WM_OPEN_CUSTOM.
struct CustomRequest {
    CustomTool tool;
    std::vector<std::filesystem::path> files;
};

// On WM_FILE_ACTION: runs the action and tells the user how it went.
void on_file_action(HWND window, FileActionRequest request);
void on_file_action(HWND window, FileActionRequest request, const ShowBalloon& show);
// On WM_OPEN_CUSTOM: opens the settings window of the tool.
void on_open_custom(HWND window, CustomRequest request);

}  // namespace tamrik::app
