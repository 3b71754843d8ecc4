/*
 * Computes ids for instantiated generic Windows Runtime interfaces. pinterface builds the
 * signature text, and parameterized_iid prefixes it with the fixed 16-byte namespace, hashes it
 * with the local SHA-1 and stamps the UUID version and variant bits. sha1 pads the message and
 * feeds 64-byte blocks in order to sha1_block, which updates five shared state words.
 */
#include "services/winrt_iid.hpp"

#include <bit>
#include <cstring>
#include <vector>

namespace tamrik::app {
namespace {

// 11f47ad5-7b73-42c0-abae-878b1e16adee, in network byte order.
constexpr std::uint8_t WINRT_NAMESPACE[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                              0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};

// One SHA-1 compression step. It expands 16 big-endian words to 80, mixes them through four
// 20-round stages and adds the result into h, so blocks must arrive in message order.
void sha1_block(std::uint32_t h[5], const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{block[i * 4]} << 24 | std::uint32_t{block[i * 4 + 1]} << 16 |
               std::uint32_t{block[i * 4 + 2]} << 8 | std::uint32_t{block[i * 4 + 3]};
    for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> bytes) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    // Padding adds 0x80, then zeros up to 56 mod 64, then the bit length in big-endian order. For
    // example, 3 bytes become 3+1+52+8 = 64 bytes, one block, while 56 bytes grow to 128 bytes,
    // two blocks.
    message.push_back(0x80);
    while (message.size() % 64 != 56) message.push_back(0);
    for (int i = 7; i >= 0; --i) message.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
    for (std::size_t at = 0; at < message.size(); at += 64) sha1_block(h, message.data() + at);
    std::array<std::uint8_t, 20> digest{};
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - i % 4 * 8));
    return digest;
}

GUID parameterized_iid(std::string_view signature) {
    std::vector<std::uint8_t> input(std::begin(WINRT_NAMESPACE), std::end(WINRT_NAMESPACE));
    input.insert(input.end(), signature.begin(), signature.end());
    auto d = sha1(input);
    // The high nibble of byte 6 becomes 5 (the name-based SHA-1 version) and the top two bits of
    // byte 8 become 10. Only digest bytes 0 to 15 go into the GUID, with Data1 to Data3 read
    // big-endian.
    d[6] = static_cast<std::uint8_t>((d[6] & 0x0F) | 0x50);
    d[8] = static_cast<std::uint8_t>((d[8] & 0x3F) | 0x80);
    GUID g;
    g.Data1 =
        std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
    g.Data2 = static_cast<std::uint16_t>(d[4] << 8 | d[5]);
    g.Data3 = static_cast<std::uint16_t>(d[6] << 8 | d[7]);
    std::memcpy(g.Data4, d.data() + 8, 8);
    return g;
}

// Each argument follows a ';' after the generic id, so with no arguments the result is just
// "pinterface(id)".
std::string pinterface(std::string_view generic, std::initializer_list<std::string_view> args) {
    std::string out = "pinterface(";
    out += generic;
    for (auto a : args) {
        out += ';';
        out += a;
    }
    out += ')';
    return out;
}

}  // namespace tamrik::app
