# qpdf: the static library with native crypto only.
build() {
  # CMake adds "Advapi32" to its check libraries; the MinGW import library is
  # lower-case, and the failed link silently breaks the later checks.
  sed -i 's/list(APPEND CMAKE_REQUIRED_LIBRARIES Advapi32)/list(APPEND CMAKE_REQUIRED_LIBRARIES advapi32)/' "$SRC/CMakeLists.txt"
  grep -q 'CMAKE_REQUIRED_LIBRARIES advapi32' "$SRC/CMakeLists.txt"
  cmake_cross -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
    -DBUILD_DOC=OFF -DINSTALL_MANUAL=OFF -DINSTALL_EXAMPLES=OFF \
    -DJPEG_INCLUDE_DIR="$PREFIX/include" -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a"
  cmake_build --target libqpdf
  cmake_install --component dev
  cmake_install --component lib
}
