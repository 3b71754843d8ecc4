/*
 * Decodes a gzip file member after member through zlib, reading the file into one fixed buffer.
 * `read` drives the work: between members it asks `member_follows` whether gzip's two magic bytes
 * come next, refills input through `fill` once zlib has used it all, and resets the decoder at
 * each member's end. Unread input is kept at the buffer's start across refills.
 */
#include "archive/gzip_members.hpp"

#include <algorithm>

#include "tamrik/core/os.hpp"

namespace tamrik {

namespace {

constexpr std::string_view TRUNCATED = "it ends too early";

}  // namespace

GzipMembers::GzipMembers(os::ArchiveFile& file, std::size_t buffer) : file_(file), in_(buffer) {
    // 16 + window bits: a gzip header and trailer around each deflate stream.
    ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
}

GzipMembers::~GzipMembers() {
    if (ready_) inflateEnd(&z_);
}

// Reads more input behind the `kept` bytes still unread at the start of the buffer: how many
// bytes were added, 0 at the end of the file.
std::expected<std::size_t, std::string> GzipMembers::fill(std::size_t kept) {
    // `kept` bytes are the unread ones at `next_in`; moving them to the front leaves the rest of
    // the buffer free for the read.
    std::copy_n(z_.next_in, kept, in_.begin());
    const auto got = file_.read(std::span(in_).subspan(kept));
    if (!got) return std::unexpected(os::error_text(got.error()));
    z_.next_in = in_.data();
    z_.avail_in = static_cast<uInt>(kept + *got);
    return *got;
}

std::expected<bool, std::string> GzipMembers::member_follows() {
    // A single byte left at the end of the file is no member, and the data ends there.
    while (z_.avail_in < 2) {
        const auto got = fill(z_.avail_in);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return false;
    }
    return z_.next_in[0] == 0x1F && z_.next_in[1] == 0x8B;
}

std::expected<std::size_t, std::string> GzipMembers::read(std::span<std::uint8_t> out) {
    if (!ready_) return std::unexpected("the decoder could not start");
    z_.next_out = out.data();
    // `avail_out` is a 32-bit count, so a larger `out` is filled only in part.
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT32_MAX));
    const uInt want = z_.avail_out;
    // Loops until at least one byte is decoded; `Z_BUF_ERROR` only means zlib needs more input,
    // which the next pass reads.
    while (z_.avail_out == want && !ended_) {
        if (between_members_) {
            const auto follows = member_follows();
            if (!follows) return std::unexpected(follows.error());
            if (!*follows) {
                ended_ = true;
                break;
            }
            between_members_ = false;
        }
        if (z_.avail_in == 0) {
            const auto got = fill(0);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) {
                cut_short_ = true;
                return std::unexpected(std::string(TRUNCATED));
            }
        }
        const int status = inflate(&z_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            // A reset keeps `next_in`, so bytes already read past this member stay to be checked
            // as the next one.
            inflateReset(&z_);
            between_members_ = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            return std::unexpected(z_.msg ? z_.msg : "the data can't be decoded");
        }
    }
    return want - z_.avail_out;
}

}  // namespace tamrik
