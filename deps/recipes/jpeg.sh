# libjpeg-turbo: the libjpeg 6.2 API with SIMD (nasm), the static library only
# (its install step would also want the command-line tools).
build() {
  cmake_cross -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
  cmake_build --target jpeg-static
  install -m 644 "$BUILD/libjpeg.a" "$PREFIX/lib/libjpeg.a"
  install -m 644 "$BUILD/jconfig.h" "$SRC/jpeglib.h" "$SRC/jerror.h" "$SRC/jmorecfg.h" "$PREFIX/include/"
  install -m 644 "$BUILD/pkgscripts/libjpeg.pc" "$PREFIX/lib/pkgconfig/libjpeg.pc"
}
