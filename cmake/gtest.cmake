# GoogleTest is built from Debian's googletest sources in both trees; nothing is downloaded.
set(TAMRIK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${TAMRIK_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${TAMRIK_GTEST_SOURCE}: install Debian's googletest (scripts/install-packages)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${TAMRIK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# tamrik_add_test(name SOURCES ... LIBS ...): one GoogleTest executable whose cases CTest lists
# one by one. In the win64 tree the cases are listed and run through the Wine emulator.
function(tamrik_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock tamrik::test_main)
  target_compile_options(${name} PRIVATE ${TAMRIK_WARNINGS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300
    DISCOVERY_MODE PRE_TEST)
endfunction()
