// The operating-system layer for Windows.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "tamrik/core/os.hpp"

namespace tamrik::os {

namespace {

std::string utf8_from_wide(std::wstring_view wide) {
    // Empty input returns early, since WideCharToMultiByte fails on a length of 0.
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // The first call, with no output buffer, only counts the UTF-8 bytes needed; the second fills
    // a string of exactly that size.
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    // A failed count gives an empty string, the same result as empty input.
    if (needed <= 0) return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

// FormatMessageW with FORMAT_MESSAGE_ALLOCATE_BUFFER allocates with LocalAlloc, so the buffer is
// released with LocalFree.
struct LocalFreer {
    void operator()(wchar_t* p) const { LocalFree(p); }
};

// The system's message for a Win32 error code, or empty when it has none.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length =
        FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
    // On failure FormatMessageW returns 0 and leaves buffer null, so the view is empty and the
    // result is "".
    std::wstring_view text(buffer ? buffer : L"", buffer ? length : 0);
    // Messages from the table end in "\r\n".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
    return utf8_from_wide(text);
}

}  // namespace

std::string error_text(const std::error_code& code) {
    // Only system-category codes are Win32 codes that FormatMessageW can describe; other
    // categories and codes without a message fall back to code.message().
    if (code.category() == std::system_category()) {
        std::string text = system_message(static_cast<DWORD>(code.value()));
        if (!text.empty()) return text;
    }
    return code.message();
}

std::error_code memory_exhausted() {
    // In the system category, so error_text shows the system's own message for it.
    return {static_cast<int>(ERROR_NOT_ENOUGH_MEMORY), std::system_category()};
}

}  // namespace tamrik::os
