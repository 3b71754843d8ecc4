/*
 * Carries out the wheel's file actions on a list of dropped paths: clipboard copies of the files
 * or their path text, a terminal in their folder, a move or copy into a folder the user picks, and
 * File Explorer windows with the items selected. run_file_action dispatches on the action and
 * turns each result into either an optional balloon or an Error. Process starting, folder picking,
 * file-operation creation and folder opening arrive as std::function parameters defaulting to the
 * real calls here. TaskText and IdList free shell allocations on every return path.
 */
#include "shell/file_actions.hpp"

#include <fmt/format.h>

#include <map>

#include "shell/clipboard.hpp"
#include "shell/jobs.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/texts.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {
namespace fs = std::filesystem;

namespace {

// Compared with the dialog's Show result to tell a cancel from a failure.
constexpr HRESULT CANCELLED = static_cast<HRESULT>(0x800704C7);  // ERROR_CANCELLED

// An Error holding only the HRESULT, with no context text.
std::unexpected<Error> bare(HRESULT code) {
    return std::unexpected(Error::bare(WindowsError::from(code)));
}

// Frees what a shell call allocated with the task allocator.
struct TaskText {
    // Filled by GetDisplayName; CoTaskMemFree accepts null, so a TaskText that was never filled
    // frees nothing.
    wchar_t* text = nullptr;
    ~TaskText() { CoTaskMemFree(text); }
};

// Frees an item ID list.
struct IdList {
    PIDLIST_ABSOLUTE list = nullptr;
    // list is null when the path cannot be turned into an ID list; callers check it before use.
    explicit IdList(const fs::path& path) : list(ILCreateFromPathW(path.c_str())) {}
    IdList(IdList&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
    // Only move construction is allowed, which is what std::vector<IdList> needs to grow.
    IdList& operator=(IdList&&) = delete;
    ~IdList() {
        if (list) ILFree(list);
    }
};

FileActionOutcome copy_files(HWND owner, std::span<const fs::path> paths) {
    auto block = file_list_block(paths);
    // Registering the same name yields the same format id each time, so the id matches the one
    // other programs look up.
    UINT drop_effect = RegisterClipboardFormatW(L"Preferred DropEffect");
    if (auto copied = copy_files_to_clipboard(owner, block, drop_effect); !copied)
        return std::unexpected(std::move(copied.error()));
    // Three paths give "3 items ready to paste".
    return FileActionBalloon{fmt::format("{} ready to paste", item_label(paths)), "Copied"};
}

FileActionOutcome copy_path(HWND owner, std::span<const fs::path> paths) {
    // The text from copy_path_text, widened and closed with one 0 unit.
    auto block = text_block(to_wide(copy_path_text(paths)));
    if (auto copied = copy_text_to_clipboard(owner, block); !copied)
        return std::unexpected(std::move(copied.error()));
    std::string text = paths.size() == 1 ? "Path copied to the clipboard"
                                         : fmt::format("{} paths copied", paths.size());
    return FileActionBalloon{std::move(text), "Copied"};
}

WinResult<ComPtr<IShellItem>> shell_item(const fs::path& path) {
    ComPtr<IShellItem> item;
    HRESULT hr =
        SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, item.put_void());
    if (FAILED(hr)) return std::unexpected(WindowsError::from(hr));
    // A success code with a null item becomes no_object rather than letting a null pointer reach
    // the file operation.
    if (!item) return std::unexpected(WindowsError::no_object());
    return item;
}

}  // namespace

std::string item_label(std::span<const fs::path> paths) {
    // Zero paths take this branch too and give "0 items".
    if (paths.size() != 1) return fmt::format("{} items", paths.size());
    std::string name = file_name_text(paths.front());
    // A single path whose name text is empty reads "1 item".
    return name.empty() ? "1 item" : name;
}

// --- Terminal ---

