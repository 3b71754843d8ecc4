#pragma once
// White space in text the user types or a reader gives: one rule for all of it, Unicode's.

#include <string_view>

namespace tamrik {

// Unicode white space: tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// `text` without white space at either end; malformed UTF-8 is never white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace tamrik
