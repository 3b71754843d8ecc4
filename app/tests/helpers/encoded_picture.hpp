#pragma once
// Picture files made at test time: a picture encoded by the core into bytes.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tamrik/core/picture.hpp"
#include "tamrik/core/picture_io.hpp"

namespace tamrik::testing {

class ToBytes final : public ByteSink {
public:
    explicit ToBytes(std::string& out) : out_(out) {}
    OpResult<void> write(std::span<const std::uint8_t> bytes) override {
        out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }

private:
    std::string& out_;
};

inline std::string encoded_picture(const Picture& picture, ImageFormat format,
                                   std::uint8_t quality = 90) {
    std::string bytes;
    ToBytes sink(bytes);
    EXPECT_TRUE(encode_picture(picture, format, quality, sink));
    return bytes;
}

}  // namespace tamrik::testing
