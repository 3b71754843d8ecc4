// The conversions poppler-cpp makes through iconv. Natively these run against
// glibc's iconv, in the Windows tree against deps/iconv: one table, so our own
// iconv is held to glibc's behaviour.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <ostream>
#include <string>

namespace {

// One row of the conversion table. The fields feed iconv_open(to, from), so in each initialiser
// the target encoding comes before the source. The name becomes the gtest case name.
struct Conversion {
  const char *name;
  const char *to, *from;
  std::string input;
  std::string output;      // what is written before iconv returns
  int error = 0;           // errno when iconv fails, 0 when it converts everything
  size_t input_left = 0;   // bytes left unconverted
};

const std::string kUtf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
// Both UTF-16 constants need the explicit length of 10 because they contain NUL bytes, and the
// const char* constructor would stop at the first one. All three constants hold the same four
// characters, so any pair of them forms a round trip.
const std::string kUtf16le = std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10);
const std::string kUtf16be = std::string("\0A\0\xE9\x20\xAC\xD8\x3D\xDE\x00", 10);

// gtest calls this to print a parameter, so a failure shows the row's name rather than its bytes.
void PrintTo(const Conversion &c, std::ostream *os) { *os << c.name; }

class IconvConversion : public testing::TestWithParam<Conversion> {};

