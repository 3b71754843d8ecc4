/* A small iconv: UTF-8 and UTF-16 in both byte orders. See iconv.h. */
#include "iconv.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

/* UTF16 stands for an unknown byte order and is never passed to put16 directly: reading resolves
   it through from_order, and writing maps it to little-endian. */
enum encoding { UTF8, UTF16LE, UTF16BE, UTF16 };

/* calloc in iconv_open leaves both flags at 0, and a call with null input puts all three state
   fields back. */
struct tamrik_iconv {
  enum encoding from, to;
  enum encoding from_order; /* UTF-16 input: the byte order once known */
  int from_started;         /* UTF-16 input: the byte order mark was looked for */
  int to_started;           /* UTF-16 output: the byte order mark was written */
};

/* Folds only ASCII a–z, so matching doesn't depend on the C locale. */
static int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

/* Compares ignoring case and dashes, so "utf8" names UTF-8 as glibc allows. */
static int same_name(const char *given, const char *known) {
  for (;;) {
    while (*given == '-') ++given;
    while (*known == '-') ++known;
    /* Known names are stored uppercase without dashes, so only the given side is folded:
       "utf-16le" skips its dash and matches "UTF16LE". */
    if (upper((unsigned char)*given) != *known) return 0;
    /* Reached only when both strings end together, so "UTF16" doesn't match "UTF16LE"; trailing
       dashes are skipped first. */
    if (*given == '\0') return 1;
    ++given, ++known;
  }
}

/* Sets *out and returns 1 on a match; otherwise returns 0 and leaves *out unset. */
static int parse_name(const char *name, enum encoding *out) {
  static const struct { const char *name; enum encoding encoding; } names[] = {
    {"UTF8", UTF8}, {"UTF16LE", UTF16LE}, {"UTF16BE", UTF16BE}, {"UTF16", UTF16},
  };
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (same_name(name, names[i].name)) {
      *out = names[i].encoding;
      return 1;
    }
  }
  return 0;
}

iconv_t iconv_open(const char *tocode, const char *fromcode) {
  enum encoding to, from;
  if (!tocode || !fromcode || !parse_name(tocode, &to) || !parse_name(fromcode, &from)) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  struct tamrik_iconv *cd = calloc(1, sizeof *cd);
  if (!cd) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  cd->from = from;
  cd->to = to;
  /* UTF-16 input without a byte order mark is read little-endian. */
  cd->from_order = from == UTF16 ? UTF16LE : from;
  return cd;
}

int iconv_close(iconv_t cd) {
  /* Rejects the failure value of iconv_open as well as null, so closing a failed open sets EBADF
     instead of freeing it. */
  if (cd == (iconv_t)-1 || !cd) {
    errno = EBADF;
    return -1;
  }
  free(cd);
  return 0;
}

