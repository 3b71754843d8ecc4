# Build helpers shared by the recipes. Sourced in each library's job with
# SRC (unpacked source), BUILD (its build directory), PREFIX (where the
# libraries install), JOBS and DEPS set.

HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix
export AR=$HOST-ar RANLIB=$HOST-ranlib STRIP=$HOST-strip WINDRES=$HOST-windres RC=$HOST-windres
OPT_FLAGS="-O2"

# Configures $SRC with CMake into $BUILD for the Windows target; extra arguments pass through.
cmake_cross() {
  cmake -S "${CMAKE_SRC:-$SRC}" -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$DEPS/cross/mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$OPT_FLAGS -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="$OPT_FLAGS -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_INCLUDE_DIR="$PREFIX/include" \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.a" \
    "$@"
}

cmake_build() { cmake --build "$BUILD" --parallel "$JOBS" "$@"; }
cmake_install() { cmake --install "$BUILD" "$@"; }

meson_cross() {
  meson setup "$BUILD" "$SRC" --cross-file "$DEPS/cross/mingw64.meson" \
    --prefix "$PREFIX" --libdir lib --buildtype release -Ddefault_library=static "$@"
}

# Autotools: run from inside the build directory.
configure_cross() {
  "$SRC/configure" --host=$HOST --build="$(gcc -dumpmachine)" --prefix="$PREFIX" \
    --disable-shared --enable-static \
    CFLAGS="$OPT_FLAGS" CXXFLAGS="$OPT_FLAGS" \
    CPPFLAGS="-I$PREFIX/include ${EXTRA_CPPFLAGS:-}" LDFLAGS="-L$PREFIX/lib" \
    PKG_CONFIG="pkg-config --static" "$@"
}

# Compiles the C files given (relative to $SRC) into lib$1.a in $PREFIX/lib.
compile_static_lib() {
  local name=$1; shift
  local objs=() f obj
  for f in "$@"; do
    obj="$BUILD/$(basename "${f%.c}").o"
    $CC $OPT_FLAGS ${LIB_CFLAGS:-} -c "$SRC/$f" -o "$obj" &
    objs+=("$obj")
  done
  local pid
  for pid in $(jobs -p); do wait "$pid"; done
  rm -f "$PREFIX/lib/lib$name.a"
  $AR rcs "$PREFIX/lib/lib$name.a" "${objs[@]}"
}
