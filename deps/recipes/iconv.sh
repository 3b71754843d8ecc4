# The project's own small iconv (UTF-8 and UTF-16), which poppler-cpp needs.
build() {
  SRC="$DEPS/iconv" LIB_CFLAGS="-std=c99 -Wall -Wextra -Werror" compile_static_lib iconv iconv.c
  install -m 644 "$DEPS/iconv/iconv.h" "$PREFIX/include/iconv.h"
}
