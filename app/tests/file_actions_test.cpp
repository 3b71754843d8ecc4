#include "shell/file_actions.hpp"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include "clipboard_fixture.hpp"
#include "shell/requests.hpp"
#include "tamrik/testing/temp_dir.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {
namespace {

namespace fs = std::filesystem;
using clipboard_testing::ClipboardFixture;
using testing::TempDir;
using testing::u8path;
using testing::utf8;

// --- Labels ---

TEST(FileActionTextTest, ItemLabelNamesOnePathAndCountsOthers) {
    struct Case {
        std::vector<fs::path> paths;
        std::string label;
    };
    const Case cases[] = {
        {{u8path("C:\\Fotos\\Ferien 2024.jpg")}, "Ferien 2024.jpg"},
        {{u8path("C:\\Dokumente\\Übersicht")}, "Übersicht"},
        {{L"C:\\"}, "1 item"},
        {{L"C:\\a", L"C:\\b"}, "2 items"},
        {{L"C:\\a", L"C:\\b", L"D:\\c"}, "3 items"},
        {{}, "0 items"},
    };
    // A failing case only records the mismatch, so the loop reports every wrong label rather than
    // stopping at the first.
    for (const auto& c : cases) EXPECT_EQ(item_label(c.paths), c.label);
}

// --- Clipboard actions ---

using FileActionClipboardTest = ClipboardFixture;

TEST_F(FileActionClipboardTest, CopyPathPutsTheTextAndCountsThePaths) {
    struct Case {
        std::vector<fs::path> paths;
        std::string text;
        std::string balloon;
    };
    // Paths are joined with CRLF and only those containing a blank are quoted. For example, "C:\a
    // b.txt" gains quotes while "C:\c.txt" stays bare. A single path keeps its own balloon text
    // instead of a count.
    const Case cases[] = {
        {{u8path("C:\\My Files\\été.txt")},
         "C:\\My Files\\été.txt",
         "Path copied to the clipboard"},
        {{u8path("C:\\a b.txt"), u8path("C:\\c.txt")},
         "\"C:\\a b.txt\"\r\nC:\\c.txt",
         "2 paths copied"},
        {{u8path("C:\\x"), u8path("D:\\y z\\w"), u8path("E:\\фото")},
         "C:\\x\r\n\"D:\\y z\\w\"\r\nE:\\фото",
         "3 paths copied"},
    };
    for (const auto& c : cases) {
        // window_ comes from ClipboardFixture; seen() then gives what the fixture observed on the
        // clipboard after the action.
        auto outcome = run_file_action(window_, FileAction::CopyPath, c.paths);
        ASSERT_TRUE(outcome) << outcome.error().full();
        // The balloon pairs the message with the title, which is "Copied" in every case.
        EXPECT_EQ(*outcome, (FileActionBalloon{c.balloon, "Copied"}));
        EXPECT_EQ(seen().text, c.text);
    }
}

TEST_F(FileActionClipboardTest, CopyPutsTheFilesReadyToPasteAsCopies) {
    TempDir dir;
    auto one = dir.write("Bericht März.pdf", "x");
    auto two = dir.mkdir("Ordner");
    const std::vector<fs::path> both = {one, two};

    auto outcome = run_file_action(window_, FileAction::CopyFiles, both);
    ASSERT_TRUE(outcome) << outcome.error().full();
    EXPECT_EQ(*outcome, (FileActionBalloon{"2 items ready to paste", "Copied"}));
    auto seen = this->seen();
    // Files are listed in the order given, as UTF-8 paths, so the folder is checked alongside the
    // file.
    EXPECT_EQ(seen.files, (std::vector<std::string>{utf8(one), utf8(two)}));
    // The effect reads back as the text "1"; the test's name ties it to pasting as copies rather
    // than moves.
    EXPECT_EQ(seen.effect, "1");

    // With only the first item, the label switches from a count to the file name.
    outcome = run_file_action(window_, FileAction::CopyFiles, std::span(both).first(1));
    ASSERT_TRUE(outcome) << outcome.error().full();
    EXPECT_EQ(*outcome, (FileActionBalloon{"Bericht März.pdf ready to paste", "Copied"}));
}

// --- Quoting ---

TEST(CommandLineTest, ArgumentsReadBackUnchanged) {
    struct Case {
        std::wstring argument;
        std::wstring quoted;
    };
    // Arguments without blank, tab or quote stay bare, even with trailing backslashes. Inside
    // quotes, backslashes before the closing quote are doubled. Backslashes before an embedded
    // quote become 2n+1: a\"b c has one backslash before the quote, so it becomes three
    // backslashes and the quote.
    const Case cases[] = {
        {L"-NoExit", L"-NoExit"},
        {L"C:\\Users\\me", L"C:\\Users\\me"},
        {L"C:\\dir\\", L"C:\\dir\\"},  // no blank: backslashes are plain
        {L"", L"\"\""},
        {L"C:\\My Files", L"\"C:\\My Files\""},
        {L"C:\\My Files\\", L"\"C:\\My Files\\\\\""},  // the closing quote stays a quote
        {L"C:\\My Files\\\\", L"\"C:\\My Files\\\\\\\\\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\"b c", L"\"a\\\\\\\"b c\""},
        {L"tab\there", L"\"tab\there\""},
        {L"C:\\a;b", L"C:\\a;b"},
        {L"C:\\a b;c d\\", L"\"C:\\a b;c d\\\\\""},
        {L"\\\\server\\share\\x y", L"\"\\\\server\\share\\x y\""},
        {L"C:\\\" & calc & \"", L"\"C:\\\\\\\" & calc & \\\"\""},
        {L"C:\\Ünïcødé фото", L"\"C:\\Ünïcødé фото\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_argument(c.argument), c.quoted) << to_utf8(c.argument);
        // The quoted argument is placed between "-d" and "next". A wrong quote would then merge
        // with, or split, its neighbours and change the count of 4.
        std::wstring line = L"wt.exe -d " + quote_argument(c.argument) + L" next";
        int n = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
        ASSERT_TRUE(argv);
        ASSERT_EQ(n, 4) << to_utf8(line);
        // Parsing must return the argument exactly, so the quoting is checked against the Windows
        // parser itself rather than by appearance alone.
        EXPECT_EQ(std::wstring(argv[2]), c.argument) << to_utf8(line);
        EXPECT_EQ(std::wstring(argv[3]), L"next");
        // CommandLineToArgvW returns one block allocated for the caller, freed with LocalFree.
        LocalFree(argv);
    }
}

TEST(CommandLineTest, ProgramComesFirstThenEachArgument) {
    // Program and arguments are joined by single spaces. The trailing backslash is doubled so the
    // closing quote stays a quote.
    EXPECT_EQ(command_line({L"wt.exe", {L"-d", L"C:\\My Files\\"}, std::nullopt, 0}),
              L"wt.exe -d \"C:\\My Files\\\\\"");
    // The folder and creation flags, the third and fourth fields, never appear in the text.
    EXPECT_EQ(command_line({L"cmd.exe", {L"/K"}, fs::path(L"C:\\"), CREATE_NEW_CONSOLE}),
              L"cmd.exe /K");
}

// --- Terminal ---

// Records every start and lets through only the programs named.
struct RecordingStarter {
    // Program names whose start reports success; every other program fails.
    std::vector<std::wstring> succeeding;
    // Every request received, in call order, including the ones that failed.
    std::vector<ProcessStart> starts;
    // The lambda captures this, so the RecordingStarter must outlive the starter it returns.
    ProcessStarter starter() {
        return [this](const ProcessStart& s) -> WinResult<StartedProcess> {
            starts.push_back(s);
            for (const auto& p : succeeding)
                if (p == s.program) return StartedProcess();
            // Any program not listed fails with the same file-not-found error that a missing
            // program gives.
            return std::unexpected(WindowsError{hresult_from_win32(ERROR_FILE_NOT_FOUND), {}});
        };
    }
};

TEST(TerminalTest, WindowsTerminalThenPowerShellThenTheCommandPrompt) {
    TempDir dir;
    auto folder = dir.mkdir("Projekt ä");
    auto file = dir.write("Projekt ä/notes.txt", "x");
    auto semicolon = dir.mkdir("a;b");
    const std::wstring text = folder.wstring();
    // Windows Terminal gets the folder as a "-d" argument, with no working folder and no flags.
    const ProcessStart wt{L"wt.exe", {L"-d", text}, std::nullopt, 0};
    // PowerShell and the command prompt receive the folder as their working folder and a new
    // console instead.
    const ProcessStart ps{L"powershell.exe", {L"-NoExit"}, folder, CREATE_NEW_CONSOLE};
    const ProcessStart cmd{L"cmd.exe", {L"/K"}, folder, CREATE_NEW_CONSOLE};
    struct Case {
        const char* name;
        fs::path path;
        std::vector<std::wstring> succeeding;
        std::vector<ProcessStart> starts;
    };
    // Starts are tried in order (terminal, then PowerShell, then the command prompt) and stop at
    // the first success. A file opens its parent folder. A folder containing ";" skips the
    // terminal entirely, so PowerShell comes first.
    const Case cases[] = {
        {"terminal", folder, {L"wt.exe", L"powershell.exe", L"cmd.exe"}, {wt}},
        {"a file opens its folder", file, {L"wt.exe"}, {wt}},
        {"no terminal", folder, {L"powershell.exe", L"cmd.exe"}, {wt, ps}},
        {"command prompt only", file, {L"cmd.exe"}, {wt, ps, cmd}},
        {"\";\" skips the terminal",
         semicolon,
         {L"wt.exe", L"powershell.exe"},
         {{L"powershell.exe", {L"-NoExit"}, semicolon, CREATE_NEW_CONSOLE}}},
    };
    for (const auto& c : cases) {
        // The succeeding names are copied in and the record starts empty, so each case is
        // independent.
        RecordingStarter rec{c.succeeding, {}};
        auto opened = open_terminal(std::span(&c.path, 1), rec.starter());
        EXPECT_TRUE(opened) << c.name << ": " << opened.error().full();
        EXPECT_EQ(rec.starts, c.starts) << c.name;
    }
}

TEST(TerminalTest, FailsWhenNothingStartsOrThereIsNoFolder) {
    TempDir dir;
    RecordingStarter none;
    const fs::path folder = dir.path();
    // With no program succeeding, all three are tried and the error wraps the last failure in
    // "couldn't open a terminal: ".
    auto opened = open_terminal(std::span(&folder, 1), none.starter());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().full(),
              "couldn't open a terminal: " +
                  full_display(WindowsError{hresult_from_win32(ERROR_FILE_NOT_FOUND), {}}));
    EXPECT_EQ(none.starts.size(), 3u);

    // An empty list and a relative path both fail with "no folder to open" before any program is
    // tried.
    for (const auto& paths : {std::vector<fs::path>{}, std::vector<fs::path>{L"relative.txt"}}) {
        RecordingStarter rec{{L"wt.exe"}, {}};
        auto result = open_terminal(paths, rec.starter());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().full(), "no folder to open");
        EXPECT_TRUE(rec.starts.empty());
    }
}

