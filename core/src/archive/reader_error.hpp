#pragma once
// Failures of the archive readers as I/O errors whose text is the reader's own.

#include <string_view>
#include <system_error>

namespace tamrik {

// An error code of the "archive reader" category whose message is `text`.
std::error_code reader_error(std::string_view text);
// Whether `code` is one of those, not the system's.
bool is_reader_error(const std::error_code& code);

}  // namespace tamrik
