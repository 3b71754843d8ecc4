#pragma once
// What a failed Windows call gives: its HRESULT and, when the call left one, the thread's error
// object.

#include <oaidl.h>
#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>

#include "win32/com_ptr.hpp"

namespace tamrik::app {

struct WindowsError {
    HRESULT code = 0;  // 0 for a call that reported success but gave no object
    ComPtr<IErrorInfo> info;
    // A failure the program finds itself (bytes Windows gave that cannot be decoded) carries its
    // own description, which stands in for an error object's.
    std::string description;

    // The HRESULT with whatever error object the thread holds now (taken, so it is not seen
    // twice).
    static WindowsError from(HRESULT code);
    // GetLastError as an HRESULT (0x80070000 with the code's low 16 bits).
    static WindowsError last();
    // A call that succeeded without giving the object it promised.
    static WindowsError no_object() { return {}; }
    // E_FAIL with the program's own description.
    static WindowsError described(std::string text) { return {E_FAIL, {}, std::move(text)}; }
};

template <class T>
using WinResult = std::expected<T, WindowsError>;

// HRESULT_FROM_WIN32 for any code, 0 included.
constexpr HRESULT hresult_from_win32(std::uint32_t code) {
    return code == 0 ? 0 : static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

// A failure the caller ignores on purpose still leaves the thread's error object behind, where
// the next failure on the thread would take it as its own: true for a failure, whose object is
// then taken and dropped.
bool quiet_failure(HRESULT code);
// Takes and drops whatever error object the thread holds.
void drop_error_object();

// The error's message: the error object's restricted description or description, or the
// system's text for the code when there is no object; trailing white space removed; possibly
// empty. The error object is released.
std::string error_text(WindowsError error);

// The error's message for a sentence the user reads, which never ends without its cause: the
// error's text, or "Windows couldn't do it (0x80070005)" when that is empty.
std::string error_text_or_code(WindowsError error);

// "message (0x80070005)", or the code alone when there is no message.
std::string full_display(const WindowsError& error);

// Error { code: 0x80070005, message: "..." }
std::string debug_form(const WindowsError& error);

// "0x" and eight upper-case hexadecimal digits.
std::string hex_code(HRESULT code);

}  // namespace tamrik::app
