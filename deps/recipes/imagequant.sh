# libimagequant: its build files do not cross-compile, its C files compile directly.
build() {
  LIB_CFLAGS="-std=c99 -DNDEBUG -DUSE_SSE=1 -msse2" compile_static_lib imagequant \
    blur.c kmeans.c libimagequant.c mediancut.c mempool.c nearest.c pam.c
  install -m 644 "$SRC/libimagequant.h" "$PREFIX/include/libimagequant.h"
}
