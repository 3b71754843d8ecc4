# cairo 1.16 (autotools only): image surfaces with PNG and FreeType fonts;
# no fontconfig, X11, win32 surface or font, nor PDF/PS/SVG/script surfaces.
build() {
  # Debian's patches touch configure.ac and Makefile.am (for its own shared
  # build); make would rerun automake unless the shipped generated files stay
  # newer than their inputs.
  find "$SRC" \( -name configure.ac -o -name 'configure.ac.*' -o -name Makefile.am \
    -o -name 'Makefile.am.*' -o -name Makefile.sources -o -name '*.m4' \) ! -name aclocal.m4 \
    -exec touch -d '2000-01-01 00:00:00' {} +
  # On Windows cairo prefers critical sections for its mutexes, which a DLL's
  # DllMain initialises; a static library has no DllMain, and the FreeType font
  # map's mutex is then used uninitialised (a hang). With pthread available,
  # use its statically initialised mutexes instead.
  sed -i 's|^#elif defined(_WIN32) /\*|#elif defined(_WIN32) \&\& !CAIRO_HAS_PTHREAD /*|' "$SRC/src/cairo-mutex-impl-private.h"
  grep -q '^#elif defined(_WIN32) && !CAIRO_HAS_PTHREAD' "$SRC/src/cairo-mutex-impl-private.h"
  cd "$BUILD"
  # Without the win32 font backend, cairo's Windows code lacks the declaration
  # of _cairo_utf8_to_utf16.
  EXTRA_CPPFLAGS="-DCAIRO_HAS_UTF8_TO_UTF16=1 -DCAIRO_WIN32_STATIC_BUILD=1" configure_cross \
    --enable-png=yes --enable-ft=yes --enable-fc=no \
    --enable-xlib=no --enable-xlib-xrender=no --enable-xcb=no --enable-xlib-xcb=no --enable-xcb-shm=no \
    --enable-win32=no --enable-win32-font=no --enable-ps=no --enable-pdf=no --enable-svg=no \
    --enable-script=no --enable-interpreter=no --enable-trace=no --enable-gobject=no \
    --enable-symbol-lookup=no --enable-tee=no --enable-xml=no --enable-gl=no --enable-egl=no \
    --enable-glx=no --enable-wgl=no --enable-quartz=no --enable-drm=no --enable-gtk-doc=no \
    --disable-valgrind --disable-dependency-tracking
  grep -q '^#define CAIRO_HAS_PTHREAD 1' config.h
  make -C src -j"$JOBS"
  make -C src install
}
