# zlib: its own configure with CHOST (the dfsg source has no win32 makefile).
build() {
  cd "$SRC"
  CHOST=$HOST CFLAGS="$OPT_FLAGS" ./configure --static --prefix="$PREFIX" --libdir="$PREFIX/lib"
  make -j"$JOBS" libz.a
  make install
}