std::wstring quote_argument(std::wstring_view argument) {
    // An argument is returned bare only when it is non-empty and free of blanks and quotes. An
    // empty one must become "" or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote, their own or the closing one.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out.push_back(c);
        backslashes = 0;
    }
    // Trailing backslashes are doubled so the closing quote stays a quote: `C:\my dir\` becomes
    // `"C:\my dir\\"`.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring command_line(const ProcessStart& start) {
    // The program comes first, then each argument, each quoted the same way and separated by
    // single spaces.
    std::wstring line = quote_argument(start.program);
    for (const auto& argument : start.arguments) line += L' ' + quote_argument(argument);
    return line;
}

namespace {

bool is_file(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where Windows keeps its own copy of a program the search path may lack.
std::optional<fs::path> system_copy(std::wstring_view program) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A length of MAX_PATH or more means the folder did not fit, so no system copy is offered.
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    const fs::path system(std::wstring_view(folder, length));
    if (program == L"cmd.exe") return system / L"cmd.exe";
    if (program == L"powershell.exe") return system / L"WindowsPowerShell\\v1.0\\powershell.exe";
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_program(std::wstring_view program) {
    // The first call gives the size with its terminator, and the second gives the length without
    // it, to which the string is cut. An unset PATH gives an empty string.
    std::wstring search(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    search.resize(
        GetEnvironmentVariableW(L"PATH", search.data(), static_cast<DWORD>(search.size())));
    // start <= size lets a final empty entry be read. For "C:\a;;C:\b" the entries are C:\a, an
    // empty one (skipped) and C:\b, and start then passes the end.
    for (std::size_t start = 0; start <= search.size();) {
        const std::size_t end = std::min(search.find(L';', start), search.size());
        std::wstring folder = search.substr(start, end - start);
        start = end + 1;
        // An entry wrapped in double quotes, such as "C:\Tools", is read as C:\Tools.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        // A relative entry would be read from the current folder.
        if (folder.empty() || !fs::path(folder).is_absolute()) continue;
        const fs::path candidate = fs::path(folder) / program;
        // Only a regular file counts; a folder with the program's name is passed over.
        if (is_file(candidate)) return candidate;
    }
    // The system folder is tried last, and only cmd.exe and powershell.exe have a copy there.
    if (auto system = system_copy(program); system && is_file(*system)) return system;
    return std::nullopt;
}

WinResult<StartedProcess> start_process(const ProcessStart& start) {
    // By full path: a lookup by CreateProcessW would try Tamrik's own folder and the current
    // folder before the search path, so a program of that name lying there would run instead.
    const auto program = find_program(start.program);
    if (!program)
        return std::unexpected(WindowsError::from(hresult_from_win32(ERROR_FILE_NOT_FOUND)));
    // A copy carrying the full path, so the command line's first argument names the resolved
    // program too.
    ProcessStart resolved = start;
    resolved.program = program->wstring();
    std::wstring line = command_line(resolved);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The command line goes in as a writable buffer, since CreateProcessW may change it. Handles
    // are not inherited, a missing folder keeps this process's current folder, and start.flags
    // pass through unchanged.
    if (!CreateProcessW(resolved.program.c_str(), line.data(), nullptr, nullptr, FALSE, start.flags,
                        nullptr, start.folder ? start.folder->c_str() : nullptr, &startup, &info))
        return std::unexpected(WindowsError::last());
    // StartedProcess owns both handles and closes them.
    return StartedProcess(info.hProcess, info.hThread);
}

AppResult<void> open_terminal(std::span<const fs::path> paths, const ProcessStarter& start) {
    auto folder = folder_of(paths);
    // Without a folder for the paths there is nothing to open.
    if (!folder) return std::unexpected(Error::text("no folder to open"));
    std::wstring text = to_wide(display_text(*folder));
    // Windows Terminal splits its command line at every ";", quoted or not.
    if (text.find(L';') == std::wstring::npos) {
        // wt.exe gets its folder through -d, so it needs no working folder or flags; a failed
        // start falls through to PowerShell.
        if (start({L"wt.exe", {L"-d", text}, std::nullopt, 0})) return {};
    }
    // PowerShell and cmd get the folder as their working folder and a console of their own.
    // -NoExit and /K keep them open after they start.
    if (start({L"powershell.exe", {L"-NoExit"}, *folder, CREATE_NEW_CONSOLE})) return {};
    auto cmd = start({L"cmd.exe", {L"/K"}, *folder, CREATE_NEW_CONSOLE});
    // Only cmd's error is reported, as the last of the tries.
    if (!cmd) return std::unexpected(Error::windows("couldn't open a terminal", cmd.error()));
    return {};
}

// --- Move to, Copy to ---

AppResult<std::optional<fs::path>> pick_folder(HWND owner, const wchar_t* title) {
    ComPtr<IFileOpenDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileOpenDialog, dialog.put_void());
    if (FAILED(hr)) return std::unexpected(Error::windows("folder picker", WindowsError::from(hr)));
    if (!dialog) return std::unexpected(Error::windows("folder picker", WindowsError::no_object()));
    FILEOPENDIALOGOPTIONS options = 0;
    // The dialog's current options are read first, so folder picking is added to them rather than
    // replacing them.
    if (hr = dialog->GetOptions(&options); FAILED(hr)) return bare(hr);
    if (hr = dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM); FAILED(hr))
        return bare(hr);
    if (hr = dialog->SetTitle(title); FAILED(hr)) return bare(hr);
    SetForegroundWindow(owner);
    hr = dialog->Show(owner);
    // A cancel is not an error; none tells the caller to do nothing.
    if (hr == CANCELLED) return std::nullopt;
    if (FAILED(hr)) return std::unexpected(Error::windows("folder picker", WindowsError::from(hr)));
    ComPtr<IShellItem> chosen;
    if (hr = dialog->GetResult(chosen.put()); FAILED(hr)) return bare(hr);
    if (!chosen) return std::unexpected(Error::bare(WindowsError::no_object()));
    TaskText path;
    // SIGDN_FILESYSPATH gives a file-system path, and FOS_FORCEFILESYSTEM has already limited the
    // choice to such items.
    if (hr = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path.text); FAILED(hr)) return bare(hr);
    if (!path.text) return std::unexpected(Error::bare(WindowsError::no_object()));
    // Kept as Windows gives it, so that any name the file system holds can be a destination.
    return fs::path(std::wstring(path.text));
}

