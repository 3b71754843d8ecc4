/* A small iconv for the Windows build, which has none: conversions between
 * UTF-8, UTF-16LE, UTF-16BE and UTF-16 (read with or without a byte order
 * mark, little-endian without one; written little-endian after a mark), as
 * glibc does on x86.
 * The interface and error reporting follow POSIX iconv. */
#ifndef TAMRIK_ICONV_H
#define TAMRIK_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tamrik_iconv *iconv_t;

/* Returns (iconv_t)-1 with errno EINVAL for an encoding it does not know. */
iconv_t iconv_open(const char *tocode, const char *fromcode);

/* Converts as much of the input as fits. Returns the number of irreversible
 * conversions (always 0 here), or (size_t)-1 with errno E2BIG (output full),
 * EILSEQ (invalid input at *inbuf) or EINVAL (incomplete input at the end).
 * With a null inbuf or *inbuf, returns to the initial state. */
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);

int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
