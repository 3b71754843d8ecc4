#pragma once
// The Alt wheel's file actions. Unlike every other card they run on the UI thread, with the
// wheel window as the owner of the clipboard, the folder picker and Windows' file operation.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/error.hpp"
#include "tamrik/core/model.hpp"
#include "win32/com_ptr.hpp"

namespace tamrik::app {

// What a finished action tells the user; none for an action whose result is in plain sight.
struct FileActionBalloon {
    std::string text;
    std::string title;
    friend bool operator==(const FileActionBalloon&, const FileActionBalloon&) = default;
};
using FileActionOutcome = AppResult<std::optional<FileActionBalloon>>;

FileActionOutcome run_file_action(HWND owner, FileAction action,
                                  std::span<const std::filesystem::path> paths);

// One path's name ("1 item" when it has none), or "{n} items".
std::string item_label(std::span<const std::filesystem::path> paths);

// --- Terminal ---

// A program to start, found through the executable search path.
struct ProcessStart {
    std::wstring program;
    std::vector<std::wstring> arguments;
    std::optional<std::filesystem::path> folder;  // the working folder; none: ours
    DWORD flags = 0;
    friend bool operator==(const ProcessStart&, const ProcessStart&) = default;
};

// The handles of a started process, closed when it goes.
class StartedProcess {
public:
    StartedProcess() = default;
    StartedProcess(HANDLE process, HANDLE thread) : process_(process), thread_(thread) {}
    StartedProcess(StartedProcess&& other) noexcept
        : process_(std::exchange(other.process_, nullptr)),
          thread_(std::exchange(other.thread_, nullptr)) {}
    StartedProcess& operator=(StartedProcess other) noexcept {
        std::swap(process_, other.process_);
        std::swap(thread_, other.thread_);
        return *this;
    }
    ~StartedProcess() {
        if (thread_) CloseHandle(thread_);
        if (process_) CloseHandle(process_);
    }
    HANDLE process() const { return process_; }

private:
    HANDLE process_ = nullptr;
    HANDLE thread_ = nullptr;
};

using ProcessStarter = std::function<WinResult<StartedProcess>(const ProcessStart&)>;

// A program's full path: the first absolute folder of the search path (PATH) that holds it,
// else, for cmd.exe and powershell.exe, Windows' own copy in the system folder; none when it
// is nowhere there. The current folder and Tamrik's own folder are never searched.
std::optional<std::filesystem::path> find_program(std::wstring_view program);

// CreateProcessW with the program found by find_program (ERROR_FILE_NOT_FOUND when it is not)
// and its arguments on the command line.
WinResult<StartedProcess> start_process(const ProcessStart& start);

// One argument as CommandLineToArgvW reads it back unchanged: in double quotes when it is empty
// or holds a blank or a quote, quotes escaped and the backslashes before them doubled.
std::wstring quote_argument(std::wstring_view argument);
std::wstring command_line(const ProcessStart& start);

// Windows Terminal in the paths' folder, else PowerShell, else the command prompt; the started
// program is left to run.
AppResult<void> open_terminal(std::span<const std::filesystem::path> paths,
                              const ProcessStarter& start = start_process);

// --- Move to, Copy to ---

// The folder the user chose; none when the dialog was cancelled.
using FolderPicker = std::function<AppResult<std::optional<std::filesystem::path>>(
    HWND owner, const wchar_t* title)>;
using FileOperationFactory = std::function<AppResult<ComPtr<IFileOperation>>()>;

// The folder dialog and Windows' file operation.
AppResult<std::optional<std::filesystem::path>> pick_folder(HWND owner, const wchar_t* title);
AppResult<ComPtr<IFileOperation>> create_file_operation();

inline constexpr DWORD TRANSFER_FLAGS = FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR | FOFX_ADDUNDORECORD;

// Moves (or copies) the paths into a folder the user picks, through one undoable operation.
FileActionOutcome transfer_files(HWND owner, bool move,
                                 std::span<const std::filesystem::path> paths,
                                 const FolderPicker& pick = pick_folder,
                                 const FileOperationFactory& create = create_file_operation);

// --- Show ---

struct FolderGroup {
    std::filesystem::path folder;  // empty for items without a parent (drive roots)
    std::vector<std::filesystem::path> items;
    friend bool operator==(const FolderGroup&, const FolderGroup&) = default;
};

// The paths by parent folder, folders in ascending order, items in drop order.
std::vector<FolderGroup> group_by_folder(std::span<const std::filesystem::path> paths);

// Opens a folder with some of its items selected.
using FolderOpener =
    std::function<HRESULT(PCIDLIST_ABSOLUTE folder, std::span<PCUITEMID_CHILD> items)>;
HRESULT open_folder_selecting(PCIDLIST_ABSOLUTE folder, std::span<PCUITEMID_CHILD> items);

// One File Explorer window per folder, its items selected.
AppResult<void> show_in_folder(std::span<const std::filesystem::path> paths,
                               const FolderOpener& open = open_folder_selecting);

}  // namespace tamrik::app