/* Decoding: the number of bytes used for *cp, 0 if incomplete, -1 if invalid. */
static int decode_utf8(const unsigned char *in, size_t n, uint32_t *cp) {
  /* Callers pass n of at least 1, so in[0] is always there. */
  unsigned char b = in[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  int len;
  uint32_t c, min;
  /* 0xC0 and 0xC1 are left out because they only start overlong two-byte forms, and 0xF5 and above
     would pass U+10FFFF. */
  if (b >= 0xC2 && b <= 0xDF) len = 2, c = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, c = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, c = b & 0x07, min = 0x10000;
  else return -1;
  for (int i = 1; i < len; ++i) {
    /* Running out of bytes mid-sequence means incomplete, which iconv reports as EINVAL so that
       more input can be supplied. */
    if ((size_t)i >= n) return 0;
    if ((in[i] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (in[i] & 0x3F);
    /* Reject overlong forms, surrogates and values past U+10FFFF as soon as
     * the second byte shows them, as an incomplete tail must still be valid. */
    if (i == 1) {
      /* top is the smallest value the sequence could end as, and adding the all-ones tail gives
         the largest. E0 80 gives top 0, at most 0x3F and below 0x800, so it is overlong; ED A0
         gives top 0xD800, a surrogate; F4 90 gives 0x110000, too high. */
      uint32_t top = c << (6 * (len - 2));
      if (top + ((1u << (6 * (len - 2))) - 1) < min) return -1;
      if (len == 3 && top >= 0xD800 && top <= 0xDFFF) return -1;
      if (len == 4 && top > 0x10FFFF) return -1;
    }
  }
  *cp = c;
  return len;
}

/* Reads one 16-bit unit; only UTF16LE reads low byte first, and any other order reads big-endian. */
static unsigned unit16(const unsigned char *in, enum encoding order) {
  return order == UTF16LE ? (unsigned)in[0] | (unsigned)in[1] << 8 : (unsigned)in[0] << 8 | in[1];
}

static int decode_utf16(const unsigned char *in, size_t n, enum encoding order, uint32_t *cp) {
  if (n < 2) return 0;
  unsigned hi = unit16(in, order);
  /* A low surrogate can't begin a character. */
  if (hi >= 0xDC00 && hi <= 0xDFFF) return -1;
  if (hi < 0xD800 || hi > 0xDBFF) {
    *cp = hi;
    return 2;
  }
  /* With only the high surrogate present, the input is incomplete rather than invalid. */
  if (n < 4) return 0;
  unsigned lo = unit16(in + 2, order);
  if (lo < 0xDC00 || lo > 0xDFFF) return -1;
  *cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  return 4;
}

/* Encoding: the number of bytes written, 0 if they do not fit. */
static size_t encode_utf8(uint32_t c, unsigned char *out, size_t room) {
  /* c comes from the decoders, so it is at most 0x10FFFF and never a surrogate. */
  size_t len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  if (len > room) return 0;
  if (len == 1) {
    out[0] = (unsigned char)c;
    return 1;
  }
  static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  /* Continuation bytes are filled from the end, six bits each, and what remains goes into the lead
     byte: U+00E9 gives 0xA9, then c is 3 and the lead byte is 0xC3. */
  for (size_t i = len - 1; i > 0; --i) {
    out[i] = (unsigned char)(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = (unsigned char)(lead[len] | c);
  return len;
}

static void put16(unsigned u, unsigned char *out, enum encoding order) {
  if (order == UTF16LE) out[0] = u & 0xFF, out[1] = u >> 8;
  else out[0] = u >> 8, out[1] = u & 0xFF;
}

static size_t encode_utf16(uint32_t c, unsigned char *out, size_t room, enum encoding order) {
  if (c < 0x10000) {
    if (room < 2) return 0;
    put16(c, out, order);
    return 2;
  }
  if (room < 4) return 0;
  c -= 0x10000;
  /* 0x1F600 minus 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00. */
  put16(0xD800 + (c >> 10), out, order);
  put16(0xDC00 + (c & 0x3FF), out + 2, order);
  return 4;
}

size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  if (cd == (iconv_t)-1 || !cd) {
    errno = EBADF;
    return (size_t)-1;
  }
  /* Resetting lets the next call look for an input byte order mark again and write a new output
     mark. */
  if (!inbuf || !*inbuf) {
    cd->from_started = 0;
    cd->to_started = 0;
    cd->from_order = cd->from == UTF16 ? UTF16LE : cd->from;
    return 0;
  }
  const unsigned char *in = (const unsigned char *)*inbuf;
  size_t in_left = *inbytesleft;
  unsigned char *out = (unsigned char *)*outbuf;
  size_t out_left = *outbytesleft;
  size_t result = 0;

  /* The mark is looked for once, at the start, and only when two bytes are at hand; a found mark
     is skipped, not converted. Without a mark the bytes are read as text in the current order, and
     with fewer than two bytes the flag stays clear. */
  if (cd->from == UTF16 && !cd->from_started && in_left >= 2) {
    cd->from_started = 1;
    if (in[0] == 0xFE && in[1] == 0xFF) cd->from_order = UTF16BE, in += 2, in_left -= 2;
    else if (in[0] == 0xFF && in[1] == 0xFE) cd->from_order = UTF16LE, in += 2, in_left -= 2;
  }

  while (in_left > 0) {
    uint32_t c;
    int used = cd->from == UTF8 ? decode_utf8(in, in_left, &c)
                                : decode_utf16(in, in_left, cd->from_order, &c);
    /* Nothing of the bad or partial sequence is consumed, so *inbuf is left at its first byte. */
    if (used <= 0) {
      errno = used == 0 ? EINVAL : EILSEQ;
      result = (size_t)-1;
      break;
    }
    /* The output mark goes out just before the first character that decoded, so a failing start
       writes nothing. to_started stays set even if that character then doesn't fit, so the mark is
       never doubled. */
    if (cd->to == UTF16 && !cd->to_started) {
      if (out_left < 2) {
        errno = E2BIG;
        result = (size_t)-1;
        break;
      }
      put16(0xFEFF, out, UTF16LE);
      out += 2, out_left -= 2;
      cd->to_started = 1;
    }
    size_t written = cd->to == UTF8 ? encode_utf8(c, out, out_left)
                                    : encode_utf16(c, out, out_left, cd->to == UTF16BE ? UTF16BE : UTF16LE);
    if (written == 0) {
      errno = E2BIG;
      result = (size_t)-1;
      break;
    }
    in += used, in_left -= (size_t)used;
    out += written, out_left -= written;
  }

  *inbuf = (char *)in;
  *inbytesleft = in_left;
  *outbuf = (char *)out;
  *outbytesleft = out_left;
  /* The pointers and counts above are updated on failure too, so they cover everything converted
     before the stop. */
  return result;
}
