#include "tamrik/core/texts.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FormatDuration, MinutesBelowAnHourHoursFromThen) {
    const struct {
        std::uint64_t ms;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {999, "0:00"},
        {59'999, "0:59"},
        {61'000, "1:01"},
        {3'599'999, "59:59"},
        {3'600'000, "1:00:00"},
        {3'725'000, "1:02:05"},
        {360'000'000, "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(tamrik::format_duration(c.ms), c.text) << c.ms;
}

}  // namespace
