#pragma once
// Paths as text. Paths stay std::filesystem::path everywhere; these give the UTF-8 forms that
// names are compared by and that the user reads, the same way on Windows (UTF-16 paths, which
// may hold unpaired surrogates) and POSIX (byte paths, which may hold invalid UTF-8).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamrik {

// The whole path as UTF-8 for the user, separators as the path holds them; invalid sequences
// become U+FFFD.
std::string display_text(const std::filesystem::path& path);

// The text after the last "." of the file name, when there is a file name, it is not "..", and
// that "." is not its first character. None as well when the text is not valid Unicode.
// "notes." has the empty extension.
std::optional<std::string> extension_of(const std::filesystem::path& path);

// ASCII letters lower-cased (upper-cased), every other character as it is.
std::string ascii_lower(std::string text);
std::string ascii_upper(std::string text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_utf8(std::string_view text);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace tamrik
