// Looks at the clipboard from another process, as a program that pastes would.
//
// usage: clipboard_helper read OUT      writes what the clipboard holds to OUT, in UTF-8:
//                                         "files N", then "file PATH" for each dropped path;
//                                         "effect N" (the "Preferred DropEffect" value) or
//                                         "effect none"; "text N" and N bytes of text, or
//                                         "text none"
//        clipboard_helper hold EVENT MS keeps the clipboard open for MS milliseconds, setting
//                                         the named event once it holds it
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

bool open_clipboard() {
    for (int i = 0; i < 50; ++i) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(20);
    }
    return false;
}

std::string files() {
    auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    if (!drop) return "files 0\n";
    UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::string out = "files " + std::to_string(n) + "\n";
    for (UINT i = 0; i < n; ++i) {
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        out += "file " + utf8(name) + "\n";
    }
    return out;
}

std::string effect() {
    UINT format = RegisterClipboardFormatW(L"Preferred DropEffect");
    HANDLE data = format ? GetClipboardData(format) : nullptr;
    const void* bytes = data ? GlobalLock(data) : nullptr;
    if (!bytes || GlobalSize(data) < sizeof(DWORD)) return "effect none\n";
    DWORD value = *static_cast<const DWORD*>(bytes);
    GlobalUnlock(data);
    return "effect " + std::to_string(value) + "\n";
}

std::string text() {
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* units = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    if (!units) return "text none\n";
    std::string value = utf8(units);
    GlobalUnlock(data);
    return "text " + std::to_string(value.size()) + "\n" + value;
}

int read(const wchar_t* out_path) {
    if (!open_clipboard()) return 3;
    std::string report = files() + effect() + text();
    CloseClipboard();
    FILE* out = _wfopen(out_path, L"wb");
    if (!out) return 4;
    std::fwrite(report.data(), 1, report.size(), out);
    std::fclose(out);
    return 0;
}

int hold(const wchar_t* event_name, DWORD ms) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name);
    if (!event || !open_clipboard()) return 3;
    SetEvent(event);
    Sleep(ms);
    CloseClipboard();
    CloseHandle(event);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring_view(argv[1]) == L"read") return read(argv[2]);
    if (argc == 4 && std::wstring_view(argv[1]) == L"hold")
        return hold(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    std::fputs("usage: clipboard_helper read OUT | clipboard_helper hold EVENT MS\n", stderr);
    return 2;
}
