# pixman with meson. Its meson build marks the API dllexport even in a static
# library, which would make every exe export pixman's symbols: keep that to
# shared builds.
build() {
  sed -i "s/^if cc.has_function_attribute('dllexport')/if get_option('default_library') != 'static' and cc.has_function_attribute('dllexport')/" \
    "$SRC/pixman/meson.build"
  grep -q "default_library') != 'static' and cc.has_function_attribute('dllexport')" "$SRC/pixman/meson.build"
  meson_cross -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled \
    -Dopenmp=disabled -Dtimers=false
  ninja -C "$BUILD" -j"$JOBS"
  ninja -C "$BUILD" install
}
