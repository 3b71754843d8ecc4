#pragma once
// An archive entry's name as UTF-8, the same way on both systems.

#include <optional>
#include <string>

struct archive_entry;

namespace tamrik {

// None when the reader could not decode the name. Read from libarchive's wide form: on Windows
// that is the only form that holds every character (its UTF-8 form goes through the ANSI code
// page and is lost for names outside it).
std::optional<std::string> entry_name(archive_entry* entry);

}  // namespace tamrik
