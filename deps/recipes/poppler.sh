# poppler: the core and the C++ wrapper only, DCT streams through libjpeg.
build() {
  cmake_cross -DENABLE_CPP=ON -DENABLE_UTILS=OFF -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF \
    -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF -DENABLE_LIBCURL=OFF \
    -DENABLE_CMS=none -DENABLE_LIBOPENJPEG=none -DENABLE_DCTDECODER=libjpeg -DENABLE_ZLIB=ON \
    -DENABLE_UNSTABLE_API_ABI_HEADERS=OFF -DENABLE_RELOCATABLE=OFF -DFONT_CONFIGURATION=win32 \
    -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
    -DBUILD_MANUAL_TESTS=OFF -DRUN_GPERF_IF_PRESENT=OFF -DENABLE_GPGME=OFF \
    -DWITH_NSS3=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_Cairo=OFF -DWITH_GLIB=OFF \
    -DJPEG_INCLUDE_DIR="$PREFIX/include" -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" \
    -DICONV_INCLUDE_DIR="$PREFIX/include" -DICONV_LIBRARIES="$PREFIX/lib/libiconv.a" \
    -DFREETYPE_INCLUDE_DIRS="$PREFIX/include/freetype2" -DFREETYPE_LIBRARY="$PREFIX/lib/libfreetype.a" \
    -DCMAKE_CXX_FLAGS="-DPOPPLER_CPP_STATIC_DEFINE"
  cmake_build
  cmake_install
  # The generated export header declares the API dllimport unless told the
  # library is static; say so in the installed header itself.
  local h="$PREFIX/include/poppler/cpp/poppler_cpp_export.h"
  sed -i '0,/^#ifndef/s//#ifndef POPPLER_CPP_STATIC_DEFINE\n#  define POPPLER_CPP_STATIC_DEFINE\n#endif\n\n&/' "$h"
  grep -q '#  define POPPLER_CPP_STATIC_DEFINE' "$h"
}
