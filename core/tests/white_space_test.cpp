#include "tamrik/core/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tamrik/core/path_text.hpp"

// One rule for every typed text and for a reader's text: Unicode's white space, at both ends.
TEST(WhiteSpace, TrimsEveryUnicodeSpaceAndNothingElse) {
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                               0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                               0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                               0x2029, 0x202F, 0x205F, 0x3000};
    for (const char32_t c : spaces) {
        std::string space;
        tamrik::append_utf8(space, c);
        EXPECT_EQ(tamrik::trim_white_space(space + "a b" + space + space), "a b") << int(c);
        EXPECT_TRUE(tamrik::trim_white_space(space).empty()) << int(c);
    }
    // Neither zero-width characters nor broken sequences are white space.
    for (const std::string kept : {"\u200B", "\uFEFF", "\xC2", "\xE2\x80", "\xA0"}) {
        EXPECT_EQ(tamrik::trim_white_space(" " + kept + " "), kept);
    }
}