// The working folder of a running process, read from its process parameters (x64 layout:
// the PEB's parameters at 0x20, their current folder's length at 0x38 and text at 0x40).
std::optional<std::wstring> working_folder_of(HANDLE process) {
    PROCESS_BASIC_INFORMATION basic{};
    ULONG got = 0;
    // NtQueryInformationProcess returns an NTSTATUS, where 0 means success; anything else gives no
    // folder.
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &got) !=
        0)
        return std::nullopt;
    // A read only counts when every requested byte arrived; a partial copy is a failure.
    auto read = [&](std::uintptr_t at, void* out, std::size_t n) {
        SIZE_T done = 0;
        return ReadProcessMemory(process, reinterpret_cast<const void*>(at), out, n, &done) &&
               done == n;
    };
    std::uintptr_t params = 0;
    // Eight-byte pointer reads follow the x64 layout; a null parameters pointer means there is
    // nothing to read yet.
    if (!read(reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress) + 0x20, &params, 8) || !params)
        return std::nullopt;
    std::uint32_t flags = 0;
    std::uint16_t length = 0;
    std::uintptr_t text = 0;
    if (!read(params + 8, &flags, 4) || !read(params + 0x38, &length, 2) ||
        !read(params + 0x40, &text, 8) || !text || length == 0)
        return std::nullopt;
    if (!(flags & 1)) text += params;  // not yet normalised: an offset from the parameters
    // The length is in bytes, so 40 bytes yields 20 wide characters.
    std::wstring folder(length / 2, L'\0');
    if (!read(text, folder.data(), length)) return std::nullopt;
    return folder;
}

