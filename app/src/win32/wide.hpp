#pragma once
// UTF-8 texts meet Win32's UTF-16 only at the calls.

#include <string>
#include <string_view>

namespace tamrik::app {

std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);
// The first `units` UTF-16 units (a cut may fall inside a surrogate pair).
std::wstring cut_units(std::wstring text, std::size_t units);

}  // namespace tamrik::app
