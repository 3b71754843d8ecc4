// Which entries of an archive are written, and where.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tamrik/core/archive.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The digit of a port's device name: 0 to 9, or the superscripts ¹, ² and ³ (U+00B9, U+00B2,
// U+00B3, two bytes each in UTF-8), which Windows takes for ports as well.
bool is_port_digit(std::string_view digit) {
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

// Windows opens these names as devices in any folder and with any extension ("nul.txt"), so a
// file of that name would be written somewhere other than the new folder.
bool is_device_name(std::string_view name) {
    static constexpr std::array<std::string_view, 6> PLAIN{"con", "prn",    "aux",
                                                           "nul", "conin$", "conout$"};
    std::string base = ascii_lower(std::string(name.substr(0, name.find('.'))));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const auto device : PLAIN) {
        if (base == device) return true;
    }
    return (base.starts_with("com") || base.starts_with("lpt")) &&
           is_port_digit(std::string_view(base).substr(3));
}

// Windows drops a name's trailing dots and spaces, so "..." or ".. " could come to mean "." or
// "..", and "a." or "a " would be written as "a"; a colon names a stream of a file ("ab:x") or,
// after a letter, a drive. None of these is written where its name says.
bool windows_would_change(std::string_view name) {
    return name.back() == '.' || name.back() == ' ' || name.find(':') != std::string_view::npos;
}

// Windows refuses to create a name that holds a control character (1 to 31, a tab say) or one of
// < > " | ? *, which would fail the whole extraction there.
bool windows_refuses(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        return (c >= 1 && c <= 31) || std::string_view("<>\"|?*").find(c) != std::string_view::npos;
    });
}

}  // namespace

std::optional<fs::path> safe_entry_path(std::string_view p) {
    if (p.empty() || p.find('\0') != std::string_view::npos) return std::nullopt;
    // A leading separator is a root, two of them a UNC or device prefix; "C:" a drive.
    if (is_separator(p[0])) return std::nullopt;
    if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':') return std::nullopt;
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = start;
        while (end < p.size() && !is_separator(p[end])) ++end;
        const std::string_view name = p.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") continue;
        if (windows_would_change(name) || windows_refuses(name) || is_device_name(name)) {
            return std::nullopt;
        }
        names.push_back(name);
    }
    if (names.empty()) return std::nullopt;
    std::u8string joined;
    for (const auto name : names) {
        if (!joined.empty()) joined += u8'/';
        joined.append(name.begin(), name.end());
    }
    // Built from "/"-joined UTF-8, which both systems take as separators.
    return fs::path(joined).make_preferred();
}

std::string extraction_stem(const fs::path& archive) {
    static constexpr std::array<std::string_view, 5> ENDINGS{".tar.gz", ".tgz", ".tar", ".zip",
                                                             ".gz"};
    const fs::path file_name = archive.filename();
    if (file_name.empty()) return "Extracted";
    const std::string name = display_text(file_name);
    const std::string lower = ascii_lower(name);
    for (const auto ending : ENDINGS) {
        if (lower.size() > ending.size() && lower.ends_with(ending)) {
            // Windows drops the dots and spaces that end a name; made through its extended form,
            // as the new folder is, the name would keep them and be one Explorer can't open.
            std::string stem = name.substr(0, name.size() - ending.size());
            while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
            return stem.empty() ? "Extracted" : stem;
        }
    }
    return "Extracted";
}

}  // namespace tamrik