TEST(TerminalTest, TheCommandPromptRunsInTheFolder) {
    TempDir dir;
    auto folder = dir.mkdir("Arbeit mit Leerzeichen ü");
    auto file = dir.write("Arbeit mit Leerzeichen ü/a.txt", "x");
    HANDLE started = nullptr;
    std::vector<std::wstring> tried;
    // As on a machine without Windows Terminal and PowerShell: only the command prompt is real.
    auto starter = [&](const ProcessStart& s) -> WinResult<StartedProcess> {
        tried.push_back(s.program);
        if (s.program != L"cmd.exe")
            return std::unexpected(WindowsError{hresult_from_win32(ERROR_FILE_NOT_FOUND), {}});
        auto process = start_process(s);
        if (process)
            DuplicateHandle(GetCurrentProcess(), process->process(), GetCurrentProcess(), &started,
                            0, FALSE, DUPLICATE_SAME_ACCESS);
        return process;
    };
    auto opened = open_terminal(std::span(&file, 1), starter);
    ASSERT_TRUE(opened) << opened.error().full();
    EXPECT_EQ(tried, (std::vector<std::wstring>{L"wt.exe", L"powershell.exe", L"cmd.exe"}));
    ASSERT_TRUE(started);

    std::optional<std::wstring> seen;
    // Polls up to 250 times with 20 ms pauses, about five seconds, until the child's folder can be
    // read.
    for (int i = 0; i < 250 && !seen; ++i) {
        seen = working_folder_of(started);
        if (!seen) Sleep(20);
    }
    // A zero wait that times out means the process is still running; "/K" keeps the prompt open.
    EXPECT_EQ(WaitForSingleObject(started, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the command prompt stays open";
    // The process is ended before the assertions, so a failing ASSERT cannot return and leave it
    // running.
    TerminateProcess(started, 0);
    WaitForSingleObject(started, 5000);
    CloseHandle(started);
    ASSERT_TRUE(seen);
    // Windows keeps the current folder with a closing backslash.
    if (seen->ends_with(L'\\')) seen->pop_back();
    EXPECT_EQ(*seen, folder.wstring());
}

TEST(TerminalTest, AProgramThatIsNotThereDoesNotStart) {
    // A program found neither on the search path nor in the system folder maps to file-not-found.
    auto started = start_process({L"tamrik-no-such-program.exe", {L"x"}, std::nullopt, 0});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, hresult_from_win32(ERROR_FILE_NOT_FOUND));
}

// Programs named like the terminals, lying in the current folder, are never what starts: each
// program is found on the search path or in the system folder only.
TEST(TerminalTest, ProgramsInTheCurrentFolderAreNotStarted) {
    TempDir dir;
    const fs::path impostors = dir.mkdir("impostors");
    // Copies of a test helper executable take the three program names, placed where a lookup of
    // the current folder would find them first.
    for (const wchar_t* name : {L"wt.exe", L"powershell.exe", L"cmd.exe"}) {
        ASSERT_TRUE(CopyFileW(CLIPBOARD_HELPER_EXE, (impostors / name).c_str(), TRUE))
            << utf8(name);
    }
    wchar_t saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    // The current folder is switched only around the two starts and restored right after, before
    // any assertion can return early.
    ASSERT_TRUE(SetCurrentDirectoryW(impostors.c_str()));
    // Wine has no Windows Terminal: with only the impostor to find, it must not start.
    auto wt = start_process({L"wt.exe", {L"-d", impostors.wstring()}, std::nullopt, 0});
    auto cmd = start_process({L"cmd.exe", {L"/K"}, impostors, CREATE_NEW_CONSOLE});
    SetCurrentDirectoryW(saved);
    // Only where no real terminal is found must the terminal start fail; elsewhere it may start
    // the genuine program.
    if (!find_program(L"wt.exe")) {
        ASSERT_FALSE(wt);
        EXPECT_EQ(wt.error().code, hresult_from_win32(ERROR_FILE_NOT_FOUND));
    }
    // The HRESULT is printed in hex to make a failure readable.
    ASSERT_TRUE(cmd) << std::hex << cmd.error().code;
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    // length goes in as the buffer size and comes back as the number of characters written.
    const BOOL named = QueryFullProcessImageNameW(cmd->process(), 0, image, &length);
    // The prompt is ended before the assertions, for the same reason as in the test above.
    TerminateProcess(cmd->process(), 0);
    WaitForSingleObject(cmd->process(), 5000);
    ASSERT_TRUE(named);
    const fs::path started(std::wstring_view(image, length));
    // Paths are compared without regard to case, as Windows file names are. The started image must
    // be cmd.exe, from outside the impostors' folder.
    EXPECT_EQ(_wcsicmp(started.filename().c_str(), L"cmd.exe"), 0) << utf8(started.wstring());
    EXPECT_NE(_wcsicmp(started.parent_path().c_str(), impostors.c_str()), 0)
        << utf8(started.wstring());
}

// A file action that fails becomes an error balloon with the whole error as its text.
TEST(FileActionRequestTest, AFailureBecomesAnErrorBalloon) {
    // A made-up handle: it is only passed through and compared, never used as a window.
    const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x5678});
    std::vector<std::tuple<HWND, std::string, std::string, bool>> shown;
    // A terminal request with no paths fails inside the action. The failure must reach the
    // callback once, titled "Couldn't finish", with the error flag set.
    on_file_action(window, FileActionRequest{FileAction::Terminal, {}},
                   [&](HWND w, std::string_view title, std::string_view text, bool error) {
                       shown.emplace_back(w, std::string(title), std::string(text), error);
                   });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::tuple(window, std::string("Couldn't finish"),
                                   std::string("no folder to open"), true));
}

