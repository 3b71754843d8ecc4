#pragma once
// Failures of the archive readers as I/O errors whose text is the reader's own.

#include <string_view>
#include <system_error>

namespace tamrik {

// An error code of the "archive reader" category whose message is `text`.
std::error_code reader_error(std::string_view text);

}  // namespace tamrik
