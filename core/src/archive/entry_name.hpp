#pragma once
// An archive entry's name as UTF-8, the same way on both systems.

#include <optional>
#include <string>
#include <string_view>

struct archive_entry;

namespace tamrik {

// None when the reader could not decode the name. Read from libarchive's wide form: on Windows
// that is the only form that holds every character (its UTF-8 form goes through the ANSI code
// page and is lost for names outside it).
std::optional<std::string> entry_name(archive_entry* entry);
// The entry's hard-link target in the same way; none without one or where it can't be decoded.
std::optional<std::string> entry_hardlink(archive_entry* entry);

// The bytes of a name read as Windows-1252, the code page of Western European Windows, in which
// names that are not UTF-8 are mostly written. The five bytes the code page leaves undefined
// become the control characters of the same value, as Windows reads them.
std::string windows_1252(std::string_view raw);

// The name of a TAR entry, from the reader's reading (`read`, none where it failed) and the
// bytes stored in the archive (`stored`, none where they were not seen): the stored bytes as
// they are where they are UTF-8, else the reader's where it decoded the name without replacing a
// byte, else the stored bytes as Windows-1252. None without either.
std::optional<std::string> tar_entry_name(std::optional<std::string> read,
                                          std::optional<std::string> stored);

}  // namespace tamrik