// --- Move to, Copy to ---

std::optional<fs::path> path_of(IShellItem* item) {
    wchar_t* text = nullptr;
    // A null item, or one without a file-system path, gives nullopt.
    if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &text))) return std::nullopt;
    fs::path path(text);
    // GetDisplayName allocates the text with the COM allocator; it is freed once copied into the
    // path.
    CoTaskMemFree(text);
    return path;
}

// Stands in for Windows' file operation and records what it was asked to do.
class RecordingOperation final : public IFileOperation {
public:
    // The last window passed to SetOwnerWindow.
    HWND owner = nullptr;
    DWORD flags = 0;
    std::vector<std::pair<std::string, fs::path>> queued;  // "move" or "copy", the item
    // Kept in step with queued; an entry is nullopt when the destination had no file-system path.
    std::vector<std::optional<fs::path>> destinations;
    // Counts PerformOperations calls, so a test can prove nothing ran before a failure.
    int performed = 0;
    // Results handed back by SetOwnerWindow and PerformOperations, set by a test to drive each
    // failure path.
    HRESULT owner_result = S_OK;
    HRESULT perform_result = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Only IUnknown and IFileOperation are answered; each success adds a reference, as COM
        // requires.
        if (iid == IID_IUnknown || iid == IID_IFileOperation) {
            *out = static_cast<IFileOperation*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Starting from 1 for the stack owner, a count back at 1 after a run shows every reference
    // handed out was released.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD f) override {
        flags = f;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND w) override {
        owner = w;
        return owner_result;
    }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR,
                                         IFileOperationProgressSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RenameItems(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveItem(IShellItem* item, IShellItem* to, LPCWSTR name,
                                       IFileOperationProgressSink* sink) override {
        return queue("move", item, to, name, sink);
    }
    HRESULT STDMETHODCALLTYPE MoveItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyItem(IShellItem* item, IShellItem* to, LPCWSTR name,
                                       IFileOperationProgressSink* sink) override {
        return queue("copy", item, to, name, sink);
    }
    HRESULT STDMETHODCALLTYPE CopyItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem*, IFileOperationProgressSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR,
                                      IFileOperationProgressSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PerformOperations() override {
        ++performed;
        return perform_result;
    }
    HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(WINBOOL*) override { return E_NOTIMPL; }

    ULONG refs = 1;

private:
    HRESULT queue(const char* verb, IShellItem* item, IShellItem* to, LPCWSTR name,
                  IFileOperationProgressSink* sink) {
        if (name || sink) return E_INVALIDARG;  // neither a new name nor a sink is asked for
        // An item without a path is still queued, as an empty path, so queued keeps one entry per
        // call.
        queued.emplace_back(verb, path_of(item).value_or(fs::path()));
        destinations.push_back(path_of(to));
        return S_OK;
    }
};

class TransferTest : public ::testing::Test {
protected:
    // Shell items and the real file operation need COM, so each test initialises OLE and TearDown
    // undoes it.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override { OleUninitialize(); }

