# giflib: its plain Makefile, static library only.
build() {
  cd "$SRC"
  make -j"$JOBS" libgif.a CC="$CC" AR="$AR" OFLAGS="$OPT_FLAGS"
  install -m 644 libgif.a "$PREFIX/lib/libgif.a"
  install -m 644 gif_lib.h "$PREFIX/include/gif_lib.h"
}
