# Benchmarks are native only (Debian's Google Benchmark) and never run by the tests:
#   tamrik_add_benchmark(name SOURCES ... LIBS ...)  ->  build/native/.../name
if(NOT WIN32)
  find_package(benchmark QUIET)
endif()
function(tamrik_add_benchmark name)
  if(WIN32 OR NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${TAMRIK_WARNINGS})
endfunction()
