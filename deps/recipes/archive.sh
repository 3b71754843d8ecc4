# libarchive with zlib only: no crypto, iconv, xml or other compressors, no tools.
build() {
  # The ZLIB_WINAPI check runs a program, which cmake's try_run cannot do when
  # cross-compiling: give its answer (our zlib uses the C calling convention).
  cmake_cross -DENABLE_ZLIB=ON -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_LIBGCC=OFF -DENABLE_CNG=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_XATTR=OFF -DENABLE_ACL=OFF -DENABLE_ICONV=OFF -DENABLE_TEST=OFF \
    -DENABLE_INSTALL=OFF -DENABLE_WERROR=OFF -DPOSIX_REGEX_LIB=NONE \
    -DZLIB_WINAPI=OFF -DZLIB_WINAPI_WITH_LIB="$PREFIX/lib/libz.a" \
    -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT=""
  cmake_build --target archive_static
  install -m 644 "$BUILD/libarchive/libarchive_static.a" "$PREFIX/lib/libarchive.a"
  install -m 644 "$SRC/libarchive/archive.h" "$SRC/libarchive/archive_entry.h" "$PREFIX/include/"
}
