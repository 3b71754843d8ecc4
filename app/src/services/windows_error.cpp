/*
 * Turns a failed Windows call into text for people and for logs. WindowsError::from and last
 * capture an HRESULT and take the thread's error object at once, so that a later failure on the
 * thread cannot claim it. error_text then reads, in order of preference, the program's own
 * description, the Runtime's restricted description, the plain COM description, or the system
 * message for the code. error_text_or_code, full_display and debug_form build their output on
 * error_text. quiet_failure and drop_error_object clear the thread's error object when a failure
 * is ignored.
 */
#include "services/windows_error.hpp"

#include <fmt/format.h>
#include <oleauto.h>

#include "services/winrt_abi.hpp"
#include "win32/wide.hpp"

namespace tamrik::app {
namespace {

// Frees a BSTR when it goes.
struct Bstr {
    // Null until a Windows call fills it through `&text`; SysFreeString does nothing for null.
    BSTR text = nullptr;
    ~Bstr() { SysFreeString(text); }
    // SysStringLen gives the length, so the copy keeps any embedded nulls.
    std::wstring value() const { return text ? std::wstring(text, SysStringLen(text)) : L""; }
};

// Prefers the Runtime's restricted description, then the description GetErrorDetails gave, then
// IErrorInfo's own; gives an empty string if all three fail.
std::wstring description_of(const ComPtr<IErrorInfo>& info) {
    ComPtr<IRestrictedErrorInfo> restricted;
    if (SUCCEEDED(info.query(__uuidof(IRestrictedErrorInfo), restricted)) && restricted) {
        Bstr description, restricted_description, sid;
        HRESULT code = 0;
        if (SUCCEEDED(restricted->GetErrorDetails(&description.text, &code,
                                                  &restricted_description.text, &sid.text))) {
            if (auto r = restricted_description.value(); !r.empty()) return r;
            if (auto d = description.value(); !d.empty()) return d;
        }
    }
    Bstr description;
    if (SUCCEEDED(info->GetDescription(&description.text))) return description.value();
    return {};
}

std::wstring system_message(HRESULT code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER, Windows writes a pointer into `buffer` that must go back through
    // LocalFree; `n` counts characters without the terminator, and 0 means no message exists for
    // the code.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"";
    if (buffer) LocalFree(buffer);
    return text;
}

}  // namespace

WindowsError WindowsError::from(HRESULT code) {
    WindowsError e{code, {}};
    IErrorInfo* info = nullptr;
    // GetErrorInfo answers S_FALSE when the thread holds no object, so only S_OK is taken. The
    // reference it hands over is adopted rather than added to.
    if (GetErrorInfo(0, &info) == S_OK && info) e.info = ComPtr<IErrorInfo>::adopt(info);
    return e;
}

WindowsError WindowsError::last() { return from(hresult_from_win32(GetLastError())); }

void drop_error_object() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
}

bool quiet_failure(HRESULT code) {
    if (SUCCEEDED(code)) return false;
    drop_error_object();
    return true;
}

std::string error_text(WindowsError error) {
    if (!error.description.empty()) return std::move(error.description);
    // System messages usually end in "\r\n", which the loop below strips.
    std::wstring text = error.info ? description_of(error.info) : system_message(error.code);
    error.info.reset();
    while (!text.empty() && (text.back() == L'\t' || text.back() == L'\n' || text.back() == L'\v' ||
                             text.back() == L'\f' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return to_utf8(text);
}

std::string error_text_or_code(WindowsError error) {
    const HRESULT code = error.code;
    std::string text = error_text(std::move(error));
    // The code is saved above because `error` is moved into error_text.
    if (text.empty()) return fmt::format("Windows couldn't do it ({})", hex_code(code));
    return text;
}

std::string hex_code(HRESULT code) {
    // The cast makes a negative HRESULT print as eight digits, e.g. -2147467259 gives
    // "0x80004005".
    return fmt::format("0x{:08X}", static_cast<std::uint32_t>(code));
}

std::string full_display(const WindowsError& error) {
    std::string message = error_text(error);
    if (message.empty()) return hex_code(error.code);
    return fmt::format("{} ({})", message, hex_code(error.code));
}

std::string debug_form(const WindowsError& error) {
    std::string quoted;
    for (char c : error_text(error)) {
        // Backslashes and quotes are escaped, so the message stays within its quotes.
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return fmt::format("Error {{ code: {}, message: \"{}\" }}", hex_code(error.code), quoted);
}

}  // namespace tamrik::app
