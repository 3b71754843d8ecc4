/*
 * Turns a full Windows path into its extended-length form by looking only at its leading
 * characters: a drive path gains "\\?\", a UNC path has its two leading separators replaced by
 * "\\?\UNC\", and any other path comes back unchanged.
 */
#include "os/long_path.hpp"

#include <algorithm>

namespace tamrik::os {

namespace {

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

std::wstring backslashed(std::wstring_view path) {
    std::wstring out(path);
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return out;
}

}  // namespace

std::wstring extended_length_path(std::wstring_view full) {
    const bool device = full.size() >= 4 && separator(full[0]) &&
                        (separator(full[1]) || full[1] == L'?') &&
                        (full[2] == L'?' || full[2] == L'.') && separator(full[3]);
    if (device) return std::wstring(full);
    if (full.size() >= 3 && letter(full[0]) && full[1] == L':' && separator(full[2])) {
        // For example, "C:/a/b" becomes "\\?\C:\a\b".
        return L"\\\\?\\" + backslashed(full);
    }
    // "\\server\share": a name follows the two separators.
    if (full.size() >= 3 && separator(full[0]) && separator(full[1]) && !separator(full[2])) {
        // Only the two leading separators are dropped: "\\server\share" becomes
        // "\\?\UNC\server\share".
        return L"\\\\?\\UNC\\" + backslashed(full.substr(2));
    }
    return std::wstring(full);
}

}  // namespace tamrik::os
