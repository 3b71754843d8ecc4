# libimagequant: its build files do not cross-compile, its C files compile directly.
build() {
  # 2.17.0 allocates the row of converted pixels of a large image (more than 4 Mi pixels, which
  # it converts a row at a time) again each time it starts a pass over the image, without freeing
  # the one before: a conversion lost two such rows, 770 KB for a picture 3000 pixels wide. Keep
  # the first, as later releases do.
  sed -i 's|^    img->temp_f_row = img->malloc(|    if (!img->temp_f_row) img->temp_f_row = img->malloc(|' "$SRC/libimagequant.c"
  grep -q '^    if (!img->temp_f_row) img->temp_f_row = img->malloc(' "$SRC/libimagequant.c"
  LIB_CFLAGS="-std=c99 -DNDEBUG -DUSE_SSE=1 -msse2" compile_static_lib imagequant \
    blur.c kmeans.c libimagequant.c mediancut.c mempool.c nearest.c pam.c
  install -m 644 "$SRC/libimagequant.h" "$PREFIX/include/libimagequant.h"
}