    // Records each picker title and returns the given folder; nullopt plays a cancelled picker.
    FolderPicker picks(std::optional<fs::path> folder) {
        return [this, folder](HWND, const wchar_t* title) -> AppResult<std::optional<fs::path>> {
            titles.emplace_back(title);
            return folder;
        };
    }
    FileOperationFactory gives(RecordingOperation& op) {
        // Adds a reference before adopting, so when the action releases its ComPtr the count
        // returns to 1 rather than reaching 0. created counts how many operations were requested.
        return [this, &op]() -> AppResult<ComPtr<IFileOperation>> {
            ++created;
            op.AddRef();
            return ComPtr<IFileOperation>::adopt(&op);
        };
    }

    TempDir dir;
    std::vector<std::wstring> titles;
    int created = 0;
    // Only compared against what SetOwnerWindow received; never used as a real window.
    HWND owner = reinterpret_cast<HWND>(0x1234);
};

TEST_F(TransferTest, QueuesEveryItemIntoThePickedFolderThenPerformsOnce) {
    auto a = dir.write("a.txt", "a");
    auto b = dir.mkdir("Bilder ö");
    auto target = dir.mkdir("Ziel ü");
    const std::vector<fs::path> paths = {a, b};
    struct Case {
        bool move;
        std::vector<fs::path> paths;
        const wchar_t* title;
        FileActionBalloon balloon;
    };
    // A move of two items counts them; a copy of one names it. The balloon names the picked
    // folder, and the picker title follows the verb.
    const Case cases[] = {
        {true, paths, L"Move to", {"2 items to Ziel ü", "Moved"}},
        {false, {a}, L"Copy to", {"a.txt to Ziel ü", "Copied"}},
    };
    for (const auto& c : cases) {
        RecordingOperation op;
        titles.clear();
        auto outcome = transfer_files(owner, c.move, c.paths, picks(target), gives(op));
        ASSERT_TRUE(outcome) << outcome.error().full();
        EXPECT_EQ(*outcome, c.balloon);
        EXPECT_EQ(titles, std::vector<std::wstring>{c.title});
        EXPECT_EQ(op.owner, owner);
        EXPECT_EQ(op.flags, 0x20000240u);
        ASSERT_EQ(op.queued.size(), c.paths.size());
        for (std::size_t i = 0; i < c.paths.size(); ++i) {
            EXPECT_EQ(op.queued[i].first, c.move ? "move" : "copy");
            // Compared by identity on disk rather than by spelling, since the path comes back
            // through a shell item.
            EXPECT_TRUE(fs::equivalent(op.queued[i].second, c.paths[i]));
            ASSERT_TRUE(op.destinations[i]);
            EXPECT_TRUE(fs::equivalent(*op.destinations[i], target));
        }
        // Every item is queued first, then the operation is performed exactly once.
        EXPECT_EQ(op.performed, 1);
        EXPECT_EQ(op.refs, 1u) << "every reference is given back";
    }
}

TEST_F(TransferTest, ADriveRootHasNoNameInTheBalloon) {
    auto a = dir.write("a.txt", "a");
    auto b = dir.write("b.txt", "b");
    RecordingOperation op;
    auto root = dir.path().root_path();
    auto outcome = transfer_files(owner, true, std::vector<fs::path>{a, b}, picks(root), gives(op));
    ASSERT_TRUE(outcome) << outcome.error().full();
    // A drive root has an empty file name, so the balloon ends with "to " and nothing after it.
    EXPECT_EQ(*outcome, (FileActionBalloon{"2 items to ", "Moved"}));
}

TEST_F(TransferTest, ACancelledPickerDoesNothing) {
    RecordingOperation op;
    auto a = dir.write("a.txt", "a");
    // Cancelling yields a successful empty outcome, not an error; the factory is never called and
    // the file stays put.
    auto outcome = transfer_files(owner, true, std::span(&a, 1), picks(std::nullopt), gives(op));
    ASSERT_TRUE(outcome) << outcome.error().full();
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(created, 0) << "no file operation is made";
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(TransferTest, AMissingItemStopsBeforeAnythingIsDone) {
    auto a = dir.write("a.txt", "a");
    auto gone = dir / "weg.txt";
    auto c = dir.write("c.txt", "c");
    auto target = dir.mkdir("target");
    RecordingOperation op;
    // The missing path sits between two real ones. The first is queued, then the run stops with
    // "can't find <path>: " before c is queued or anything is performed.
    auto outcome =
        transfer_files(owner, true, std::vector<fs::path>{a, gone, c}, picks(target), gives(op));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().full().starts_with("can't find " + utf8(gone) + ": "))
        << outcome.error().full();
    EXPECT_EQ(op.queued.size(), 1u);
    EXPECT_EQ(op.performed, 0);
    // Even on this early exit the operation's reference is released.
    EXPECT_EQ(op.refs, 1u);
}

TEST_F(TransferTest, FailuresCarryTheirContexts) {
    auto a = dir.write("a.txt", "a");
    auto target = dir.mkdir("target");
    const std::string denied = full_display(WindowsError{E_ACCESSDENIED, {}});

    RecordingOperation performing;
    performing.perform_result = E_ACCESSDENIED;
    auto outcome = transfer_files(owner, true, std::span(&a, 1), picks(target), gives(performing));
    ASSERT_FALSE(outcome);
    // A failed PerformOperations gets the context "the files couldn't be copied: ".
    EXPECT_EQ(outcome.error().full(), "the files couldn't be copied: " + denied);

    RecordingOperation owning;
    owning.owner_result = E_ACCESSDENIED;
    outcome = transfer_files(owner, false, std::span(&a, 1), picks(target), gives(owning));
    ASSERT_FALSE(outcome);
    // A failed SetOwnerWindow passes through with no context, and nothing is performed.
    EXPECT_EQ(outcome.error().full(), denied) << "the bare Windows error";
    EXPECT_EQ(owning.performed, 0);

    RecordingOperation unused;
    auto broken_picker = [](HWND, const wchar_t*) -> AppResult<std::optional<fs::path>> {
        return std::unexpected(Error::windows("folder picker", WindowsError{E_FAIL, {}}));
    };
    outcome = transfer_files(owner, false, std::span(&a, 1), broken_picker, gives(unused));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().full().starts_with("folder picker: ")) << outcome.error().full();
    // Two operations were created for the first two runs; the picker's error ends the third before
    // the factory is called, so the picker runs first.
    EXPECT_EQ(created, 2);
}