AppResult<ComPtr<IFileOperation>> create_file_operation() {
    ComPtr<IFileOperation> operation;
    HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                  operation.put_void());
    if (FAILED(hr))
        return std::unexpected(Error::windows("file operation", WindowsError::from(hr)));
    if (!operation)
        return std::unexpected(Error::windows("file operation", WindowsError::no_object()));
    return operation;
}

FileActionOutcome transfer_files(HWND owner, bool move, std::span<const fs::path> paths,
                                 const FolderPicker& pick, const FileOperationFactory& create) {
    // The folder is picked first; a cancel ends the action with no operation created and no
    // balloon.
    auto folder = pick(owner, move ? L"Move to" : L"Copy to");
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (!*folder) return std::nullopt;
    auto operation = create();
    if (!operation) return std::unexpected(std::move(operation.error()));
    IFileOperation& op = *operation->get();
    // Windows' own progress and conflict dialogs are parented to this window.
    if (HRESULT hr = op.SetOwnerWindow(owner); FAILED(hr)) return bare(hr);
    if (HRESULT hr = op.SetOperationFlags(TRANSFER_FLAGS); FAILED(hr)) return bare(hr);
    auto destination = shell_item(**folder);
    if (!destination) return std::unexpected(Error::bare(std::move(destination.error())));
    // Every item is queued before PerformOperations runs anything, so a path that cannot be found
    // stops the action with nothing moved or copied.
    for (const auto& path : paths) {
        auto item = shell_item(path);
        if (!item)
            return std::unexpected(Error::windows(fmt::format("can't find {}", display_text(path)),
                                                  std::move(item.error())));
        // A null new name keeps each item's own name, and no progress sink is attached.
        HRESULT hr = move ? op.MoveItem(item->get(), destination->get(), nullptr, nullptr)
                          : op.CopyItem(item->get(), destination->get(), nullptr, nullptr);
        if (FAILED(hr)) return bare(hr);
    }
    // Windows shows its own progress and conflict dialogs meanwhile; items the user skipped
    // there are not failures.
    if (HRESULT hr = op.PerformOperations(); FAILED(hr))
        return std::unexpected(
            Error::windows("the files couldn't be copied", WindowsError::from(hr)));
    // Three paths moved into a folder named Archive give "3 items to Archive" under the title
    // "Moved".
    return FileActionBalloon{fmt::format("{} to {}", item_label(paths), file_name_text(**folder)),
                             move ? "Moved" : "Copied"};
}