TEST_P(IconvConversion, ConvertsOrStopsWhereExpected) {
  const Conversion &c = GetParam();
  // iconv_open signals failure with (iconv_t)-1. ASSERT ends the test there, so iconv never runs
  // on a descriptor that did not open.
  iconv_t cd = iconv_open(c.to, c.from);
  ASSERT_NE(cd, (iconv_t)-1);
  // The input is copied because iconv needs a mutable char* that it advances past what it
  // consumed.
  std::string in = c.input;
  // 64 bytes is more than any expected output in the table, so E2BIG cannot occur here; running
  // out of room is tested separately below.
  std::string out(64, '\0');
  char *in_p = in.data();
  char *out_p = out.data();
  size_t in_left = in.size(), out_left = out.size();
  // errno is cleared so a stale value cannot match. It is read straight after the call because
  // iconv_close may overwrite it.
  errno = 0;
  const size_t result = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  const int error = errno;
  iconv_close(cd);
  // out_left counts the bytes iconv left unused, so this keeps only the bytes it wrote.
  out.resize(out.size() - out_left);
  if (c.error == 0) {
    EXPECT_EQ(result, 0u);
  } else {
    EXPECT_EQ(result, size_t(-1));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(out, c.output);
  EXPECT_EQ(in_left, c.input_left);
  // The input pointer must sit exactly at the first unconsumed byte. For example, InvalidUtf8Byte
  // has 3 bytes with 2 left, so in_p ends at data() + 1, on the rejected byte.
  EXPECT_EQ(in_p, in.data() + in.size() - in_left);
}

// EILSEQ marks an invalid sequence and EINVAL an incomplete one at the end of the input. For
// example, Utf16OddByteAtEnd converts "A\0" and leaves its third byte: 1 byte left. Names must be
// unique, valid test names.
INSTANTIATE_TEST_SUITE_P(
    Table, IconvConversion,
    testing::Values(
        Conversion{"Utf8ToUtf16le", "UTF-16LE", "UTF-8", kUtf8, kUtf16le},
        Conversion{"Utf8ToUtf16be", "UTF-16BE", "UTF-8", kUtf8, kUtf16be},
        Conversion{"Utf16leToUtf8", "UTF-8", "UTF-16LE", kUtf16le, kUtf8},
        Conversion{"Utf16beToUtf8", "UTF-8", "UTF-16BE", kUtf16be, kUtf8},
        Conversion{"Utf16WithLittleEndianMark", "UTF-8", "UTF-16", "\xFF\xFE" + kUtf16le, kUtf8},
        Conversion{"Utf16WithBigEndianMark", "UTF-8", "UTF-16", "\xFE\xFF" + kUtf16be, kUtf8},
        Conversion{"Utf16WithoutMarkIsLittleEndian", "UTF-8", "UTF-16", kUtf16le, kUtf8},
        Conversion{"Utf16OutputStartsWithAMark", "UTF-16", "UTF-8", "A", std::string("\xFF\xFE" "A\0", 4)},
        Conversion{"MarkInUtf16leIsACharacter", "UTF-8", "UTF-16LE", std::string("\xFF\xFE" "A\0", 4),
                   "\xEF\xBB\xBF" "A"},
        Conversion{"InvalidUtf8Byte", "UTF-16LE", "UTF-8", "A\xFF" "B", std::string("A\0", 2), EILSEQ, 2},
        Conversion{"Utf8BadContinuation", "UTF-16LE", "UTF-8", "\xC3(", "", EILSEQ, 2},
        Conversion{"Utf8Overlong", "UTF-16LE", "UTF-8", "\xC0\x80", "", EILSEQ, 2},
        Conversion{"Utf8OverlongThreeBytes", "UTF-16LE", "UTF-8", "\xE0\x80\xAF", "", EILSEQ, 3},
        Conversion{"Utf8Surrogate", "UTF-16LE", "UTF-8", "\xED\xA0\x80", "", EILSEQ, 3},
        Conversion{"Utf8BeyondUnicode", "UTF-16LE", "UTF-8", "\xF4\x90\x80\x80", "", EILSEQ, 4},
        Conversion{"Utf8TruncatedAtEnd", "UTF-16LE", "UTF-8", "A\xE2\x82", std::string("A\0", 2), EINVAL, 2},
        Conversion{"Utf16LoneLowSurrogate", "UTF-8", "UTF-16LE", std::string("\x00\xDC", 2), "", EILSEQ, 2},
        Conversion{"Utf16HighSurrogateThenLetter", "UTF-8", "UTF-16LE", std::string("\x3D\xD8" "A\0", 4), "",
                   EILSEQ, 4},
        Conversion{"Utf16HighSurrogateAtEnd", "UTF-8", "UTF-16LE", std::string("A\0\x3D\xD8", 4), "A", EINVAL, 2},
        Conversion{"Utf16OddByteAtEnd", "UTF-8", "UTF-16LE", std::string("A\0B", 3), "A", EINVAL, 1}),
    [](const testing::TestParamInfo<Conversion> &param) { return std::string(param.param.name); });

// The output holds 5 bytes: "A" takes 2, leaving 3, and the emoji needs 4. So iconv stops with the
// emoji's 4 input bytes and 3 output bytes left.
TEST(Iconv, StopsWithE2bigBeforeACharacterThatDoesNotFit) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  ASSERT_NE(cd, (iconv_t)-1);
  std::string in = "A\xF0\x9F\x98\x80";  // the emoji needs four bytes of UTF-16
  char out[5];
  char *in_p = in.data(), *out_p = out;
  size_t in_left = in.size(), out_left = sizeof out;
  EXPECT_EQ(iconv(cd, &in_p, &in_left, &out_p, &out_left), size_t(-1));
  EXPECT_EQ(errno, E2BIG);
  EXPECT_EQ(in_left, 4u);
  EXPECT_EQ(out_left, 3u);
  // With room, the same descriptor goes on where it stopped.
  char more[8];
  // The same descriptor and the same in_p are reused. The second call converts only the emoji and
  // yields the surrogate pair that ends kUtf16le.
  out_p = more;
  out_left = sizeof more;
  EXPECT_EQ(iconv(cd, &in_p, &in_left, &out_p, &out_left), 0u);
  EXPECT_EQ(std::string(more, out_p), std::string("\x3D\xD8\x00\xDE", 4));
  iconv_close(cd);
}

TEST(Iconv, AcceptsNameSpellingsAndRejectsUnknownEncodings) {
  for (const char *name : {"UTF-8", "utf-8", "UTF8", "UTF-16LE", "utf-16be", "UTF-16"}) {
    iconv_t cd = iconv_open(name, "UTF-8");
    EXPECT_NE(cd, (iconv_t)-1) << name;
    // Only descriptors that opened are closed. A rejected spelling is reported by the EXPECT and
    // the loop still checks the rest.
    if (cd != (iconv_t)-1) iconv_close(cd);
  }
  // errno is cleared so that the EINVAL checked below can only come from opening the unknown name.
  errno = 0;
  EXPECT_EQ(iconv_open("NO-SUCH-ENCODING", "UTF-8"), (iconv_t)-1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