// Under Wine the file operation exists but does nothing; on Windows it moves the file.
TEST_F(TransferTest, WindowsFileOperationMovesOrReportsItsFailure) {
    auto a = dir.write("a.txt", "a");
    auto target = dir.mkdir("target");
    // Leaving out the factory uses the real Windows file operation.
    auto outcome = transfer_files(nullptr, true, std::span(&a, 1), picks(target));
    // ntdll exports wine_get_version only under Wine, which is how the test tells the two apart.
    bool under_wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    if (!under_wine) {
        ASSERT_TRUE(outcome) << outcome.error().full();
        EXPECT_TRUE(fs::exists(target / "a.txt"));
        return;
    }
    ASSERT_FALSE(outcome);
    // Wine refuses the owner window already: the bare Windows error.
    EXPECT_EQ(outcome.error().full(), full_display(WindowsError{E_NOTIMPL, {}}));
    EXPECT_TRUE(fs::exists(a)) << "nothing moved";
}

// The real picker, cancelled the way a user would close it.
TEST_F(TransferTest, ClosingThePickerIsNoFailure) {
    auto a = dir.write("a.txt", "a");
    // Atomic because the test thread writes it while the closer thread reads it.
    std::atomic<bool> done{false};
    DWORD ui = GetCurrentThreadId();
    std::thread closer([&] {
        while (!done) {
            // Every 100 ms, posts Cancel to each visible top-level window of the test's thread, as
            // a user clicking Cancel would. The real picker shows its dialog on that thread.
            EnumThreadWindows(
                ui,
                [](HWND w, LPARAM) -> BOOL {
                    if (IsWindowVisible(w)) PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
                    return TRUE;
                },
                0);
            Sleep(100);
        }
    });
    RecordingOperation op;
    // pick_folder is the real picker, so the cancel must arrive while its dialog is running.
    auto outcome = transfer_files(nullptr, true, std::span(&a, 1), pick_folder, gives(op));
    // The closer stops and is joined before the assertions, so no thread is left running on
    // failure.
    done = true;
    closer.join();
    ASSERT_TRUE(outcome) << outcome.error().full();
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(created, 0);
}

