#pragma once
// How a ZIP entry's name is read. Names marked as UTF-8 are UTF-8; the rest are in the IBM PC
// character set (CP437) by the format, but two common writers store them otherwise: Info-ZIP on
// Linux and macOS stores UTF-8 names without the mark, and Info-ZIP on Windows stores the OEM
// name beside the UTF-8 one in a Unicode Path field (0x7075), whose checksum is that of the
// name's bytes as stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamrik {

// Made-by systems whose writers store names in UTF-8 without marking them.
constexpr std::uint8_t ZIP_SYSTEM_UNIX = 3;
constexpr std::uint8_t ZIP_SYSTEM_DARWIN = 19;

// The name `raw` as UTF-8, with the general-purpose `flags`, written on `system` (the high byte
// of "version made by"; none where it is not known, as for entries read from their local headers
// alone), with the extra field `extra` of the header it was read from; none to skip the entry:
// 1. a NUL in the name or in any Unicode Path field skips the entry (the reader would end the
//    name there);
// 2. the last Unicode Path field whose checksum is that of `raw`, where it is UTF-8;
// 3. `raw` itself, where it is UTF-8 and marked as UTF-8, made on Unix or macOS, or made on a
//    system not known: CP437 names with a byte above 0x7F are almost never valid UTF-8;
// 4. otherwise `raw` in CP437, also where it is marked as UTF-8 but is none.
// The ZIP reader's own reading is not taken: it checks a Unicode Path against the name as
// converted to the system's code page, and takes it unchecked where the name has no form there.
std::optional<std::string> zip_name(std::string_view raw, std::uint16_t flags,
                                    std::optional<std::uint8_t> system, std::string_view extra);

}  // namespace tamrik
