# {fmt} is used header-only in both trees. The headers come from Debian's libfmt-dev; only the
# fmt/ folder is put on the include path, so a cross build never sees the host's other headers.
find_path(TAMRIK_FMT_HEADERS fmt/format.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_fmt_root ${CMAKE_BINARY_DIR}/_fmt)
file(MAKE_DIRECTORY ${_fmt_root})
if(NOT EXISTS ${_fmt_root}/fmt)
  file(CREATE_LINK ${TAMRIK_FMT_HEADERS}/fmt ${_fmt_root}/fmt SYMBOLIC)
endif()
add_library(tamrik_fmt INTERFACE)
target_include_directories(tamrik_fmt SYSTEM INTERFACE ${_fmt_root})
target_compile_definitions(tamrik_fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(tamrik::fmt ALIAS tamrik_fmt)