// --- Show ---

TEST(ShowInFolderTest, PathsAreGroupedByFolderInOrder) {
    struct Case {
        std::vector<fs::path> paths;
        std::vector<FolderGroup> groups;
    };
    // Groups are sorted by folder, comparing component by component and with case. Items keep
    // their input order within a group, so C:\b\1 stays before C:\b\0. A drive root gets an empty
    // folder, which sorts first.
    const Case cases[] = {
        {{L"C:\\b\\1", L"C:\\a\\2", L"C:\\b\\0"},
         {{L"C:\\a", {L"C:\\a\\2"}}, {L"C:\\b", {L"C:\\b\\1", L"C:\\b\\0"}}}},
        // Component by component: "a b" sorts after "a" though " " is before "\".
        {{L"C:\\a b\\x", L"C:\\a\\y"}, {{L"C:\\a", {L"C:\\a\\y"}}, {L"C:\\a b", {L"C:\\a b\\x"}}}},
        // Case counts: "B" sorts before "a".
        {{L"C:\\a\\x", L"C:\\B\\y"}, {{L"C:\\B", {L"C:\\B\\y"}}, {L"C:\\a", {L"C:\\a\\x"}}}},
        {{L"D:\\", L"C:\\x\\y"}, {{L"", {L"D:\\"}}, {L"C:\\x", {L"C:\\x\\y"}}}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(group_by_folder(c.paths), c.groups) << c.paths.size();
}

fs::path path_of_list(PCIDLIST_ABSOLUTE list) {
    // A buffer four times MAX_PATH leaves room for long paths; a failed conversion gives an empty
    // path.
    wchar_t text[MAX_PATH * 4] = {};
    if (!SHGetPathFromIDListEx(list, text, std::size(text), GPFIDL_DEFAULT)) return {};
    return fs::path(text);
}

TEST(ShowInFolderTest, EachFolderOpensOnceWithItsItemsSelected) {
    TempDir dir;
    auto a1 = dir.write("a/1.txt", "x");
    auto b1 = dir.write("b/1.txt", "x");
    auto a2 = dir.write("a/2 ü.txt", "x");
    auto missing = dir / "a/gone.txt";
    struct Call {
        fs::path folder;
        std::size_t items;
    };
    std::vector<Call> calls;
    auto recording = [&](PCIDLIST_ABSOLUTE folder, std::span<PCUITEMID_CHILD> items) {
        calls.push_back({path_of_list(folder), items.size()});
        return S_OK;
    };
    // b1 is given first, yet folder a opens first because the groups are sorted. The missing file
    // is dropped rather than failing the call.
    auto shown = show_in_folder(std::vector<fs::path>{b1, a1, missing, a2}, recording);
    ASSERT_TRUE(shown) << shown.error().full();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(fs::equivalent(calls[0].folder, dir / "a"));
    EXPECT_EQ(calls[0].items, 2u) << "a path that is gone is left out";
    EXPECT_TRUE(fs::equivalent(calls[1].folder, dir / "b"));
    EXPECT_EQ(calls[1].items, 1u);

    calls.clear();
    auto failing = [&](PCIDLIST_ABSOLUTE folder, std::span<PCUITEMID_CHILD> items) {
        calls.push_back({path_of_list(folder), items.size()});
        return E_FAIL;
    };
    // The first folder to fail ends the run with "couldn't open File Explorer: ", and later
    // folders are never shown.
    shown = show_in_folder(std::vector<fs::path>{b1, a1}, failing);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().full(),
              "couldn't open File Explorer: " + full_display(WindowsError{E_FAIL, {}}));
    EXPECT_EQ(calls.size(), 1u) << "the other folders are not shown";
}

// Ends the File Explorer windows this process started. Under Wine a child keeps the test's
// output open, so one left running would hold the test up; the desktop's own process stays.
void end_started_explorers() {
    DWORD desktop = 0;
    // The desktop window's process is found up front so it is never ended.
    GetWindowThreadProcessId(GetDesktopWindow(), &desktop);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // Only direct children of this process named explorer.exe are ended, compared without
        // case.
        if (entry.th32ParentProcessID != GetCurrentProcessId() || entry.th32ProcessID == desktop ||
            _wcsicmp(entry.szExeFile, L"explorer.exe") != 0)
            continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(p, 0);
            // Waits up to five seconds so the process is gone before the test goes on.
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
    CloseHandle(snapshot);
}

TEST(ShowInFolderTest, FileExplorerOpens) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    TempDir dir;
    auto file = dir.write("zeige mich.txt", "x");
    // The real action opens File Explorer; success gives no balloon, which is why the outcome is
    // nullopt.
    auto outcome = run_file_action(nullptr, FileAction::ShowInFolder, std::span(&file, 1));
    // The started windows are ended, and OLE shut down, before the assertions, so a failure leaves
    // nothing running.
    end_started_explorers();
    OleUninitialize();
    ASSERT_TRUE(outcome) << outcome.error().full();
    EXPECT_EQ(*outcome, std::nullopt);
}

}  // namespace
}  // namespace tamrik::app
