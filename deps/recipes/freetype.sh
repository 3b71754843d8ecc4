# FreeType with zlib (compressed fonts); no bzip2, png, harfbuzz or brotli.
build() {
  cmake_cross -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  cmake_build
  cmake_install
}