// --- Show ---

std::vector<FolderGroup> group_by_folder(std::span<const fs::path> paths) {
    std::map<fs::path, std::vector<fs::path>> groups;
    for (const auto& path : paths)
        groups[path.has_relative_path() ? path.parent_path() : fs::path()].push_back(path);
    std::vector<FolderGroup> out;
    for (auto& [folder, items] : groups) out.push_back({folder, std::move(items)});
    return out;
}

HRESULT open_folder_selecting(PCIDLIST_ABSOLUTE folder, std::span<PCUITEMID_CHILD> items) {
    // An empty selection is passed as a null array with a count of 0.
    return SHOpenFolderAndSelectItems(folder, static_cast<UINT>(items.size()),
                                      items.empty() ? nullptr : items.data(), 0);
}

AppResult<void> show_in_folder(std::span<const fs::path> paths, const FolderOpener& open) {
    for (const auto& group : group_by_folder(paths)) {
        // A folder or item that cannot become an ID list is skipped quietly; it does not fail the
        // whole action.
        IdList folder(group.folder);
        if (!folder.list) continue;
        // lists keeps each ID list alive until open returns, and items holds the same pointers for
        // the call.
        std::vector<IdList> lists;
        std::vector<PCUITEMID_CHILD> items;
        for (const auto& path : group.items) {
            IdList list(path);
            if (!list.list) continue;
            items.push_back(list.list);
            lists.push_back(std::move(list));
        }
        // A failure stops before any later folder, and windows already opened stay open.
        HRESULT hr = open(folder.list, items);
        if (FAILED(hr))
            return std::unexpected(
                Error::windows("couldn't open File Explorer", WindowsError::from(hr)));
    }
    return {};
}

// --- Dispatch ---

FileActionOutcome run_file_action(HWND owner, FileAction action, std::span<const fs::path> paths) {
    // Actions whose result the user sees directly, a terminal or an Explorer window, give no
    // balloon, only an error if they fail.
    auto nothing = [](AppResult<void> done) -> FileActionOutcome {
        if (!done) return std::unexpected(std::move(done.error()));
        return std::nullopt;
    };
    switch (action) {
        case FileAction::CopyFiles:
            return copy_files(owner, paths);
        case FileAction::CopyPath:
            return copy_path(owner, paths);
        case FileAction::Terminal:
            return nothing(open_terminal(paths));
        case FileAction::MoveTo:
            return transfer_files(owner, true, paths);
        case FileAction::CopyTo:
            return transfer_files(owner, false, paths);
        case FileAction::ShowInFolder:
            return nothing(show_in_folder(paths));
    }
    // A value that no case matches gives neither a balloon nor an error.
    return std::nullopt;
}

}  // namespace tamrik::app
