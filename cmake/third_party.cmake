# Third-party libraries, one target name each whatever the tree:
#   tamrik::zlib tamrik::jpeg tamrik::png tamrik::webp tamrik::tiff tamrik::gif
#   tamrik::imagequant tamrik::freetype tamrik::cairo tamrik::qpdf tamrik::archive
#   tamrik::poppler_cpp
# native: Debian's -dev packages, found through pkg-config.
# win64:  the static libraries that deps/build-windows-libs cross-built into the
#         prefix given as TAMRIK_WIN64_LIBS; each target carries the libraries
#         and system DLL imports it needs, in link order.

if(WIN32)
  set(TAMRIK_WIN64_LIBS "" CACHE PATH "Prefix of the cross-built libraries (deps/build-windows-libs --print-prefix)")
  if(NOT TAMRIK_WIN64_LIBS)
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../deps/build-windows-libs --print-prefix
      OUTPUT_VARIABLE _tamrik_prefix OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(TAMRIK_WIN64_LIBS ${_tamrik_prefix} CACHE PATH "" FORCE)
  endif()
  if(NOT EXISTS ${TAMRIK_WIN64_LIBS}/.tamrik-complete)
    message(FATAL_ERROR "The Windows libraries are not built at ${TAMRIK_WIN64_LIBS}: run deps/build-windows-libs")
  endif()
  # A rebuilt prefix (another recipe) has another path, so CMake reconfigures with it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAMRIK_WIN64_LIBS}/.tamrik-complete)

  # _tamrik_static(name LIBS a.a ... [INCLUDES dir ...] [DEFINES ...] [LINK target-or-dll ...])
  # LIBS are files under lib/ in link order; LINK follows them on the link line.
  function(_tamrik_static name)
    cmake_parse_arguments(A "" "" "LIBS;INCLUDES;DEFINES;LINK" ${ARGN})
    set(files)
    foreach(lib IN LISTS A_LIBS)
      set(file ${TAMRIK_WIN64_LIBS}/lib/${lib})
      if(NOT EXISTS ${file})
        message(FATAL_ERROR "tamrik::${name}: ${file} is missing")
      endif()
      list(APPEND files ${file})
    endforeach()
    set(includes ${TAMRIK_WIN64_LIBS}/include)
    foreach(dir IN LISTS A_INCLUDES)
      list(APPEND includes ${TAMRIK_WIN64_LIBS}/include/${dir})
    endforeach()
    # Each file is an imported library that needs the files after it and then LINK: CMake
    # orders targets after everything that uses them, but not plain files, so a library two
    # targets share (jpeg under qpdf and poppler) could land before one of its users.
    set(needs ${A_LINK})
    list(LENGTH files count)
    while(count GREATER 0)
      math(EXPR count "${count} - 1")
      list(GET files ${count} file)
      add_library(tamrik_${name}_${count} STATIC IMPORTED)
      set_target_properties(tamrik_${name}_${count} PROPERTIES IMPORTED_LOCATION ${file}
        INTERFACE_LINK_LIBRARIES "${needs}")
      set(needs tamrik_${name}_${count})
    endwhile()
    add_library(tamrik_${name} INTERFACE)
    target_include_directories(tamrik_${name} SYSTEM INTERFACE ${includes})
    target_compile_definitions(tamrik_${name} INTERFACE ${A_DEFINES})
    target_link_libraries(tamrik_${name} INTERFACE ${needs})
    add_library(tamrik::${name} ALIAS tamrik_${name})
  endfunction()

  find_package(Threads REQUIRED)
  _tamrik_static(zlib LIBS libz.a)
  _tamrik_static(jpeg LIBS libjpeg.a)
  _tamrik_static(png LIBS libpng16.a INCLUDES libpng16 LINK tamrik::zlib)
  _tamrik_static(webp LIBS libwebpmux.a libwebpdemux.a libwebp.a LINK Threads::Threads)
  _tamrik_static(tiff LIBS libtiff.a LINK tamrik::jpeg tamrik::zlib)
  _tamrik_static(gif LIBS libgif.a)
  _tamrik_static(imagequant LIBS libimagequant.a)
  _tamrik_static(freetype LIBS libfreetype.a INCLUDES freetype2 LINK tamrik::zlib)
  _tamrik_static(cairo LIBS libcairo.a libpixman-1.a INCLUDES cairo pixman-1
    DEFINES CAIRO_WIN32_STATIC_BUILD=1
    LINK tamrik::freetype tamrik::png tamrik::zlib Threads::Threads)
  _tamrik_static(qpdf LIBS libqpdf.a DEFINES POINTERHOLDER_TRANSITION=4
    LINK tamrik::jpeg tamrik::zlib advapi32)
  _tamrik_static(archive LIBS libarchive.a DEFINES LIBARCHIVE_STATIC
    LINK tamrik::zlib advapi32 bcrypt)
  # poppler's .pc files leave its dependencies out, so they are listed here.
  _tamrik_static(poppler_cpp LIBS libpoppler-cpp.a libpoppler.a libiconv.a INCLUDES poppler/cpp
    DEFINES POPPLER_CPP_STATIC_DEFINE
    LINK tamrik::freetype tamrik::jpeg tamrik::zlib Threads::Threads gdi32 advapi32)
else()
  find_package(PkgConfig REQUIRED)

  # _tamrik_pkg(name module ... [DEFINES ...]): one target from pkg-config modules.
  function(_tamrik_pkg name)
    cmake_parse_arguments(A "" "" "DEFINES" ${ARGN})
    pkg_check_modules(tamrik_pc_${name} REQUIRED IMPORTED_TARGET GLOBAL ${A_UNPARSED_ARGUMENTS})
    add_library(tamrik_${name} INTERFACE)
    target_link_libraries(tamrik_${name} INTERFACE PkgConfig::tamrik_pc_${name})
    target_compile_definitions(tamrik_${name} INTERFACE ${A_DEFINES})
    add_library(tamrik::${name} ALIAS tamrik_${name})
  endfunction()

  _tamrik_pkg(zlib zlib)
  _tamrik_pkg(jpeg libjpeg)
  _tamrik_pkg(png libpng16)
  _tamrik_pkg(webp libwebpmux libwebpdemux libwebp)
  _tamrik_pkg(tiff libtiff-4)
  _tamrik_pkg(gif libgif)
  _tamrik_pkg(imagequant imagequant)
  _tamrik_pkg(freetype freetype2)
  _tamrik_pkg(cairo cairo cairo-ft)
  _tamrik_pkg(qpdf libqpdf DEFINES POINTERHOLDER_TRANSITION=4)
  _tamrik_pkg(archive libarchive)
  _tamrik_pkg(poppler_cpp poppler-cpp)
endif()
