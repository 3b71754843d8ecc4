#pragma once
// A gzip file is a series of members, each a deflate stream with its own header and checksum:
// `cat a.gz b.gz` makes one, and parallel compressors write them. This decoder reads them all,
// one after the other, as gzip itself does: after a member, another one follows where gzip's
// two magic bytes do; anything else (the zeros a tape pads with, say) ends the data unread.

#include <zlib.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "os/archive_files.hpp"

namespace tamrik {

class GzipMembers {
public:
    // Reads `file` from where it stands, `buffer` bytes at a time.
    GzipMembers(os::ArchiveFile& file, std::size_t buffer);
    ~GzipMembers();
    GzipMembers(const GzipMembers&) = delete;
    GzipMembers& operator=(const GzipMembers&) = delete;

    // Decodes into `out` (at most 4 GiB at a time): how many bytes, at least one unless the last
    // member has ended (0). A file that ends inside a member, a member that can't be decoded or
    // whose checksum does not match, and a failure to read give the failure's text.
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out);
    // Whether the file ended inside a member.
    bool cut_short() const { return cut_short_; }

private:
    // Whether another member starts at the next input byte; reads what it needs to see.
    std::expected<bool, std::string> member_follows();
    std::expected<std::size_t, std::string> fill(std::size_t kept);

    os::ArchiveFile& file_;
    std::vector<std::uint8_t> in_;
    z_stream z_{};
    bool ready_ = false;
    bool between_members_ = false;
    bool ended_ = false;
    bool cut_short_ = false;
};

}  // namespace tamrik
